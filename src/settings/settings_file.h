// The program's settings file: where it lives, the twelve stored values of section "setting"
// and the optional port-name map. The window applies the values to its controls and fields.
#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace varnok {

// The twelve keys in file order, with their defaults.
struct StoredSettings {
    std::int32_t GrouPoint = 0;  // "Разделитель", clamped to -1..1 on load
    std::int32_t RejimGroup = 0; // "Режим", clamped to -1..1 on load
    std::int32_t EdComKenw = 0;  // "ComSynt", item index as stored
    std::int32_t EdComSDR = 1;   // "ComSDR", item index as stored
    std::int32_t EdQuartz = 1;   // "Кварц", item index as stored
    std::int32_t Kd20 = 5088;
    std::int32_t Kd40 = 5081;
    std::int32_t Kd80 = 5196;
    std::int32_t Kd201 = 5133;
    std::int32_t Kd401 = 5126;
    std::int32_t Kd801 = 5243;
    std::int32_t SrBand = 7; // "nBand"
    // Section "ports": "COM3" -> "/dev/ttyUSB0", keys upper-cased, entries with an empty value
    // left out. Read only: saving leaves the section as the operator wrote it.
    std::map<std::string, std::string> Ports;

    bool operator==(const StoredSettings&) const = default;
};

// Blanks around are ignored; then an optional sign and either decimal digits or hexadecimal
// digits after "0x", "0X" or "$" (so "-0x10" is -16). The signed result must fit 32 bits:
// "$FFFFFFFF" is 4294967295, not -1, and is refused. Returns false, leaving value as it was,
// for anything else.
bool ReadWholeNumber(QStringView text, std::int32_t& value);

// The executable's full path with the text from the last point of the file name on replaced by
// ".INI" (".INI" appended when the name has none).
QString SettingsPathBesideExecutable(const QString& executablePath);

// Whether a file can be created in folder, found by creating and removing one: permission bits
// say nothing for root, read-only mounts or access lists.
bool FolderIsWritable(const QString& folder);

// The file the settings are read from and the file they are written to. They differ only for
// a program in a folder it may not write whose settings are not yet in the configuration folder:
// the file beside the executable is read, and the first save puts a copy of it there.
struct SettingsFiles {
    SettingsFiles() = default;
    // One file, read and written; implicit, so that a plain path serves where one file is meant.
    SettingsFiles(QString path) : load(path), save(std::move(path)) {}
    SettingsFiles(QString loadPath, QString savePath)
        : load(std::move(loadPath)), save(std::move(savePath)) {}

    QString load;
    QString save;

    bool operator==(const SettingsFiles&) const = default;
};

// Beside the executable when its folder is writable. Otherwise the same file name in
// configFolder (created if missing) is written, and read too once it exists; until then the file
// beside the executable is read. With no configuration folder (empty) the file beside the
// executable is used for both, and its save reports the failure.
SettingsFiles ChooseSettingsFiles(const QString& executablePath, const QString& configFolder);
// The same with the user's configuration folder of this application.
SettingsFiles ChooseSettingsFiles(const QString& executablePath);

// A missing or unreadable file, a missing key or a value that is not a whole number gives the
// default of that key.
StoredSettings LoadSettings(const QString& filePath);

// Writes the twelve keys into files.save, keeping every other byte of files.load, by writing a
// whole new file beside files.save and renaming it over the old one. An existing files.load that
// cannot be read fails the save when it is files.save (its other lines would be lost), and
// otherwise gives an empty start. On failure returns false, sets errorText to
// "Unable to write to <full path of files.save>" and leaves the old file as it was.
bool SaveSettings(const SettingsFiles& files, const StoredSettings& values, QString& errorText);

} // namespace varnok
