// The main window: what its controls need beyond the form file (form1.ui holds their places,
// captions and tab order), the working states (Setup, OK, Start, Stop), the port openings and the
// handlers that apply the tuning results to the controls.
#include "app/main_window.h"

#include "app/combo_entry.h"
#include "app/form_look.h"
#include "app/log.h"
#include "app/program_title.h"
#include "app/static_text.h"
#include "serial/cat_poll.h"
#include "serial/control_word_tx.h"
#include "serial/port_profile.h"
#include "settings/cp1251.h"
#include "settings/settings_file.h"
#include "softrock/softrock.h"
#include "tuning/frequency_plan.h"

#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <utility>

namespace varnok {

namespace {

constexpr int kPollIntervalMs = 100;
// A pulled adapter is noticed, and a returned one taken up again, within about this long.
constexpr std::chrono::milliseconds kPortWatchInterval{1000};

QString FromText(const std::string& text) {
    // The program's 8-bit texts (answers of the radio, numbers) are in the Windows Cyrillic code
    // page.
    return DecodeCp1251(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
}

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

// The red mark of a port that is not there, in its status box.
void ShowPortMissing(QLineEdit* status) {
    status->setText(QStringLiteral("Порт?!"));
    SetFontColour(status, kRed);
}

class ConversionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace

TForm1::TForm1(SettingsFiles settingsFiles, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      settingsFiles_(std::move(settingsFiles)), linePause_(serial::kLinePause) {
    setFont(FormFont());
    setupUi(this);
    FinishControls();
    for (QComboBox* box : {EdComSDR, EdQuartz, EdComKenw}) {
        KeepTypedText(box);
    }
    PaintFormSurfaces(
        this, {PanelSet, PanBut, PanParametr, PanIndikat, AdjustPanel, PanelTxRx, PanSoftRock});
    ConnectHandlers();

    portOpener_ = [this](std::string_view name) {
        return serial::OpenSerialPort(name, portNames_);
    };
    portWatch_ = new QTimer(this);
    portWatch_->setInterval(kPortWatchInterval);
    connect(portWatch_, &QTimer::timeout, this, [this] { RunHandler([this] { WatchPorts(); }); });
}

TForm1::~TForm1() {
    FormDestroy();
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
    connect(OkSDR, &QPushButton::clicked, this, [this] { RunHandler([this] { OkSDRClick(); }); });
    connect(Start, &QPushButton::clicked, this, [this] { RunHandler([this] { StartClick(); }); });
    connect(Setup, &QPushButton::clicked, this, [this] { RunHandler([this] { SetupClick(); }); });
    connect(StopText, &StaticText::clicked, this,
            [this] { RunHandler([this] { StopTextClick(); }); });
    connect(FreqUp, &QPushButton::clicked, this, [this] { RunHandler([this] { FreqUpClick(); }); });
    connect(FreqDown, &QPushButton::clicked, this,
            [this] { RunHandler([this] { FreqDownClick(); }); });
    connect(BandDown, &QPushButton::clicked, this,
            [this] { RunHandler([this] { BandDownClick(); }); });
    connect(BandUp, &QPushButton::clicked, this, [this] { RunHandler([this] { BandUpClick(); }); });
    connect(FreqHAM, &QPushButton::clicked, this,
            [this] { RunHandler([this] { FreqHAMClick(); }); });
    connect(Timer1, &QTimer::timeout, this, [this] { RunHandler([this] { Timer1Timer(); }); });
    // The group's click event follows every change of the chosen item, the program's own included.
    connect(ButtonsOf(RejimGroup), &QButtonGroup::idToggled, this, [this](int, bool checked) {
        if (checked) {
            RunHandler([this] { RejimGroupClick(); });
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
    return PickedIndex(box);
}

void TForm1::RunHandler(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const ConversionError& error) {
        // While such a box is open the poll goes on, and the same bad answer would raise a box on
        // every tick, each nested in the last; one box at a time is enough.
        if (!errorBoxOpen_) {
            ShowErrorBoxLater(QString::fromUtf8(error.what()));
        }
    } catch (const std::exception& error) {
        ShowErrorBoxLater(QString::fromUtf8(error.what()));
    } catch (...) {
        ShowErrorBoxLater(QStringLiteral("Unknown error"));
    }
}

void TForm1::Tell(const QString& text) {
    if (shuttingDown_) {
        qWarning().noquote() << text;
        return;
    }
    ShowMessageBox(this, text);
}

void TForm1::BeginShutdown() {
    shuttingDown_ = true;
    Timer1->stop();
    portWatch_->stop();
}

void TForm1::EndOnSystemRequest() {
    qCInfo(LogSettings) << "ending at the system's request";
    BeginShutdown();
    QApplication::closeAllWindows();
    QCoreApplication::exit(0);
}

void TForm1::ShowErrorBoxLater(const QString& text) {
    if (shuttingDown_) {
        qWarning().noquote() << text;
        return;
    }
    // The box opens once the failed handler has returned, so that the event loop, the poll's
    // timer included, goes on while the operator reads it.
    errorBoxOpen_ = true;
    QMetaObject::invokeMethod(
        this,
        [this, text] {
            if (!shuttingDown_) {
                ShowErrorBox(this, text);
            }
            errorBoxOpen_ = false;
        },
        Qt::QueuedConnection);
}

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (firstShowSeen_) {
        return;
    }
    firstShowSeen_ = true;
    // Mapped at its place and size; sized again once a window manager has framed it.
    ApplyWindowGeometry();
    // The start-up (settings, the port openings and their boxes) waits until the window is on the
    // screen, so that every box it opens stands over the window.
    if (QWindow* window = windowHandle(); window != nullptr && !window->isExposed()) {
        window->installEventFilter(this);
    } else {
        QueueStartUp();
    }
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == windowHandle() && event->type() == QEvent::Expose &&
        windowHandle()->isExposed()) {
        watched->removeEventFilter(this);
        QueueStartUp();
    }
    return QWidget::eventFilter(watched, event);
}

void TForm1::QueueStartUp() {
    // Queued, so that the exposed window is painted first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            startUpBegun_ = true;
            RunHandler([this] { FormShow(); });
            startedUp_ = true;
        },
        Qt::QueuedConnection);
}

void TForm1::ApplyWindowGeometry() {
    // Only the top strip of panels is in view: the outer window, frame included, is 901 x 100 at
    // 200, 130. Without a window manager there is no frame and the client area is the whole of it.
    // The frame is the one the platform reports now; a window not yet framed is sized again once
    // it is (FollowFrame). Under Wayland the compositor places the window and ignores the move.
    constexpr QRect outer(200, 130, 901, 100);
    const QMargins frame = windowHandle() != nullptr ? windowHandle()->frameMargins() : QMargins();
    sizedForFrame_ = frame;
    setFixedSize(outer.width() - frame.left() - frame.right(),
                 outer.height() - frame.top() - frame.bottom());
    if (frame.isNull()) {
        // A frame that comes later is placed by the window manager with its corner here.
        move(outer.topLeft());
    } else {
        // The client area's place from this frame: the widget's own idea of the frame may still be
        // the last one.
        setGeometry(QRect(outer.topLeft() + QPoint(frame.left(), frame.top()), size()));
    }
}

void TForm1::FollowFrame() {
    frameCheckQueued_ = false;
    if (!sizedForFrame_ || !isVisible() || windowHandle() == nullptr) {
        return;
    }
    if (windowHandle()->frameMargins() != *sizedForFrame_) {
        ApplyWindowGeometry();
    }
}

void TForm1::QueueFrameCheck() {
    if (!frameCheckQueued_) {
        frameCheckQueued_ = true;
        QMetaObject::invokeMethod(
            this, [this] { FollowFrame(); }, Qt::QueuedConnection);
    }
}

bool TForm1::event(QEvent* event) {
    // A window manager frames the window after it is mapped, and may change the frame later (a
    // new theme); the window moves when it is framed.
    if (event->type() == QEvent::Move) {
        QueueFrameCheck();
    }
    return QWidget::event(event);
}

bool TForm1::nativeEvent(const QByteArray& eventType, void* message, qintptr* result) {
    // On X11 a frame that changes without moving the window shows only as a property change (its
    // frame extents); the toolkit reads the new extents after this event, so look afterwards.
    if (eventType == "xcb_generic_event_t") {
        constexpr std::uint8_t kPropertyNotify = 28; // the X11 protocol's event code
        constexpr std::uint8_t kSentEventBit = 0x80;
        const auto code =
            static_cast<std::uint8_t>(*static_cast<const std::uint8_t*>(message) & ~kSentEventBit);
        if (code == kPropertyNotify) {
            QueueFrameCheck();
        }
    }
    return QWidget::nativeEvent(eventType, message, result);
}

void TForm1::FormShow() {
    const StoredSettings stored = LoadSettings(settingsFiles_.load);
    qCInfo(LogSettings).noquote() << "settings read from" << settingsFiles_.load;
    SetRadioIndex(GrouPoint, stored.GrouPoint);
    SetRadioIndex(RejimGroup, stored.RejimGroup);
    SetComboIndex(EdComKenw, stored.EdComKenw);
    SetComboIndex(EdComSDR, stored.EdComSDR);
    SetComboIndex(EdQuartz, stored.EdQuartz);
    Kd20 = stored.Kd20;
    Kd40 = stored.Kd40;
    Kd80 = stored.Kd80;
    Kd201 = stored.Kd201;
    Kd401 = stored.Kd401;
    Kd801 = stored.Kd801;
    SrBand = stored.SrBand;
    portNames_ = stored.Ports;

    ApplyWindowGeometry();
    PanelSet->setGeometry(6, 5, 884, 65);
    PanelSet->hide();
    PanParametr->show();
    PanelTxRx->show();
    Timer1->stop();
    StopText->hide();
    AdjustPanel->hide();
    OkSDRClick();
    portWatch_->start();
}

void TForm1::FormDestroy() {
    // A window whose start-up never ran holds no loaded settings to write back.
    if (destroyed_ || !startUpBegun_) {
        return;
    }
    destroyed_ = true;
    Timer1->stop();
    portWatch_->stop();
    WriteSettings();
}

bool TForm1::WriteSettings(bool showFailure) {
    if (!startUpBegun_) {
        return false;
    }
    StoredSettings values;
    values.GrouPoint = RadioIndex(GrouPoint);
    values.RejimGroup = RadioIndex(RejimGroup);
    values.EdComKenw = ComboIndex(EdComKenw);
    values.EdComSDR = ComboIndex(EdComSDR);
    values.EdQuartz = ComboIndex(EdQuartz);
    values.Kd20 = Kd20;
    values.Kd40 = Kd40;
    values.Kd80 = Kd80;
    values.Kd201 = Kd201;
    values.Kd401 = Kd401;
    values.Kd801 = Kd801;
    values.SrBand = SrBand;
    QString errorText;
    if (!SaveSettings(settingsFiles_, values, errorText)) {
        qCWarning(LogSettings).noquote() << "saving the settings failed:" << errorText;
        if (shuttingDown_ || !showFailure) {
            qWarning().noquote() << errorText;
        } else {
            // While the window is being destroyed it can no longer carry the box.
            ShowErrorBox(destroyed_ ? nullptr : this, errorText);
        }
        return false;
    }
    qCInfo(LogSettings).noquote() << "settings written to" << settingsFiles_.save;
    // From now on the file written is the one to keep the other lines of.
    settingsFiles_.load = settingsFiles_.save;
    return true;
}

void TForm1::OkSDRClick() {
    PanelSet->hide();
    Setup->show();
    Start->show();
    PanParametr->show();
    PanBut->show();
    PanIndikat->show();
    OutComSDR->setText(EdComSDR->currentText());
    OutComSynt->setText(EdComKenw->currentText());
    OutFrequency->clear();
    EditSynt->clear();
    OutTxRx->clear();
    SetBackground(LedTx, WindowColour());
    SetBackground(ColorTxRx, WindowColour());

    if (RadioIndex(RejimGroup) == 0) {
        PanParametr->show();
        PanSoftRock->hide();
        PanelTxRx->show();
        OutComSDR->show();
        PowSDR->show();
        LedTx->show();
        LabLedTx->show();
        PanParametr->move(511, 5);
        PanelTxRx->move(262, 5);
        OutRedjm->setText(QStringLiteral("SDR-1000"));
        SetCaption(Label3, QStringLiteral("Частота настройки"));
        ComSDRHandle.reset();
        OpenComSDR();
        ComKenwHandle.reset();
        OpenComKenw();
    } else {
        Timer1->stop();
        PanParametr->show();
        PanelTxRx->hide();
        OutComSDR->hide();
        PowSDR->hide();
        PanSoftRock->show();
        Start->hide();
        LedTx->hide();
        LabLedTx->hide();
        PanSoftRock->move(262, 5);
        OutRedjm->setText(QStringLiteral("SoftRock"));
        SetCaption(Label3, QStringLiteral("Центральная частота"));
        ComKenwHandle.reset();
        OpenComKenw();
        SoftRockChange();
    }
    // Kept at once, so that a power cut loses nothing a normal exit would have kept.
    WriteSettings();
}

void TForm1::SetupClick() {
    PanelSet->show();
    Setup->hide();
    Start->hide();
    PanParametr->hide();
    PanBut->hide();
    PanIndikat->hide();
    PanelTxRx->hide();
    PanSoftRock->hide();
}

void TForm1::StartClick() {
    // A port that was lost, or never opened, is opened again by the name it had, so that Stop and
    // Start are enough once a cable is back.
    if (!ComSDRHandle) {
        OpenPort(catPortName_, ComSDRHandle, OutComSDR, serial::kCatPortProfile);
    }
    Timer1->start();
    Setup->setEnabled(false);
    Start->hide();
    StopText->show();
    StopText->move(200, 39);
}

void TForm1::StopTextClick() {
    Timer1->stop();
    Setup->setEnabled(true);
    OutFrequency->clear();
    EditSynt->clear();
    OutTxRx->clear();
    OutFreqTx->clear();
    SetBackground(ColorTxRx, WindowColour());
    SetBackground(LedTx, WindowColour());
    Start->show();
    StopText->hide();
}

void TForm1::RejimGroupClick() {
    EdComSDR->setEnabled(RadioIndex(RejimGroup) != 1);
}

void TForm1::OpenComSDR() {
    catPortName_ = EdComSDR->currentText();
    OpenPort(catPortName_, ComSDRHandle, OutComSDR, serial::kCatPortProfile);
}

void TForm1::OpenComKenw() {
    syntPortName_ = EdComKenw->currentText();
    syntPortLost_ = false;
    OpenPort(syntPortName_, ComKenwHandle, OutComSynt, serial::kSynthesizerPortProfile);
}

bool TForm1::OpenPort(const QString& name, std::unique_ptr<serial::SerialPort>& handle,
                      QLineEdit* status, const serial::PortProfile& profile, Attempt attempt) {
    const bool quiet = attempt == Attempt::Quiet;
    serial::OpenResult opened = portOpener_(QFile::encodeName(name).toStdString());
    handle = std::move(opened.port);
    if (!handle) {
        if (quiet) {
            qCDebug(LogSerial).noquote()
                << "port" << name << "still missing -" << SystemErrorText(opened.error);
            return false;
        }
        qCWarning(LogSerial).noquote()
            << "cannot open port" << name << "-" << SystemErrorText(opened.error);
        Tell(QStringLiteral("Порт ") + name + QStringLiteral(" отсутствует, или занят!"));
        ShowPortMissing(status);
        return false;
    }
    status->setText(name);
    status->setToolTip(QString());
    SetFontColour(status, kBlack);
    const serial::ConfigureResult result =
        serial::ConfigurePort(*handle, profile, PortState, PortTimeouts);
    ComResult = result.ComResult;
    if (result.Succeeded) {
        qCInfo(LogSerial).noquote() << "opened port" << name << "at" << profile.BaudRate << "baud";
        return true;
    }
    const QString stepName = QString::fromLatin1(serial::StepName(result.FailedStep));
    qCWarning(LogSerial).noquote() << "port" << name << "opened, but" << stepName << "failed -"
                                   << SystemErrorText(result.Error);
    if (!quiet && (result.FailedStep != serial::ConfigureStep::SetCommTimeouts ||
                   profile.ReportTimeoutFailure)) {
        Tell(QStringLiteral("%1 failed with error %2").arg(stepName).arg(result.Error));
    }
    return true;
}

void TForm1::MarkPortLost(const char* role, const QString& name,
                          std::unique_ptr<serial::SerialPort>& handle, QLineEdit* status,
                          int error) {
    qCWarning(LogSerial).noquote()
        << "lost the" << role << "port" << name << "-" << SystemErrorText(error);
    handle.reset();
    ShowPortMissing(status);
    status->setToolTip(name + QStringLiteral(": ") + SystemErrorText(error));
}

void TForm1::MarkSynthesizerLost(int error) {
    MarkPortLost("synthesizer", syntPortName_, ComKenwHandle, OutComSynt, error);
    syntPortLost_ = true;
}

void TForm1::WatchPorts() {
    if (syntPortLost_) {
        ReopenSynthesizer();
        return;
    }
    // Between words the lines rest released; saying so again costs one call and tells whether
    // the adapter is still there, even when no word has gone out for a long while.
    if (ComKenwHandle && !ComKenwHandle->EscapeCommFunction(serial::LineFunction::CLRRTS) &&
        serial::IsDeviceGone(ComKenwHandle->GetLastError())) {
        MarkSynthesizerLost(ComKenwHandle->GetLastError());
    }
}

void TForm1::ReopenSynthesizer() {
    if (!OpenPort(syntPortName_, ComKenwHandle, OutComSynt, serial::kSynthesizerPortProfile,
                  Attempt::Quiet)) {
        return;
    }
    syntPortLost_ = false;
    qCInfo(LogSerial).noquote() << "synthesizer port" << syntPortName_
                                << "is back; sending the last word again";
    // The board may have lost its setting with the adapter; it gets the one the window shows.
    if (!ControlWord.empty()) {
        Send24bit(ControlWord);
    }
}

void TForm1::Send24bit(std::string word) {
    const serial::WordResult sent = serial::SendControlWord(ComKenwHandle.get(), word, linePause_);
    if (sent.PortLost) {
        MarkSynthesizerLost(sent.Error);
    }
}

void TForm1::Timer1Timer() {
    const serial::CatQueryResult query = serial::QueryCatStatus(ComSDRHandle.get());
    const serial::CatFields fields = serial::CutCatAnswer(query.Received);
    CatAnswer = fields.CatAnswer;
    CatFreqText = fields.CatFreqText;
    TxFlagText = fields.TxFlagText;
    if (query.CallFailed() && serial::IsDeviceGone(query.Error)) {
        MarkPortLost("CAT", catPortName_, ComSDRHandle, OutComSDR, query.Error);
    }
    if (CatFreqText.empty()) {
        LogLostLink(query);
        Timer1->stop();
        OutFrequency->setText(QStringLiteral("Нет связи с Pow.SDR"));
        SetFontColour(OutFrequency, kRed);
        SetFontPoints(OutFrequency, 11);
        return;
    }
    const std::optional<std::int32_t> frequency = serial::ParseCatFrequency(CatFreqText);
    if (!frequency) {
        throw ConversionError((QStringLiteral("'") + FromText(CatFreqText) +
                               QStringLiteral("' is not a valid integer value."))
                                  .toStdString());
    }
    TuneFreqHz = *frequency;
    EditSyntChange();
}

void TForm1::LogLostLink(const serial::CatQueryResult& query) const {
    QString cause = QString::fromLatin1(serial::OutcomeName(query.Outcome));
    if (query.CallFailed()) {
        cause += QStringLiteral(", ") + SystemErrorText(query.Error);
    }
    if (!query.Received.empty()) {
        cause +=
            QStringLiteral(", %1 bytes: ").arg(query.Received.size()) + FromText(query.Received);
    }
    qCWarning(LogCat).noquote() << "lost the link on" << catPortName_ << "-" << cause;
}

QString TForm1::DecimalSeparator() const {
    return RadioIndex(GrouPoint) == 0 ? QStringLiteral(".") : QStringLiteral(",");
}

void TForm1::AppendMemoLines(const std::string& kd, const std::string& bit,
                             const std::string& adjust) {
    MemoKd->appendPlainText(QString::fromStdString(kd));
    MemoBit->appendPlainText(QString::fromStdString(bit));
    MemoAdjust->appendPlainText(QString::fromStdString(adjust));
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
    OutFreqTx->setText(QString::fromStdString(plan.TxFreqText));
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
    OutTxRx->setText(QString::fromStdString(plan.TxRxText));
    FreqText = plan.FreqText;
    OutFrequency->setText(QString::fromStdString(FreqText));
    SyntText = plan.SyntText;
    EditSynt->setText(QString::fromStdString(SyntText));

    ControlWord = plan.ControlWord;
    const bool receive = plan.State == WordState::Receive;
    SetBackground(LedTx, receive ? kLime : kRed);
    LabLedTx->setText(receive ? QStringLiteral("Rx") : QStringLiteral("Tx"));

    Send24bit(ControlWord);
    AppendMemoLines(plan.MemoKdLine, plan.MemoBitLine, plan.MemoAdjustLine);
}

namespace {
SoftRockTuning TuningOf(const TForm1& form) {
    SoftRockTuning t;
    t.SrBand = form.SrBand;
    t.SrKd = form.SrKd;
    t.Kd80 = form.Kd80;
    t.Kd801 = form.Kd801;
    t.Kd40 = form.Kd40;
    t.Kd401 = form.Kd401;
    t.Kd20 = form.Kd20;
    t.Kd201 = form.Kd201;
    t.SrDivider = form.SrDivider;
    t.RefStepHz = form.RefStepHz;
    return t;
}

void StoreTuning(TForm1& form, const SoftRockTuning& t) {
    form.SrBand = t.SrBand;
    form.SrKd = t.SrKd;
    form.Kd80 = t.Kd80;
    form.Kd801 = t.Kd801;
    form.Kd40 = t.Kd40;
    form.Kd401 = t.Kd401;
    form.Kd20 = t.Kd20;
    form.Kd201 = t.Kd201;
    form.SrDivider = t.SrDivider;
    form.RefStepHz = t.RefStepHz;
}
} // namespace

void TForm1::SoftRockChange() {
    SoftRockTuning t = TuningOf(*this);
    SelectSoftRockSetting(t, ComboIndex(EdQuartz));
    StoreTuning(*this, t);
    SoftRockOut();
}

void TForm1::SoftRockOut() {
    const SoftRockSetting setting =
        ComputeSoftRockSetting(TuningOf(*this), DecimalSeparator().toStdString(),
                               FreqUp->isEnabled(), FreqDown->isEnabled());
    SyntFreqHz = setting.SyntFreqHz;
    RealFreqHz = setting.RealFreqHz;
    FreqUp->setEnabled(setting.FreqUpEnabled);
    FreqDown->setEnabled(setting.FreqDownEnabled);
    FreqText = setting.FreqText;
    const QString freqText = QString::fromStdString(FreqText);
    OutFrequency->setText(freqText);
    // The clipboard is handed over without waiting; if another program holds it, the text simply
    // does not arrive there and tuning goes on.
    QGuiApplication::clipboard()->setText(freqText);
    SyntText = setting.SyntText;
    EditSynt->setText(QString::fromStdString(SyntText));
    ControlWord = setting.ControlWord;
    Send24bit(ControlWord);
    AppendMemoLines(setting.MemoKdLine, setting.MemoBitLine, setting.MemoAdjustLine);
}

void TForm1::ApplySoftRockRule(void (*rule)(SoftRockTuning&, std::int32_t)) {
    SoftRockTuning t = TuningOf(*this);
    rule(t, ComboIndex(EdQuartz));
    StoreTuning(*this, t);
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
