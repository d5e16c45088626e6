// The log categories. Every level is off until a logging rule switches the category on.
#include "app/log.h"

#include <system_error>

namespace varnok {

Q_LOGGING_CATEGORY(LogCat, "varnok.cat", QtCriticalMsg)
Q_LOGGING_CATEGORY(LogSerial, "varnok.serial", QtCriticalMsg)
Q_LOGGING_CATEGORY(LogSettings, "varnok.settings", QtCriticalMsg)

QString SystemErrorText(int code) {
    return QStringLiteral("%1 (error %2)")
        .arg(QString::fromLocal8Bit(std::system_category().message(code)))
        .arg(code);
}

} // namespace varnok
