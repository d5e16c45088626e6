// Opening, losing and finding again the synthesizer port and the CAT link, with what each step
// leaves in the log, in a box and in the port's status box.
#include "app/links/port_link.h"

#include "app/controls/form_look.h"
#include "app/log.h"

#include <QFile>
#include <QLineEdit>

#include <utility>

namespace varnok {

namespace {

// The red mark of a port that is not there, in its status box.
void ShowPortMissing(QLineEdit* status) {
    status->setText(QStringLiteral("Порт?!"));
    SetFontColour(status, kRed);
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

} // namespace varnok
