// The log's categories, and its texts: error codes and 8-bit texts made readable.
#include "app/log.h"

#include "settings/cp1251.h"

#include <system_error>

namespace varnok {

// Sets each category's default threshold, so a warning shows by default in LogWindow alone, and
// turns error codes and bytes into QStrings; EscapedText decodes through FromText, so both read
// bytes by one code page.
Q_LOGGING_CATEGORY(LogSerial, "varnok.serial", QtCriticalMsg)
Q_LOGGING_CATEGORY(LogCat, "varnok.cat", QtCriticalMsg)
Q_LOGGING_CATEGORY(LogNet, "varnok.net", QtCriticalMsg)
Q_LOGGING_CATEGORY(LogPorts, "varnok.ports", QtCriticalMsg)
Q_LOGGING_CATEGORY(LogSettings, "varnok.settings", QtCriticalMsg)
Q_LOGGING_CATEGORY(LogLook, "varnok.look", QtCriticalMsg)
Q_LOGGING_CATEGORY(LogWindow, "varnok.window", QtWarningMsg)

QString SystemErrorText(int code) {
    return QStringLiteral("%1 (error %2)")
        .arg(QString::fromLocal8Bit(std::system_category().message(code)))
        .arg(code);
}

QString FromText(std::string_view text) {
    // The length is passed explicitly because a string_view need not end in a null; a zero byte
    // inside the text doesn't cut it short.
    return DecodeCp1251(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
}

QString EscapedText(std::string_view text) {
    QString escaped;
    for (const QChar c : FromText(text)) {
        switch (c.unicode()) {
        // Doubling keeps a backslash followed by "n" in the input (\\n) distinct from a real line
        // feed (\n).
        case '\\':
            escaped += QStringLiteral("\\\\");
            break;
        case '\n':
            escaped += QStringLiteral("\\n");
            break;
        case '\r':
            escaped += QStringLiteral("\\r");
            break;
        case '\t':
            escaped += QStringLiteral("\\t");
            break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
                // Width 2, base 16 and zero fill give two digits: 0x1b becomes \x1b, and 0 becomes
                // \x00.
                escaped += QStringLiteral("\\x%1").arg(int(c.unicode()), 2, 16, QLatin1Char('0'));
            } else {
                escaped += c;
            }
        }
    }
    return escaped;
}

} // namespace varnok
