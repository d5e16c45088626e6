// The CAT link: the radio's status asked on the link's own thread, one conversation at a time,
// with what its answers say of the link itself (gone, closed, stating no tuning). What an answer
// means for the tuning is the window's.
#pragma once

#include "app/links/port_link.h"
#include "cat/cat_source.h"
#include "rigctl/rig_state.h"

#include <deque>
#include <functional>
#include <memory>
#include <string_view>

namespace varnok {

// The link to the radio's control program: whatever CAT source OpenCatSource makes of the name
// over the window's [ports] map, unless a CAT opener is given. A serial opener, when given, opens
// the serial ports among them. Openers are called, and each question is one conversation, on the
// link's own thread.
class CatLink final : public PortLink {
public:
    using Opener = std::function<cat::CatOpenResult(std::string_view name)>;
    using Answered = std::function<void(const cat::CatStatus& status)>;
    CatLink(StatusShown shown, Teller tell);
    ~CatLink() override;
    void SetSerialOpener(serial::SerialPortOpener opener) { serialOpener_ = std::move(opener); }
    void SetOpener(Opener opener) { opener_ = std::move(opener); }

    // Asks for the radio's status on the link's thread; `answered` gets it on the window's
    // thread, after the link has taken what concerns it: a dead link is marked lost and dropped,
    // to be opened again by Start; so is, unmarked, a connection the source closed after a
    // conversation left unfinished. An answer to a link closed or opened again meanwhile is
    // dropped unheard. With nothing open `answered` gets NoPort at once.
    void Ask(Answered answered);
    // A conversation (or a connection) is outstanding, or a set waits for one to end; the tick
    // that finds one is skipped.
    bool Asking() const { return thread_.Busy() || !sets_.empty(); }

    // A set's report (0: the radio confirmed it) and, when the window is still polling the same
    // device, the status the radio was read back with, to be taken as that tick's answer.
    using SetDone = std::function<void(int report, const cat::CatStatus* readBack)>;
    // Has the radio carry `set` out by its own command on the link's thread, between questions:
    // at once when nothing is outstanding, else once the outstanding job's outcome is handled,
    // after the sets asked before it (a `first` one before them). With nothing open, or while
    // opening, `done` gets a refusal at once; sets left when the device is let go are refused,
    // but a `first` one: PTT off for a client that went reaches the device held when it was
    // asked, before that device is opened again.
    void Set(rigctl::RadioSet set, SetDone done, bool first = false);
    // The program is ending: as Leave, but PTT off goes to the radio first, as the link's last
    // job, when `releasePtt` is set and a device is held.
    void Leave(bool releasePtt);
    void Leave() override { Leave(false); }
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
    // Starts the first set waiting, unless a job is outstanding (whose outcome calls this again).
    void RunWaitingSet();
    void RefuseWaitingSets();

    struct WaitingSet {
        rigctl::RadioSet Set;
        SetDone Done;
        // For a `first` set: the device it goes to, even once the link has let go of it.
        std::shared_ptr<cat::CatSource> Source;
    };
    std::deque<WaitingSet> sets_;

    serial::SerialPortOpener serialOpener_;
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
