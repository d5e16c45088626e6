// Opening, losing and finding again the synthesizer port and the CAT link, with what each step
// leaves in the log, in a box and in the port's status box.
#include "app/port_link.h"

#include "app/form_look.h"
#include "app/log.h"

#include <QFile>
#include <QLineEdit>

#include <utility>

namespace varnok {

Q_LOGGING_CATEGORY(LogSerial, "varnok.serial", QtCriticalMsg)
Q_LOGGING_CATEGORY(LogCat, "varnok.cat", QtCriticalMsg)
Q_LOGGING_CATEGORY(LogNet, "varnok.net", QtCriticalMsg)

namespace {

// The red mark of a port that is not there, in its status box.
void ShowPortMissing(QLineEdit* status) {
    status->setText(QStringLiteral("Порт?!"));
    SetFontColour(status, kRed);
}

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

PortLink::PortLink(const char* role, const serial::PortProfile& profile, QLineEdit* status,
                   Teller tell, PortSetupRecords records, const serial::PortNameMap& names)
    : role_(role), profile_(profile), status_(status), tell_(std::move(tell)), records_(records),
      names_(names) {}

PortLink::~PortLink() = default;

QString PortLink::Described() const {
    const auto mapped = names_.find(name_.toUpper().toStdString());
    if (mapped == names_.end()) {
        return name_;
    }
    return name_ + QStringLiteral(" (") + QString::fromStdString(mapped->second) +
           QStringLiteral(")");
}

const QLoggingCategory& PortLink::LinkCategory() const {
    return IsNetwork() ? LogNet() : LogSerial();
}

void PortLink::Open(const QString& name, Attempt attempt, NameLook look) {
    name_ = name;
    lost_ = false;
    look_ = std::move(look);
    OpenByName(attempt);
}

void PortLink::Reopen(Attempt attempt) {
    if (attempt == Attempt::Quiet && Thread().Busy()) {
        return;
    }
    look_ = {};
    OpenByName(attempt);
}

void PortLink::Close() {
    pendingOpen_.reset();
    Drop();
}

void PortLink::Leave() {
    left_ = true;
    pendingOpen_.reset();
    Thread().Leave();
}

void PortLink::OpenByName(Attempt attempt) {
    // Whatever was held goes first.
    pendingOpen_.reset();
    Drop();
    OpenNow(attempt);
}

void PortLink::OpenNow(Attempt attempt) {
    if (left_) {
        return;
    }
    if (Thread().Follow()) {
        // A call still holds the device (ports are opened for sole use): the opening waits for
        // its outcome, with no wait here.
        pendingOpen_ = attempt;
        ShowOpening();
        return;
    }
    const SetupCopy records{records_.PortState, records_.PortTimeouts};
    if (Thread().Run(OpeningJob(QFile::encodeName(name_).toStdString(), attempt, records,
                                std::move(look_.Find)))) {
        opening_ = true;
        // A quiet look for a lost port leaves its red mark alone until the port is back.
        if (attempt == Attempt::Reported) {
            ShowOpening();
        }
    }
}

PortLink::Opening PortLink::BeginOpening(std::string name,
                                         const std::function<std::optional<std::string>()>& find,
                                         const SetupCopy& records) {
    Opening opening;
    opening.Records = records;
    if (find) {
        if (std::optional<std::string> found = find()) {
            opening.Renamed = *found != name;
            name = std::move(*found);
        }
    }
    opening.Name = std::move(name);
    return opening;
}

void PortLink::OpeningEnded(const Opening& opening, Attempt attempt, unsigned generation,
                            const std::function<void()>& install) {
    opening_ = false;
    // A link let go of meanwhile (OK again, the end) drops the device opened.
    if (generation == generation_) {
        if (opening.Renamed) {
            name_ = QFile::decodeName(QByteArray::fromStdString(opening.Name));
            if (look_.Found) {
                look_.Found(opening.Name);
            }
        }
        look_ = {};
        install();
        if (opening.Setup) {
            records_.PortState = opening.Records.PortState;
            records_.PortTimeouts = opening.Records.PortTimeouts;
        }
        ReportOpening(opening, attempt);
    }
    OpenWaiting();
}

void PortLink::OpenWaiting() {
    if (pendingOpen_ && !Thread().Busy()) {
        const Attempt attempt = *pendingOpen_;
        pendingOpen_.reset();
        OpenNow(attempt);
    }
}

void PortLink::ShowOpening() {
    if (!showsOpening_) {
        showsOpening_ = true;
        toolTipBeforeOpening_ = status_->toolTip();
    }
    status_->setText(name_);
    status_->setToolTip(Described() + QStringLiteral(": открывается…"));
    SetFontColour(status_, kGrey);
}

void PortLink::ReportOpening(const Opening& opening, Attempt attempt) {
    const bool quiet = attempt == Attempt::Quiet;
    const QLoggingCategory& category = LinkCategory();
    const QString what = IsNetwork() ? Described() : QStringLiteral("port ") + Described();
    if (!opening.Opened) {
        const QString cause =
            opening.Cause.isEmpty() ? SystemErrorText(opening.Error) : opening.Cause;
        // The tooltip tells why the port was lost. A port still absent keeps that story; one that
        // is there but refused (held by another program, no serial port) has a new one. A server
        // that cannot be reached shows its address whole with the cause.
        if (IsNetwork() && !quiet) {
            status_->setToolTip(Described() + QStringLiteral(": ") + cause);
        } else if (opening.Error == 0 || !serial::IsDeviceAbsent(opening.Error)) {
            status_->setToolTip(QString());
        } else if (showsOpening_) {
            status_->setToolTip(toolTipBeforeOpening_);
        }
        showsOpening_ = false;
        if (quiet) {
            qCDebug(category).noquote() << what << "still missing -" << cause;
            return;
        }
        qCWarning(category).noquote() << "cannot open" << what << "-" << cause;
        tell_(QStringLiteral("Порт ") + name_ + QStringLiteral(" отсутствует, или занят!"));
        ShowPortMissing(status_);
        return;
    }
    lost_ = false;
    showsOpening_ = false;
    status_->setText(name_);
    // A network address rarely fits the box: the tooltip holds it whole.
    status_->setToolTip(IsNetwork() ? Described() : QString());
    SetFontColour(status_, kBlack);
    if (opened_) {
        opened_(attempt);
    }
    if (!opening.Setup) {
        qCInfo(category).noquote() << "opened" << what;
        return;
    }
    const serial::ConfigureResult& result = *opening.Setup;
    records_.ComResult = result.ComResult;
    if (result.Succeeded) {
        qCInfo(category).noquote() << "opened" << what << "at" << profile_.BaudRate << "baud";
        return;
    }
    const QString stepName = QString::fromLatin1(serial::StepName(result.FailedStep));
    qCWarning(category).noquote() << what << "opened, but" << stepName << "failed -"
                                  << SystemErrorText(result.Error);
    if (!quiet && (result.FailedStep != serial::ConfigureStep::SetCommTimeouts ||
                   profile_.ReportTimeoutFailure)) {
        tell_(QStringLiteral("%1 failed with error %2").arg(stepName).arg(result.Error));
    }
}

void PortLink::MarkLost(int error, const QString& cause, const QString& how) {
    const QString why = cause.isEmpty() ? SystemErrorText(error) : cause;
    const QString logged = how.isEmpty() ? why : how + QStringLiteral(", ") + why;
    qCWarning(LinkCategory()).noquote()
        << "lost the" << role_ << (IsNetwork() ? "server" : "port") << Described() << "-" << logged;
    Drop();
    lost_ = true;
    ShowPortMissing(status_);
    status_->setToolTip(Described() + QStringLiteral(": ") + why);
}

void PortLink::MarkUnusable(const QString& cause, const QString& logged, const QString& told) {
    qCWarning(LinkCategory()).noquote() << logged;
    ShowPortMissing(status_);
    status_->setToolTip(Described() + QStringLiteral(": ") + cause);
    tell_(told);
}

SynthesizerLink::SynthesizerLink(QLineEdit* status, Teller tell, PortSetupRecords records,
                                 const serial::PortNameMap& names)
    : PortLink("synthesizer", serial::kSynthesizerPortProfile, status, std::move(tell), records,
               names) {}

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
    waiting_.reset();
    const QString port = Described();
    if (result.End == serial::WordEnd::BreakRefused) {
        const QString system = SystemErrorText(result.Error);
        MarkUnusable(QStringLiteral("адаптер не умеет подавать break (") + system +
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
    MarkUnusable(QStringLiteral("break длится %1 мс: адаптер его имитирует").arg(ms),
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

CatLink::CatLink(QLineEdit* status, Teller tell, PortSetupRecords records,
                 const serial::PortNameMap& names)
    : PortLink("CAT", serial::kCatPortProfile, status, std::move(tell), records, names) {}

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
