// A profile-style INI document that keeps every byte it does not own: lines stay as they were
// read, and only the line of a value set here is rebuilt or added.
// It knows no keys of its own; which values are read and written is the settings file's business.
#pragma once

#include <QByteArray>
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

    // Line ending used for added lines: the first one found in the parsed bytes, else CRLF.
    QByteArray LineEnding() const { return lineEnding_; }

private:
    enum class LineKind : std::uint8_t { Other, Section, Key };
    struct Line {
        QByteArray text;   // without its line ending
        QByteArray ending; // "\r\n", "\n", or empty for a last line without one
        LineKind kind = LineKind::Other;
        QString foldedName;        // section or key name, trimmed and case-folded
        qsizetype valueStart = -1; // Key lines: just past the '='; -1 when there is none
    };
    struct SectionLines {
        std::size_t header; // index of the header line
        std::size_t end;    // one past the section's last line
    };

    std::optional<SectionLines> FindSection(const QString& foldedSection) const;
    std::optional<std::size_t> FindKey(SectionLines section, const QString& foldedKey) const;
    bool IsBlankLine(std::size_t index) const;
    void EndLastLine();

    std::vector<Line> lines_;
    QByteArray lineEnding_ = QByteArrayLiteral("\r\n");
};

} // namespace varnok
