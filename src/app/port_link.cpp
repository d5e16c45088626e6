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

bool PortLink::Open(const QString& name, Attempt attempt) {
    name_ = name;
    lost_ = false;
    return OpenByName(attempt);
}

bool PortLink::Reopen(Attempt attempt) {
    if (attempt == Attempt::Quiet && Thread().Busy()) {
        return false;
    }
    return OpenByName(attempt);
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

bool PortLink::OpenByName(Attempt attempt) {
    // Whatever was held goes first.
    pendingOpen_.reset();
    Drop();
    return OpenNow(attempt);
}

bool PortLink::OpenNow(Attempt attempt) {
    if (left_) {
        return false;
    }
    if (Thread().Follow()) {
        // A call still holds the device (ports are opened for sole use), or a connection is
        // being made: the opening waits for its outcome, with no wait here.
        pendingOpen_ = attempt;
        ShowOpening();
        return false;
    }
    if (OpensOnThread()) {
        if (Thread().Run(ConnectJob(QFile::encodeName(name_).toStdString(), attempt))) {
            connecting_ = true;
            ShowOpening();
        }
        return false;
    }
    return ReportOpening(OpenDevice(QFile::encodeName(name_).toStdString(), records_), attempt);
}

void PortLink::OpenWaiting() {
    if (pendingOpen_ && !Thread().Busy()) {
        const Attempt attempt = *pendingOpen_;
        pendingOpen_.reset();
        OpenNow(attempt);
    }
}

void PortLink::ShowOpening() {
    status_->setText(name_);
    status_->setToolTip(Described() + QStringLiteral(": открывается…"));
    SetFontColour(status_, kGrey);
}

bool PortLink::ReportOpening(const Opening& opening, Attempt attempt) {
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
        }
        if (quiet) {
            qCDebug(category).noquote() << what << "still missing -" << cause;
            return false;
        }
        qCWarning(category).noquote() << "cannot open" << what << "-" << cause;
        tell_(QStringLiteral("Порт ") + name_ + QStringLiteral(" отсутствует, или занят!"));
        ShowPortMissing(status_);
        return false;
    }
    lost_ = false;
    status_->setText(name_);
    // A network address rarely fits the box: the tooltip holds it whole.
    status_->setToolTip(IsNetwork() ? Described() : QString());
    SetFontColour(status_, kBlack);
    if (opened_) {
        opened_();
    }
    if (!opening.Setup) {
        qCInfo(category).noquote() << "opened" << what;
        return true;
    }
    const serial::ConfigureResult& result = *opening.Setup;
    records_.ComResult = result.ComResult;
    if (result.Succeeded) {
        qCInfo(category).noquote() << "opened" << what << "at" << profile_.BaudRate << "baud";
        return true;
    }
    const QString stepName = QString::fromLatin1(serial::StepName(result.FailedStep));
    qCWarning(category).noquote() << what << "opened, but" << stepName << "failed -"
                                  << SystemErrorText(result.Error);
    if (!quiet && (result.FailedStep != serial::ConfigureStep::SetCommTimeouts ||
                   profile_.ReportTimeoutFailure)) {
        tell_(QStringLiteral("%1 failed with error %2").arg(stepName).arg(result.Error));
    }
    return true;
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

PortLink::Opening SynthesizerLink::OpenDevice(std::string_view name, PortSetupRecords records) {
    serial::OpenResult opened = opener_ ? opener_(name) : serial::OpenSerialPort(name, Names());
    port_ = std::move(opened.port);
    if (!port_) {
        return {false, opened.error, {}, std::nullopt};
    }
    return {true,
            0,
            {},
            serial::ConfigurePort(*port_, serial::kSynthesizerPortProfile, records.PortState,
                                  records.PortTimeouts)};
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

PortLink::Opening CatLink::OpenDevice(std::string_view name, PortSetupRecords records) {
    network_ = cat::NetworkAddressOf(name, Names()).has_value();
    cat::CatOpenResult opened = opener_
                                    ? opener_(name)
                                    : cat::OpenCatSource(name, Names(), serialOpener_,
                                                         records.PortState, records.PortTimeouts);
    source_ = std::move(opened.Source);
    if (!source_) {
        return {false, opened.Error, QString::fromStdString(opened.Cause), std::nullopt};
    }
    return {true, 0, {}, opened.Setup};
}

CatLink::~CatLink() {
    Leave();
}

void CatLink::Drop() {
    // A conversation still running keeps its own share of the source until it returns.
    source_.reset();
    ++generation_;
}

bool CatLink::OpensOnThread() const {
    // A given opener (the tests') opens at once, whatever the name.
    return !opener_ && cat::NetworkAddressOf(QFile::encodeName(Name()).toStdString(), Names());
}

DeviceThread::Job CatLink::ConnectJob(std::string name, Attempt attempt) {
    network_ = true;
    // Connecting may take up to the server's own limit: it runs here, and the source it makes
    // is installed on the window's thread.
    return [this, name = std::move(name), names = Names(), attempt,
            generation = generation_]() -> DeviceThread::Outcome {
        auto opened = std::make_shared<cat::CatOpenResult>(cat::OpenCatSource(name, names));
        return [this, opened, attempt, generation] {
            ConnectEnded();
            // A link let go of meanwhile (OK again, the end) drops the connection made.
            if (generation == generation_) {
                source_ = std::move(opened->Source);
                ReportOpening({source_ != nullptr, opened->Error,
                               QString::fromStdString(opened->Cause), opened->Setup},
                              attempt);
            }
            OpenWaiting();
        };
    };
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
