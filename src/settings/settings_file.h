// The program's settings file: where it lives, the twelve stored values of section "setting", the
// port boxes' names and adapters beside them, the network addresses last used and the optional
// port-name map. The window applies the values to its controls and fields.
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace varnok {

// What a USB adapter says of itself, as kept beside a port's name: found again by it when
// Windows has given the adapter another COM name. The serial number is empty for chips without
// one.
struct StoredAdapter {
    std::uint16_t Vid = 0;
    std::uint16_t Pid = 0;
    QString Serial;
    // Which port of the chip (the USB interface: an FT2232's port B is 1); -1 when the file does
    // not say, as files written before it was kept do not.
    int Interface = -1;

    bool operator==(const StoredAdapter&) const = default;
};

// How many network addresses are remembered.
inline constexpr qsizetype kRecentAddressCount = 5;
// The longest name a port box's text may have to be opened, in UTF-8 bytes: Linux's longest path
// (PATH_MAX less its terminating zero). Windows' COM names and device paths, and network
// addresses (a host is at most 253 characters), are far shorter.
inline constexpr qsizetype kLongestPortName = 4095;

// The stored values: the twelve keys in file order, with their defaults, then the rest.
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
    // After the twelve keys: each port box's whole text, whatever it held (a picked item, a typed
    // path, a COM name above COM13, a network address), empty for an empty box; and the adapter
    // behind it where the window knew it. Empty and nullopt when the file has none, or when the
    // name was refused on load (the index key then reads -1, so the box starts empty).
    QString EdComKenwName; // "ComSyntName"
    QString EdComSDRName;  // "ComSDRName"
    // "ComSyntUsb" and "ComSDRUsb", with the interface from "ComSyntUsbPort" and "ComSDRUsbPort"
    // (which older copies leave alone), used only while the name and adapter beside it are
    // still those it was written with.
    std::optional<StoredAdapter> EdComKenwAdapter;
    std::optional<StoredAdapter> EdComSDRAdapter;
    // "RigctlServer": the address the rigctl server listens on, "127.0.0.1:4532" or
    // "[::1]:4532"; empty (or absent) when the server is off. Older copies leave it alone.
    QString RigctlServer;
    // "Following": whether the window was following the radio (Start pressed, and no Stop since)
    // when it was last saved; absent, empty or 0 in a file that is not.
    bool Following = false;
    // Section "recent": the network addresses opened last, most recent first, each once.
    QStringList RecentAddresses;
    // Section "ports": "COM3" -> "/dev/ttyUSB0", keys upper-cased, entries with an empty value
    // left out. Read only: saving leaves the section as the operator wrote it.
    std::map<std::string, std::string> Ports;
    // Loading only: what was left out of the file and why, a line each for the log.
    QStringList Problems;

    bool operator==(const StoredSettings&) const = default;
};

// Blanks around are ignored; then an optional sign and either decimal digits or hexadecimal
// digits after "0x", "0X" or "$" (so "-0x10" is -16). The signed result must fit 32 bits:
// "$FFFFFFFF" is 4294967295, not -1, and is refused. Returns false, leaving value as it was,
// for anything else.
bool ReadWholeNumber(QStringView text, std::int32_t& value);

// Why a port name cannot be what a box starts with: control characters, or more than
// kLongestPortName bytes. Empty when it can.
QString WhyPortNameIsRefused(QStringView name);

// What a port box starts with: item `Item` picked, or, when that is -1, `Text` as if typed.
struct PortBoxStart {
    int Item = -1;
    QString Text;

    bool operator==(const PortBoxStart&) const = default;
};
// From the index key and the name key: the item of the index when there is no name, or when the
// name is that item's text (items holds the box's item texts); otherwise the name as typed text.
PortBoxStart StartOfPortBox(std::int32_t index, const QString& name, const QStringList& items);

// The list with `address` first, no other entry equal to it (letter case aside), at most
// kRecentAddressCount long.
QStringList WithRecentAddress(QStringList recent, const QString& address);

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
// default of that key. A port name refused (WhyPortNameIsRefused), or stored as "utf8:" with a
// body that is not exactly percent-encoded UTF-8, leaves its box empty as an unknown index does; an
// adapter or an address that cannot be read is left out. Each is said in Problems.
StoredSettings LoadSettings(const QString& filePath);

// Writes the twelve keys, the two names after them, the following key and the recent addresses
// into files.save, keeping every other byte of files.load, by writing a whole new file beside
// files.save and renaming it over the old one. An existing files.load that cannot be read fails
// the save when it is files.save (its other lines would be lost), and otherwise gives an empty
// start. An adapter key, its interface key or an address key is written when it has a value, and
// emptied when the file has one that no longer does; the following key is written as 1 while
// following, and as 0 only where the file has one. Every text reads back exactly: it is stored as
// it is where the file's code page and layout allow, otherwise (a character cp1251 has not, a line
// break, blanks or quotes around it) as "utf8:" and its UTF-8 bytes in percent-encoding. On
// failure returns false, sets errorText to "Unable to write to <full path of files.save>" and
// leaves the old file as it was.
bool SaveSettings(const SettingsFiles& files, const StoredSettings& values, QString& errorText);

} // namespace varnok
