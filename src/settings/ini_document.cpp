// Parsing, lookup and in-place editing of a profile-style INI document held as raw lines.
// Reading and writing the file itself, and what the values mean, belong to the settings file.
#include "settings/ini_document.h"

#include "settings/cp1251.h"

#include <QByteArrayView>
#include <QSet>

namespace varnok {

namespace {

constexpr QByteArrayView kUtf8Bom("\xEF\xBB\xBF");

// Length 0 stands for a last line without a newline, so Serialize adds nothing after it.
QByteArrayView Ending(std::uint8_t length) {
    return length == 2   ? QByteArrayView("\r\n")
           : length == 1 ? QByteArrayView("\n")
                         : QByteArrayView();
}

// Only ASCII blanks count: cp1251 0xA0 is a no-break space, which the profile functions keep.
bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\v' || c == u'\f' || c == u'\r';
}

// Returns a view into the same bytes, so the result lives no longer than they do. Text made of
// blanks alone gives an empty view.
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

// The one form in which names are compared: " Port " and "PORT" both become "port". Names given to
// FindSection and FindKey must have passed through here, or neither the hash nor the text will
// match.
QString FoldName(QStringView name) {
    return TrimBlanks(name).toString().toCaseFolded();
}

std::size_t NameHash(const QString& foldedName) {
    return qHash(foldedName);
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
    document.source_ = fileBytes;
    // Room for the lines a save adds, so that adding them does not copy a large file's lines.
    constexpr std::size_t kRoomToAdd = 32;
    document.lines_.reserve(static_cast<std::size_t>(fileBytes.count('\n')) + 1 + kRoomToAdd);
    bool endingFound = false;
    const qsizetype size = fileBytes.size();
    qsizetype position = 0;
    while (position < size) {
        Line line;
        line.start = position;
        const qsizetype newline = fileBytes.indexOf('\n', position);
        if (newline < 0) {
            line.length = size - position;
            position = size;
        } else {
            // The test against position keeps a newline at the very start of the file from reading
            // the byte before it. For "a=1\r\n" the newline is at 4, so the ending is 2 long and
            // the text 4 + 1 - 2 - 0 = 3.
            const bool crlf = newline > position && fileBytes[newline - 1] == '\r';
            line.endingLength = crlf ? 2 : 1;
            line.length = newline + 1 - line.endingLength - position;
            position = newline + 1;
            // The first ending found becomes the one given to lines added later; existing lines
            // keep their own, even in a file that mixes both.
            if (!endingFound) {
                document.endingLength_ = line.endingLength;
                endingFound = true;
            }
        }

        const QByteArrayView text = QByteArrayView(fileBytes).sliced(line.start, line.length);
        const QByteArrayView content = LineContent(text, document.lines_.empty());
        const QByteArrayView trimmed = TrimBlanks(content);
        if (trimmed.isEmpty() || trimmed.front() == ';' || trimmed.front() == '#') {
            // blank line or comment: kept, never matched
        } else if (trimmed.front() == '[') {
            // Only the first ']' counts and whatever follows it is ignored, so "[Net] old" is
            // section "net". Without a ']' the line is neither a header nor a key and does not end
            // the section before it.
            const qsizetype close = trimmed.indexOf(']');
            if (close >= 0) {
                line.kind = LineKind::Section;
                line.nameHash = NameHash(FoldName(DecodeCp1251(trimmed.sliced(1, close - 1))));
            }
        } else {
            const qsizetype equals = content.indexOf('=');
            const QByteArrayView name = TrimBlanks(equals < 0 ? content : content.first(equals));
            if (!name.isEmpty()) {
                line.kind = LineKind::Key;
                line.nameHash = NameHash(FoldName(DecodeCp1251(name)));
                // Offsets count from the start of the whole line, mark included, because Value and
                // SetValue cut Text and not Content. With the 3-byte mark before "k=v", the value
                // starts at 3 + 1 + 1 = 5. A key without '=' is marked by -1.
                line.valueStart = equals < 0 ? -1 : text.size() - content.size() + equals + 1;
            }
        }
        document.lines_.push_back(line);
    }
    return document;
}

// Untouched lines are copied from the source with their own endings, so a document without edits
// gives back the bytes it was parsed from. The reserved total is right only while each edit also
// updates its line's length.
QByteArray IniDocument::Serialize() const {
    qsizetype total = 0;
    for (const Line& line : lines_) {
        total += line.length + line.endingLength;
    }
    QByteArray bytes;
    bytes.reserve(total);
    for (std::size_t index = 0; index < lines_.size(); ++index) {
        bytes.append(Text(index));
        bytes.append(Ending(lines_[index].endingLength));
    }
    return bytes;
}

// An edited line lives in edits_, any other in source_. The view points into that storage, so it
// must not be used after the line's text is replaced.
QByteArrayView IniDocument::Text(std::size_t index) const {
    const Line& line = lines_[index];
    if (line.edit >= 0) {
        return edits_[static_cast<std::size_t>(line.edit)];
    }
    return QByteArrayView(source_).sliced(line.start, line.length);
}

QByteArrayView IniDocument::Content(std::size_t index) const {
    // Lines are only ever added after the first one, so index 0 is still the file's first line.
    return LineContent(Text(index), index == 0);
}

// Cuts the name out again by the rules Parse used. A section name comes back with any blanks
// inside its brackets, which FoldName removes; a key name is already trimmed.
QByteArrayView IniDocument::NameBytes(std::size_t index) const {
    const Line& line = lines_[index];
    const QByteArrayView content = Content(index);
    if (line.kind == LineKind::Section) {
        const QByteArrayView trimmed = TrimBlanks(content);
        return trimmed.sliced(1, trimmed.indexOf(']') - 1);
    }
    if (line.valueStart < 0) {
        return TrimBlanks(content);
    }
    const qsizetype contentOffset = Text(index).size() - content.size();
    // valueStart is one past '=' and counts the mark, while content does not: for the marked
    // "k=v", 5 - 1 - 3 = 1 byte, "k".
    return TrimBlanks(content.first(line.valueStart - 1 - contentOffset));
}

// The stored hash rules out most lines without decoding them; equal hashes may still belong to
// different names, so the text decides.
bool IniDocument::NameMatches(std::size_t index, const QString& foldedName,
                              std::size_t hash) const {
    if (lines_[index].nameHash != hash) {
        return false;
    }
    return FoldName(DecodeCp1251(NameBytes(index))) == foldedName;
}

// Takes the first section of that name; keys under a later header of the same name are not seen.
// The end is one past the section's last line, at the next header or the end of the document.
std::optional<IniDocument::SectionLines>
IniDocument::FindSection(const QString& foldedSection) const {
    const std::size_t hash = NameHash(foldedSection);
    const std::size_t count = lines_.size();
    for (std::size_t header = 0; header < count; ++header) {
        if (lines_[header].kind != LineKind::Section || !NameMatches(header, foldedSection, hash)) {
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

// The first of several equal keys wins, for reading and for writing alike.
std::optional<std::size_t> IniDocument::FindKey(SectionLines section,
                                                const QString& foldedKey) const {
    const std::size_t hash = NameHash(foldedKey);
    for (std::size_t index = section.header + 1; index < section.end; ++index) {
        if (lines_[index].kind == LineKind::Key && NameMatches(index, foldedKey, hash)) {
            return index;
        }
    }
    return std::nullopt;
}

bool IniDocument::IsBlankLine(std::size_t index) const {
    return TrimBlanks(Content(index)).isEmpty();
}

// Without this, a line added after an unterminated last line would run on from it when serialized.
void IniDocument::EndLastLine() {
    if (!lines_.empty() && lines_.back().endingLength == 0) {
        lines_.back().endingLength = endingLength_;
    }
}

// Stores the text in edits_ and returns a line that refers to it by index. The caller must still
// put that line into lines_.
IniDocument::Line IniDocument::EditedLine(QByteArray text, LineKind kind, std::size_t nameHash,
                                          qsizetype valueStart) {
    Line line;
    line.length = text.size();
    line.valueStart = valueStart;
    line.nameHash = nameHash;
    line.edit = static_cast<std::int32_t>(edits_.size());
    line.endingLength = endingLength_;
    line.kind = kind;
    edits_.push_back(std::move(text));
    return line;
}

// Tells a missing key, nullopt, from one present without a value, which gives an empty string.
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
    QString value = DecodeCp1251(TrimBlanks(Text(*index).sliced(line.valueStart)));
    // One pair of matching quotes is removed: "'a b'" gives "a b". The size test keeps a lone
    // quote from being taken as both ends of a pair.
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
        value.back() == value.front()) {
        value = value.sliced(1, value.size() - 2);
    }
    return value;
}

// Changes the first matching key in place, adds the key to an existing section, or appends a new
// section, in that order of preference. All checks and encoding come before the first change, so a
// false return leaves the document as it was.
bool IniDocument::SetValue(const QString& section, const QString& key, const QString& value) {
    const QStringView sectionName = TrimBlanks(section);
    const QStringView keyName = TrimBlanks(key);
    // Refuses names that Parse would read back differently: a section name ends at its first ']',
    // a key at its first '=', and a key starting with ';', '#' or '[' would become a comment or a
    // header. A line break would split the line in two.
    if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value) ||
        sectionName.isEmpty() || sectionName.contains(u']') || keyName.isEmpty() ||
        keyName.contains(u'=') || keyName.front() == u';' || keyName.front() == u'#' ||
        keyName.front() == u'[') {
        return false;
    }
    const std::optional<QByteArray> sectionText = EncodeCp1251(sectionName);
    const std::optional<QByteArray> keyText = EncodeCp1251(keyName);
    const std::optional<QByteArray> valueText = EncodeCp1251(value);
    if (!sectionText || !keyText || !valueText) {
        return false;
    }
    const QByteArray& sectionBytes = *sectionText;
    const QByteArray& keyBytes = *keyText;
    const QByteArray& valueBytes = *valueText;
    const QString foldedSection = FoldName(sectionName);
    const QString foldedKey = FoldName(keyName);

    const std::optional<SectionLines> lines = FindSection(foldedSection);
    if (!lines) {
        EndLastLine();
        // One blank line sets the new section apart, unless the document is empty or already ends
        // with a blank line.
        if (!lines_.empty() && !IsBlankLine(lines_.size() - 1)) {
            lines_.push_back(EditedLine(QByteArray(), LineKind::Other, 0, -1));
        }
        lines_.push_back(
            EditedLine('[' + sectionBytes + ']', LineKind::Section, NameHash(foldedSection), -1));
        lines_.push_back(EditedLine(keyBytes + '=' + valueBytes, LineKind::Key, NameHash(foldedKey),
                                    keyBytes.size() + 1));
        return true;
    }

    if (const std::optional<std::size_t> index = FindKey(*lines, foldedKey)) {
        // This views the line's present text, so the new text is built as a separate copy before
        // edits_ is touched.
        const QByteArrayView old = Text(*index);
        Line& line = lines_[*index];
        QByteArray text;
        if (line.valueStart < 0) {
            // A bare "port  " loses its trailing blanks and becomes "port=90", with valueStart 5.
            qsizetype end = old.size();
            while (end > 0 && IsBlank(static_cast<unsigned char>(old[end - 1]))) {
                --end;
            }
            text = old.first(end).toByteArray();
            text += '=';
            line.valueStart = text.size();
        } else {
            // The blanks after '=' belong to the line's layout, so they stay when a value follows.
            qsizetype keep = line.valueStart;
            // For "port =  80" keep moves from 6 to 8, and setting 90 gives "port =  90".
            // Everything after that point is replaced.
            while (keep < old.size() && IsBlank(static_cast<unsigned char>(old[keep]))) {
                ++keep;
            }
            // Nothing but blanks follows '=', so they are trailing space rather than layout, and
            // the value goes right after '='.
            if (keep == old.size()) {
                keep = line.valueStart;
            }
            text = old.first(keep).toByteArray();
        }
        text += valueBytes;
        // The text now stands by itself in edits_, so the old place in the source no longer
        // applies. Name hash, kind and ending stay, as only the value changed. A line edited
        // before reuses its slot, so repeated saves do not make edits_ grow.
        line.start = 0;
        line.length = text.size();
        if (line.edit < 0) {
            line.edit = static_cast<std::int32_t>(edits_.size());
            edits_.push_back(std::move(text));
        } else {
            edits_[static_cast<std::size_t>(line.edit)] = std::move(text);
        }
        return true;
    }

    // Looks backwards for the last line that is not blank, so the new key joins the section's text
    // and the blank lines before the next header stay below it. With the header at 0, a key at 1,
    // a blank at 2 and end 3, the key goes in at 2. A section of blank lines alone gets it right
    // after the header.
    std::size_t after = lines->header;
    for (std::size_t index = lines->end; index-- > lines->header + 1;) {
        if (!IsBlankLine(index)) {
            after = index;
            break;
        }
    }
    if (lines_[after].endingLength == 0) {
        lines_[after].endingLength = endingLength_;
    }
    const Line keyLine = EditedLine(keyBytes + '=' + valueBytes, LineKind::Key, NameHash(foldedKey),
                                    keyBytes.size() + 1);
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(after + 1), keyLine);
    return true;
}

// Lists names as first written, in file order. Spellings that differ only in case count as one
// key, matching FindKey, which would find just the first of them.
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
    QSet<QString> seen;
    for (std::size_t index = lines->header + 1; index < lines->end; ++index) {
        if (lines_[index].kind != LineKind::Key) {
            continue;
        }
        const QString name = DecodeCp1251(NameBytes(index));
        const QString folded = name.toCaseFolded();
        if (!seen.contains(folded)) {
            seen.insert(folded);
            keys.append(name);
        }
    }
    return keys;
}

} // namespace varnok
