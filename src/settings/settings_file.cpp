// Reading and writing the settings file: its path, the whole-number rule, the twelve keys of
// section "setting" and the port-name map. Keeping foreign bytes is the INI document's job.
#include "settings/settings_file.h"

#include "settings/ini_document.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryFile>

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

bool IsBlank(QChar c) {
    const char16_t u = c.unicode();
    return u == u' ' || u == u'\t' || u == u'\v' || u == u'\f' || u == u'\r' || u == u'\n';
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
