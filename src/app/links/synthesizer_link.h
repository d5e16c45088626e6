// The synthesizer's link: its port, the words clocked out on the port's modem lines on the link's
// own thread, the port watch's line check, and whether the port's adapter can clock the board at
// all. What a word says is the window's.
#pragma once

#include "app/links/port_link.h"
#include "serial/control_word_tx.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace varnok {

// After the wait for the synthesizer's thread to end has run out, the time a word still on the
// lines is given to stop at its next change and put the lines back to rest.
inline constexpr std::chrono::milliseconds kStopGrace{100};

// The synthesizer's port: it carries control words on its modem lines, clocked out on the link's
// own thread one whole word at a time. Opened by OpenSerialPort over the window's [ports] map
// unless an opener is given; the opener is called on the link's thread.
class SynthesizerLink final : public PortLink {
public:
    SynthesizerLink(StatusShown shown, Teller tell);
    ~SynthesizerLink() override;
    void SetSerialOpener(serial::SerialPortOpener opener) { opener_ = std::move(opener); }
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
    // The names of the ports whose adapters were found unable to clock the board while the
    // program runs, for the port list to mark them.
    const std::set<QString>& NamesThatCannotClock() const { return namesThatCannotClock_; }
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

    serial::SerialPortOpener opener_;
    std::chrono::microseconds pause_ = serial::kLinePause;
    // Shared with the job on the line, which holds its own share while it runs.
    std::shared_ptr<serial::SerialPort> port_;
    std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
    std::optional<std::string> waiting_;
    bool cannotClock_ = false;
    std::set<QString> namesThatCannotClock_;
    DeviceThread thread_{"varnok-synth"};
};

} // namespace varnok
