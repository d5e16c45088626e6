// The log's texts: error codes and 8-bit texts made readable.
#include "app/log.h"

#include "settings/cp1251.h"

#include <system_error>

namespace varnok {

QString SystemErrorText(int code) {
    return QStringLiteral("%1 (error %2)")
        .arg(QString::fromLocal8Bit(std::system_category().message(code)))
        .arg(code);
}

QString FromText(std::string_view text) {
    return DecodeCp1251(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
}

} // namespace varnok
