// The cp1251 table and its reverse, looked up by binary search over pairs sorted once at compile
// time.
#include "settings/cp1251.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

namespace varnok {

namespace {

// The characters of bytes 0x80 to 0xFF; the bytes below are ASCII.
constexpr std::array<char16_t, 128> kUpperHalf = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, // 0x80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F, // 0x88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 0x90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, // 0x98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, // 0xA0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, // 0xA8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, // 0xB0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, // 0xB8
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, // 0xC0
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F, // 0xC8
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, // 0xD0
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F, // 0xD8
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, // 0xE0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, // 0xE8
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, // 0xF0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F, // 0xF8
};

constexpr std::array<std::pair<char16_t, std::uint8_t>, 128> SortedByCharacter() {
    std::array<std::pair<char16_t, std::uint8_t>, 128> pairs{};
    for (std::size_t i = 0; i < kUpperHalf.size(); ++i) {
        pairs[i] = {kUpperHalf[i], static_cast<std::uint8_t>(0x80 + i)};
    }
    std::sort(pairs.begin(), pairs.end());
    return pairs;
}
constexpr auto kByCharacter = SortedByCharacter();

} // namespace

QString DecodeCp1251(QByteArrayView bytes) {
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        *out++ = QChar(byte < 0x80 ? char16_t{byte} : kUpperHalf[byte - 0x80u]);
    }
    return text;
}

std::optional<QByteArray> EncodeCp1251(QStringView text) {
    QByteArray bytes(text.size(), Qt::Uninitialized);
    char* out = bytes.data();
    for (const QChar c : text) {
        const char16_t code = c.unicode();
        if (code < 0x80) {
            *out++ = static_cast<char>(code);
            continue;
        }
        const auto found =
            std::lower_bound(kByCharacter.begin(), kByCharacter.end(), code,
                             [](const auto& pair, char16_t wanted) { return pair.first < wanted; });
        if (found == kByCharacter.end() || found->first != code) {
            return std::nullopt;
        }
        *out++ = static_cast<char>(found->second);
    }
    return bytes;
}

} // namespace varnok
