// A profile-style INI document that keeps every byte it does not own: lines stay as they were
// read, and only the line of a value set here is rebuilt or added.
// It knows no keys of its own; which values are read and written is the settings file's business.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace varnok {

// Text is in the Windows Cyrillic code page (cp1251), as the Windows profile functions keep it.
// Section and key names are matched without regard to letter case, Cyrillic included; the first
// matching section, and in it the first matching key, is the one read and written.
class IniDocument {
public:
    // Never fails: lines that are neither a section header nor a key are kept as they are.
    static IniDocument Parse(const QByteArray& fileBytes);

    // An unchanged document gives back the very bytes it was parsed from.
    QByteArray Serialize() const;

    // Blanks around the value are dropped and so is one pair of matching quotes around it, as
    // GetPrivateProfileString does. A key line without '=' has an empty value.
    std::optional<QString> Value(const QString& section, const QString& key) const;

    // Replaces the value of an existing key in place, keeping the key's spelling and the text up
    // to the value; a missing key is added after the last non-blank line of its section, and a
    // missing section at the end of the document. Refuses (returns false, changes nothing) names
    // or values that would not read back as written: line breaks anywhere, an empty name, '=' or
    // a leading ';', '#' or '[' in a key, ']' in a section, text cp1251 cannot hold.
    bool SetValue(const QString& section, const QString& key, const QString& value);

    // Keys of the first matching section in file order, each once, spelled as first found.
    QStringList Keys(const QString& section) const;

private:
    enum class LineKind : std::uint8_t { Other, Section, Key };
    // Lines point into the parsed bytes rather than holding copies, and names are kept only as a
    // hash, so a large file costs a few dozen bytes a line on top of its own size.
    struct Line {
        qsizetype start = 0;           // first byte of the text in source_; 0 for an edited line
        qsizetype length = 0;          // of the text, without its line ending
        qsizetype valueStart = -1;     // Key lines: just past the '='; -1 when there is none
        std::size_t nameHash = 0;      // of the trimmed, case-folded section or key name
        std::int32_t edit = -1;        // index in edits_ of a text set here, else -1
        std::uint8_t endingLength = 0; // 0 for a last line without one, 1 for LF, 2 for CRLF
        LineKind kind = LineKind::Other;
    };
    struct SectionLines {
        std::size_t header; // index of the header line
        std::size_t end;    // one past the section's last line
    };

    QByteArrayView Text(std::size_t index) const;
    QByteArrayView Content(std::size_t index) const;
    QByteArrayView NameBytes(std::size_t index) const;
    bool NameMatches(std::size_t index, const QString& foldedName, std::size_t hash) const;
    std::optional<SectionLines> FindSection(const QString& foldedSection) const;
    std::optional<std::size_t> FindKey(SectionLines section, const QString& foldedKey) const;
    bool IsBlankLine(std::size_t index) const;
    void EndLastLine();
    Line EditedLine(QByteArray text, LineKind kind, std::size_t nameHash, qsizetype valueStart);

    QByteArray source_;
    std::vector<QByteArray> edits_;
    std::vector<Line> lines_;
    std::uint8_t endingLength_ = 2; // the file's own line ending, CRLF when it has none
};

} // namespace varnok
