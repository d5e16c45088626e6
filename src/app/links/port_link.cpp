// Opening, losing and finding again the synthesizer port and the CAT link, with what each step
// leaves in the log, in a box and in the state the link reports.
#include "app/links/port_link.h"

#include "app/log.h"

#include <QFile>

#include <utility>

namespace varnok {

PortLink::PortLink(const char* role, const serial::PortProfile& profile, StatusShown shown,
                   Teller tell)
    : role_(role), profile_(profile), shown_(std::move(shown)), tell_(std::move(tell)) {}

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

void PortLink::Open(const QString& name, serial::PortNameMap names, Attempt attempt,
                    NameLook look) {
    name_ = name;
    names_ = std::move(names);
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

void PortLink::LeaveWith(DeviceThread::Job last) {
    left_ = true;
    pendingOpen_.reset();
    // An opening still to come, or whose outcome will not be handled, is not going on for anyone.
    opening_ = false;
    Thread().Leave(std::move(last));
    if (status_.state == LinkStatus::State::Opening) {
        Show(LinkStatus::State::Left);
    }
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
    const SetupCopy records{PortState, PortTimeouts};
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
            PortState = opening.Records.PortState;
            PortTimeouts = opening.Records.PortTimeouts;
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

void PortLink::Show(LinkStatus::State state, const QString& cause) {
    status_ = LinkStatus{state, name_, Described(), cause, IsNetwork()};
    if (shown_) {
        shown_(status_);
    }
}

void PortLink::ShowOpening() {
    if (!beforeOpening_) {
        beforeOpening_ = status_;
    }
    Show(LinkStatus::State::Opening);
}

void PortLink::ReportOpening(const Opening& opening, Attempt attempt) {
    const bool quiet = attempt == Attempt::Quiet;
    const QLoggingCategory& category = LinkCategory();
    const QString what = IsNetwork() ? Described() : QStringLiteral("port ") + Described();
    if (!opening.Opened) {
        const QString cause =
            opening.Cause.isEmpty() ? SystemErrorText(opening.Error) : opening.Cause;
        // A port still absent keeps the story it had (why it was lost); one that is there but
        // refused (held by another program, no serial port) has a new one, told in the log and
        // a box. A server that cannot be reached shows its address whole with the cause.
        const std::optional<LinkStatus> before = std::exchange(beforeOpening_, std::nullopt);
        const bool refused = opening.Error == 0 || !serial::IsDeviceAbsent(opening.Error);
        QString story;
        if (IsNetwork() && !quiet) {
            story = cause;
        } else if (!refused && before && before->state != LinkStatus::State::Open &&
                   before->state != LinkStatus::State::Opening) {
            story = before->Cause;
        }
        if (quiet) {
            // A quiet look leaves the red mark of a lost port as it is, but for a port now
            // refused, of which the loss's story is no longer true.
            if (refused) {
                Show(status_.state, {});
            }
            qCDebug(category).noquote() << what << "still missing -" << cause;
            return;
        }
        qCWarning(category).noquote() << "cannot open" << what << "-" << cause;
        tell_(QStringLiteral("Порт ") + name_ + QStringLiteral(" отсутствует, или занят!"));
        Show(LinkStatus::State::Absent, story);
        return;
    }
    lost_ = false;
    beforeOpening_.reset();
    Show(LinkStatus::State::Open);
    if (opened_) {
        opened_(attempt);
    }
    if (!opening.Setup) {
        qCInfo(category).noquote() << "opened" << what;
        return;
    }
    const serial::ConfigureResult& result = *opening.Setup;
    ComResult = result.ComResult;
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
    Show(LinkStatus::State::Lost, why);
}

void PortLink::MarkUnusable(LinkStatus::State state, const QString& cause, const QString& logged,
                            const QString& told) {
    qCWarning(LinkCategory()).noquote() << logged;
    Show(state, cause);
    tell_(told);
}

} // namespace varnok
