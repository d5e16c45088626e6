// The CAT link's questions on its own thread and what their answers say of the link.
#include "app/links/cat_link.h"

#include "app/log.h"
#include "rigctl/rigctl_answer.h"

#include <utility>

namespace varnok {

namespace {

// Why a question found the link gone or got no usable answer: how it went, the system's text for
// a failed call.
QString LossCause(const cat::CatStatus& status) {
    QString cause = QString::fromLatin1(cat::OutcomeName(status.Outcome));
    if (status.CallFailed()) {
        cause += QStringLiteral(", ") + SystemErrorText(status.Error);
    }
    return cause;
}

// The bytes that counted as the answer, for the log.
QString AnswerText(const cat::CatStatus& status) {
    return QStringLiteral("%1 bytes: ").arg(status.Received.size()) + EscapedText(status.Received);
}

} // namespace

CatLink::CatLink(StatusShown shown, Teller tell)
    : PortLink("CAT", serial::kCatPortProfile, std::move(shown), std::move(tell)) {}

DeviceThread::Job CatLink::OpeningJob(std::string name, Attempt attempt, SetupCopy records,
                                      std::function<std::optional<std::string>()> find) {
    network_ = cat::NetworkAddressOf(name, Names()).has_value();
    // Connecting to a server may take up to its own limit, and a serial port's opening may hang
    // on a wedged adapter: both run here, and the source made is installed on the window's
    // thread.
    return [this, name = std::move(name), attempt, records, find = std::move(find),
            opener = opener_, serialOpener = serialOpener_, names = Names(),
            generation = generation_]() -> DeviceThread::Outcome {
        Opening opening = BeginOpening(name, find, records);
        cat::CatOpenResult opened =
            opener ? opener(opening.Name)
                   : cat::OpenCatSource(opening.Name, names, serialOpener,
                                        opening.Records.PortState, opening.Records.PortTimeouts);
        std::shared_ptr<cat::CatSource> source = std::move(opened.Source);
        opening.Opened = source != nullptr;
        opening.Error = opened.Error;
        opening.Cause = QString::fromStdString(opened.Cause);
        opening.Setup = opened.Setup;
        const bool network = cat::NetworkAddressOf(opening.Name, names).has_value();
        return [this, source, opening = std::move(opening), attempt, generation, network] {
            OpeningEnded(opening, attempt, generation, [this, &source, network] {
                source_ = source;
                network_ = network;
            });
        };
    };
}

CatLink::~CatLink() {
    Leave();
}

void CatLink::Drop() {
    // A conversation still running keeps its own share of the source until it returns.
    source_.reset();
    ++generation_;
    RefuseWaitingSets();
}

void CatLink::RefuseWaitingSets() {
    std::deque<WaitingSet> refused;
    refused.swap(sets_);
    for (WaitingSet& waiting : refused) {
        if (waiting.Source) {
            sets_.push_back(std::move(waiting));
        } else {
            waiting.Done(rigctl::kReportNoState, nullptr);
        }
    }
}

void CatLink::Set(rigctl::RadioSet set, SetDone done, bool first) {
    if (!source_ || IsOpening()) {
        done(rigctl::kReportNoState, nullptr);
        return;
    }
    WaitingSet waiting{std::move(set), std::move(done), nullptr};
    if (first) {
        waiting.Source = source_;
        sets_.push_front(std::move(waiting));
    } else {
        sets_.push_back(std::move(waiting));
    }
    RunWaitingSet();
}

void CatLink::RunWaitingSet() {
    if (sets_.empty() || thread_.Follow()) {
        return;
    }
    if (!source_ && !sets_.front().Source) {
        RefuseWaitingSets();
        return;
    }
    WaitingSet waiting = std::move(sets_.front());
    sets_.pop_front();
    std::shared_ptr<cat::CatSource> source = waiting.Source ? waiting.Source : source_;
    thread_.Run([this, source = std::move(source), set = std::move(waiting.Set),
                 done = std::move(waiting.Done), generation = generation_,
                 question = questions_]() mutable -> DeviceThread::Outcome {
        cat::CatSetResult result = source->Apply(set);
        return [this, result = std::move(result), done = std::move(done), generation, question] {
            if (generation != generation_) {
                // The device was let go of meanwhile: whatever the radio did is not known now.
                done(rigctl::kReportNoState, nullptr);
            } else {
                TakeAnswer(result.Status);
                done(result.Report, question == questions_ ? &result.Status : nullptr);
            }
            // PTT off for a device let go of goes before that device is opened again.
            RunWaitingSet();
            OpenWaiting();
        };
    });
}

void CatLink::Leave(bool releasePtt) {
    // PTT off still waiting for a device let go of goes as the last job too.
    std::shared_ptr<cat::CatSource> device = source_;
    for (WaitingSet& waiting : sets_) {
        if (waiting.Source) {
            releasePtt = true;
            device = device ? device : waiting.Source;
        }
        waiting.Done(rigctl::kReportNoState, nullptr);
    }
    sets_.clear();
    DeviceThread::Job last;
    if (releasePtt && device) {
        last = [source = std::move(device)]() -> DeviceThread::Outcome {
            const cat::CatSetResult result = source->Apply(rigctl::PttSet{false});
            if (result.Report != rigctl::kReportOk) {
                qCWarning(LogCat).noquote()
                    << "PTT off at the end was not confirmed, report" << result.Report;
            }
            return {};
        };
    }
    LeaveWith(std::move(last));
}

void CatLink::Ask(Answered answered) {
    if (!source_) {
        answered(cat::CatStatus{});
        return;
    }
    thread_.Run([this, source = source_, answered = std::move(answered), generation = generation_,
                 question = questions_]() mutable -> DeviceThread::Outcome {
        cat::CatStatus status = source->QueryStatus();
        return [this, status = std::move(status), answered = std::move(answered), generation,
                question] {
            if (generation == generation_ && question == questions_) {
                TakeAnswer(status);
                answered(status);
            }
            RunWaitingSet();
            OpenWaiting();
        };
    });
}

void CatLink::TakeAnswer(const cat::CatStatus& status) {
    if (status.LinkGone) {
        // A closed connection carries no system code; "Success (error 0)" would say the opposite.
        const QString outcome = QString::fromLatin1(cat::OutcomeName(status.Outcome));
        if (status.Error == 0) {
            MarkLost(0, outcome);
        } else {
            MarkLost(status.Error, {}, outcome);
        }
    } else if (status.Disconnected) {
        qCInfo(LogNet).noquote() << "closed the connection to" << Described()
                                 << "after a conversation left unfinished; Start connects again";
        Drop();
    }
    if (!status.StatesNoTuning() && withoutState_ != 0) {
        qCInfo(LogCat).noquote() << "the answers on" << Described() << "state a tuning again after"
                                 << withoutState_ << "ticks without a word";
        withoutState_ = 0;
    }
}

void CatLink::DropIfServerLeft() {
    if (source_ && !thread_.Busy() && !source_->StillConnected()) {
        qCInfo(LogNet).noquote() << "the server closed the connection to" << Described()
                                 << "while polling was stopped; connecting again";
        Drop();
    }
}

void CatLink::LogLostLink(const cat::CatStatus& status) const {
    if (status.LinkGone) {
        return;
    }
    QString cause = LossCause(status);
    if (!status.Received.empty()) {
        cause += QStringLiteral(", ") + AnswerText(status);
    }
    qCWarning(LogCat).noquote() << "lost the link on" << Described() << "-" << cause;
}

void CatLink::LogNoTuning(const cat::CatStatus& status) {
    if (withoutState_++ == 0) {
        const char* missing =
            status.Outcome == cat::CatOutcome::NoFrequency ? "frequency" : "transmit state";
        qCWarning(LogCat).noquote() << "no word while the answers on" << Described() << "state no"
                                    << missing << "-" << AnswerText(status);
    }
}

} // namespace varnok
