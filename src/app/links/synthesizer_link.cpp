// The synthesizer's port: words clocked out whole on the link's thread, the latest one waiting
// behind a slow adapter, the line check of the port watch, and an adapter that cannot clock.
#include "app/links/synthesizer_link.h"

#include "app/log.h"

namespace varnok {

SynthesizerLink::SynthesizerLink(StatusShown shown, Teller tell)
    : PortLink("synthesizer", serial::kSynthesizerPortProfile, std::move(shown), std::move(tell)) {}

SynthesizerLink::~SynthesizerLink() {
    Leave();
    // The word on the lines gets the time the thread is given to end; one still going then (an
    // adapter far too slow) stops at its next change, and gets a moment more to put the lines
    // back to rest. An adapter stuck inside one change is left to its thread.
    if (!thread_.WaitLeft()) {
        stop_->store(true, std::memory_order_release);
        thread_.WaitLeftFor(kStopGrace);
    }
}

DeviceThread::Job SynthesizerLink::OpeningJob(std::string name, Attempt attempt, SetupCopy records,
                                              std::function<std::optional<std::string>()> find) {
    return
        [this, name = std::move(name), attempt, records, find = std::move(find), opener = opener_,
         names = Names(), generation = generation_]() -> DeviceThread::Outcome {
            Opening opening = BeginOpening(name, find, records);
            serial::OpenResult opened =
                opener ? opener(opening.Name) : serial::OpenSerialPort(opening.Name, names);
            std::shared_ptr<serial::SerialPort> port = std::move(opened.port);
            opening.Opened = port != nullptr;
            opening.Error = opened.error;
            opening.Cause = QString::fromStdString(opened.cause);
            if (port) {
                opening.Setup =
                    serial::ConfigurePort(*port, serial::kSynthesizerPortProfile,
                                          opening.Records.PortState, opening.Records.PortTimeouts);
            }
            return [this, port, opening = std::move(opening), attempt, generation] {
                OpeningEnded(opening, attempt, generation, [this, &port] { port_ = port; });
                // The word that waited for the port goes now.
                SendWaitingWord();
            };
        };
}

void SynthesizerLink::Drop() {
    // A word on the lines goes out whole on the share its job holds.
    port_.reset();
    waiting_.reset();
    cannotClock_ = false;
    ++generation_;
}

void SynthesizerLink::SendWord(std::string word) {
    if ((!port_ && !IsOpening()) || cannotClock_) {
        return;
    }
    if (thread_.Follow() || !port_) {
        waiting_ = std::move(word);
        return;
    }
    SendNow(std::move(word));
}

void SynthesizerLink::SendNow(std::string word) {
    // This word is the latest: one left waiting before it must never follow it onto the lines.
    waiting_.reset();
    thread_.Run([this, port = port_, stop = stop_, pause = pause_, word = std::move(word),
                 generation = generation_]() -> DeviceThread::Outcome {
        const serial::WordResult result =
            serial::SendControlWord(port.get(), word, pause, stop.get());
        auto ended = [this, result, generation] { WordEnded(result, generation); };
        // A word out whole matters to the window only when something waits behind it.
        if (result.End == serial::WordEnd::Whole) {
            return DeviceThread::Routine(std::move(ended));
        }
        return ended;
    });
}

void SynthesizerLink::WordEnded(const serial::WordResult& result, unsigned generation) {
    if (generation == generation_) {
        if (result.PortLost()) {
            MarkLost(result.Error);
        } else if (result.CannotClock()) {
            MarkCannotClock(result);
        }
    }
    SendWaitingWord();
}

void SynthesizerLink::SendWaitingWord() {
    // An opening that waited for this outcome goes first; the word waits for the port it opens.
    OpenWaiting();
    if (waiting_ && port_) {
        std::string word = std::move(*waiting_);
        waiting_.reset();
        // Sent now, or, with a job out meanwhile (a line check), left waiting behind that job and
        // followed, so that its outcome sends it even when it would otherwise end unheard.
        SendWord(std::move(word));
    }
}

void SynthesizerLink::MarkCannotClock(const serial::WordResult& result) {
    if (cannotClock_) {
        return;
    }
    cannotClock_ = true;
    namesThatCannotClock_.insert(Name());
    waiting_.reset();
    const QString port = Described();
    if (result.End == serial::WordEnd::BreakRefused) {
        const QString system = SystemErrorText(result.Error);
        MarkUnusable(LinkStatus::State::CannotClock,
                     QStringLiteral("адаптер не умеет подавать break (") + system +
                         QStringLiteral(")"),
                     QStringLiteral("the adapter of port %1 cannot send a break (%2): the "
                                    "synthesizer cannot be tuned through it; no words until the "
                                    "port is opened again")
                         .arg(port, system),
                     QStringLiteral("Адаптер порта %1 не умеет подавать сигнал break, которым "
                                    "синтезатор принимает каждый бит: через этот порт синтезатор "
                                    "не настроить. Нужен другой адаптер (FTDI, CP2102, PL2303 "
                                    "оригинальный).")
                         .arg(Name()));
        return;
    }
    const auto ms = static_cast<long long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(result.SlowestBreakEdge).count());
    MarkUnusable(LinkStatus::State::CannotClock,
                 QStringLiteral("break длится %1 мс: адаптер его имитирует").arg(ms),
                 QStringLiteral("break edges on port %1 take up to %2 ms, a break the adapter's "
                                "driver fakes (a USB adapter's own takes about 1 ms): the "
                                "synthesizer cannot be tuned through it; no words until the port "
                                "is opened again")
                     .arg(port)
                     .arg(ms),
                 QStringLiteral("Адаптер порта %1 подаёт сигнал break за %2 мс вместо 1-2 мс: у "
                                "него нет break, драйвер его имитирует, и одно слово шло бы "
                                "секунды. Через этот порт синтезатор не настроить. Нужен другой "
                                "адаптер (FTDI, CP2102, PL2303 оригинальный).")
                     .arg(Name())
                     .arg(ms));
}

void SynthesizerLink::CheckStillThere() {
    if (!port_ || thread_.Busy()) {
        return;
    }
    thread_.Run([this, port = port_, generation = generation_]() -> DeviceThread::Outcome {
        const bool released = port->EscapeCommFunction(serial::LineFunction::CLRRTS);
        const int error = released ? 0 : port->GetLastError();
        const bool gone = error != 0 && serial::IsDeviceGone(error);
        auto checked = [this, gone, error, generation] {
            if (generation == generation_ && gone) {
                MarkLost(error);
            }
            // A word asked for while the lines were being checked goes now.
            SendWaitingWord();
        };
        if (!gone) {
            return DeviceThread::Routine(std::move(checked));
        }
        return checked;
    });
}

void SynthesizerLink::Leave() {
    waiting_.reset();
    PortLink::Leave();
}

} // namespace varnok
