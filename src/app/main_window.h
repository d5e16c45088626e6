// The main window: sets up the controls of its form file, owns the tuner state and both serial
// ports, and holds the event handlers. The arithmetic lives in tuning/ and softrock/, the port work
// in serial/, the settings file in settings/; the handlers gather inputs, call those and show the
// results.
#pragma once

#include "serial/cat_poll.h"
#include "serial/control_word_tx.h"
#include "serial/port_profile.h"
#include "serial/serial_port.h"
#include "settings/settings_file.h"
#include "ui_form1.h"

#include <QMargins>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QTimer;

namespace varnok {

struct SoftRockTuning;

class TForm1 : public QWidget, public Ui::Form1 {
    Q_OBJECT

public:
    // Opens a port by the name the operator chose; replaced in tests to observe the real ports.
    using PortOpener = std::function<serial::OpenResult(std::string_view portName)>;

    // The settings are read from settingsFiles.load when the window first shows and written to
    // settingsFiles.save when it is destroyed.
    explicit TForm1(SettingsFiles settingsFiles, QWidget* parent = nullptr);
    ~TForm1() override;

    void SetPortOpener(PortOpener opener) { portOpener_ = std::move(opener); }
    // The settling pause after each line change of a word; benchmarks shorten it.
    void SetLinePause(std::chrono::microseconds pause) { linePause_ = pause; }
    // True once the start-up that follows the first showing (FormShow) has run.
    bool IsStartedUp() const { return startedUp_; }

    // Writes the settings file now, as closing the window does; false when it cannot. The failure
    // is shown in an error box when `showFailure` is set and the program is not ending, and is
    // logged otherwise.
    bool WriteSettings(bool showFailure = true);
    // The system asked the program to end: from now on nothing waits for the operator, so every
    // box that would open goes to the log instead.
    void BeginShutdown();
    // Ends the program as closing the window does (the settings are written as the window goes):
    // begins the shutdown, closes every window, open boxes included, and leaves the event loop.
    void EndOnSystemRequest();

    // The controls are the form file's (form1.ui), under the form's own names; the timer is ours.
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

protected:
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    // What the form file cannot hold: the radio buttons' ids, the fonts, the edit boxes'
    // background, the button pictures, labels grown to their captions, and the poll timer.
    void FinishControls();
    void ConnectHandlers();
    // Opens the port `name` into `handle` and sets it up by `profile`, showing a failure in a
    // message box and in the `status` box; false when the port could not be opened.
    // A quiet attempt (looking for a lost port again) opens no box and leaves the status box
    // alone unless the port opens.
    enum class Attempt { Reported, Quiet };
    bool OpenPort(const QString& name, std::unique_ptr<serial::SerialPort>& handle,
                  QLineEdit* status, const serial::PortProfile& profile,
                  Attempt attempt = Attempt::Reported);
    void LogLostLink(const serial::CatQueryResult& query) const;
    // Runs the start-up (FormShow) from the event loop, once the window is on the screen.
    void QueueStartUp();
    // A message box over the window, or a log line while the program is ending.
    void Tell(const QString& text);
    // A port's device is gone: drop the dead handle and mark the port in its status box, the
    // error in the box's tooltip.
    void MarkPortLost(const char* role, const QString& name,
                      std::unique_ptr<serial::SerialPort>& handle, QLineEdit* status, int error);
    // The synthesizer port is lost: marked, and looked for again by the port watch.
    void MarkSynthesizerLost(int error);
    // Runs every port-watch interval: looks for a lost synthesizer port by its name, or checks
    // that the open one is still there.
    void WatchPorts();
    void ReopenSynthesizer();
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

    SettingsFiles settingsFiles_;
    PortOpener portOpener_;
    std::chrono::microseconds linePause_;
    serial::PortNameMap portNames_;
    QTimer* portWatch_ = nullptr;
    // The names the ports were last opened by, so that they can be opened again by the same.
    QString catPortName_;
    QString syntPortName_;
    bool syntPortLost_ = false;
    bool shuttingDown_ = false;
    bool firstShowSeen_ = false;
    bool startUpBegun_ = false;
    bool startedUp_ = false;
    std::optional<QMargins> sizedForFrame_;
    bool frameCheckQueued_ = false;
    bool destroyed_ = false;
    bool errorBoxOpen_ = false;
};

} // namespace varnok
