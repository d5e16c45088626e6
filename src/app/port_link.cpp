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

namespace {

// The red mark of a port that is not there, in its status box.
void ShowPortMissing(QLineEdit* status) {
    status->setText(QStringLiteral("Порт?!"));
    SetFontColour(status, kRed);
}

} // namespace

PortLink::PortLink(const char* role, const serial::PortProfile& profile, QLineEdit* status,
                   Teller tell, PortSetupRecords records)
    : role_(role), profile_(profile), status_(status), tell_(std::move(tell)), records_(records) {}

PortLink::~PortLink() = default;

bool PortLink::Open(const QString& name, Attempt attempt) {
    name_ = name;
    lost_ = false;
    return OpenByName(attempt);
}

bool PortLink::Reopen(Attempt attempt) {
    if (!OpenByName(attempt)) {
        return false;
    }
    lost_ = false;
    return true;
}

void PortLink::Close() {
    Drop();
}

bool PortLink::OpenByName(Attempt attempt) {
    const bool quiet = attempt == Attempt::Quiet;
    // Whatever was held goes first: a box opened below runs the event loop, which must find no
    // half-opened link.
    Drop();
    const Opening opening = OpenDevice(QFile::encodeName(name_).toStdString(), records_);
    if (!opening.Opened) {
        const QString cause =
            opening.Cause.isEmpty() ? SystemErrorText(opening.Error) : opening.Cause;
        // The tooltip tells why the port was lost. A port still absent keeps that story; one that
        // is there but refused (held by another program, no serial port) has a new one.
        if (opening.Error == 0 || !serial::IsDeviceAbsent(opening.Error)) {
            status_->setToolTip(QString());
        }
        if (quiet) {
            qCDebug(LogSerial).noquote() << "port" << name_ << "still missing -" << cause;
            return false;
        }
        qCWarning(LogSerial).noquote() << "cannot open port" << name_ << "-" << cause;
        tell_(QStringLiteral("Порт ") + name_ + QStringLiteral(" отсутствует, или занят!"));
        ShowPortMissing(status_);
        return false;
    }
    status_->setText(name_);
    status_->setToolTip(QString());
    SetFontColour(status_, kBlack);
    if (!opening.Setup) {
        qCInfo(LogSerial).noquote() << "opened" << name_;
        return true;
    }
    const serial::ConfigureResult& result = *opening.Setup;
    records_.ComResult = result.ComResult;
    if (result.Succeeded) {
        qCInfo(LogSerial).noquote()
            << "opened port" << name_ << "at" << profile_.BaudRate << "baud";
        return true;
    }
    const QString stepName = QString::fromLatin1(serial::StepName(result.FailedStep));
    qCWarning(LogSerial).noquote() << "port" << name_ << "opened, but" << stepName << "failed -"
                                   << SystemErrorText(result.Error);
    if (!quiet && (result.FailedStep != serial::ConfigureStep::SetCommTimeouts ||
                   profile_.ReportTimeoutFailure)) {
        tell_(QStringLiteral("%1 failed with error %2").arg(stepName).arg(result.Error));
    }
    return true;
}

void PortLink::MarkLost(int error, const QString& cause) {
    const QString why = cause.isEmpty() ? SystemErrorText(error) : cause;
    qCWarning(LogSerial).noquote() << "lost the" << role_ << "port" << name_ << "-" << why;
    Drop();
    lost_ = true;
    ShowPortMissing(status_);
    status_->setToolTip(name_ + QStringLiteral(": ") + why);
}

SynthesizerLink::SynthesizerLink(QLineEdit* status, Teller tell, PortSetupRecords records,
                                 const serial::PortNameMap& names)
    : PortLink("synthesizer", serial::kSynthesizerPortProfile, status, std::move(tell), records),
      names_(names) {}

PortLink::Opening SynthesizerLink::OpenDevice(std::string_view name, PortSetupRecords records) {
    serial::OpenResult opened = opener_ ? opener_(name) : serial::OpenSerialPort(name, names_);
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

void SynthesizerLink::SendWord(std::string_view word, std::chrono::microseconds pause) {
    const serial::WordResult sent = serial::SendControlWord(port_.get(), word, pause);
    if (sent.PortLost) {
        MarkLost(sent.Error);
    }
}

void SynthesizerLink::CheckStillThere() {
    if (port_ && !port_->EscapeCommFunction(serial::LineFunction::CLRRTS) &&
        serial::IsDeviceGone(port_->GetLastError())) {
        MarkLost(port_->GetLastError());
    }
}

CatLink::CatLink(QLineEdit* status, Teller tell, PortSetupRecords records,
                 const serial::PortNameMap& names)
    : PortLink("CAT", serial::kCatPortProfile, status, std::move(tell), records), names_(names) {}

PortLink::Opening CatLink::OpenDevice(std::string_view name, PortSetupRecords records) {
    cat::CatOpenResult opened = opener_
                                    ? opener_(name)
                                    : cat::OpenCatSource(name, names_, serialOpener_,
                                                         records.PortState, records.PortTimeouts);
    source_ = std::move(opened.Source);
    if (!source_) {
        return {false, opened.Error, QString::fromStdString(opened.Cause), std::nullopt};
    }
    return {true, 0, {}, opened.Setup};
}

cat::CatStatus CatLink::QueryStatus() {
    if (!source_) {
        return {};
    }
    cat::CatStatus status = source_->QueryStatus();
    if (status.LinkGone) {
        // A closed connection carries no system code; "Success (error 0)" would say the opposite.
        MarkLost(status.Error, status.Error == 0
                                   ? QString::fromLatin1(cat::OutcomeName(status.Outcome))
                                   : QString());
    }
    return status;
}

void CatLink::LogLostLink(const cat::CatStatus& status) const {
    QString cause = QString::fromLatin1(cat::OutcomeName(status.Outcome));
    if (status.CallFailed()) {
        cause += QStringLiteral(", ") + SystemErrorText(status.Error);
    }
    if (!status.Received.empty()) {
        cause +=
            QStringLiteral(", %1 bytes: ").arg(status.Received.size()) + FromText(status.Received);
    }
    qCWarning(LogCat).noquote() << "lost the link on" << Name() << "-" << cause;
}

} // namespace varnok
