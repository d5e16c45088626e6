// The window's two links to the hardware: each owns what it has open, the name it was opened by,
// the status box it marks and whether it was lost, and says what went wrong in the log, in a box
// (through the window's rules) and in its status box. Every call that may wait on the device runs
// on the link's own thread, opening and setting up the port included (a path on a hung network
// mount, a wedged USB adapter), and what it brings comes back to the window's thread. What is sent
// and asked is the window's; so are the set-up records both openings share, of which an opening
// gets copies and whose outcome writes them back.
//
// One job at a time per link, and a job is outstanding from the moment it is handed to the link's
// thread until its outcome has been handled on the window's thread: every decision (send a word
// now or keep it waiting, ask now or skip the tick, open now or once the device is let go) reads
// that one state, so no event the window handles between a job's end and its outcome finds the
// link idle. A word that went out whole, or a line check that found the adapter, changes nothing
// unless something waits behind it: such an outcome ends its job on the link's thread, without
// waking the window, unless the window followed the job when it left a word or an opening
// waiting (DeviceThread::Follow). Outcomes that are no longer news are dropped by two guards, both
// read as the outcome is handled:
// - the link's generation, counted up whenever the link lets go of its device (closing, losing,
//   opening again): an outcome of a device let go of since says nothing of the one held now;
// - the CAT link's question count, counted up whenever the window ends a round of polling (Stop,
//   Setup, OK, a lost link, the end): an answer to an earlier round is not shown, and what it
//   says of the link (gone, closed) is left for the next question to find.
// Once a link has left (the program is ending) it opens nothing, and no outcome of its thread is
// handled. Nothing here waits for a device: a link that lets go of a device still in a call opens
// it again (or connects again) once that call's outcome has been handled.
//
// Boxes: a link raises a box (a port that cannot be opened, a set-up step that failed, an adapter
// that cannot clock the board) through the teller and goes straight on; the box opens when its
// turn comes and waits for the operator on its own, and the link's state is whole before it shows.
// So a box may say what happened; it may not decide anything: what the link does next never waits
// for the operator's answer, and nothing runs while a handler is halfway through its work.
#pragma once

#include "app/device_thread.h"
#include "cat/cat_source.h"
#include "serial/control_word_tx.h"
#include "serial/port_profile.h"
#include "serial/serial_port.h"

#include <QLoggingCategory>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QLineEdit;

namespace varnok {

Q_DECLARE_LOGGING_CATEGORY(LogSerial) // "varnok.serial": opening, setting up and losing the ports
Q_DECLARE_LOGGING_CATEGORY(LogCat)    // "varnok.cat": the CAT question and what its answers mean
Q_DECLARE_LOGGING_CATEGORY(LogNet)    // "varnok.net": connecting to and losing a network server

// The records the program's port set-up goes through, one of each shared by both openings, and
// the result of the last set-up call.
struct PortSetupRecords {
    serial::LineSettings& PortState;
    serial::PortTimeouts& PortTimeouts;
    std::int32_t& ComResult;
};

class PortLink {
public:
    // A reported attempt opens a box on failure and marks the status box; a quiet one (looking
    // for a lost port again) logs only, and leaves the status box alone unless the port opens.
    enum class Attempt { Reported, Quiet };
    // Tells the operator something, under the window's rules for boxes: the box opens in its
    // turn, and the call returns at once.
    using Teller = std::function<void(const QString&)>;

    PortLink(const char* role, const serial::PortProfile& profile, QLineEdit* status, Teller tell,
             PortSetupRecords records, const serial::PortNameMap& names);
    PortLink(const PortLink&) = delete;
    PortLink& operator=(const PortLink&) = delete;
    virtual ~PortLink();

    // Before an opening: a name to open in place of the one given (a kept adapter found under
    // another name), looked for on the link's thread; `Found` takes it on the window's thread
    // before the opening is reported.
    struct NameLook {
        std::function<std::optional<std::string>()> Find;
        std::function<void(const std::string&)> Found;
    };
    // Opens by `name`, which is kept for opening again; the link is no longer lost. The opening
    // runs on the link's thread, once a device call still holding the device has ended (ports
    // are opened for sole use), and is reported when its outcome is handled.
    void Open(const QString& name, Attempt attempt = Attempt::Reported, NameLook look = {});
    // Opens again by the name last opened by; a success ends the loss. A quiet attempt while a
    // device call is outstanding is not made: the watch comes again.
    void Reopen(Attempt attempt);
    void Close();
    // Runs on the window's thread each time the link opens, with the attempt that opened it.
    void SetOpenedHandler(std::function<void(Attempt)> opened) { opened_ = std::move(opened); }
    // The device is gone: the dead handle is dropped, and the status box shows the red mark with
    // the port and the error in its tooltip.
    // A loss with no system code (a server that closed its connection) is told by `cause`; `how`
    // goes before it in the log ("read failed").
    void MarkLost(int error, const QString& cause = {}, const QString& how = {});

    bool IsOpen() const { return HoldsDevice(); }
    // Opening beside the window: waiting for the device to be let go, or opening it.
    bool IsOpening() const { return pendingOpen_.has_value() || opening_; }
    bool IsLost() const { return lost_; }
    // The program is ending: no opening waits any more and none is made from now on, and the
    // link's thread ends once its job returns; its outcome, and any not yet handled, are dropped.
    virtual void Leave();
    const QString& Name() const { return name_; }
    // The name for the log and tooltips: with what the [ports] map gives it, when it gives it
    // something ("COM6 (rigctl://127.0.0.1:4532)").
    QString Described() const;

protected:
    // The device is there but cannot do what the link needs: the status box shows the red mark
    // with `cause` in its tooltip, the log says `logged` and the operator is told `told`.
    void MarkUnusable(const QString& cause, const QString& logged, const QString& told);
    // Whether the name opened last stands for a network server rather than a serial port; its
    // opening and losing are then logged as the network's.
    virtual bool IsNetwork() const { return false; }
    const QLoggingCategory& LinkCategory() const;
    const serial::PortNameMap& Names() const { return names_; }

    // The set-up records as an opening on the link's thread gets them, and leaves them.
    struct SetupCopy {
        serial::LineSettings PortState{};
        serial::PortTimeouts PortTimeouts{};
    };
    // What an opening on the link's thread brings back.
    struct Opening {
        bool Opened = false;
        int Error = 0;
        QString Cause; // empty: the system's text for Error
        std::optional<serial::ConfigureResult> Setup;
        // The encoded name opened by; another than asked when a name look found one.
        std::string Name;
        bool Renamed = false;
        SetupCopy Records;
    };
    // On the link's thread, before opening: the name to open, after the look if one is given.
    static Opening BeginOpening(std::string name,
                                const std::function<std::optional<std::string>()>& find,
                                const SetupCopy& records);
    // The job that opens the device by its encoded name and sets it up on `records`, on the
    // link's thread; its outcome hands the device, if any, to OpeningEnded's `install`.
    virtual DeviceThread::Job OpeningJob(std::string name, Attempt attempt, SetupCopy records,
                                         std::function<std::optional<std::string>()> find) = 0;
    // An opening's outcome on the window's thread: unless the link let go of its device since,
    // the device is installed, the records written back and the opening reported; then an
    // opening that waited goes.
    void OpeningEnded(const Opening& opening, Attempt attempt, unsigned generation,
                      const std::function<void()>& install);
    // Lets go of the device at once; a job still running holds its own share until it returns.
    virtual void Drop() = 0;
    virtual bool HoldsDevice() const = 0;
    virtual DeviceThread& Thread() = 0;
    // Called by each outcome once handled: an opening that waited for the device to be let go
    // goes now.
    void OpenWaiting();
    // What a finished opening leaves in the log, the status box and a box.
    void ReportOpening(const Opening& opening, Attempt attempt);

    // Counts the devices let go of; an outcome of a device let go of since is no news of the one
    // held now.
    unsigned generation_ = 0;

private:
    void OpenByName(Attempt attempt);
    // Opens now, or once the outstanding job's outcome has been handled.
    void OpenNow(Attempt attempt);
    // The status box while the opening goes on beside the window.
    void ShowOpening();

    const char* role_;
    serial::PortProfile profile_;
    QLineEdit* status_;
    Teller tell_;
    std::function<void(Attempt)> opened_;
    PortSetupRecords records_;
    const serial::PortNameMap& names_;
    QString name_;
    bool lost_ = false;
    std::optional<Attempt> pendingOpen_;
    NameLook look_;
    bool opening_ = false;
    // The status box shows the opening; the tooltip it showed before, for a port still absent.
    bool showsOpening_ = false;
    QString toolTipBeforeOpening_;
    bool left_ = false;
};

// After the wait for the synthesizer's thread to end has run out, the time a word still on the
// lines is given to stop at its next change and put the lines back to rest.
inline constexpr std::chrono::milliseconds kStopGrace{100};

// The synthesizer's port: it carries control words on its modem lines, clocked out on the link's
// own thread one whole word at a time. Opened by OpenSerialPort over the window's [ports] map
// unless an opener is given; the opener is called on the link's thread.
class SynthesizerLink final : public PortLink {
public:
    SynthesizerLink(QLineEdit* status, Teller tell, PortSetupRecords records,
                    const serial::PortNameMap& names);
    ~SynthesizerLink() override;
    void SetSerialOpener(cat::SerialPortOpener opener) { opener_ = std::move(opener); }
    // The settling pause after each line change; benchmarks shorten it.
    void SetLinePause(std::chrono::microseconds pause) { pause_ = pause; }

    // Hands the word to the link's thread: it goes out at once when no word is on the lines, and
    // otherwise waits for that one in place of any word waiting before it, so that the board
    // always ends on the latest word and nothing piles up behind a slow adapter. Nothing goes
    // out with no port open (or opening), or on a port whose adapter cannot clock the board.
    void SendWord(std::string word);
    // Forgets the word waiting, if any; a word already on the lines goes out whole.
    void DropWaitingWord() { waiting_.reset(); }
    // Between words the lines rest released; saying so again costs one call and tells whether the
    // adapter is still there, even when no word has gone out for a long while. Skipped while a
    // word is on the lines, which tells as much.
    void CheckStillThere();
    // The adapter cannot make the break pulses that clock the bits in (refused, or faked so
    // slowly that a word would take seconds); no word is tried until the port is opened again.
    bool CannotClock() const { return cannotClock_; }
    // Whether a word is on the lines or waiting.
    bool Sending() const { return thread_.Busy() || waiting_.has_value(); }
    // The program is ending: the waiting word is dropped, and the link's thread ends once the word
    // on the lines is out (see the destructor for one that takes too long).
    void Leave() override;

private:
    DeviceThread::Job OpeningJob(std::string name, Attempt attempt, SetupCopy records,
                                 std::function<std::optional<std::string>()> find) override;
    void Drop() override;
    bool HoldsDevice() const override { return port_ != nullptr; }
    DeviceThread& Thread() override { return thread_; }
    void SendNow(std::string word);
    void WordEnded(const serial::WordResult& result, unsigned generation);
    // Sends the word that waited for the thread, once the thread is free.
    void SendWaitingWord();
    void MarkCannotClock(const serial::WordResult& result);

    cat::SerialPortOpener opener_;
    std::chrono::microseconds pause_ = serial::kLinePause;
    // Shared with the job on the line, which holds its own share while it runs.
    std::shared_ptr<serial::SerialPort> port_;
    std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
    std::optional<std::string> waiting_;
    bool cannotClock_ = false;
    DeviceThread thread_{"varnok-synth"};
};

// The link to the radio's control program: whatever CAT source OpenCatSource makes of the name
// over the window's [ports] map, unless a CAT opener is given. A serial opener, when given, opens
// the serial ports among them. Openers are called, and each question is one conversation, on the
// link's own thread.
class CatLink final : public PortLink {
public:
    using Opener = std::function<cat::CatOpenResult(std::string_view name)>;
    using Answered = std::function<void(const cat::CatStatus& status)>;
    CatLink(QLineEdit* status, Teller tell, PortSetupRecords records,
            const serial::PortNameMap& names);
    ~CatLink() override;
    void SetSerialOpener(cat::SerialPortOpener opener) { serialOpener_ = std::move(opener); }
    void SetOpener(Opener opener) { opener_ = std::move(opener); }

    // Asks for the radio's status on the link's thread; `answered` gets it on the window's
    // thread, after the link has taken what concerns it: a dead link is marked lost and dropped,
    // to be opened again by Start; so is, unmarked, a connection the source closed after a
    // conversation left unfinished. An answer to a link closed or opened again meanwhile is
    // dropped unheard. With nothing open `answered` gets NoPort at once.
    void Ask(Answered answered);
    // A conversation (or a connection) is outstanding; the tick that finds one is skipped.
    bool Asking() const { return thread_.Busy(); }
    // The window ends a round of polling: the answer still out, if any, is dropped unheard, the
    // link's own part included.
    void ForgetQuestion() { ++questions_; }
    // Before polling starts: a connection the server has closed meanwhile (a server that drops
    // idle connections) is dropped, so that Start connects again instead of asking a dead one.
    void DropIfServerLeft();
    // The link is taken as lost (no usable answer): the cause goes to the log, unless the link
    // itself is gone, which its loss has logged already.
    void LogLostLink(const cat::CatStatus& status) const;
    // A tick that builds no word (the answer states no frequency or no transmit state): logged
    // when a run of them begins, not at every tick.
    void LogNoTuning(const cat::CatStatus& status);

private:
    DeviceThread::Job OpeningJob(std::string name, Attempt attempt, SetupCopy records,
                                 std::function<std::optional<std::string>()> find) override;
    void Drop() override;
    bool HoldsDevice() const override { return source_ != nullptr; }
    DeviceThread& Thread() override { return thread_; }
    bool IsNetwork() const override { return network_; }
    void TakeAnswer(const cat::CatStatus& status);

    cat::SerialPortOpener serialOpener_;
    Opener opener_;
    // Shared with the conversation running, which holds its own share while it runs.
    std::shared_ptr<cat::CatSource> source_;
    bool network_ = false;
    // Ticks in a row whose answer stated no frequency or no transmit state.
    long long withoutState_ = 0;
    // Counts the window's rounds of polling; an answer to an earlier one is dropped.
    unsigned questions_ = 0;
    DeviceThread thread_{"varnok-cat"};
};

} // namespace varnok
