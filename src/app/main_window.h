// The main window: builds every control, owns the tuner state and both serial ports, and holds
// the event handlers. The arithmetic lives in tuning/ and softrock/, the port work in serial/,
// the settings file in settings/; the handlers gather inputs, call those and show the results.
#pragma once

#include "serial/cat_poll.h"
#include "serial/control_word_tx.h"
#include "serial/port_profile.h"
#include "serial/serial_port.h"

#include <QMargins>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QButtonGroup;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTimer;

namespace varnok {

class StaticText;
struct SoftRockTuning;

class TForm1 : public QWidget {
    Q_OBJECT

public:
    // Opens a port by the name the operator chose; replaced in tests to observe the real ports.
    using PortOpener = std::function<serial::OpenResult(std::string_view portName)>;

    explicit TForm1(QString settingsFilePath, QWidget* parent = nullptr);
    ~TForm1() override;

    void SetPortOpener(PortOpener opener) { portOpener_ = std::move(opener); }
    // The settling pause after each line change of a word; benchmarks shorten it.
    void SetLinePause(std::chrono::microseconds pause) { linePause_ = pause; }
    const QString& SettingsFilePathInUse() const { return settingsFilePath_; }
    // True once the start-up that follows the first showing (FormShow) has run.
    bool IsStartedUp() const { return startedUp_; }

    // Controls, under the form's own names.
    QFrame* PanelSet = nullptr;
    QLabel* Quartz = nullptr;
    QLabel* SetSDR = nullptr;
    QLabel* SetSynt = nullptr;
    QComboBox* EdComSDR = nullptr;
    QComboBox* EdQuartz = nullptr;
    QPushButton* OkSDR = nullptr;
    QComboBox* EdComKenw = nullptr;
    QGroupBox* RejimGroup = nullptr;
    QGroupBox* GrouPoint = nullptr;

    QFrame* PanBut = nullptr;
    QLabel* Varnok = nullptr;
    QLabel* PowSDR = nullptr;
    QLabel* LabRedim = nullptr;
    QPushButton* Start = nullptr;
    QPushButton* Setup = nullptr;
    QLineEdit* OutComSynt = nullptr;
    QLineEdit* OutComSDR = nullptr;
    QLineEdit* OutRedjm = nullptr;
    StaticText* StopText = nullptr;

    QFrame* PanParametr = nullptr;
    QLabel* FreqSynt = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* EditSynt = nullptr;

    QFrame* PanIndikat = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* LabLedTx = nullptr;
    QLineEdit* OutFrequency = nullptr;
    QLineEdit* LedTx = nullptr;

    QFrame* AdjustPanel = nullptr;
    QLabel* LabelBit = nullptr;
    QLabel* LabelKd = nullptr;
    QPlainTextEdit* MemoBit = nullptr;
    QPlainTextEdit* MemoKd = nullptr;
    QPlainTextEdit* MemoAdjust = nullptr;

    QFrame* PanelTxRx = nullptr;
    QLabel* LabelTxRx = nullptr;
    QLabel* LabelTxRxG = nullptr;
    QLabel* LabelFreqTX = nullptr;
    QLabel* Label4 = nullptr;
    QLineEdit* OutTxRx = nullptr;
    QLineEdit* ColorTxRx = nullptr;
    QLineEdit* OutFreqTx = nullptr;

    QFrame* PanSoftRock = nullptr;
    QLabel* LabBand = nullptr;
    QLabel* LabFreq = nullptr;
    QPushButton* FreqUp = nullptr;
    QPushButton* FreqDown = nullptr;
    QPushButton* BandDown = nullptr;
    QPushButton* BandUp = nullptr;
    QPushButton* FreqHAM = nullptr;

    QTimer* Timer1 = nullptr;

    // Tuner state, in its declared order. Everything starts zero or empty.
    serial::LineSettings PortState{};
    serial::PortTimeouts PortTimeouts{};
    std::unique_ptr<serial::SerialPort> ComSDRHandle;
    std::unique_ptr<serial::SerialPort> ComKenwHandle;
    std::int32_t ComResult = 0;
    std::string CatAnswer;
    std::string FreqText;
    std::string CatFreqText;
    std::string ControlWord;
    std::string SyntText;
    std::string TxFlagText;
    std::uint16_t NBase = 0;
    std::int32_t RefStepHz = 0;
    std::int32_t SyntFreqHz = 0;
    std::int32_t TuneFreqHz = 0;
    std::int32_t RealFreqHz = 0;
    std::int32_t TxRxDiffHz = 0;
    std::int32_t NCount = 0;
    std::int32_t QuartzIndex = 0;
    std::int32_t BandCode = 0;
    std::int32_t SrBand = 0;
    std::int32_t Kd80 = 0;
    std::int32_t Kd801 = 0;
    std::int32_t Kd40 = 0;
    std::int32_t Kd401 = 0;
    std::int32_t Kd20 = 0;
    std::int32_t Kd201 = 0;
    std::int32_t SrKd = 0;
    std::uint32_t SrDivider = 0;

    // Chosen item of a radio group, -1 for none.
    static int RadioIndex(const QGroupBox* group);
    void SetRadioIndex(QGroupBox* group, int index);
    // Item index of a combo box, -1 when the text shown is not a picked item (typed, or empty).
    static int ComboIndex(const QComboBox* box);

public slots:
    void FormShow();
    void FormDestroy();
    void OkSDRClick();
    void RejimGroupClick();
    void StartClick();
    void SetupClick();
    void StopTextClick();
    void FreqUpClick();
    void FreqDownClick();
    void BandDownClick();
    void BandUpClick();
    void FreqHAMClick();
    void Timer1Timer();

public:
    void OpenComSDR();
    void OpenComKenw();
    void EditSyntChange();
    void Send24bit(std::string word);
    void SoftRockChange();
    void SoftRockOut();

signals:
    void StartedUp();

protected:
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    void BuildControls();
    // Opens the port named in `box` into `handle` and sets it up by `profile`, showing a failure in
    // a message box and in the `status` box.
    void OpenPort(const QComboBox* box, std::unique_ptr<serial::SerialPort>& handle,
                  QLineEdit* status, const serial::PortProfile& profile);
    void LogLostLink(const serial::CatQueryResult& query) const;
    void QueueStartUp();
    void ApplyWindowGeometry();
    // Sizes the window again when its frame is not the one it was last sized for.
    void FollowFrame();
    void QueueFrameCheck();
    void AppendMemoLines(const std::string& kd, const std::string& bit, const std::string& adjust);
    QString DecimalSeparator() const;
    // Runs one handler; an error escaping it is shown in an error box and the event loop goes on.
    void RunHandler(const std::function<void()>& handler);
    void ShowErrorBoxLater(const QString& text);
    // Runs one of the SoftRock button rules on a copy of the tuner state and keeps the result;
    // the quartz index goes to the rules that read it.
    void ApplySoftRockRule(void (*rule)(SoftRockTuning&, std::int32_t));

    QString settingsFilePath_;
    PortOpener portOpener_;
    std::chrono::microseconds linePause_;
    serial::PortNameMap portNames_;
    bool firstShowSeen_ = false;
    bool startUpBegun_ = false;
    bool startedUp_ = false;
    std::optional<QMargins> sizedForFrame_;
    bool frameCheckQueued_ = false;
    bool destroyed_ = false;
    bool errorBoxOpen_ = false;
};

} // namespace varnok
