// The main window: its controls and their places, the working states (Setup, OK, Start, Stop),
// the port openings and the handlers that apply the tuning results to the controls.
#include "app/main_window.h"

#include "app/combo_entry.h"
#include "app/form_look.h"
#include "app/log.h"
#include "app/program_title.h"
#include "app/static_text.h"
#include "serial/cat_poll.h"
#include "serial/control_word_tx.h"
#include "serial/port_profile.h"
#include "settings/settings_file.h"
#include "softrock/softrock.h"
#include "tuning/frequency_plan.h"

#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStringDecoder>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <utility>
#include <vector>

namespace varnok {

namespace {

// Polling appends ten lines a second to each log; they keep the newest this many.
constexpr int kMemoLineLimit = 5000;
constexpr int kPollIntervalMs = 100;

QString FromText(const std::string& text) {
    // The program's 8-bit texts (answers of the radio, numbers) are in the Windows Cyrillic code
    // page.
    QStringDecoder decoder("windows-1251");
    if (!decoder.isValid()) {
        return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    }
    return decoder.decode(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
}

QStringList PortItems() {
    QStringList items;
    for (int i = 1; i <= 13; ++i) {
        items << QStringLiteral("COM%1").arg(i);
    }
    return items;
}

QFrame* MakePanel(QWidget* parent, const char* name, QRect place) {
    auto* panel = new QFrame(parent);
    panel->setObjectName(QLatin1String(name));
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setLineWidth(1);
    panel->setAutoFillBackground(true);
    panel->setGeometry(place);
    return panel;
}

// Labels grow to their caption, as the form's labels always have: a longer caption set at run
// time ("Центральная частота") must not be cut off.
void SetCaption(QLabel* label, const QString& caption) {
    label->setText(caption);
    if (!label->wordWrap()) {
        label->resize(std::max(label->width(), label->sizeHint().width()), label->height());
    }
}

QLabel* MakeLabel(QWidget* parent, const char* name, QRect place, const QString& caption) {
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(place);
    SetCaption(label, caption);
    return label;
}

QLineEdit* MakeOutput(QWidget* parent, const char* name, QRect place) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setReadOnly(true);
    edit->setGeometry(place);
    SetBackground(edit, WindowColour());
    return edit;
}

QComboBox* MakeCombo(QWidget* parent, const char* name, QRect place, const QStringList& items) {
    auto* box = new QComboBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->addItems(items);
    box->setCurrentIndex(-1);
    box->setEditText(QString());
    box->setGeometry(place);
    return box;
}

QGroupBox* MakeRadioGroup(QWidget* parent, const char* name, QRect place, const QString& caption,
                          const QStringList& items) {
    auto* group = new QGroupBox(caption, parent);
    group->setObjectName(QLatin1String(name));
    group->setGeometry(place);
    auto* buttons = new QButtonGroup(group);
    buttons->setExclusive(true);
    const int itemHeight = (place.height() - 18) / static_cast<int>(items.size());
    for (int i = 0; i < items.size(); ++i) {
        auto* radio = new QRadioButton(items[i], group);
        radio->setGeometry(8, 16 + i * itemHeight, place.width() - 14, itemHeight);
        buttons->addButton(radio, i);
    }
    return group;
}

QPushButton* MakeButton(QWidget* parent, const char* name, QRect place, const QString& caption) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(place);
    button->setAutoDefault(false);
    return button;
}

QPushButton* MakeGlyphButton(QWidget* parent, const char* name, QRect place, Glyph glyph) {
    QPushButton* button = MakeButton(parent, name, place, QString());
    button->setIcon(GlyphIcon(glyph));
    button->setIconSize(QSize(16, 16));
    return button;
}

QPlainTextEdit* MakeMemo(QWidget* parent, const char* name, QRect place) {
    auto* memo = new QPlainTextEdit(parent);
    memo->setObjectName(QLatin1String(name));
    memo->setReadOnly(true);
    memo->setMaximumBlockCount(kMemoLineLimit);
    memo->setGeometry(place);
    return memo;
}

void ChainTabOrder(const std::vector<QWidget*>& order) {
    for (std::size_t i = 1; i < order.size(); ++i) {
        QWidget::setTabOrder(order[i - 1], order[i]);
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

class ConversionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace

TForm1::TForm1(QString settingsFilePath, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      settingsFilePath_(std::move(settingsFilePath)), linePause_(serial::kLinePause) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Varnok_CAT_SR v 1.0"));
    setFont(FormFont());
    BuildControls();
    for (QComboBox* box : {EdComSDR, EdQuartz, EdComKenw}) {
        KeepTypedText(box);
    }
    PaintFormSurfaces(
        this, {PanelSet, PanBut, PanParametr, PanIndikat, AdjustPanel, PanelTxRx, PanSoftRock});
    setFixedSize(895, 325);

    portOpener_ = [this](std::string_view name) {
        return serial::OpenSerialPort(name, portNames_);
    };
}

TForm1::~TForm1() {
    FormDestroy();
}

void TForm1::BuildControls() {
    const QStringList ports = PortItems();

    PanelSet = MakePanel(this, "PanelSet", {5, 95, 884, 65});
    Quartz = MakeLabel(PanelSet, "Quartz", {615, 12, 33, 14}, QStringLiteral("Кварц"));
    SetSDR = MakeLabel(PanelSet, "SetSDR", {763, 12, 50, 14}, QStringLiteral("Pow.SDR"));
    SetSynt = MakeLabel(PanelSet, "SetSynt", {699, 12, 47, 14}, QStringLiteral("Varnok"));
    EdComSDR = MakeCombo(PanelSet, "EdComSDR", {760, 32, 57, 22}, ports);
    EdQuartz = MakeCombo(PanelSet, "EdQuartz", {608, 32, 65, 22},
                         {QStringLiteral("8867"), QStringLiteral("8789")});
    OkSDR = MakeButton(PanelSet, "OkSDR", {835, 8, 41, 17}, QStringLiteral("OK"));
    EdComKenw = MakeCombo(PanelSet, "EdComKenw", {696, 32, 57, 22}, ports);
    RejimGroup = MakeRadioGroup(PanelSet, "RejimGroup", {360, 4, 121, 55}, QStringLiteral("Режим"),
                                {QStringLiteral("SDR-1000"), QStringLiteral("SoftRock")});
    GrouPoint =
        MakeRadioGroup(PanelSet, "GrouPoint", {488, 4, 97, 55}, QStringLiteral("Разделитель"),
                       {QStringLiteral("Точка"), QStringLiteral("Запятая")});

    PanBut = MakePanel(this, "PanBut", {641, 5, 249, 65});
    Varnok = MakeLabel(PanBut, "Varnok", {86, 8, 47, 14}, QStringLiteral("Varnok"));
    PowSDR = MakeLabel(PanBut, "PowSDR", {144, 8, 46, 14}, QStringLiteral("PowSDR"));
    LabRedim = MakeLabel(PanBut, "LabRedim", {24, 8, 39, 14}, QStringLiteral("Режим"));
    Start = MakeButton(PanBut, "Start", {200, 39, 41, 18}, QStringLiteral("Старт"));
    Setup = MakeButton(PanBut, "Setup", {200, 7, 41, 18}, QStringLiteral("Setup"));
    OutComSynt = MakeOutput(PanBut, "OutComSynt", {90, 32, 45, 22});
    OutComSDR = MakeOutput(PanBut, "OutComSDR", {143, 32, 45, 22});
    OutRedjm = MakeOutput(PanBut, "OutRedjm", {8, 32, 73, 22});
    StopText = new StaticText(QStringLiteral("  Стоп"), PanBut);
    StopText->setObjectName(QStringLiteral("StopText"));
    StopText->setGeometry(200, 24, 41, 18);
    StopText->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    SetBackground(StopText, kYellow);

    PanParametr = MakePanel(this, "PanParametr", {511, 5, 124, 65});
    FreqSynt = MakeLabel(PanParametr, "FreqSynt", {19, 8, 50, 14}, QStringLiteral("Вых.Synt"));
    Label2 = MakeLabel(PanParametr, "Label2", {91, 36, 29, 19}, QStringLiteral("МГц"));
    Label2->setFont(FormFont(16));
    EditSynt = MakeOutput(PanParametr, "EditSynt", {7, 32, 79, 22});

    PanIndikat = MakePanel(this, "PanIndikat", {6, 5, 251, 65});
    Label3 = MakeLabel(PanIndikat, "Label3", {68, 5, 108, 14}, QStringLiteral("Частота настройки"));
    Label1 = MakeLabel(PanIndikat, "Label1", {205, 37, 29, 19}, QStringLiteral("МГц"));
    Label1->setFont(FormFont(16));
    LabLedTx = MakeLabel(PanIndikat, "LabLedTx", {16, 8, 13, 14}, QStringLiteral("Rx"));
    OutFrequency = MakeOutput(PanIndikat, "OutFrequency", {51, 21, 150, 37});
    OutFrequency->setFont(FormFont(24));
    LedTx = MakeOutput(PanIndikat, "LedTx", {16, 24, 17, 13});

    AdjustPanel = MakePanel(this, "AdjustPanel", {8, 192, 609, 121});
    LabelBit =
        MakeLabel(AdjustPanel, "LabelBit", {80, 8, 116, 14}, QStringLiteral("Управляющее слово"));
    LabelKd = MakeLabel(AdjustPanel, "LabelKd", {296, 8, 14, 14}, QStringLiteral("Kd"));
    MemoBit = MakeMemo(AdjustPanel, "MemoBit", {16, 32, 241, 81});
    MemoKd = MakeMemo(AdjustPanel, "MemoKd", {272, 32, 65, 81});
    MemoAdjust = MakeMemo(AdjustPanel, "MemoAdjust", {352, 32, 81, 81});

    PanelTxRx = MakePanel(this, "PanelTxRx", {262, 5, 243, 65});
    LabelTxRx = new QLabel(QStringLiteral("Разность частот Tx-Rx"), PanelTxRx);
    LabelTxRx->setObjectName(QStringLiteral("LabelTxRx"));
    LabelTxRx->setWordWrap(true);
    LabelTxRx->setGeometry(12, 2, 73, 28);
    LabelTxRxG = MakeLabel(PanelTxRx, "LabelTxRxG", {59, 38, 17, 19}, QStringLiteral("Гц"));
    LabelTxRxG->setFont(FormFont(16));
    LabelFreqTX =
        MakeLabel(PanelTxRx, "LabelFreqTX", {134, 9, 63, 14}, QStringLiteral("Частота Тх"));
    Label4 = MakeLabel(PanelTxRx, "Label4", {208, 35, 29, 19}, QStringLiteral("МГц"));
    Label4->setFont(FormFont(16));
    OutTxRx = MakeOutput(PanelTxRx, "OutTxRx", {10, 33, 45, 22});
    ColorTxRx = MakeOutput(PanelTxRx, "ColorTxRx", {91, 33, 23, 22});
    OutFreqTx = MakeOutput(PanelTxRx, "OutFreqTx", {128, 33, 76, 22});

    PanSoftRock = MakePanel(this, "PanSoftRock", {638, 193, 243, 65});
    LabBand = MakeLabel(PanSoftRock, "LabBand", {10, 15, 53, 14}, QStringLiteral("Диапазон"));
    LabFreq = MakeLabel(PanSoftRock, "LabFreq", {154, 15, 45, 14}, QStringLiteral("Частота"));
    FreqUp = MakeGlyphButton(PanSoftRock, "FreqUp", {196, 34, 39, 21}, Glyph::TriangleRight);
    FreqDown = MakeGlyphButton(PanSoftRock, "FreqDown", {120, 34, 39, 21}, Glyph::TriangleLeft);
    BandDown = MakeGlyphButton(PanSoftRock, "BandDown", {72, 34, 39, 21}, Glyph::TriangleDown);
    BandUp = MakeGlyphButton(PanSoftRock, "BandUp", {72, 10, 39, 21}, Glyph::TriangleUp);
    FreqHAM = MakeGlyphButton(PanSoftRock, "FreqHAM", {163, 34, 28, 21}, Glyph::SquareWithDot);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(kPollIntervalMs);

    // Panels in the window's tab order, each followed by its own controls in theirs.
    ChainTabOrder({EdComSDR, EdQuartz,   OkSDR,      EdComKenw, RejimGroup, GrouPoint,    Start,
                   Setup,    OutComSynt, OutComSDR,  OutRedjm,  EditSynt,   OutFrequency, LedTx,
                   MemoBit,  MemoKd,     MemoAdjust, OutTxRx,   ColorTxRx,  OutFreqTx,    FreqUp,
                   FreqDown, BandDown,   BandUp,     FreqHAM});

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

void TForm1::ShowErrorBoxLater(const QString& text) {
    // The box opens once the failed handler has returned, so that the event loop, the poll's
    // timer included, goes on while the operator reads it.
    errorBoxOpen_ = true;
    QMetaObject::invokeMethod(
        this,
        [this, text] {
            ShowErrorBox(this, text);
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
            emit StartedUp();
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
    const StoredSettings stored = LoadSettings(settingsFilePath_);
    qCInfo(LogSettings).noquote() << "settings read from" << settingsFilePath_;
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
}

void TForm1::FormDestroy() {
    // A window whose start-up never ran holds no loaded settings to write back.
    if (destroyed_ || !startUpBegun_) {
        return;
    }
    destroyed_ = true;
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
    if (!SaveSettings(settingsFilePath_, values, errorText)) {
        qCWarning(LogSettings).noquote() << "saving the settings failed:" << errorText;
        ShowErrorBox(nullptr, errorText);
        return;
    }
    qCInfo(LogSettings).noquote() << "settings written to" << settingsFilePath_;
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
    OpenPort(EdComSDR, ComSDRHandle, OutComSDR, serial::kCatPortProfile);
}

void TForm1::OpenComKenw() {
    OpenPort(EdComKenw, ComKenwHandle, OutComSynt, serial::kSynthesizerPortProfile);
}

void TForm1::OpenPort(const QComboBox* box, std::unique_ptr<serial::SerialPort>& handle,
                      QLineEdit* status, const serial::PortProfile& profile) {
    const QString name = box->currentText();
    serial::OpenResult opened = portOpener_(QFile::encodeName(name).toStdString());
    handle = std::move(opened.port);
    if (!handle) {
        qCWarning(LogSerial).noquote()
            << "cannot open port" << name << "-" << SystemErrorText(opened.error);
        ShowMessageBox(this,
                       QStringLiteral("Порт ") + name + QStringLiteral(" отсутствует, или занят!"));
        status->setText(QStringLiteral("Порт?!"));
        SetFontColour(status, kRed);
        return;
    }
    SetFontColour(status, kBlack);
    const serial::ConfigureResult result =
        serial::ConfigurePort(*handle, profile, PortState, PortTimeouts);
    ComResult = result.ComResult;
    if (result.Succeeded) {
        qCInfo(LogSerial).noquote() << "opened port" << name << "at" << profile.BaudRate << "baud";
        return;
    }
    const QString stepName = QString::fromLatin1(serial::StepName(result.FailedStep));
    qCWarning(LogSerial).noquote() << "port" << name << "opened, but" << stepName << "failed -"
                                   << SystemErrorText(result.Error);
    if (result.FailedStep != serial::ConfigureStep::SetCommTimeouts ||
        profile.ReportTimeoutFailure) {
        ShowMessageBox(this,
                       QStringLiteral("%1 failed with error %2").arg(stepName).arg(result.Error));
    }
}

void TForm1::Send24bit(std::string word) {
    serial::SendControlWord(ComKenwHandle.get(), word, linePause_);
}

void TForm1::Timer1Timer() {
    const serial::CatQueryResult query = serial::QueryCatStatus(ComSDRHandle.get());
    const serial::CatFields fields = serial::CutCatAnswer(query.Received);
    CatAnswer = fields.CatAnswer;
    CatFreqText = fields.CatFreqText;
    TxFlagText = fields.TxFlagText;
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
    if (query.Outcome == serial::CatOutcome::WriteFailed ||
        query.Outcome == serial::CatOutcome::ReadFailed) {
        cause += QStringLiteral(", ") + SystemErrorText(query.Error);
    }
    if (!query.Received.empty()) {
        cause +=
            QStringLiteral(", %1 bytes: ").arg(query.Received.size()) + FromText(query.Received);
    }
    qCWarning(LogCat).noquote() << "lost the link on" << EdComSDR->currentText() << "-" << cause;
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

void TForm1::BandUpClick() {
    ApplySoftRockRule(varnok::BandUp);
    SoftRockChange();
}

void TForm1::BandDownClick() {
    ApplySoftRockRule(varnok::BandDown);
    SoftRockChange();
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
