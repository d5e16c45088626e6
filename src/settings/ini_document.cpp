// Parsing, lookup and in-place editing of a profile-style INI document held as raw lines.
// Reading and writing the file itself, and what the values mean, belong to the settings file.
#include "settings/ini_document.h"

#include <QByteArrayView>
#include <QSet>
#include <QStringDecoder>
#include <QStringEncoder>

namespace varnok {

namespace {

constexpr char kCodec[] = "windows-1251";
constexpr QByteArrayView kUtf8Bom("\xEF\xBB\xBF");

// The shared literals keep a large file from costing one allocation per line ending.
const QByteArray& CrLf() {
    static const QByteArray ending = QByteArrayLiteral("\r\n");
    return ending;
}
const QByteArray& Lf() {
    static const QByteArray ending = QByteArrayLiteral("\n");
    return ending;
}

// Only ASCII blanks count: cp1251 0xA0 is a no-break space, which the profile functions keep.
bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\v' || c == u'\f' || c == u'\r';
}

QByteArrayView TrimBlanks(QByteArrayView text) {
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && IsBlank(static_cast<unsigned char>(text[first]))) {
        ++first;
    }
    while (last > first && IsBlank(static_cast<unsigned char>(text[last - 1]))) {
        --last;
    }
    return text.sliced(first, last - first);
}

QStringView TrimBlanks(QStringView text) {
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && IsBlank(text[first].unicode())) {
        ++first;
    }
    while (last > first && IsBlank(text[last - 1].unicode())) {
        --last;
    }
    return text.sliced(first, last - first);
}

QString FoldName(QStringView name) {
    return TrimBlanks(name).toString().toCaseFolded();
}

QStringDecoder MakeDecoder() {
    return QStringDecoder(kCodec, QStringConverter::Flag::Stateless);
}

QString Decode(QStringDecoder& decoder, QByteArrayView bytes) {
    return decoder.decode(bytes);
}

bool HasLineBreak(QStringView text) {
    return text.contains(u'\n') || text.contains(u'\r');
}

// A UTF-8 mark at the head of the file is kept but must not hide the first line's meaning.
QByteArrayView LineContent(QByteArrayView text, bool firstLine) {
    if (firstLine && text.startsWith(kUtf8Bom)) {
        return text.sliced(kUtf8Bom.size());
    }
    return text;
}

} // namespace

IniDocument IniDocument::Parse(const QByteArray& fileBytes) {
    IniDocument document;
    QStringDecoder decoder = MakeDecoder();
    bool endingFound = false;
    const qsizetype size = fileBytes.size();
    qsizetype position = 0;
    while (position < size) {
        Line line;
        const qsizetype newline = fileBytes.indexOf('\n', position);
        if (newline < 0) {
            line.text = fileBytes.sliced(position);
            position = size;
        } else {
            const bool crlf = newline > position && fileBytes[newline - 1] == '\r';
            const qsizetype textEnd = crlf ? newline - 1 : newline;
            line.text = fileBytes.sliced(position, textEnd - position);
            line.ending = crlf ? CrLf() : Lf();
            position = newline + 1;
            if (!endingFound) {
                document.lineEnding_ = line.ending;
                endingFound = true;
            }
        }

        const QByteArrayView content = LineContent(line.text, document.lines_.empty());
        const qsizetype contentOffset = line.text.size() - content.size();
        const QByteArrayView trimmed = TrimBlanks(content);
        if (trimmed.isEmpty() || trimmed.front() == ';' || trimmed.front() == '#') {
            // blank line or comment: kept, never matched
        } else if (trimmed.front() == '[') {
            const qsizetype close = trimmed.indexOf(']');
            if (close >= 0) {
                line.kind = LineKind::Section;
                line.foldedName = FoldName(Decode(decoder, trimmed.sliced(1, close - 1)));
            }
        } else {
            const qsizetype equals = content.indexOf('=');
            const QByteArrayView name = TrimBlanks(equals < 0 ? content : content.first(equals));
            if (!name.isEmpty()) {
                line.kind = LineKind::Key;
                line.foldedName = FoldName(Decode(decoder, name));
                line.valueStart = equals < 0 ? -1 : contentOffset + equals + 1;
            }
        }
        document.lines_.push_back(std::move(line));
    }
    return document;
}

QByteArray IniDocument::Serialize() const {
    qsizetype total = 0;
    for (const Line& line : lines_) {
        total += line.text.size() + line.ending.size();
    }
    QByteArray bytes;
    bytes.reserve(total);
    for (const Line& line : lines_) {
        bytes.append(line.text);
        bytes.append(line.ending);
    }
    return bytes;
}

std::optional<IniDocument::SectionLines>
IniDocument::FindSection(const QString& foldedSection) const {
    const std::size_t count = lines_.size();
    for (std::size_t header = 0; header < count; ++header) {
        const Line& line = lines_[header];
        if (line.kind != LineKind::Section || line.foldedName != foldedSection) {
            continue;
        }
        std::size_t end = header + 1;
        while (end < count && lines_[end].kind != LineKind::Section) {
            ++end;
        }
        return SectionLines{header, end};
    }
    return std::nullopt;
}

std::optional<std::size_t> IniDocument::FindKey(SectionLines section,
                                                const QString& foldedKey) const {
    for (std::size_t index = section.header + 1; index < section.end; ++index) {
        const Line& line = lines_[index];
        if (line.kind == LineKind::Key && line.foldedName == foldedKey) {
            return index;
        }
    }
    return std::nullopt;
}

bool IniDocument::IsBlankLine(std::size_t index) const {
    return TrimBlanks(LineContent(lines_[index].text, index == 0)).isEmpty();
}

void IniDocument::EndLastLine() {
    if (!lines_.empty() && lines_.back().ending.isEmpty()) {
        lines_.back().ending = lineEnding_;
    }
}

std::optional<QString> IniDocument::Value(const QString& section, const QString& key) const {
    const QString foldedSection = FoldName(section);
    const QString foldedKey = FoldName(key);
    if (foldedSection.isEmpty() || foldedKey.isEmpty()) {
        return std::nullopt;
    }
    const std::optional<SectionLines> lines = FindSection(foldedSection);
    if (!lines) {
        return std::nullopt;
    }
    const std::optional<std::size_t> index = FindKey(*lines, foldedKey);
    if (!index) {
        return std::nullopt;
    }
    const Line& line = lines_[*index];
    if (line.valueStart < 0) {
        return QString();
    }
    QStringDecoder decoder = MakeDecoder();
    QString value = decoder.decode(TrimBlanks(QByteArrayView(line.text).sliced(line.valueStart)));
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
        value.back() == value.front()) {
        value = value.sliced(1, value.size() - 2);
    }
    return value;
}

bool IniDocument::SetValue(const QString& section, const QString& key, const QString& value) {
    const QStringView sectionName = TrimBlanks(section);
    const QStringView keyName = TrimBlanks(key);
    if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value) ||
        sectionName.isEmpty() || sectionName.contains(u']') || keyName.isEmpty() ||
        keyName.contains(u'=') || keyName.front() == u';' || keyName.front() == u'#' ||
        keyName.front() == u'[') {
        return false;
    }
    QStringEncoder encoder(kCodec, QStringConverter::Flag::Stateless);
    const QByteArray sectionBytes = encoder.encode(sectionName);
    const QByteArray keyBytes = encoder.encode(keyName);
    const QByteArray valueBytes = encoder.encode(value);
    if (!encoder.isValid() || encoder.hasError()) {
        return false;
    }

    const QString foldedSection = FoldName(sectionName);
    const QString foldedKey = FoldName(keyName);
    Line keyLine;
    keyLine.text = keyBytes + '=' + valueBytes;
    keyLine.ending = lineEnding_;
    keyLine.kind = LineKind::Key;
    keyLine.foldedName = foldedKey;
    keyLine.valueStart = keyBytes.size() + 1;

    const std::optional<SectionLines> lines = FindSection(foldedSection);
    if (!lines) {
        EndLastLine();
        if (!lines_.empty() && !IsBlankLine(lines_.size() - 1)) {
            lines_.push_back(Line{QByteArray(), lineEnding_, LineKind::Other, QString(), -1});
        }
        Line header;
        header.text = '[' + sectionBytes + ']';
        header.ending = lineEnding_;
        header.kind = LineKind::Section;
        header.foldedName = foldedSection;
        lines_.push_back(std::move(header));
        lines_.push_back(std::move(keyLine));
        return true;
    }

    if (const std::optional<std::size_t> index = FindKey(*lines, foldedKey)) {
        Line& line = lines_[*index];
        QByteArray text;
        if (line.valueStart < 0) {
            text = line.text;
            while (!text.isEmpty() && IsBlank(static_cast<unsigned char>(text.back()))) {
                text.chop(1);
            }
            text += '=';
        } else {
            // The blanks after '=' belong to the line's layout, so they stay when a value follows.
            qsizetype keep = line.valueStart;
            while (keep < line.text.size() &&
                   IsBlank(static_cast<unsigned char>(line.text[keep]))) {
                ++keep;
            }
            if (keep == line.text.size()) {
                keep = line.valueStart;
            }
            text = line.text.first(keep);
        }
        line.valueStart = line.valueStart < 0 ? text.size() : line.valueStart;
        line.text = text + valueBytes;
        return true;
    }

    std::size_t after = lines->header;
    for (std::size_t index = lines->end; index-- > lines->header + 1;) {
        if (!IsBlankLine(index)) {
            after = index;
            break;
        }
    }
    if (lines_[after].ending.isEmpty()) {
        lines_[after].ending = lineEnding_;
    }
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(after + 1), std::move(keyLine));
    return true;
}

QStringList IniDocument::Keys(const QString& section) const {
    QStringList keys;
    const QString foldedSection = FoldName(section);
    if (foldedSection.isEmpty()) {
        return keys;
    }
    const std::optional<SectionLines> lines = FindSection(foldedSection);
    if (!lines) {
        return keys;
    }
    QStringDecoder decoder = MakeDecoder();
    QSet<QString> seen;
    for (std::size_t index = lines->header + 1; index < lines->end; ++index) {
        const Line& line = lines_[index];
        if (line.kind != LineKind::Key || seen.contains(line.foldedName)) {
            continue;
        }
        seen.insert(line.foldedName);
        // A key line never comes first in the file, so no byte-order mark can precede its name.
        const QByteArrayView text(line.text);
        const QByteArrayView name = line.valueStart < 0 ? text : text.first(line.valueStart - 1);
        keys.append(decoder.decode(TrimBlanks(name)));
    }
    return keys;
}

} // namespace varnok
