// The Windows Cyrillic code page (cp1251) both ways: the settings file's text and the radio's
// 8-bit answers. A table of our own rather than the toolkit's codec, because Qt reaches that code
// page only through ICU, which the Windows build of Qt is made without.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>

namespace varnok {

// Every byte has a character (0x98, unused by the code page, is U+0098, as Windows reads it).
QString DecodeCp1251(QByteArrayView bytes);

// nullopt when a character of the text has no byte in the code page.
std::optional<QByteArray> EncodeCp1251(QStringView text);

} // namespace varnok
