// The main window: what its controls need beyond the form file (form1.ui holds their places,
// captions and tab order), the screen states (Setup, OK, Start, Stop), and the handlers that ask
// the links and the tuning cores and show the results.
#include "app/window/main_window.h"

#include "app/controls/combo_entry.h"
#include "app/controls/form_look.h"
#include "app/controls/static_text.h"
#include "app/log.h"
#include "app/window/adjustment_log.h"
#include "app/window/error_boxes.h"
#include "app/window/window_frame.h"
#include "cat/cat_address.h"
#include "cat/cat_poll.h"
#include "net/listening_servers.h"
#include "net/tcp_listener.h"
#include "rigctl/rigctl_answer.h"
#include "serial/control_word_tx.h"
#include "settings/settings_file.h"
#include "tuning/frequency_plan.h"

#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <QCheckBox>

#include <algorithm>
#include <utility>

namespace varnok {

namespace {

constexpr int kPollIntervalMs = 100;
// A pulled adapter is noticed, and a returned one taken up again, within about this long.
constexpr std::chrono::milliseconds kPortWatchInterval{1000};

// Labels grow to their caption, as the form's labels always have: a longer caption set at run
// time ("Центральная частота") must not be cut off.
void WidenToCaption(QLabel* label) {
    if (!label->wordWrap()) {
        label->resize(std::max(label->width(), label->sizeHint().width()), label->height());
    }
}

void SetCaption(QLabel* label, const QString& caption) {
    label->setText(caption);
    WidenToCaption(label);
}

// The radio buttons of a group, in the form's order, get the ids 0, 1, ... that the settings
// file stores.
void NumberRadioButtons(QGroupBox* group) {
    auto* buttons = new QButtonGroup(group);
    buttons->setExclusive(true);
    int id = 0;
    for (QRadioButton* radio :
         group->findChildren<QRadioButton*>(QString(), Qt::FindDirectChildrenOnly)) {
        buttons->addButton(radio, id++);
    }
}

QButtonGroup* ButtonsOf(const QGroupBox* group) {
    return group->findChild<QButtonGroup*>(QString(), Qt::FindDirectChildrenOnly);
}

void SetComboIndex(QComboBox* box, int index) {
    if (index != TForm1::ComboIndex(box)) {
        PickItem(box, index);
    }
}

// Each port box with its keys in the settings file, in file order.
struct StoredPortBox {
    PortBox* Ui::Form1::*box;
    QLineEdit* Ui::Form1::*status;
    std::int32_t StoredSettings::*index;
    QString StoredSettings::*name;
    std::optional<StoredAdapter> StoredSettings::*adapter;
};
constexpr StoredPortBox kStoredPortBoxes[] = {
    {&Ui::Form1::EdComKenw, &Ui::Form1::OutComSynt, &StoredSettings::EdComKenw,
     &StoredSettings::EdComKenwName, &StoredSettings::EdComKenwAdapter},
    {&Ui::Form1::EdComSDR, &Ui::Form1::OutComSDR, &StoredSettings::EdComSDR,
     &StoredSettings::EdComSDRName, &StoredSettings::EdComSDRAdapter},
};

// The stored SoftRock values: each key of the settings file and the tuner state field it loads.
constexpr std::pair<std::int32_t StoredSettings::*, std::int32_t SoftRockTuning::*>
    kStoredTuning[] = {
        {&StoredSettings::Kd20, &SoftRockTuning::Kd20},
        {&StoredSettings::Kd40, &SoftRockTuning::Kd40},
        {&StoredSettings::Kd80, &SoftRockTuning::Kd80},
        {&StoredSettings::Kd201, &SoftRockTuning::Kd201},
        {&StoredSettings::Kd401, &SoftRockTuning::Kd401},
        {&StoredSettings::Kd801, &SoftRockTuning::Kd801},
        {&StoredSettings::SrBand, &SoftRockTuning::SrBand},
};

} // namespace

TForm1::TForm1(SettingsFiles settingsFiles, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      settingsFiles_(std::move(settingsFiles)), boxes_(std::make_unique<ErrorBoxes>(this)) {
    setFont(FormFont());
    setupUi(this);
    FinishControls();
    for (QComboBox* box : std::initializer_list<QComboBox*>{EdComSDR, EdQuartz, EdComKenw}) {
        KeepTypedText(box);
        // "COM10" ... "COM13" and a typed device path are wider than the form's boxes.
        ShowWholeTexts(box);
    }
    choice_ =
        std::make_unique<PortChoice>(std::vector<QComboBox*>{EdComKenw, EdComSDR}, portNames_);
    SetUpPortLists();
    PaintFormSurfaces(
        this, {PanelSet, PanBut, PanParametr, PanIndikat, AdjustPanel, PanelTxRx, PanSoftRock});

    const auto tell = [this](const QString& text) { boxes_->Tell(text); };
    synthesizer_ = std::make_unique<SynthesizerLink>(
        [this](const LinkStatus& link) { ShowLinkStatus(OutComSynt, EdComKenw, link); }, tell);
    cat_ = std::make_unique<CatLink>(
        [this](const LinkStatus& link) {
            ShowLinkStatus(OutComSDR, EdComSDR, link);
            // The start-up's opening failed: following waits for the operator's Start.
            if (link.state != LinkStatus::State::Opening && link.state != LinkStatus::State::Open) {
                startWhenCatOpen_ = false;
            }
        },
        tell);
    // Ports open beside the window: what follows an opening happens as it is reported. A network
    // address joins the recent ones once it has connected.
    cat_->SetOpenedHandler([this](PortLink::Attempt) {
        choice_->RememberConnected(cat_->Name());
        if (std::exchange(startWhenCatOpen_, false)) {
            StartClick();
        }
    });
    synthesizer_->SetOpenedHandler([this](PortLink::Attempt attempt) {
        // Only the port watch looks for a lost port quietly.
        if (attempt == PortLink::Attempt::Quiet) {
            SynthesizerBack();
        }
    });
    server_ = std::make_unique<RigctlServer>(
        [this](std::uint64_t id, const rigctl::RadioSet& set) { RigctlSetAsked(id, set); },
        [this](std::size_t) { ShowRigctlClients(); });
    frame_ = new WindowFrame(this, [this] { StartUp(); });
    logKd_ = new AdjustmentLog(MemoKd);
    logBit_ = new AdjustmentLog(MemoBit);
    logAdjust_ = new AdjustmentLog(MemoAdjust);
    portWatch_ = new QTimer(this);
    portWatch_->setObjectName(QStringLiteral("PortWatch"));
    portWatch_->setInterval(kPortWatchInterval);
    ConnectHandlers();
}

TForm1::~TForm1() {
    FormDestroy();
}

void TForm1::SetPortOpener(PortOpener opener) {
    synthesizer_->SetSerialOpener(opener);
    cat_->SetSerialOpener(std::move(opener));
}

void TForm1::SetUpPortLists() {
    SetPortFinders(serial::ListSerialPorts, [] { return net::ListLocalServers(); });
    // An adapter picked from the list is kept with its name, to be found again under another.
    for (PortBox* box : {EdComKenw, EdComSDR}) {
        connect(box, &QComboBox::activated, this, [this, box](int row) {
            const PortListItem* item = box->ItemAt(row);
            if (item != nullptr && item->Adapter) {
                NoteAdapter(box, *item->Adapter);
            }
        });
    }
}

void TForm1::SetPortFinders(SerialPortFinder ports, ServerFinder servers) {
    // At start-up only, and only for a box that kept an adapter: one look at the ports present.
    adapterFinder_ = PortChoice::SameAdapterAmong(ports);
    EdComKenw->SetFinder(
        [ports] {
            return FoundNow{ports(), {}};
        },
        [this](const FoundNow& found) {
            return SynthesizerPortItems(found.Ports, synthesizer_->NamesThatCannotClock());
        });
    EdComSDR->SetFinder(
        [ports, servers] {
            return FoundNow{ports(), servers()};
        },
        [this](const FoundNow& found) { return CatPortItems(found, RecentAddresses()); });
}

void TForm1::SetLinePause(std::chrono::microseconds pause) {
    synthesizer_->SetLinePause(pause);
}

void TForm1::SetCatOpener(CatOpener opener) {
    cat_->SetOpener(std::move(opener));
}

bool TForm1::IsCatPortOpen() const {
    return cat_->IsOpen();
}

bool TForm1::IsSynthesizerPortOpen() const {
    return synthesizer_->IsOpen();
}

bool TForm1::IsCatAsking() const {
    return cat_->Asking();
}

bool TForm1::IsSynthesizerSending() const {
    return synthesizer_->Sending();
}

bool TForm1::ArePortsOpening() const {
    return synthesizer_->IsOpening() || cat_->IsOpening();
}

void TForm1::FinishControls() {
    NumberRadioButtons(RejimGroup);
    NumberRadioButtons(GrouPoint);

    // Captions are measured in the window's font, before the larger fonts below are set, so the
    // labels keep the widths they have always had.
    for (QLabel* label : findChildren<QLabel*>()) {
        if (qobject_cast<StaticText*>(label) == nullptr) {
            WidenToCaption(label);
        }
    }
    for (QLabel* unit : {Label1, Label2, Label4, LabelTxRxG}) {
        unit->setFont(FormFont(16));
    }
    OutFrequency->setFont(FormFont(24));

    for (QLineEdit* edit : findChildren<QLineEdit*>()) {
        // Read-only boxes are the outputs; the port boxes' own edit lines keep their look.
        if (edit->isReadOnly()) {
            SetBackground(edit, WindowColour());
        }
    }
    SetBackground(StopText, kYellow);

    FreqUp->setIcon(GlyphIcon(Glyph::TriangleRight));
    FreqDown->setIcon(GlyphIcon(Glyph::TriangleLeft));
    BandDown->setIcon(GlyphIcon(Glyph::TriangleDown));
    BandUp->setIcon(GlyphIcon(Glyph::TriangleUp));
    FreqHAM->setIcon(GlyphIcon(Glyph::SquareWithDot));

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(kPollIntervalMs);
}

void TForm1::ConnectHandlers() {
    ErrorBoxes& boxes = *boxes_;
    boxes.Connect(OkSDR, &QPushButton::clicked, [this] { OkSDRClick(); });
    boxes.Connect(Start, &QPushButton::clicked, [this] { StartClick(); });
    boxes.Connect(Setup, &QPushButton::clicked, [this] { SetupClick(); });
    boxes.Connect(StopText, &StaticText::clicked, [this] { StopTextClick(); });
    boxes.Connect(FreqUp, &QPushButton::clicked, [this] { FreqUpClick(); });
    boxes.Connect(FreqDown, &QPushButton::clicked, [this] { FreqDownClick(); });
    boxes.Connect(BandDown, &QPushButton::clicked, [this] { BandDownClick(); });
    boxes.Connect(BandUp, &QPushButton::clicked, [this] { BandUpClick(); });
    boxes.Connect(FreqHAM, &QPushButton::clicked, [this] { FreqHAMClick(); });
    boxes.Connect(Timer1, &QTimer::timeout, [this] { Timer1Timer(); });
    boxes.Connect(portWatch_, &QTimer::timeout, [this] { WatchPorts(); });
    // The group's click event follows every change of the chosen item, the program's own included.
    connect(ButtonsOf(RejimGroup), &QButtonGroup::idToggled, this, [this](int, bool checked) {
        if (checked) {
            boxes_->Run([this] { RejimGroupClick(); });
        }
    });
}

int TForm1::RadioIndex(const QGroupBox* group) {
    return ButtonsOf(group)->checkedId();
}

void TForm1::SetRadioIndex(QGroupBox* group, int index) {
    if (index == RadioIndex(group)) {
        return;
    }
    QButtonGroup* buttons = ButtonsOf(group);
    buttons->setExclusive(false);
    for (QAbstractButton* button : buttons->buttons()) {
        button->setChecked(false);
    }
    buttons->setExclusive(true);
    if (QAbstractButton* chosen = buttons->button(index)) {
        chosen->setChecked(true);
    }
}

int TForm1::ComboIndex(const QComboBox* box) {
    if (const auto* port = qobject_cast<const PortBox*>(box)) {
        return port->IndexKey();
    }
    return PickedIndex(box);
}

void TForm1::ShowScreen(Screen screen) {
    // One column per Screen, in its order: start-up, setup, SDR-1000, SoftRock, polling,
    // stopped. '+' shown, '-' hidden, '.' left as it was.
    // clang-format off
    const std::pair<QWidget*, std::string_view> table[] = {
        {PanelSet,    "-+--.."},
        {Setup,       ".-++.."},
        {Start,       ".-+--+"},
        {PanParametr, "+-++.."},
        {PanBut,      ".-++.."},
        {PanIndikat,  ".-++.."},
        {PanelTxRx,   "+-+-.."},
        {PanSoftRock, ".--+.."},
        {OutComSDR,   "..+-.."},
        {PowSDR,      "..+-.."},
        {LedTx,       "..+-.."},
        {LabLedTx,    "..+-.."},
        {StopText,    "-...+-"},
        {AdjustPanel, "-....."},
    };
    // clang-format on
    const auto column = static_cast<std::size_t>(screen);
    for (const auto& [control, shown] : table) {
        if (shown[column] == '+') {
            control->show();
        } else if (shown[column] == '-') {
            control->hide();
        }
    }
}

void TForm1::BeginShutdown() {
    boxes_->BeginShutdown();
    Timer1->stop();
    portWatch_->stop();
    LeaveLinks();
}

void TForm1::EndRound() {
    cat_->ForgetQuestion();
    ServeNothing();
}

void TForm1::LeaveLinks() {
    // No client asks anything from here on; one that keyed the transmitter and is still there
    // gets PTT off sent as the CAT link's last job.
    const bool keyed = server_->Stop();
    EndRound();
    // Both links end at once, so that two stuck devices cost one wait, not two.
    synthesizer_->Leave();
    cat_->Leave(keyed);
}

void TForm1::EndOnSystemRequest() {
    qCInfo(LogSettings) << "ending at the system's request";
    BeginShutdown();
    QApplication::closeAllWindows();
    QCoreApplication::exit(0);
}

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    frame_->NoteShown();
}

bool TForm1::event(QEvent* event) {
    // A window manager frames the window after it is mapped, and may change the frame later (a
    // new theme); the window moves when it is framed.
    if (event->type() == QEvent::Move) {
        frame_->NoteMoved();
    }
    return QWidget::event(event);
}

bool TForm1::nativeEvent(const QByteArray& eventType, void* message, qintptr* result) {
    frame_->NoteNativeEvent(eventType, message);
    return QWidget::nativeEvent(eventType, message, result);
}

void TForm1::StartUp() {
    // Asked to end before the window was first framed: nothing is loaded, opened or saved.
    if (boxes_->IsEnding()) {
        return;
    }
    startUpBegun_ = true;
    boxes_->Run([this] { FormShow(); });
    startedUp_ = true;
}

void TForm1::FormShow() {
    const StoredSettings stored = LoadSettings(settingsFiles_.load);
    qCInfo(LogSettings).noquote() << "settings read from" << settingsFiles_.load;
    for (const QString& problem : stored.Problems) {
        qCWarning(LogSettings).noquote() << problem;
    }
    SetRadioIndex(GrouPoint, stored.GrouPoint);
    SetRadioIndex(RejimGroup, stored.RejimGroup);
    for (const StoredPortBox& port : kStoredPortBoxes) {
        choice_->Restore(this->*port.box,
                         {stored.*port.index, stored.*port.name, stored.*port.adapter});
    }
    SetComboIndex(EdQuartz, stored.EdQuartz);
    for (const auto& [key, field] : kStoredTuning) {
        SoftRock().*field = stored.*key;
    }
    portNames_ = stored.Ports;
    choice_->RestoreRecentAddresses(stored.RecentAddresses);
    rigctlAddress_ = stored.RigctlServer;
    CheckRigctl->setChecked(!rigctlAddress_.isEmpty());
    EdRigctl->setText(rigctlAddress_);

    frame_->ApplyWindowGeometry();
    PanelSet->setGeometry(6, 5, 884, 65);
    ShowScreen(Screen::StartUp);
    Timer1->stop();
    // Kept by the OK's save too, so that a start-up whose link does not open still remembers.
    following_ = stored.Following || followAtStartUp_;
    // The start-up's OK opens a port whose kept adapter is found under another name by that
    // name; the look runs with the opening, beside the window.
    lookAgainAtOk_ = true;
    OkSDRClick();
    lookAgainAtOk_ = false;
    // Following resumes as Start would have it, once the CAT link the OK opens is open.
    startWhenCatOpen_ = following_ && RadioIndex(RejimGroup) == 0;
    portWatch_->start();
}

PortLink::NameLook TForm1::LookAgainAtOk(QComboBox* box) {
    if (!lookAgainAtOk_) {
        return {};
    }
    const std::optional<PortChoice::LookAgain> look = choice_->LookAgainFor(box);
    if (!look) {
        return {};
    }
    // Found on the link's thread, taken on the window's: the opening's hand-over orders the two.
    auto found = std::make_shared<std::optional<serial::FoundPort>>();
    return {[finder = adapterFinder_, look = *look, found]() -> std::optional<std::string> {
                *found = PortChoice::Look(finder, look);
                return *found ? std::optional<std::string>((*found)->Name) : std::nullopt;
            },
            [this, look = *look, found](const std::string&) {
                choice_->TakeFoundAgain(look, **found);
                // The file keeps the name opened, as the start-up's OK would have kept it.
                WriteSettings();
            }};
}

void TForm1::FormDestroy() {
    // A window whose start-up never ran holds no loaded settings to write back.
    if (destroyed_ || !startUpBegun_) {
        return;
    }
    destroyed_ = true;
    Timer1->stop();
    portWatch_->stop();
    LeaveLinks();
    // Whatever the boxes still open or waiting said concerned a window that is going.
    boxes_->CloseAll();
    WriteSettings();
}

bool TForm1::WriteSettings(bool showFailure) {
    if (!startUpBegun_) {
        return false;
    }
    StoredSettings values;
    values.GrouPoint = RadioIndex(GrouPoint);
    values.RejimGroup = RadioIndex(RejimGroup);
    for (const StoredPortBox& port : kStoredPortBoxes) {
        const KeptPort kept = choice_->Kept(this->*port.box);
        values.*port.index = kept.Index;
        values.*port.name = kept.Name;
        values.*port.adapter = kept.Adapter;
    }
    values.EdQuartz = ComboIndex(EdQuartz);
    for (const auto& [key, field] : kStoredTuning) {
        values.*key = SoftRock().*field;
    }
    values.RecentAddresses = RecentAddresses();
    values.RigctlServer = rigctlAddress_;
    // SoftRock mode has nothing to follow.
    values.Following = following_ && RadioIndex(RejimGroup) == 0;
    QString errorText;
    if (!SaveSettings(settingsFiles_, values, errorText)) {
        qCWarning(LogSettings).noquote() << "saving the settings failed:" << errorText;
        // A file that cannot be written fails at every OK and band change alike: the operator
        // hears of it once while the window stays, and once more as it closes.
        if (!showFailure || (saveFailureShown_ && !destroyed_)) {
            qCWarning(LogWindow).noquote() << errorText;
        } else {
            saveFailureShown_ = true;
            if (destroyed_) {
                // The window is going and the event loop has ended: this box is the last thing,
                // and with both links gone and the timers stopped nothing can happen while it
                // waits for the operator.
                boxes_->ShowErrorAndWait(errorText);
            } else {
                boxes_->ShowError(errorText);
            }
        }
        return false;
    }
    qCInfo(LogSettings).noquote() << "settings written to" << settingsFiles_.save;
    // From now on the file written is the one to keep the other lines of.
    settingsFiles_.load = settingsFiles_.save;
    return true;
}

void TForm1::OkSDRClick() {
    EndRound();
    // First, so that PTT off for a client the server lets go of reaches the radio before its link
    // is opened again.
    ApplyRigctlServer();
    ShowLinkStatus(OutComSDR, EdComSDR,
                   {LinkStatus::State::Chosen, EdComSDR->currentText(), {}, {}, false});
    ShowLinkStatus(OutComSynt, EdComKenw,
                   {LinkStatus::State::Chosen, EdComKenw->currentText(), {}, {}, false});
    OutFrequency->clear();
    EditSynt->clear();
    OutTxRx->clear();
    SetBackground(LedTx, WindowColour());
    SetBackground(ColorTxRx, WindowColour());

    if (RadioIndex(RejimGroup) == 0) {
        ShowScreen(Screen::Sdr1000);
        PanParametr->move(511, 5);
        PanelTxRx->move(262, 5);
        OutRedjm->setText(QStringLiteral("SDR-1000"));
        SetCaption(Label3, QStringLiteral("Частота настройки"));
        cat_->Close();
        OpenComSDR();
        synthesizer_->Close();
        OpenComKenw();
    } else {
        Timer1->stop();
        ShowScreen(Screen::SoftRock);
        PanSoftRock->move(262, 5);
        OutRedjm->setText(QStringLiteral("SoftRock"));
        SetCaption(Label3, QStringLiteral("Центральная частота"));
        synthesizer_->Close();
        OpenComKenw();
        SoftRockChange();
    }
    // Kept at once, so that a power cut loses nothing a normal exit would have kept.
    WriteSettings();
}

void TForm1::SetupClick() {
    startWhenCatOpen_ = false;
    EndRound();
    ShowScreen(Screen::Setup);
}

void TForm1::StartClick() {
    // A port that was lost, or never opened, is opened again by the name it had, so that Stop and
    // Start are enough once a cable is back; so is a network server whose connection it closed
    // while polling was stopped, or a tick closed after leaving its conversation unfinished. A
    // conversation begun before Stop is not waited for: its answer is dropped, the ticks wait for
    // it, and the first one after it finds whatever it found.
    cat_->DropIfServerLeft();
    if (!cat_->IsOpen() && !cat_->IsOpening()) {
        cat_->Reopen(PortLink::Attempt::Reported);
    }
    Timer1->start();
    Setup->setEnabled(false);
    ShowScreen(Screen::Polling);
    StopText->move(200, 39);
    startWhenCatOpen_ = false;
    following_ = true;
    WriteSettings();
}

void TForm1::StopTextClick() {
    // No answer still on its way is shown, and no word begins from here on.
    EndRound();
    synthesizer_->DropWaitingWord();
    Timer1->stop();
    Setup->setEnabled(true);
    OutFrequency->clear();
    EditSynt->clear();
    OutTxRx->clear();
    OutFreqTx->clear();
    SetBackground(ColorTxRx, WindowColour());
    SetBackground(LedTx, WindowColour());
    ShowScreen(Screen::Stopped);
    following_ = false;
    WriteSettings();
}

void TForm1::RejimGroupClick() {
    EdComSDR->setEnabled(RadioIndex(RejimGroup) != 1);
}

void TForm1::OpenComSDR() {
    cat_->Open(EdComSDR->currentText(), portNames_, PortLink::Attempt::Reported,
               LookAgainAtOk(EdComSDR));
}

void TForm1::OpenComKenw() {
    synthesizer_->Open(EdComKenw->currentText(), portNames_, PortLink::Attempt::Reported,
                       LookAgainAtOk(EdComKenw));
}

void TForm1::WatchPorts() {
    if (synthesizer_->IsLost()) {
        ReopenSynthesizer();
        return;
    }
    synthesizer_->CheckStillThere();
}

void TForm1::ShowLinkStatus(QLineEdit* status, const QComboBox* box, const LinkStatus& link) {
    using State = LinkStatus::State;
    switch (link.state) {
    case State::Chosen:
        status->setText(link.Name);
        return;
    case State::Opening:
        status->setText(link.Name);
        status->setToolTip(link.Described + QStringLiteral(": открывается…"));
        SetFontColour(status, kGrey);
        return;
    case State::Open:
        status->setText(link.Name);
        // A port opened under the name its kept adapter was found by says so; a network address
        // rarely fits the box, so the tooltip holds it whole.
        if (const std::optional<QString> note = choice_->FoundAgainNote(box)) {
            status->setToolTip(*note);
        } else {
            status->setToolTip(link.Network ? link.Described : QString());
        }
        SetFontColour(status, kBlack);
        return;
    case State::Absent:
    case State::CannotClock:
    case State::Lost:
        // The red mark of a port that is not there, or cannot be used, with why in its tooltip.
        status->setText(QStringLiteral("Порт?!"));
        status->setToolTip(
            link.Cause.isEmpty() ? QString() : link.Described + QStringLiteral(": ") + link.Cause);
        SetFontColour(status, kRed);
        return;
    case State::Left:
        status->setText(link.Name);
        status->setToolTip(QString());
        SetFontColour(status, kGrey);
        return;
    }
}

void TForm1::ApplyRigctlServer() {
    QString wanted;
    if (CheckRigctl->isChecked()) {
        // Nothing typed: rigctld's own place on this computer; a port alone: on this computer.
        const QString typed = EdRigctl->text().trimmed();
        bool portOnly = false;
        typed.toUShort(&portOnly);
        wanted = typed.isEmpty() ? QStringLiteral("127.0.0.1:4532")
                 : portOnly      ? QStringLiteral("127.0.0.1:") + typed
                                 : typed;
    }
    rigctlAddress_ = wanted;
    EdRigctl->setText(wanted);
    if (server_->Running() && server_->Address() == wanted) {
        return;
    }
    if (server_->Stop()) {
        // A client keyed the transmitter and is cut off with the server: PTT off first.
        RigctlSetAsked(0, rigctl::PttSet{false});
    }
    ShowRigctlClients();
    if (wanted.isEmpty()) {
        return;
    }
    const RigctlServer::Started started = server_->Start(wanted);
    if (!started.Listening) {
        QString holder;
        if (const std::optional<net::ListenAddress> address =
                net::ParseListenAddress(wanted.toStdString())) {
            const net::ServerPort port{address->Port, "rigctl://"};
            for (const net::LocalServer& server : net::ListLocalServers({&port, 1})) {
                if (!server.Program.empty()) {
                    holder = QString::fromStdString(server.Program);
                }
            }
        }
        qCWarning(LogNet).noquote()
            << "rigctl server cannot listen on" << wanted << "-" << started.Cause
            << (holder.isEmpty() ? QString() : QStringLiteral("; held by ") + holder);
        boxes_->Tell(QStringLiteral("rigctl-сервер не запущен: адрес %1 занят или недоступен%2.")
                         .arg(wanted, holder.isEmpty()
                                          ? QString()
                                          : QStringLiteral(" (его держит %1)").arg(holder)));
    }
    ShowRigctlClients();
}

void TForm1::RigctlSetAsked(std::uint64_t id, const rigctl::RadioSet& set) {
    const bool releasing = id == 0;
    // SoftRock mode has no radio to tell; a set goes only to a radio being followed, but PTT off
    // for a client that went goes to any radio the link holds.
    if (RadioIndex(RejimGroup) == 1 && !releasing) {
        server_->Done(id, rigctl::kReportUnsupported);
        return;
    }
    if (!Timer1->isActive() && !releasing) {
        server_->Done(id, rigctl::kReportNoState);
        return;
    }
    cat_->Set(
        set,
        [this, id, releasing](int report, const cat::CatStatus* readBack) {
            if (releasing) {
                qCInfo(LogCat).noquote()
                    << "PTT off for a rigctl client that went: report" << report;
            }
            // What the radio was read back with is this tick's answer: shown, and the board gets
            // its word now.
            if (readBack != nullptr && Timer1->isActive()) {
                boxes_->Run([this, readBack] { CatAnswered(*readBack); });
            }
            server_->Done(id, report);
        },
        releasing);
}

void TForm1::ServeStated(const cat::CatStatus& status) {
    server_->SetState(cat::StatedState(status));
}

void TForm1::ServeNothing() {
    server_->SetState(rigctl::RigState{});
}

void TForm1::ShowRigctlClients() {
    const QString tip = server_->Running()
                            ? QStringLiteral("rigctl-сервер %1: программ подключено %2")
                                  .arg(server_->Address())
                                  .arg(server_->Clients())
                            : QStringLiteral("rigctl-сервер выключен");
    OutRedjm->setToolTip(tip);
    CheckRigctl->setToolTip(tip);
}

void TForm1::ReopenSynthesizer() {
    synthesizer_->Reopen(PortLink::Attempt::Quiet);
}

void TForm1::SynthesizerBack() {
    // The board may have lost its setting with the adapter; it gets the one the window shows,
    // but only while that is what the window is tuning it to: while polling, or in SoftRock mode.
    // Stopped polling leaves the board as the operator left it.
    const bool tuning = Timer1->isActive() || RadioIndex(RejimGroup) == 1;
    qCInfo(LogSerial).noquote() << "synthesizer port" << synthesizer_->Name() << "is back"
                                << (tuning ? "; sending the last word again" : "");
    if (tuning && !ControlWord.empty()) {
        Send24bit(ControlWord);
    }
}

void TForm1::Send24bit(std::string word) {
    synthesizer_->SendWord(std::move(word));
}

void TForm1::Timer1Timer() {
    // A conversation still running takes this tick too; missed ticks are not made up.
    if (cat_->Asking()) {
        return;
    }
    cat_->Ask([this](const cat::CatStatus& status) {
        boxes_->Run([this, &status] { CatAnswered(status); });
    });
}

void TForm1::CatAnswered(const cat::CatStatus& status) {
    ServeStated(status);
    CatAnswer = status.Fields.CatAnswer;
    CatFreqText = status.Fields.CatFreqText;
    TxFlagText = status.Fields.TxFlagText;
    if (status.StatesNoTuning()) {
        // Where the radio is tuned, or whether it transmits, is not known: no word, and the
        // synthesizer and the displays keep the last one. The conversation was whole, so the
        // next tick asks again.
        cat_->LogNoTuning(status);
        return;
    }
    if (CatFreqText.empty()) {
        cat_->LogLostLink(status);
        // Polling stops here as at Stop: nothing asked before this is shown.
        EndRound();
        Timer1->stop();
        OutFrequency->setText(QStringLiteral("Нет связи с Pow.SDR"));
        SetFontColour(OutFrequency, kRed);
        SetFontPoints(OutFrequency, 11);
        return;
    }
    // A frequency too large for TuneFreqHz arrives as its largest value, out of every band too.
    const std::optional<std::int32_t> frequency = cat::StatedFrequency(status.Fields);
    if (!frequency) {
        throw ConversionError((QStringLiteral("'") + FromText(CatFreqText) +
                               QStringLiteral("' is not a valid integer value."))
                                  .toStdString());
    }
    TuneFreqHz = *frequency;
    EditSyntChange();
}

QString TForm1::DecimalSeparator() const {
    return RadioIndex(GrouPoint) == 0 ? QStringLiteral(".") : QStringLiteral(",");
}

void TForm1::AppendMemoLines(const std::string& kd, const std::string& bit,
                             const std::string& adjust) {
    logKd_->Append(QString::fromStdString(kd));
    logBit_->Append(QString::fromStdString(bit));
    logAdjust_->Append(QString::fromStdString(adjust));
}

void TForm1::EditSyntChange() {
    const FrequencyPlan plan =
        ComputeFrequencyPlan(EdQuartz->currentText().toStdString(), TuneFreqHz, TxFlagText,
                             DecimalSeparator().toStdString());
    QuartzIndex = plan.QuartzIndex;
    RefStepHz = plan.RefStepHz;
    if (!plan.InBand) {
        OutFrequency->setText(QStringLiteral("   Диапазон?!"));
        SetFontColour(OutFrequency, kRed);
        SetFontPoints(OutFrequency, 16);
        EditSynt->clear();
        OutFreqTx->clear();
        OutTxRx->clear();
        SetBackground(ColorTxRx, WindowColour());
        SetBackground(LedTx, WindowColour());
        SetFontColour(EditSynt, kRed);
        return;
    }
    NBase = plan.NBase;
    BandCode = plan.BandCode;
    NCount = plan.NCount;
    RealFreqHz = plan.RealFreqHz;
    TxRxDiffHz = plan.TxRxDiffHz;
    SyntFreqHz = plan.SyntFreqHz;

    SetFontColour(OutFrequency, kBlack);
    SetFontPoints(OutFrequency, 20);
    SetFontColour(EditSynt, kBlack);
    ShowText(OutFreqTx, QString::fromStdString(plan.TxFreqText));
    switch (plan.Colour) {
    case TxRxColour::Lime:
        SetBackground(ColorTxRx, kLime);
        break;
    case TxRxColour::Yellow:
        SetBackground(ColorTxRx, kYellow);
        break;
    case TxRxColour::Red:
        SetBackground(ColorTxRx, kRed);
        break;
    }
    ShowText(OutTxRx, QString::fromStdString(plan.TxRxText));
    FreqText = plan.FreqText;
    ShowText(OutFrequency, QString::fromStdString(FreqText));
    SyntText = plan.SyntText;
    ShowText(EditSynt, QString::fromStdString(SyntText));

    ControlWord = plan.ControlWord;
    const bool receive = plan.State == WordState::Receive;
    SetBackground(LedTx, receive ? kLime : kRed);
    LabLedTx->setText(receive ? QStringLiteral("Rx") : QStringLiteral("Tx"));

    Send24bit(ControlWord);
    AppendMemoLines(plan.MemoKdLine, plan.MemoBitLine, plan.MemoAdjustLine);
}

void TForm1::SoftRockChange() {
    SelectSoftRockSetting(SoftRock(), ComboIndex(EdQuartz));
    SoftRockOut();
}

void TForm1::SoftRockOut() {
    const SoftRockSetting setting = ComputeSoftRockSetting(
        SoftRock(), DecimalSeparator().toStdString(), FreqUp->isEnabled(), FreqDown->isEnabled());
    SyntFreqHz = setting.SyntFreqHz;
    RealFreqHz = setting.RealFreqHz;
    FreqUp->setEnabled(setting.FreqUpEnabled);
    FreqDown->setEnabled(setting.FreqDownEnabled);
    FreqText = setting.FreqText;
    const QString freqText = QString::fromStdString(FreqText);
    ShowText(OutFrequency, freqText);
    // The clipboard is handed over without waiting; if another program holds it, the text simply
    // does not arrive there and tuning goes on.
    QGuiApplication::clipboard()->setText(freqText);
    SyntText = setting.SyntText;
    ShowText(EditSynt, QString::fromStdString(SyntText));
    ControlWord = setting.ControlWord;
    Send24bit(ControlWord);
    AppendMemoLines(setting.MemoKdLine, setting.MemoBitLine, setting.MemoAdjustLine);
    rigctl::RigState shown;
    shown.Current = setting.RealFreqHz > 0;
    shown.FrequencyHz = static_cast<std::uint64_t>(std::max(setting.RealFreqHz, 0));
    server_->SetState(shown);
}

void TForm1::ApplySoftRockRule(void (*rule)(SoftRockTuning&, std::int32_t)) {
    rule(SoftRock(), ComboIndex(EdQuartz));
}

// A band change stores the tuning of the band left, so the file gets it at once.
void TForm1::BandUpClick() {
    ApplySoftRockRule(varnok::BandUp);
    SoftRockChange();
    WriteSettings();
}

void TForm1::BandDownClick() {
    ApplySoftRockRule(varnok::BandDown);
    SoftRockChange();
    WriteSettings();
}

void TForm1::FreqUpClick() {
    ApplySoftRockRule([](SoftRockTuning& t, std::int32_t) { varnok::StepUp(t); });
    SoftRockOut();
}

void TForm1::FreqDownClick() {
    ApplySoftRockRule([](SoftRockTuning& t, std::int32_t) { varnok::StepDown(t); });
    SoftRockOut();
}

void TForm1::FreqHAMClick() {
    ApplySoftRockRule(varnok::Preset);
    SoftRockOut();
}

} // namespace varnok
