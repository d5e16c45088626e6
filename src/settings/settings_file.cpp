// Reading and writing the settings file: its path, the whole-number rule, the twelve keys of
// section "setting" and the port names and adapters beside them, the recent network addresses and
// the port-name map. Keeping foreign bytes is the INI document's job.
#include "settings/settings_file.h"

#include "settings/ini_document.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTemporaryFile>

#include <QRegularExpression>

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace varnok {

namespace {

const QString kSettingSection = QStringLiteral("setting");
const QString kPortsSection = QStringLiteral("ports");
const QString kRecentSection = QStringLiteral("recent");
const QString kRigctlServerKey = QStringLiteral("RigctlServer");
// Begins a text stored in percent-encoded UTF-8, because as it is it would not read back.
const QString kEncodedMark = QStringLiteral("utf8:");
// Whether following resumes at the next start; older copies leave it alone.
const QString kFollowingKey = QStringLiteral("Following");

struct StoredKey {
    const char16_t* name;
    std::int32_t StoredSettings::*field;
};

// File order; the defaults are those of a default-built StoredSettings.
constexpr StoredKey kStoredKeys[] = {
    {u"Разделитель", &StoredSettings::GrouPoint},
    {u"Режим", &StoredSettings::RejimGroup},
    {u"ComSynt", &StoredSettings::EdComKenw},
    {u"ComSDR", &StoredSettings::EdComSDR},
    {u"Кварц", &StoredSettings::EdQuartz},
    {u"Kd20", &StoredSettings::Kd20},
    {u"Kd40", &StoredSettings::Kd40},
    {u"Kd80", &StoredSettings::Kd80},
    {u"Kd201", &StoredSettings::Kd201},
    {u"Kd401", &StoredSettings::Kd401},
    {u"Kd801", &StoredSettings::Kd801},
    {u"nBand", &StoredSettings::SrBand},
};

// The keys beside each port box's index key, in file order.
struct PortKeys {
    const char16_t* name;
    const char16_t* adapter;
    const char16_t* port; // the adapter's interface, a key older copies do not know
    std::int32_t StoredSettings::*index;
    QString StoredSettings::*text;
    std::optional<StoredAdapter> StoredSettings::*stored;
};

constexpr PortKeys kPortKeys[] = {
    {u"ComSyntName", u"ComSyntUsb", u"ComSyntUsbPort", &StoredSettings::EdComKenw,
     &StoredSettings::EdComKenwName, &StoredSettings::EdComKenwAdapter},
    {u"ComSDRName", u"ComSDRUsb", u"ComSDRUsbPort", &StoredSettings::EdComSDR,
     &StoredSettings::EdComSDRName, &StoredSettings::EdComSDRAdapter},
};

QString RecentKey(qsizetype number) {
    return QStringLiteral("Address%1").arg(number);
}

// The text as the file stores it: as it is when the document gives it back unchanged, and then
// only when it cannot be taken for an encoded one.
QString StoredText(const QString& text) {
    IniDocument probe;
    if (!text.startsWith(kEncodedMark) &&
        probe.SetValue(QStringLiteral("s"), QStringLiteral("k"), text) &&
        probe.Value(QStringLiteral("s"), QStringLiteral("k")) == text) {
        return text;
    }
    // Paths and addresses keep their separators readable.
    return kEncodedMark + QString::fromLatin1(text.toUtf8().toPercentEncoding("/:"));
}

int DigitValue(QChar c, int base) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') {
        return u - u'0';
    }
    if (base == 16 && u >= u'a' && u <= u'f') {
        return u - u'a' + 10;
    }
    if (base == 16 && u >= u'A' && u <= u'F') {
        return u - u'A' + 10;
    }
    return -1;
}

// What StoredText leaves bare in an encoded text: the unreserved characters and the separators.
bool IsLeftBare(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
           u == u'-' || u == u'.' || u == u'_' || u == u'~' || u == u'/' || u == u':';
}

// The bytes of an encoded text's body; nullopt for a broken escape, a character the encoder never
// leaves bare, or no body at all (the empty text is stored as it is), which a hand edit or a
// cut-off line put there.
std::optional<QByteArray> PercentDecoded(QStringView body) {
    if (body.isEmpty()) {
        return std::nullopt;
    }
    QByteArray bytes;
    bytes.reserve(body.size());
    for (qsizetype at = 0; at < body.size(); ++at) {
        if (IsLeftBare(body[at])) {
            bytes.append(static_cast<char>(body[at].unicode()));
            continue;
        }
        if (body[at] != u'%' || body.size() - at < 3) {
            return std::nullopt;
        }
        const int high = DigitValue(body[at + 1], 16);
        const int low = DigitValue(body[at + 2], 16);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        bytes.append(static_cast<char>(high * 16 + low));
        at += 2;
    }
    return bytes;
}

// The text a stored value stands for; nullopt for an encoded one that does not decode exactly,
// since replacement characters would name another device than the one written.
std::optional<QString> ReadStoredText(const QString& stored) {
    if (!stored.startsWith(kEncodedMark)) {
        return stored;
    }
    const std::optional<QByteArray> bytes =
        PercentDecoded(QStringView(stored).sliced(kEncodedMark.size()));
    if (!bytes) {
        return std::nullopt;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(*bytes);
    // The round trip also catches what a decoder lets through: overlong forms, surrogates.
    if (decoder.hasError() || text.toUtf8() != *bytes) {
        return std::nullopt;
    }
    return text;
}

QString AdapterText(const StoredAdapter& adapter) {
    return QStringLiteral("%1:%2:")
               .arg(adapter.Vid, 4, 16, QLatin1Char('0'))
               .arg(adapter.Pid, 4, 16, QLatin1Char('0'))
               .toUpper() +
           adapter.Serial;
}

// "VID:PID:serial", the two numbers in four hexadecimal digits each, the serial number possibly
// empty; nullopt for anything else.
std::optional<StoredAdapter> ReadAdapter(const QString& text) {
    static const QRegularExpression pattern(
        QStringLiteral("^([0-9A-Fa-f]{4}):([0-9A-Fa-f]{4}):(.*)$"),
        QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    return StoredAdapter{static_cast<std::uint16_t>(match.captured(1).toUInt(nullptr, 16)),
                         static_cast<std::uint16_t>(match.captured(2).toUInt(nullptr, 16)),
                         match.captured(3)};
}

// The interface key's check: the first eight hexadecimal digits of the SHA-1 of the adapter's text
// and the name beside it. An older copy that keeps another adapter or name beside the interface
// key it does not know leaves the key's check unmatched, so the interface is not used for them.
QString InterfaceCheck(const StoredAdapter& adapter, const QString& name) {
    const QByteArray kept = (AdapterText(adapter) + u'\n' + name).toUtf8();
    return QString::fromLatin1(
        QCryptographicHash::hash(kept, QCryptographicHash::Sha1).toHex().left(8).toUpper());
}

// The interface key's text: the interface, then the check ("1:3F2A9B1C").
QString InterfaceText(const StoredAdapter& adapter, const QString& name) {
    return QStringLiteral("%1:%2").arg(adapter.Interface).arg(InterfaceCheck(adapter, name));
}

// The interface the key gives for `adapter` kept beside `name`; nullopt, and a line in
// `problems`, for a text that is not "interface:check" or whose check is another adapter's.
std::optional<int> ReadInterface(const QString& text, const StoredAdapter& adapter,
                                 const QString& name, const QString& key, QStringList& problems) {
    static const QRegularExpression pattern(QStringLiteral("^([0-9]{1,3}):([0-9A-Fa-f]{8})$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch()) {
        problems
            << QStringLiteral("[%1] %2 is not used: not interface:check").arg(kSettingSection, key);
        return std::nullopt;
    }
    if (match.captured(2).toUpper() != InterfaceCheck(adapter, name)) {
        problems << QStringLiteral("[%1] %2 is not used: it was written for another name or "
                                   "adapter than the file keeps now")
                        .arg(kSettingSection, key);
        return std::nullopt;
    }
    return match.captured(1).toInt();
}

// The key's text, decoded, when the file has a usable one; otherwise nullopt, and a line in
// `problems` when the file has one that is refused.
std::optional<QString> ReadUsableText(const IniDocument& document, const QString& section,
                                      const QString& key, QStringList& problems) {
    const std::optional<QString> stored = document.Value(section, key);
    if (!stored || stored->isEmpty()) {
        return std::nullopt;
    }
    const std::optional<QString> decoded = ReadStoredText(*stored);
    if (!decoded) {
        problems << QStringLiteral("[%1] %2 is not used: its %3 text is not percent-encoded UTF-8")
                        .arg(section, key, kEncodedMark);
        return std::nullopt;
    }
    const QString& text = *decoded;
    const QString refused = WhyPortNameIsRefused(text);
    if (!refused.isEmpty()) {
        problems << QStringLiteral("[%1] %2 is not used: %3").arg(section, key, refused);
        return std::nullopt;
    }
    return text;
}

// Sets a key that only some files have: written when it has a value, emptied when the file has
// one and it has none now, and otherwise left out.
bool SetOptionalValue(IniDocument& document, const QString& section, const QString& key,
                      const QString& text) {
    if (text.isEmpty() && !document.Value(section, key)) {
        return true;
    }
    return document.SetValue(section, key, text.isEmpty() ? text : StoredText(text));
}

bool IsBlank(QChar c) {
    const char16_t u = c.unicode();
    return u == u' ' || u == u'\t' || u == u'\v' || u == u'\f' || u == u'\r' || u == u'\n';
}

// The whole file, or nothing when it cannot be opened or read to its end.
std::optional<QByteArray> ReadWholeFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        return std::nullopt;
    }
    return bytes;
}

} // namespace

bool ReadWholeNumber(QStringView text, std::int32_t& value) {
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && IsBlank(text[first])) {
        ++first;
    }
    while (last > first && IsBlank(text[last - 1])) {
        --last;
    }
    qsizetype at = first;
    bool negative = false;
    if (at < last && (text[at] == u'+' || text[at] == u'-')) {
        negative = text[at] == u'-';
        ++at;
    }
    int base = 10;
    if (at < last && text[at] == u'$') {
        base = 16;
        ++at;
    } else if (last - at >= 2 && text[at] == u'0' &&
               (text[at + 1] == u'x' || text[at + 1] == u'X')) {
        base = 16;
        at += 2;
    }
    if (at == last) {
        return false;
    }
    // Accumulating in 64 bits and stopping at the limit keeps any run of digits from overflowing.
    const std::int64_t limit = negative ? -std::int64_t{std::numeric_limits<std::int32_t>::min()}
                                        : std::int64_t{std::numeric_limits<std::int32_t>::max()};
    std::int64_t magnitude = 0;
    for (; at < last; ++at) {
        const int digit = DigitValue(text[at], base);
        if (digit < 0) {
            return false;
        }
        magnitude = magnitude * base + digit;
        if (magnitude > limit) {
            return false;
        }
    }
    value = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
    return true;
}

QString WhyPortNameIsRefused(QStringView name) {
    if (std::any_of(name.begin(), name.end(),
                    [](QChar c) { return c.category() == QChar::Other_Control; })) {
        return QStringLiteral("it holds control characters");
    }
    const qsizetype bytes = name.toUtf8().size();
    if (bytes > kLongestPortName) {
        return QStringLiteral("it is %1 bytes long, longer than any device path or address (%2)")
            .arg(bytes)
            .arg(kLongestPortName);
    }
    return {};
}

PortBoxStart StartOfPortBox(std::int32_t index, const QString& name, const QStringList& items) {
    const bool inList = index >= 0 && index < items.size();
    if (name.isEmpty() || (inList && items[index] == name)) {
        return {inList ? index : -1, {}};
    }
    return {-1, name};
}

QStringList WithRecentAddress(QStringList recent, const QString& address) {
    recent.removeIf(
        [&](const QString& known) { return known.compare(address, Qt::CaseInsensitive) == 0; });
    recent.prepend(address);
    if (recent.size() > kRecentAddressCount) {
        recent.resize(kRecentAddressCount);
    }
    return recent;
}

QString SettingsPathBesideExecutable(const QString& executablePath) {
    QString path = QDir::fromNativeSeparators(QFileInfo(executablePath).absoluteFilePath());
    const qsizetype nameStart = path.lastIndexOf(u'/') + 1;
    const qsizetype point = path.lastIndexOf(u'.');
    if (point >= nameStart) {
        path.truncate(point);
    }
    return path + QStringLiteral(".INI");
}

bool FolderIsWritable(const QString& folder) {
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".varnok-probe-XXXXXX")));
    return probe.open();
}

SettingsFiles ChooseSettingsFiles(const QString& executablePath, const QString& configFolder) {
    const QString beside = SettingsPathBesideExecutable(executablePath);
    if (configFolder.isEmpty() || FolderIsWritable(QFileInfo(beside).absolutePath())) {
        return beside;
    }
    // Made now, so that the save at exit finds it.
    QDir().mkpath(configFolder);
    const QString inConfig = QDir(configFolder).filePath(QFileInfo(beside).fileName());
    return {QFileInfo::exists(inConfig) ? inConfig : beside, inConfig};
}

SettingsFiles ChooseSettingsFiles(const QString& executablePath) {
    return ChooseSettingsFiles(executablePath,
                               QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation));
}

StoredSettings LoadSettings(const QString& filePath) {
    StoredSettings settings;
    const std::optional<QByteArray> bytes = ReadWholeFile(filePath);
    if (!bytes) {
        return settings;
    }
    const IniDocument document = IniDocument::Parse(*bytes);

    for (const StoredKey& key : kStoredKeys) {
        const std::optional<QString> text =
            document.Value(kSettingSection, QString::fromUtf16(key.name));
        if (text) {
            ReadWholeNumber(*text, settings.*key.field);
        }
    }
    settings.GrouPoint = std::clamp(settings.GrouPoint, -1, 1);
    settings.RejimGroup = std::clamp(settings.RejimGroup, -1, 1);

    for (const PortKeys& port : kPortKeys) {
        const QString nameKey = QString::fromUtf16(port.name);
        const std::optional<QString> stored = document.Value(kSettingSection, nameKey);
        const std::optional<QString> name =
            ReadUsableText(document, kSettingSection, nameKey, settings.Problems);
        if (name) {
            settings.*port.text = *name;
        } else if (stored && !stored->isEmpty()) {
            // The box starts empty, as for an index outside the list.
            settings.*port.index = -1;
        }
        const QString adapterKey = QString::fromUtf16(port.adapter);
        if (const std::optional<QString> text =
                ReadUsableText(document, kSettingSection, adapterKey, settings.Problems)) {
            settings.*port.stored = ReadAdapter(*text);
            if (!(settings.*port.stored)) {
                settings.Problems << QStringLiteral("[%1] %2 is not used: not VID:PID:serial")
                                         .arg(kSettingSection, adapterKey);
            }
        }
        const QString portKey = QString::fromUtf16(port.port);
        const std::optional<QString> interface =
            ReadUsableText(document, kSettingSection, portKey, settings.Problems);
        std::optional<StoredAdapter>& adapter = settings.*port.stored;
        if (interface && adapter) {
            adapter->Interface =
                ReadInterface(*interface, *adapter, settings.*port.text, portKey, settings.Problems)
                    .value_or(-1);
        }
    }
    if (const std::optional<QString> server =
            ReadUsableText(document, kSettingSection, kRigctlServerKey, settings.Problems)) {
        settings.RigctlServer = server->trimmed();
    }
    std::int32_t following = 0;
    if (const std::optional<QString> text = document.Value(kSettingSection, kFollowingKey)) {
        ReadWholeNumber(*text, following);
    }
    settings.Following = following != 0;
    for (qsizetype number = 1; number <= kRecentAddressCount; ++number) {
        const std::optional<QString> address =
            ReadUsableText(document, kRecentSection, RecentKey(number), settings.Problems);
        if (address && !settings.RecentAddresses.contains(*address, Qt::CaseInsensitive)) {
            settings.RecentAddresses.append(*address);
        }
    }

    for (const QString& port : document.Keys(kPortsSection)) {
        const std::optional<QString> device = document.Value(kPortsSection, port);
        if (device && !device->isEmpty()) {
            settings.Ports.emplace(port.toUpper().toStdString(), device->toStdString());
        }
    }
    return settings;
}

bool SaveSettings(const SettingsFiles& files, const StoredSettings& values, QString& errorText) {
    const QString& filePath = files.save;
    const auto fail = [&] {
        errorText = QStringLiteral("Unable to write to ") +
                    QDir::toNativeSeparators(QFileInfo(filePath).absoluteFilePath());
        return false;
    };

    // The other lines come from the file that was read. When that is the file to be replaced and
    // it cannot be read now, it is left alone: rewriting it would lose them. A file read from
    // elsewhere is not replaced, so if it cannot be read the new file starts empty.
    QByteArray oldBytes;
    if (QFileInfo::exists(files.load)) {
        std::optional<QByteArray> bytes = ReadWholeFile(files.load);
        if (!bytes && files.load == files.save) {
            return fail();
        }
        oldBytes = std::move(bytes).value_or(QByteArray());
    }

    IniDocument document = IniDocument::Parse(oldBytes);
    for (const StoredKey& key : kStoredKeys) {
        if (!document.SetValue(kSettingSection, QString::fromUtf16(key.name),
                               QString::number(values.*key.field))) {
            return fail();
        }
    }
    for (const PortKeys& port : kPortKeys) {
        if (!document.SetValue(kSettingSection, QString::fromUtf16(port.name),
                               StoredText(values.*port.text))) {
            return fail();
        }
    }
    for (const PortKeys& port : kPortKeys) {
        const std::optional<StoredAdapter>& adapter = values.*port.stored;
        if (!SetOptionalValue(document, kSettingSection, QString::fromUtf16(port.adapter),
                              adapter ? AdapterText(*adapter) : QString())) {
            return fail();
        }
        const bool hasInterface = adapter && adapter->Interface >= 0;
        if (!SetOptionalValue(document, kSettingSection, QString::fromUtf16(port.port),
                              hasInterface ? InterfaceText(*adapter, values.*port.text)
                                           : QString())) {
            return fail();
        }
    }
    if (!SetOptionalValue(document, kSettingSection, kRigctlServerKey, values.RigctlServer)) {
        return fail();
    }
    // A file that never followed stays as it was; one that did says 0 once it no longer does.
    const bool hasFollowing = document.Value(kSettingSection, kFollowingKey).has_value();
    if (!SetOptionalValue(document, kSettingSection, kFollowingKey,
                          values.Following ? QStringLiteral("1")
                          : hasFollowing   ? QStringLiteral("0")
                                           : QString())) {
        return fail();
    }
    for (qsizetype number = 1; number <= kRecentAddressCount; ++number) {
        const QString address = number <= values.RecentAddresses.size()
                                    ? values.RecentAddresses[number - 1]
                                    : QString();
        if (!SetOptionalValue(document, kRecentSection, RecentKey(number), address)) {
            return fail();
        }
    }

    const QByteArray newBytes = document.Serialize();
    QSaveFile newFile(filePath);
    // Unbuffered, a short write on a full disk shows in write()'s count; buffered, Qt's flush at
    // commit drops it and the rename puts a cut-off file in place of the old one.
    if (!newFile.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        return fail();
    }
    if (newFile.write(newBytes) != newBytes.size()) {
        newFile.cancelWriting();
        return fail();
    }
#ifdef Q_OS_UNIX
    // On the disk before the rename, so that a power cut leaves the old file or the whole new one.
    if (::fsync(newFile.handle()) != 0) {
        newFile.cancelWriting();
        return fail();
    }
#endif
    if (!newFile.commit()) {
        return fail();
    }
    return true;
}

} // namespace varnok
