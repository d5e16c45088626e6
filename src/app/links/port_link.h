// The links room's chief header; device_thread runs a link's jobs, and synthesizer_link and
// cat_link are the two links. The window's two links to the hardware: each owns what it has open,
// the name it was opened by (with the [ports] map it was opened over), its port's set-up records
// and whether it was lost, says what went wrong in the log and in a box (through the window's
// rules), and reports its state as a value, from which the window alone paints the link's status
// box. Every call that may wait on the device runs on the link's own thread, opening and setting up
// the port included (a path on a hung network mount, a wedged USB adapter), and what it brings
// comes back to the window's thread. What is sent and asked is the window's. An opening on the
// link's thread gets copies of the set-up records, and its outcome writes them back.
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

#include "app/links/device_thread.h"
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

namespace varnok {

// What a link says of itself, for its status box.
struct LinkStatus {
    enum class State {
        Chosen,      // the name the operator chose, not opened yet
        Opening,     // being opened (or connected) beside the window
        Open,        // open and set up
        Absent,      // could not be opened
        CannotClock, // open, but its adapter cannot clock the board
        Lost,        // was open, and the device went
        Left,        // the program is ending: nothing is opened any more
    };
    State state = State::Chosen;
    // The name opened by, and the same with what the [ports] map gives it.
    QString Name;
    QString Described;
    // Why it is absent, lost or cannot clock; empty when nothing is known worth telling.
    QString Cause;
    bool Network = false;
    friend bool operator==(const LinkStatus&, const LinkStatus&) = default;
};

class PortLink {
public:
    // A reported attempt opens a box on failure and marks the status box; a quiet one (looking
    // for a lost port again) logs only, and leaves the status box alone unless the port opens.
    enum class Attempt { Reported, Quiet };
    // Tells the operator something, under the window's rules for boxes: the box opens in its
    // turn, and the call returns at once.
    using Teller = std::function<void(const QString&)>;
    // Shows the link's state; called on the window's thread whenever it changes.
    using StatusShown = std::function<void(const LinkStatus&)>;

    PortLink(const char* role, const serial::PortProfile& profile, StatusShown shown, Teller tell);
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
    // Opens by `name` over `names`, the [ports] map of the moment, both kept for opening again; the
    // link is no longer lost. The opening runs on the link's thread, once a device call still
    // holding the device has ended (ports are opened for sole use), and is reported when its
    // outcome is handled.
    void Open(const QString& name, serial::PortNameMap names, Attempt attempt = Attempt::Reported,
              NameLook look = {});
    // Opens again by the name last opened by; a success ends the loss. A quiet attempt while a
    // device call is outstanding is not made: the watch comes again.
    void Reopen(Attempt attempt);
    void Close();
    // Runs on the window's thread each time the link opens, with the attempt that opened it.
    void SetOpenedHandler(std::function<void(Attempt)> opened) { opened_ = std::move(opened); }
    // The device is gone: the dead handle is dropped, and the link reports itself lost with the
    // error as the cause.
    // A loss with no system code (a server that closed its connection) is told by `cause`; `how`
    // goes before it in the log ("read failed").
    void MarkLost(int error, const QString& cause = {}, const QString& how = {});

    bool IsOpen() const { return HoldsDevice(); }
    // Opening beside the window: waiting for the device to be let go, or opening it.
    bool IsOpening() const { return pendingOpen_.has_value() || opening_; }
    bool IsLost() const { return lost_; }
    const LinkStatus& Status() const { return status_; }
    // The program is ending: no opening waits any more and none is made from now on, and the
    // link's thread ends once its job returns; its outcome, and any not yet handled, are dropped.
    virtual void Leave() { LeaveWith({}); }
    const QString& Name() const { return name_; }
    // The name for the log and tooltips: with what the [ports] map gives it, when it gives it
    // something ("COM6 (rigctl://127.0.0.1:4532)").
    QString Described() const;

protected:
    // The device is there but cannot do what the link needs: the link reports `state` with
    // `cause`, the log says `logged` and the operator is told `told`.
    void MarkUnusable(LinkStatus::State state, const QString& cause, const QString& logged,
                      const QString& told);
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
    // Leave, with a last job for the link's thread to run before it ends (see DeviceThread).
    void LeaveWith(DeviceThread::Job last);
    // Called by each outcome once handled: an opening that waited for the device to be let go
    // goes now.
    void OpenWaiting();
    // What a finished opening leaves in the log, the link's state and a box.
    void ReportOpening(const Opening& opening, Attempt attempt);

    // Counts the devices let go of; an outcome of a device let go of since is no news of the one
    // held now.
    unsigned generation_ = 0;

private:
    void OpenByName(Attempt attempt);
    // Opens now, or once the outstanding job's outcome has been handled.
    void OpenNow(Attempt attempt);
    // The link's state while the opening goes on beside the window.
    void ShowOpening();
    void Show(LinkStatus::State state, const QString& cause = {});

    const char* role_;
    serial::PortProfile profile_;
    StatusShown shown_;
    Teller tell_;
    std::function<void(Attempt)> opened_;
    // The records the port's set-up goes through, and the result of its last set-up call.
    serial::LineSettings PortState{};
    serial::PortTimeouts PortTimeouts{};
    std::int32_t ComResult = 0;
    serial::PortNameMap names_;
    QString name_;
    bool lost_ = false;
    std::optional<Attempt> pendingOpen_;
    NameLook look_;
    bool opening_ = false;
    LinkStatus status_;
    // The state reported before the opening began, for a port still absent: it keeps its story.
    std::optional<LinkStatus> beforeOpening_;
    bool left_ = false;
};

} // namespace varnok
