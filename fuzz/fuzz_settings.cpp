// Fuzzes loading and saving the settings file with any bytes in it: a save must keep every line
// the program does not own, byte for byte and in order, write the twelve values it loaded and read
// back as loaded. The INI document's and the settings module's own cases are their unit tests'.
#include "fuzz_check.h"
#include "settings/settings_file.h"

#include <QString>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

using varnok::StoredSettings;
using varnok::fuzz::Require;
using varnok::fuzz::SignedDigitsValue;

// The twelve keys in cp1251, in file order.
struct OwnedKey {
    std::string_view name;
    std::int32_t StoredSettings::*field;
};
constexpr std::array<OwnedKey, 12> kOwnedKeys{{
    {"\xD0\xE0\xE7\xE4\xE5\xEB\xE8\xF2\xE5\xEB\xFC", &StoredSettings::GrouPoint}, // Разделитель
    {"\xD0\xE5\xE6\xE8\xEC", &StoredSettings::RejimGroup},                        // Режим
    {"ComSynt", &StoredSettings::EdComKenw},
    {"ComSDR", &StoredSettings::EdComSDR},
    {"\xCA\xE2\xE0\xF0\xF6", &StoredSettings::EdQuartz}, // Кварц
    {"Kd20", &StoredSettings::Kd20},
    {"Kd40", &StoredSettings::Kd40},
    {"Kd80", &StoredSettings::Kd80},
    {"Kd201", &StoredSettings::Kd201},
    {"Kd401", &StoredSettings::Kd401},
    {"Kd801", &StoredSettings::Kd801},
    {"nBand", &StoredSettings::SrBand},
}};
constexpr int kNotOwned = -1;

// ---- An independent reading of the file's lines -------------------------------------------

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Lower case of the letters the owned names are made of: ASCII and the cp1251 Cyrillic А..Я.
// No other cp1251 character folds to one of those letters, so this is enough to tell a match.
std::string Fold(std::string_view name) {
    std::string folded(name);
    for (char& c : folded) {
        const auto u = static_cast<unsigned char>(c);
        if ((u >= 'A' && u <= 'Z') || (u >= 0xC0 && u <= 0xDF)) {
            c = static_cast<char>(u + 0x20);
        }
    }
    return folded;
}

struct Line {
    std::string_view text;   // without its line ending
    std::string_view ending; // "\r\n", "\n" or "" for a last line without one
};

std::vector<Line> SplitLines(std::string_view bytes) {
    std::vector<Line> lines;
    while (!bytes.empty()) {
        const std::size_t newline = bytes.find('\n');
        if (newline == std::string_view::npos) {
            lines.push_back({bytes, {}});
            break;
        }
        const std::size_t textLength =
            (newline > 0 && bytes[newline - 1] == '\r') ? newline - 1 : newline;
        lines.push_back(
            {bytes.substr(0, textLength), bytes.substr(textLength, newline + 1 - textLength)});
        bytes.remove_prefix(newline + 1);
    }
    return lines;
}

// A UTF-8 mark before the first line does not belong to that line's meaning.
std::string_view Content(const std::vector<Line>& lines, std::size_t index) {
    std::string_view text = lines[index].text;
    if (index == 0 && text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);
    }
    return text;
}

std::optional<std::string_view> SectionName(std::string_view content) {
    const std::string_view trimmed = Trim(content);
    if (trimmed.empty() || trimmed.front() != '[') {
        return std::nullopt;
    }
    const std::size_t close = trimmed.find(']');
    if (close == std::string_view::npos) {
        return std::nullopt;
    }
    return Trim(trimmed.substr(1, close - 1));
}

std::optional<std::string_view> KeyName(std::string_view content) {
    const std::string_view trimmed = Trim(content);
    if (trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '#' ||
        trimmed.front() == '[') {
        return std::nullopt;
    }
    const std::string_view name = Trim(content.substr(0, content.find('=')));
    if (name.empty()) {
        return std::nullopt;
    }
    return name;
}

struct Layout {
    std::vector<Line> lines;
    std::vector<int> owned; // per line: the index of the owned key it holds, or kNotOwned
    std::optional<std::size_t> header, sectionEnd; // of the first [setting] section
};

// The owned lines: the first line of each key in the first section named "setting".
Layout ReadLayout(std::string_view bytes) {
    Layout layout;
    layout.lines = SplitLines(bytes);
    layout.owned.assign(layout.lines.size(), kNotOwned);
    std::array<bool, kOwnedKeys.size()> seen{};
    for (std::size_t i = 0; i < layout.lines.size(); ++i) {
        const std::string_view content = Content(layout.lines, i);
        if (const auto section = SectionName(content)) {
            if (layout.header && !layout.sectionEnd) {
                layout.sectionEnd = i;
            }
            if (!layout.header && Fold(*section) == "setting") {
                layout.header = i;
            }
            continue;
        }
        if (!layout.header || layout.sectionEnd) {
            continue;
        }
        if (const auto name = KeyName(content)) {
            for (std::size_t k = 0; k < kOwnedKeys.size(); ++k) {
                if (!seen[k] && Fold(*name) == Fold(kOwnedKeys[k].name)) {
                    seen[k] = true;
                    layout.owned[i] = static_cast<int>(k);
                }
            }
        }
    }
    if (layout.header && !layout.sectionEnd) {
        layout.sectionEnd = layout.lines.size();
    }
    return layout;
}

// The program also keeps each port box's name and adapter in the first [setting] section, and the
// recent addresses in [recent]: texts whose own rules are the settings module's unit tests'. The
// walk below compares the file without those lines; `droppedAfterLast` tells that such a line came
// after the last one kept, so that line was not the file's last, and `afterTextKey` which kept
// lines follow a name or adapter line, which counts as the section's last line where the twelve
// keys are added.
struct Projection {
    std::string bytes;
    bool droppedAfterLast = false;
    std::vector<bool> afterTextKey; // per kept line
};

bool IsTextKey(std::string_view name) {
    const std::string folded = Fold(name);
    return folded == "comsyntname" || folded == "comsdrname" || folded == "comsyntusb" ||
           folded == "comsdrusb";
}

Projection WithoutTextKeys(std::string_view bytes) {
    const std::vector<Line> lines = SplitLines(bytes);
    Projection projection;
    bool inFirstSetting = false, seenSetting = false, inRecent = false, textKey = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view content = Content(lines, i);
        bool drop = false;
        if (const auto section = SectionName(content)) {
            inFirstSetting = !seenSetting && Fold(*section) == "setting";
            seenSetting = seenSetting || inFirstSetting;
            inRecent = Fold(*section) == "recent";
            drop = inRecent;
        } else if (inRecent) {
            drop = true;
        } else if (inFirstSetting) {
            const auto name = KeyName(content);
            drop = name && IsTextKey(*name);
            textKey = textKey || drop;
        }
        if (drop) {
            projection.droppedAfterLast = true;
            continue;
        }
        projection.afterTextKey.push_back(textKey);
        textKey = false;
        projection.droppedAfterLast = false;
        projection.bytes.append(lines[i].text);
        projection.bytes.append(lines[i].ending);
    }
    return projection;
}

// ---- What the load should give ----------------------------------------------------------------

// The value text as the profile functions give it: blanks around dropped, then one pair of
// matching quotes.
std::string_view ValueText(std::string_view content) {
    const std::size_t equals = content.find('=');
    if (equals == std::string_view::npos) {
        return {};
    }
    std::string_view value = Trim(content.substr(equals + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    return value;
}

// Blanks around, an optional sign, then decimal digits or hexadecimal ones after "0x" or "$";
// the signed result must fit 32 bits.
std::optional<std::int32_t> WholeNumber(std::string_view text) {
    text = Trim(text);
    const bool negative = text.starts_with('-');
    if (negative || text.starts_with('+')) {
        text.remove_prefix(1);
    }
    int base = 10;
    if (text.starts_with('$')) {
        base = 16;
        text.remove_prefix(1);
    } else if (text.starts_with("0x") || text.starts_with("0X")) {
        base = 16;
        text.remove_prefix(2);
    }
    return SignedDigitsValue(text, base, negative);
}

StoredSettings ExpectedLoad(const Layout& layout) {
    StoredSettings expected;
    for (std::size_t i = 0; i < layout.lines.size(); ++i) {
        if (layout.owned[i] == kNotOwned) {
            continue;
        }
        const OwnedKey& key = kOwnedKeys[static_cast<std::size_t>(layout.owned[i])];
        if (const auto value = WholeNumber(ValueText(Content(layout.lines, i)))) {
            expected.*key.field = *value;
        }
    }
    expected.GrouPoint = std::clamp(expected.GrouPoint, -1, 1);
    expected.RejimGroup = std::clamp(expected.RejimGroup, -1, 1);
    return expected;
}

// ---- What the save should give ----------------------------------------------------------------

// The line of an owned key after the save: the text up to the value as it was, then the value.
void CheckOwnedLine(std::string_view before, std::string_view after, const std::string& value) {
    const std::size_t equals = before.find('=');
    if (equals == std::string_view::npos) {
        std::string_view name = before;
        while (!name.empty() && IsBlank(name.back())) {
            name.remove_suffix(1);
        }
        Require(after == std::string(name) + "=" + value);
        return;
    }
    Require(after.starts_with(before.substr(0, equals + 1)));
    const std::string_view rest = after.substr(equals + 1);
    Require(rest.ends_with(value) && Trim(rest) == value);
}

void CheckSave(const Layout& in, const Layout& out, const StoredSettings& loaded,
               const Layout& whole, bool inDroppedAfterLast, const Projection& saved) {
    const bool outDroppedAfterLast = saved.droppedAfterLast;
    // The file's own line ending, taken from its first line break; CRLF when it has none.
    std::string_view ending = "\r\n";
    for (const Line& line : whole.lines) {
        if (!line.ending.empty()) {
            ending = line.ending;
            break;
        }
    }
    const auto valueOf = [&](int key) {
        return std::to_string(loaded.*kOwnedKeys[static_cast<std::size_t>(key)].field);
    };

    Require(out.header.has_value());
    std::array<bool, kOwnedKeys.size()> ownedBefore{};
    for (const int key : in.owned) {
        if (key != kNotOwned) {
            ownedBefore[static_cast<std::size_t>(key)] = true;
        }
    }

    // Walk both files together, stepping over the key lines the save added.
    std::size_t o = 0;
    std::optional<std::size_t> addedFirst, addedLast;
    int lastAddedKey = kNotOwned;
    std::array<bool, kOwnedKeys.size()> ownedAfter{};
    const auto stepOverAdded = [&] {
        while (o < out.lines.size() && out.owned[o] != kNotOwned &&
               !ownedBefore[static_cast<std::size_t>(out.owned[o])]) {
            const int key = out.owned[o];
            // Added lines form one block, in file order, with the file's own line ending.
            Require(!addedLast || *addedLast + 1 == o);
            Require(key > lastAddedKey);
            Require(out.lines[o].text ==
                    std::string(kOwnedKeys[static_cast<std::size_t>(key)].name) + "=" +
                        valueOf(key));
            Require(out.lines[o].ending == ending);
            ownedAfter[static_cast<std::size_t>(key)] = true;
            addedFirst = addedFirst.value_or(o);
            addedLast = o;
            lastAddedKey = key;
            ++o;
        }
    };
    for (std::size_t i = 0; i < in.lines.size(); ++i) {
        stepOverAdded();
        Require(o < out.lines.size());
        const Line& before = in.lines[i];
        const Line& after = out.lines[o];
        Require(in.owned[i] == out.owned[o]);
        // A last line without a break gets the file's own one when lines follow it.
        const bool ended = before.ending.empty() && i + 1 == in.lines.size() &&
                           (o + 1 < out.lines.size() || outDroppedAfterLast);
        if (in.owned[i] != kNotOwned) {
            CheckOwnedLine(before.text, after.text, valueOf(in.owned[i]));
            Require(after.ending == (ended ? ending : before.ending));
            ownedAfter[static_cast<std::size_t>(in.owned[i])] = true;
        } else if (ended) {
            // Compared as bytes: a trailing CR of that line pairs with an added LF.
            Require(std::string(after.text) + std::string(after.ending) ==
                    std::string(before.text) + std::string(ending));
        } else {
            Require(after.text == before.text && after.ending == before.ending);
        }
        ++o;
    }
    stepOverAdded();

    if (!in.header) {
        // A new section at the end: a blank line to set it apart, then its header, then keys.
        const bool lastIsBlank =
            whole.lines.empty() || Trim(Content(whole.lines, whole.lines.size() - 1)).empty();
        // A file that ends in [recent] gets that blank line inside the part left out of sight.
        if (!lastIsBlank && !inDroppedAfterLast) {
            Require(o < out.lines.size() && out.lines[o].text.empty() &&
                    out.lines[o].ending == ending);
            ++o;
        }
        Require(o < out.lines.size() && o == *out.header && out.lines[o].text == "[setting]" &&
                out.lines[o].ending == ending);
        ++o;
        stepOverAdded();
    }
    Require(o == out.lines.size());

    for (const bool present : ownedAfter) {
        Require(present);
    }
    // Keys added to an existing section go after its last non-blank line.
    if (addedFirst) {
        Require(*addedFirst > *out.header);
        Require(*addedFirst == *out.header + 1 || saved.afterTextKey[*addedFirst] ||
                !Trim(Content(out.lines, *addedFirst - 1)).empty());
        for (std::size_t i = *addedLast + 1; i < *out.sectionEnd; ++i) {
            Require(Trim(Content(out.lines, i)).empty());
        }
    }
}

// ---- Files --------------------------------------------------------------------------------------

struct Scratch {
    std::string folder, input, output;
    Scratch() {
        // A memory-backed folder when there is one: every save ends in fsync and a rename.
        const char* base = std::getenv("TMPDIR");
        std::string pattern = (base != nullptr && *base != '\0') ? base
                              : (access("/dev/shm", W_OK) == 0)  ? "/dev/shm"
                                                                 : "/tmp";
        pattern += "/varnok-fuzz-settings-XXXXXX";
        Require(mkdtemp(pattern.data()) != nullptr);
        folder = pattern;
        input = folder + "/in.INI";
        output = folder + "/out.INI";
    }
    ~Scratch() {
        std::remove(input.c_str());
        std::remove(output.c_str());
        rmdir(folder.c_str());
    }
};

void WriteFile(const std::string& path, std::string_view bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    Require(file != nullptr);
    Require(std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size());
    Require(std::fclose(file) == 0);
}

std::string ReadFile(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    Require(file != nullptr);
    std::string bytes;
    std::array<char, 4096> buffer;
    std::size_t count = 0;
    while ((count = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) {
        bytes.append(buffer.data(), count);
    }
    Require(std::ferror(file) == 0);
    std::fclose(file);
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Scratch scratch;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    WriteFile(scratch.input, bytes);
    WriteFile(scratch.output, bytes);

    const Layout whole = ReadLayout(bytes);
    // Layouts look into the bytes they were read from, which must outlive them.
    const Projection inProjection = WithoutTextKeys(bytes);
    const Layout in = ReadLayout(inProjection.bytes);
    StoredSettings loaded = varnok::LoadSettings(QString::fromStdString(scratch.input));
    StoredSettings expected = ExpectedLoad(whole);
    // The port map and the texts are compared across the save below; a name refused on load
    // also leaves its box's index at -1, by the settings module's own rules.
    expected.Ports = loaded.Ports;
    expected.EdComKenwName = loaded.EdComKenwName;
    expected.EdComSDRName = loaded.EdComSDRName;
    expected.EdComKenwAdapter = loaded.EdComKenwAdapter;
    expected.EdComSDRAdapter = loaded.EdComSDRAdapter;
    expected.RecentAddresses = loaded.RecentAddresses;
    expected.Problems = loaded.Problems;
    if (!loaded.Problems.isEmpty()) {
        expected.EdComKenw = loaded.EdComKenw;
        expected.EdComSDR = loaded.EdComSDR;
    }
    Require(loaded == expected);

    QString errorText;
    Require(varnok::SaveSettings(QString::fromStdString(scratch.output), loaded, errorText));
    Require(errorText.isEmpty());
    const std::string saved = ReadFile(scratch.output);
    const Projection savedProjection = WithoutTextKeys(saved);
    const Layout out = ReadLayout(savedProjection.bytes);
    CheckSave(in, out, loaded, whole, inProjection.droppedAfterLast, savedProjection);

    // What was left out on load is not written, so it is not met again.
    StoredSettings reloaded = varnok::LoadSettings(QString::fromStdString(scratch.output));
    reloaded.Problems = loaded.Problems;
    Require(reloaded == loaded);
    return 0;
}
