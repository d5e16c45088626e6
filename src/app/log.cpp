// The log's texts: error codes and 8-bit texts made readable.
#include "app/log.h"

#include <QStringDecoder>

#include <system_error>

namespace varnok {

QString SystemErrorText(int code) {
    return QStringLiteral("%1 (error %2)")
        .arg(QString::fromLocal8Bit(std::system_category().message(code)))
        .arg(code);
}

QString FromText(std::string_view text) {
    QStringDecoder decoder("windows-1251");
    if (!decoder.isValid()) {
        return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    }
    return decoder.decode(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
}

} // namespace varnok
