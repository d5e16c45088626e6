// The window room's chief header. The main window: sets up the controls of its form file, owns
// the tuner state and the two links to the hardware, holds the event handlers, the screen states
// and the display, and alone paints what the links report. Beside it: its frame, error boxes,
// title and logs. The arithmetic lives in tuning/ and softrock/, the port work behind the links
// (app/links), the port boxes' lists and memory in app/ports, the widgets' look in app/controls,
// the settings file in settings/; the handlers gather inputs, call those and show the results.
#pragma once

#include "app/links/cat_link.h"
#include "app/links/synthesizer_link.h"
#include "app/ports/port_box.h"
#include "app/ports/port_choice.h"
#include "app/ports/port_lists.h"
#include "app/server/rigctl_server.h"
#include "cat/cat_source.h"
#include "serial/port_listing.h"
#include "serial/serial_port.h"
#include "settings/settings_file.h"
#include "softrock/softrock.h"
#include "ui_form1.h"

#include <QLoggingCategory>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class QTimer;

namespace varnok {

class AdjustmentLog;
class ErrorBoxes;
class WindowFrame;

// Tuner state, in its declared order. Everything starts zero or empty. The SoftRock rules work
// on the SoftRock part in place.
struct TunerState : SoftRockTuning { // SrBand, SrKd, Kd80 ... Kd201, SrDivider, RefStepHz
    std::string CatAnswer;
    std::string FreqText;
    std::string CatFreqText;
    std::string ControlWord;
    std::string SyntText;
    std::string TxFlagText;
    std::uint16_t NBase = 0;
    std::int32_t SyntFreqHz = 0;
    std::int32_t TuneFreqHz = 0;
    std::int32_t RealFreqHz = 0;
    std::int32_t TxRxDiffHz = 0;
    std::int32_t NCount = 0;
    std::int32_t QuartzIndex = 0;
    std::int32_t BandCode = 0;
};

class TForm1 : public QWidget, public Ui::Form1, public TunerState {
    Q_OBJECT

public:
    // Opens a serial port by the name the operator chose, for both links; replaced in tests to
    // observe the real ports.
    using PortOpener = serial::SerialPortOpener;
    // Opens the CAT link by the name the operator chose.
    using CatOpener = std::function<cat::CatOpenResult(std::string_view name)>;

    // The settings are read from settingsFiles.load when the window first shows and written to
    // settingsFiles.save when it is destroyed.
    explicit TForm1(SettingsFiles settingsFiles, QWidget* parent = nullptr);
    ~TForm1() override;

    // Serial ports, the CAT link's among them, are opened through `opener`.
    void SetPortOpener(PortOpener opener);
    // The CAT link is opened through `opener`, which may open any kind of CAT source.
    void SetCatOpener(CatOpener opener);
    // Find the serial ports present and the radio servers listening on this computer for the port
    // boxes' lists, each time a list opens, off the window's thread; replaced in tests.
    using SerialPortFinder = std::function<std::vector<serial::FoundPort>()>;
    using ServerFinder = std::function<std::vector<net::LocalServer>()>;
    void SetPortFinders(SerialPortFinder ports, ServerFinder servers);
    // The settling pause after each line change of a word; benchmarks shorten it.
    void SetLinePause(std::chrono::microseconds pause);
    // True once the start-up that follows the first showing (FormShow) has run.
    bool IsStartedUp() const { return startedUp_; }
    // Before the window shows: its start-up follows the radio as Start would, once the CAT link
    // is open, whatever the settings file kept (as it does when the file kept that it was
    // following). SDR-1000 mode only.
    void FollowAtStartUp() { followAtStartUp_ = true; }

    // Writes the settings file now, as closing the window does; false when it cannot. The failure
    // is shown in an error box when `showFailure` is set and the program is not ending, and is
    // logged otherwise; while the window stays, only the first failure gets a box.
    bool WriteSettings(bool showFailure = true);
    // The system asked the program to end: from now on nothing waits for the operator, so every
    // box that would open goes to the log instead.
    void BeginShutdown();
    // Ends the program as closing the window does (the settings are written as the window goes):
    // begins the shutdown, closes every window, open boxes included, and leaves the event loop.
    void EndOnSystemRequest();

    // The controls are the form file's (form1.ui), under the form's own names; the timer is ours.
    QTimer* Timer1 = nullptr;

    // Whether each link holds an open port now.
    bool IsCatPortOpen() const;
    bool IsSynthesizerPortOpen() const;
    // Whether a tick's conversation with the radio is running, and whether a word is on the
    // synthesizer's lines or waiting for them.
    bool IsCatAsking() const;
    bool IsSynthesizerSending() const;
    // Whether either link is opening its port (or connecting) beside the window.
    bool ArePortsOpening() const;
    // The address the rigctl server listens on, the port as bound; empty when it does not run.
    QString RigctlServerAddress() const { return server_->Address(); }

    // The network addresses the Pow.SDR box opened last, most recent first; kept in the settings
    // file.
    const QStringList& RecentAddresses() const { return choice_->RecentAddresses(); }
    // The USB adapter behind the name `box` holds now, as the port listing describes it. It is kept
    // in the settings file beside that name for as long as the box holds it, so that the adapter
    // can be found again when Windows has given it another COM name.
    void NoteAdapter(const QComboBox* box, const serial::AdapterIdentity& adapter) {
        choice_->NoteAdapter(box, adapter);
    }
    // The adapter noted, or read from the settings file, for the name `box` holds now.
    std::optional<serial::AdapterIdentity> AdapterOf(const QComboBox* box) const {
        return choice_->AdapterOf(box);
    }
    // At start-up each box whose stored adapter `finder` finds under another name opens that
    // name instead; without a finder the stored names are opened as they are. SetPortFinders
    // sets the system's rule over the serial ports it lists.
    using AdapterFinder = PortChoice::AdapterFinder;
    void SetAdapterFinder(AdapterFinder finder) { adapterFinder_ = std::move(finder); }

    // Chosen item of a radio group, -1 for none.
    static int RadioIndex(const QGroupBox* group);
    void SetRadioIndex(QGroupBox* group, int index);
    // Item index of a combo box, -1 when the text shown is not a picked item (typed, or empty); in
    // a port box, the index the settings file keeps, -1 for an item found on the system unless it
    // is named like a numbered one.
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
    bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    // Which panels and buttons show: set up, ready in either mode, polling, stopped.
    enum class Screen { StartUp, Setup, Sdr1000, SoftRock, Polling, Stopped };
    void ShowScreen(Screen screen);

    // What the form file cannot hold: the radio buttons' ids, the fonts, the edit boxes'
    // background, the button pictures, labels grown to their captions, and the poll timer.
    void FinishControls();
    void ConnectHandlers();
    // The start-up: FormShow, once the window is on the screen.
    void StartUp();
    // Runs every port-watch interval: looks for a lost synthesizer port by its name, or checks
    // that the open one is still there.
    void WatchPorts();
    void ReopenSynthesizer();
    // The lost synthesizer port has opened again.
    void SynthesizerBack();
    // At OK: the rigctl server listens where the setup panel says, or stops; a place that cannot
    // be had is told in a box, and following goes on.
    void ApplyRigctlServer();
    // A client's set: carried out by the CAT link while polling in SDR-1000 mode, refused
    // otherwise; `id` 0 is PTT off for a client that went.
    void RigctlSetAsked(std::uint64_t id, const rigctl::RadioSet& set);
    // What the server answers reads from: what the radio stated last while polling, the centre
    // frequency shown in SoftRock mode, nothing current otherwise.
    void ServeStated(const cat::CatStatus& status);
    void ServeNothing();
    void ShowRigctlClients();
    // Paints a link's status box from what the link reports; `box` is the port box the link opens
    // the name of.
    void ShowLinkStatus(QLineEdit* status, const QComboBox* box, const LinkStatus& link);
    // The port boxes' lists read the system, and an adapter picked from one is noted.
    void SetUpPortLists();
    // At the start-up's OK: the look for a box's kept adapter under another name, made with the
    // box's opening; nothing at any other OK.
    PortLink::NameLook LookAgainAtOk(QComboBox* box);
    // What a tick's question brought, on the window's thread.
    void CatAnswered(const cat::CatStatus& status);
    // The program is ending: both links stop what they do and end their threads.
    void LeaveLinks();
    // Stop, Setup, OK, a lost link and the end each end a round of polling: an answer to a
    // question asked in an earlier round is not shown.
    void EndRound();
    void AppendMemoLines(const std::string& kd, const std::string& bit, const std::string& adjust);
    QString DecimalSeparator() const;
    SoftRockTuning& SoftRock() { return *this; }
    // Runs one of the SoftRock button rules on the tuner state; the quartz index goes to the
    // rules that read it.
    void ApplySoftRockRule(void (*rule)(SoftRockTuning&, std::int32_t));

    SettingsFiles settingsFiles_;
    serial::PortNameMap portNames_;
    // What each port box opens, and what is kept of it.
    std::unique_ptr<PortChoice> choice_;
    AdapterFinder adapterFinder_;
    std::unique_ptr<ErrorBoxes> boxes_;
    std::unique_ptr<SynthesizerLink> synthesizer_;
    std::unique_ptr<CatLink> cat_;
    std::unique_ptr<RigctlServer> server_;
    // The rigctl server's address as kept in the settings file; empty when it is off.
    QString rigctlAddress_;
    WindowFrame* frame_ = nullptr;
    QTimer* portWatch_ = nullptr;
    // The hidden adjustment panel's three logs, kept apart from their memos until it shows.
    AdjustmentLog* logKd_ = nullptr;
    AdjustmentLog* logBit_ = nullptr;
    AdjustmentLog* logAdjust_ = nullptr;
    // A save that fails while the program runs raises one box; later ones go to the log.
    bool saveFailureShown_ = false;
    bool startUpBegun_ = false;
    // The start-up's OK runs: its openings look for kept adapters first.
    bool lookAgainAtOk_ = false;
    bool startedUp_ = false;
    bool destroyed_ = false;
    // Following: Start pressed and no Stop since (a lost link does not end it). Kept in the
    // settings file, so that the next start-up follows again.
    bool following_ = false;
    bool followAtStartUp_ = false;
    // The start-up's CAT opening is still out, and Start is pressed for the operator once it has
    // opened; anything else that ends it (a failure, Setup, Start) drops it.
    bool startWhenCatOpen_ = false;
};

} // namespace varnok
