// Checks the settings file: the whole-number rule, loading with defaults and clamps, the exact
// bytes saved (cp1251 keys, line endings, foreign lines), the port names, adapters and recent
// addresses stored and read back or refused, the port map, where the file lives, and that a failed
// save leaves the old file alone. The window's use of the values is tested there.
#include "settings/settings_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <initializer_list>
#include <limits>
#include <optional>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace varnok;

Q_DECLARE_METATYPE(varnok::StoredSettings)

namespace {

// The Cyrillic keys as the Windows profile functions store them.
const QByteArray kSeparatorKey("\xD0\xE0\xE7\xE4\xE5\xEB\xE8\xF2\xE5\xEB\xFC"); // Разделитель
const QByteArray kModeKey("\xD0\xE5\xE6\xE8\xEC");                              // Режим
const QByteArray kModeKeyUpper("\xD0\xC5\xC6\xC8\xCC");                         // РЕЖИМ
const QByteArray kQuartzKey("\xCA\xE2\xE0\xF0\xF6");                            // Кварц

// The twelve keys in their order, followed by end.
QByteArray TwelveKeys(const QByteArray& end, const StoredSettings& s) {
    const auto line = [&](const QByteArray& key, std::int32_t value) {
        return key + '=' + QByteArray::number(value) + end;
    };
    return line(kSeparatorKey, s.GrouPoint) + line(kModeKey, s.RejimGroup) +
           line("ComSynt", s.EdComKenw) + line("ComSDR", s.EdComSDR) +
           line(kQuartzKey, s.EdQuartz) + line("Kd20", s.Kd20) + line("Kd40", s.Kd40) +
           line("Kd80", s.Kd80) + line("Kd201", s.Kd201) + line("Kd401", s.Kd401) +
           line("Kd801", s.Kd801) + line("nBand", s.SrBand);
}

// Settings whose first values, in file order, are `leading`; the rest keep their defaults.
StoredSettings Values(std::initializer_list<std::int32_t> leading) {
    constexpr std::int32_t StoredSettings::*kFields[] = {
        &StoredSettings::GrouPoint, &StoredSettings::RejimGroup, &StoredSettings::EdComKenw,
        &StoredSettings::EdComSDR,  &StoredSettings::EdQuartz,   &StoredSettings::Kd20,
        &StoredSettings::Kd40,      &StoredSettings::Kd80,       &StoredSettings::Kd201,
        &StoredSettings::Kd401,     &StoredSettings::Kd801,      &StoredSettings::SrBand};
    StoredSettings s;
    std::size_t at = 0;
    for (const std::int32_t value : leading) {
        s.*kFields[at++] = value;
    }
    return s;
}

// The two name keys that follow them, the names being ASCII.
QByteArray NameKeys(const QByteArray& end, const StoredSettings& s) {
    return "ComSyntName=" + s.EdComKenwName.toLatin1() + end +
           "ComSDRName=" + s.EdComSDRName.toLatin1() + end;
}

StoredSettings WithNames(StoredSettings s, const QString& synthesizer, const QString& cat) {
    s.EdComKenwName = synthesizer;
    s.EdComSDRName = cat;
    return s;
}

bool WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray ReadBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Runs work in a child process, which reports back through a pipe; with dropRoot the child runs
// as "nobody", since root may write into any folder whatever its permission bits say.
QByteArray RunInChild(const std::function<QByteArray()>& work, bool dropRoot) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        return "<no pipe>";
    }
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        if (dropRoot && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
            _exit(2);
        }
        const QByteArray answer = work();
        qsizetype done = 0;
        while (done < answer.size()) {
            const ssize_t written = write(pipeEnds[1], answer.constData() + done,
                                          static_cast<std::size_t>(answer.size() - done));
            if (written <= 0) {
                _exit(3);
            }
            done += written;
        }
        _exit(0);
    }
    close(pipeEnds[1]);
    QByteArray answer;
    char buffer[512];
    ssize_t got = 0;
    while ((got = read(pipeEnds[0], buffer, sizeof buffer)) > 0) {
        answer.append(buffer, got);
    }
    close(pipeEnds[0]);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        return "<child failed>";
    }
    return answer;
}

QByteArray SaveInChild(const QString& path, const StoredSettings& values) {
    QString error;
    const bool saved = SaveSettings(path, values, error);
    return (saved ? "saved|" : "failed|") + error.toUtf8();
}

} // namespace

class TestSettingsFile : public QObject {
    Q_OBJECT

    // A fresh folder for every test and data row, with the settings path inside it.
    std::optional<QTemporaryDir> dir_;
    QString path_;

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void wholeNumber_data();
    void wholeNumber();
    void noFileGivesDefaultsAndSavesAllKeys();
    void load_data();
    void load();
    void unreadableFileGivesDefaults();
    void saveKeepsWhatItDoesNotOwn_data();
    void saveKeepsWhatItDoesNotOwn();
    void savedValuesLoadBack();
    void portsSection();
    void portNamesReadBack_data();
    void portNamesReadBack();
    void refusedOnLoad_data();
    void refusedOnLoad();
    void portBoxStart_data();
    void portBoxStart();
    void adaptersAndAddressesReadBack();
    void olderCopyReadsTheIndexes();
    void followingWrittenOnceKept();
    void adapterInterfaceBesideIt_data();
    void adapterInterfaceBesideIt();
    void recentAddresses_data();
    void recentAddresses();
    void fileName_data();
    void fileName();
    void configFolderIsTheApplications();
    void whereTheFileLives_data();
    void whereTheFileLives();
    void failedSaveKeepsOldFile_data();
    void failedSaveKeepsOldFile();
};

void TestSettingsFile::initTestCase() {
    // Keeps the configuration-folder fallback away from the real user's folders.
    QStandardPaths::setTestModeEnabled(true);
}

void TestSettingsFile::init() {
    dir_.emplace();
    QVERIFY(dir_->isValid());
    path_ = dir_->filePath("Varnok.INI");
}

void TestSettingsFile::cleanup() {
    dir_.reset();
}

void TestSettingsFile::wholeNumber_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("value");

    const int min = std::numeric_limits<std::int32_t>::min();
    const int max = std::numeric_limits<std::int32_t>::max();
    QTest::newRow("zero") << "0" << true << 0;
    QTest::newRow("decimal") << "5088" << true << 5088;
    QTest::newRow("plus sign") << "+5" << true << 5;
    QTest::newRow("minus sign") << "-5" << true << -5;
    QTest::newRow("minus zero") << "-0" << true << 0;
    QTest::newRow("leading zeros") << "000000000000000000000012" << true << 12;
    QTest::newRow("blanks around") << " \t42\t " << true << 42;
    QTest::newRow("0x") << "0x13E0" << true << 5088;
    QTest::newRow("0X, lower-case digits") << "0X13e0" << true << 5088;
    QTest::newRow("dollar") << "$13E0" << true << 5088;
    QTest::newRow("minus before 0x") << "-0x10" << true << -16;
    QTest::newRow("plus before dollar") << "+$10" << true << 16;
    QTest::newRow("largest") << "2147483647" << true << max;
    QTest::newRow("smallest") << "-2147483648" << true << min;
    QTest::newRow("largest hex") << "0x7FFFFFFF" << true << max;
    QTest::newRow("smallest hex") << "-$80000000" << true << min;
    QTest::newRow("one past largest") << "2147483648" << false << 0;
    QTest::newRow("one past smallest") << "-2147483649" << false << 0;
    QTest::newRow("hex past largest") << "0x80000000" << false << 0;
    QTest::newRow("hex all ones is not -1") << "$FFFFFFFF" << false << 0;
    QTest::newRow("many digits") << "99999999999999999999999999999" << false << 0;
    QTest::newRow("many hex digits") << "0x1000000000000000000000000" << false << 0;
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("blanks only") << "   " << false << 0;
    QTest::newRow("letters") << "abc" << false << 0;
    QTest::newRow("trailing letters") << "12abc" << false << 0;
    QTest::newRow("blank inside") << "1 2" << false << 0;
    QTest::newRow("blank after sign") << "- 5" << false << 0;
    QTest::newRow("two signs") << "--5" << false << 0;
    QTest::newRow("sign alone") << "+" << false << 0;
    QTest::newRow("0x alone") << "0x" << false << 0;
    QTest::newRow("dollar alone") << "$" << false << 0;
    QTest::newRow("sign after prefix") << "0x-5" << false << 0;
    QTest::newRow("sign after digits") << "5-" << false << 0;
    QTest::newRow("fraction") << "1.5" << false << 0;
    QTest::newRow("hex letters without prefix") << "13E0" << false << 0;
    QTest::newRow("x without zero") << "x10" << false << 0;
    QTest::newRow("arabic-indic digit") << QString(QChar(0x0663)) << false << 0;
    QTest::newRow("full-width digit") << QString(QChar(0xFF11)) << false << 0;
    QTest::newRow("no-break space around") << QString(QChar(0xA0)) + "7" << false << 0;
}

void TestSettingsFile::wholeNumber() {
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(int, value);

    std::int32_t read = 777;
    QCOMPARE(ReadWholeNumber(text, read), ok);
    QCOMPARE(read, ok ? value : 777);
}

void TestSettingsFile::noFileGivesDefaultsAndSavesAllKeys() {

    const StoredSettings loaded = LoadSettings(path_);
    QCOMPARE(loaded, StoredSettings{});
    QString error;
    QVERIFY(SaveSettings(path_, loaded, error));
    QVERIFY(error.isEmpty());

    const QByteArray expected = "[setting]\r\n" + kSeparatorKey + "=0\r\n" + kModeKey +
                                "=0\r\nComSynt=0\r\nComSDR=1\r\n" + kQuartzKey +
                                "=1\r\nKd20=5088\r\nKd40=5081\r\nKd80=5196\r\nKd201=5133\r\n"
                                "Kd401=5126\r\nKd801=5243\r\nnBand=7\r\n"
                                "ComSyntName=\r\nComSDRName=\r\n";
    QCOMPARE(ReadBytes(path_), expected);
}

void TestSettingsFile::load_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<StoredSettings>("expected");

    const auto with = [](const std::function<void(StoredSettings&)>& change) {
        StoredSettings s;
        change(s);
        return s;
    };
    QTest::newRow("mode above range clamped") << "[setting]\r\n" + kModeKey + "=5\r\n"
                                              << with([](auto& s) { s.RejimGroup = 1; });
    QTest::newRow("mode below range clamped") << "[setting]\r\n" + kModeKey + "=-7\r\n"
                                              << with([](auto& s) { s.RejimGroup = -1; });
    QTest::newRow("separator clamped both ways")
        << "[setting]\r\n" + kSeparatorKey + "=2147483647\r\n"
        << with([](auto& s) { s.GrouPoint = 1; });
    QTest::newRow("separator none chosen") << "[setting]\r\n" + kSeparatorKey + "=-1\r\n"
                                           << with([](auto& s) { s.GrouPoint = -1; });
    QTest::newRow("upper-case cyrillic key and section")
        << "[SETTING]\r\n" + kModeKeyUpper + "=1\r\n"
        << with([](auto& s) { s.RejimGroup = 1; });
    QTest::newRow("combo indices outside the lists kept")
        << "[setting]\r\nComSynt=-5\r\nComSDR=13\r\n" + kQuartzKey + "=2\r\n"
        << with([](auto& s) {
               s.EdComKenw = -5;
               s.EdComSDR = 13;
               s.EdQuartz = 2;
           });
    QTest::newRow("hexadecimal values")
        << QByteArray("[setting]\r\nKd40=0x13E0\r\nKd80=$13E0\r\nnBand=0XE\r\n")
        << with([](auto& s) {
               s.Kd40 = 5088;
               s.Kd80 = 5088;
               s.SrBand = 14;
           });
    QTest::newRow("letters give that key's default only")
        << QByteArray("[setting]\r\nKd20=abc\r\nKd40=1\r\n") << with([](auto& s) { s.Kd40 = 1; });
    QTest::newRow("beyond 32 bits gives default")
        << QByteArray("[setting]\r\nKd201=4294967296\r\nKd401=$FFFFFFFF\r\nKd801=-1\r\n")
        << with([](auto& s) { s.Kd801 = -1; });
    QTest::newRow("blanks, band outside the list kept")
        << QByteArray("[setting]\r\n  nBand =  5  \r\n") << with([](auto& s) { s.SrBand = 5; });
    QTest::newRow("first duplicate key")
        << QByteArray("[setting]\nnBand=3\nNBAND=14\n") << with([](auto& s) { s.SrBand = 3; });
    QTest::newRow("other sections not read")
        << QByteArray("nBand=3\n[other]\nnBand=3\n[setting]\nKd20=1\n")
        << with([](auto& s) { s.Kd20 = 1; });
    // Beside the twelve: whether the last run was following; any other number than 0 says so.
    QTest::newRow("following") << QByteArray("[setting]\r\nFollowing=1\r\n")
                               << with([](auto& s) { s.Following = true; });
    QTest::newRow("following, any letter case") << QByteArray("[SETTING]\r\nfollowing = 2\r\n")
                                                << with([](auto& s) { s.Following = true; });
    QTest::newRow("not following")
        << QByteArray("[setting]\r\nFollowing=0\r\n") << StoredSettings{};
    QTest::newRow("following not a number")
        << QByteArray("[setting]\r\nFollowing=yes\r\n") << StoredSettings{};
    QTest::newRow("following emptied")
        << QByteArray("[setting]\r\nFollowing=\r\n") << StoredSettings{};
    // The rigctl server's place, as the operator typed it; empty or absent is off.
    QTest::newRow("rigctl server") << QByteArray("[setting]\r\nRigctlServer= [::1]:4532 \r\n")
                                   << with([](auto& s) { s.RigctlServer = "[::1]:4532"; });
    QTest::newRow("rigctl server off")
        << QByteArray("[setting]\r\nRigctlServer=\r\n") << StoredSettings{};
    const StoredSettings all = Values({-1, 1, 12, 0, 0, 1, 2, 3, 4, 5, 6, 14});
    QTest::newRow("file written on Windows") << "[setting]\r\n" + TwelveKeys("\r\n", all) << all;
}

void TestSettingsFile::load() {
    QFETCH(QByteArray, file);
    QFETCH(StoredSettings, expected);

    QVERIFY(WriteBytes(path_, file));
    QCOMPARE(LoadSettings(path_), expected);
}

void TestSettingsFile::unreadableFileGivesDefaults() {
    // A folder in place of the file cannot be read as one.
    QVERIFY(QDir().mkdir(path_));
    QCOMPARE(LoadSettings(path_), StoredSettings{});
}

void TestSettingsFile::saveKeepsWhatItDoesNotOwn_data() {
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<StoredSettings>("values");
    QTest::addColumn<QByteArray>("after");

    const StoredSettings loadedBack =
        WithNames(Values({1, 1, 2, 3, 0, 10, 20, 30, 40, 50, 60, 14}), "COM3", "/dev/ttyUSB0");
    const QByteArray foreign = "\xEF\xBB\xBF; written by hand \x98\xFF\r\n"
                               "# another comment\r\n"
                               "\r\n"
                               "[Setting]\r\n" +
                               TwelveKeys("\r\n", loadedBack) + NameKeys("\r\n", loadedBack) +
                               "Unknown = \xC4\xE0 \r\n"
                               "\r\n"
                               "[ports]\r\n"
                               "COM3=/dev/ttyUSB0\r\n"
                               "[other]\r\n"
                               "nBand=3";
    QTest::newRow("complete file saved unchanged") << foreign << loadedBack << foreign;

    StoredSettings changed = loadedBack;
    changed.RejimGroup = -1;
    changed.SrBand = 7;
    QByteArray changedAfter = foreign;
    changedAfter.replace(kModeKey + "=1\r\n", kModeKey + "=-1\r\n");
    changedAfter.replace("nBand=14\r\n", "nBand=7\r\n");
    QTest::newRow("changed values replaced in place") << foreign << changed << changedAfter;

    // Keys found keep their line; the missing ones follow the section's last non-blank line in
    // table order, with the file's own line ending.
    const QByteArray partial = "; lf file\n"
                               "[SETTING]\n"
                               " KD20 =  1 ; old note\n"
                               "unknown=x\n"
                               "nband=3\n"
                               "; end of setting\n"
                               "\n"
                               "[other]\n"
                               "Kd40=9";
    const QByteArray partialAfter = "; lf file\n"
                                    "[SETTING]\n"
                                    " KD20 =  5088\n"
                                    "unknown=x\n"
                                    "nband=7\n"
                                    "; end of setting\n" +
                                    kSeparatorKey + "=0\n" + kModeKey +
                                    "=0\nComSynt=0\nComSDR=1\n" + kQuartzKey +
                                    "=1\nKd40=5081\nKd80=5196\nKd201=5133\nKd401=5126\n"
                                    "Kd801=5243\n"
                                    "ComSyntName=\nComSDRName=\n"
                                    "\n"
                                    "[other]\n"
                                    "Kd40=9";
    QTest::newRow("missing keys added, lf kept") << partial << StoredSettings{} << partialAfter;

    const QByteArray noSection = "[ports]\r\nCOM1=/dev/ttyS0";
    QTest::newRow("missing section added at the end")
        << noSection << StoredSettings{}
        << noSection + "\r\n\r\n[setting]\r\n" + TwelveKeys("\r\n", StoredSettings{}) +
               NameKeys("\r\n", StoredSettings{});
}

void TestSettingsFile::saveKeepsWhatItDoesNotOwn() {
    QFETCH(QByteArray, before);
    QFETCH(StoredSettings, values);
    QFETCH(QByteArray, after);

    QVERIFY(WriteBytes(path_, before));
    QString error;
    QVERIFY(SaveSettings(path_, values, error));
    QCOMPARE(ReadBytes(path_), after);
}

void TestSettingsFile::savedValuesLoadBack() {
    const std::int32_t min = std::numeric_limits<std::int32_t>::min();
    const std::int32_t max = std::numeric_limits<std::int32_t>::max();
    const StoredSettings values = Values({-1, 1, -1, 12, -1, min, max, 0, -5088, 1, 2, 3});
    QString error;
    QVERIFY(SaveSettings(path_, values, error));
    QCOMPARE(LoadSettings(path_), values);
    // A second save over the first changes nothing.
    const QByteArray first = ReadBytes(path_);
    QVERIFY(SaveSettings(path_, values, error));
    QCOMPARE(ReadBytes(path_), first);
}

void TestSettingsFile::portsSection() {
    const QByteArray ports = "[Ports]\r\n"
                             "com3 = /dev/ttyUSB0\r\n"
                             "COM4=\r\n"
                             "COM13=\"/dev/serial/by-id/usb-x y\"\r\n"
                             "COM3=/dev/not-the-first\r\n";
    QVERIFY(WriteBytes(path_, ports));

    const StoredSettings loaded = LoadSettings(path_);
    const std::map<std::string, std::string> expected{{"COM3", "/dev/ttyUSB0"},
                                                      {"COM13", "/dev/serial/by-id/usb-x y"}};
    QCOMPARE(loaded.Ports, expected);

    QString error;
    QVERIFY(SaveSettings(path_, loaded, error));
    QVERIFY(ReadBytes(path_).startsWith(ports));
}

// Whatever a port box held is stored beside its index key and read back exactly: plain where the
// file's code page and layout allow, encoded otherwise.
void TestSettingsFile::portNamesReadBack_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("stored");

    const auto plain = [](const char* name) {
        QTest::newRow(name) << QString::fromUtf8(name) << QByteArray(name);
    };
    plain("COM3");
    plain("com7");
    plain("COM14");
    plain("/dev/ttyUSB0");
    plain("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    plain("/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0");
    plain("\\\\.\\COM21");
    plain("rigctl://127.0.0.1:4532");
    plain("rigctl://[::1]:7356");
    plain("tcp://localhost:13013");
    plain("a name with = and ; inside");
    plain("100%");
    QTest::newRow("cyrillic, which cp1251 holds")
        << QStringLiteral("/dev/радио") << QByteArray("/dev/\xF0\xE0\xE4\xE8\xEE");
    QTest::newRow("greek, which it has not")
        << QStringLiteral("/dev/ttyΩ") << QByteArray("utf8:/dev/tty%CE%A9");
    QTest::newRow("blanks around")
        << QStringLiteral(" /dev/ttyS0 ") << QByteArray("utf8:%20/dev/ttyS0%20");
    QTest::newRow("quotes around") << QStringLiteral("'x'") << QByteArray("utf8:%27x%27");
    QTest::newRow("like an encoded one")
        << QStringLiteral("utf8:%41") << QByteArray("utf8:utf8:%2541");
    QTest::newRow("longest path") << QStringLiteral("/dev/") + QString(kLongestPortName - 5, u'x')
                                  << QByteArray("/dev/") + QByteArray(kLongestPortName - 5, 'x');
    QTest::newRow("empty box") << QString() << QByteArray();
}

void TestSettingsFile::portNamesReadBack() {
    QFETCH(QString, name);
    QFETCH(QByteArray, stored);

    const StoredSettings values = WithNames(Values({-1, 0, -1, -1}), name, name);
    QString error;
    QVERIFY(SaveSettings(path_, values, error));
    const QByteArray bytes = ReadBytes(path_);
    QVERIFY2(bytes.contains("\r\nComSyntName=" + stored + "\r\nComSDRName=" + stored + "\r\n"),
             bytes.constData());
    QCOMPARE(LoadSettings(path_), values);
}

// What a hand-edited file may hold and the program does not use: the box starts empty as for an
// index outside the list, other values are left out, and the log says why.
void TestSettingsFile::refusedOnLoad_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<StoredSettings>("expected");
    QTest::addColumn<QString>("problem");

    const QString control = QStringLiteral("[setting] ComSyntName is not used: it holds control "
                                           "characters");
    QTest::newRow("control character")
        << QByteArray("[setting]\r\nComSynt=2\r\nComSyntName=COM3\x01\r\n") << Values({0, 0, -1})
        << control;
    QTest::newRow("tab inside") << QByteArray("[setting]\r\nComSyntName=COM\t3\r\n")
                                << Values({0, 0, -1}) << control;
    // 0x98 is a C1 control character as Windows reads it.
    QTest::newRow("cp1251 byte 0x98") << QByteArray("[setting]\r\nComSyntName=COM\x98"
                                                    "3\r\n")
                                      << Values({0, 0, -1}) << control;
    QTest::newRow("line break, encoded")
        << QByteArray("[setting]\r\nComSyntName=utf8:COM%0A3\r\n") << Values({0, 0, -1}) << control;
    // An encoded text that does not decode back exactly would open, and be saved as, another
    // name than the one written.
    const QString malformed = QStringLiteral("[setting] ComSyntName is not used: its utf8: text "
                                             "is not percent-encoded UTF-8");
    const auto encoded = [&](const char* row, const char* value) {
        QTest::newRow(row) << "[setting]\r\nComSynt=2\r\nComSyntName=utf8:" + QByteArray(value) +
                                  "\r\n"
                           << Values({0, 0, -1}) << malformed;
    };
    encoded("escape of non-hex digits", "%ZZ%C3%28/dev/x");
    encoded("escape cut short", "/dev/x%4");
    encoded("escape at the end", "/dev/x%");
    encoded("lone continuation byte", "/dev/%80");
    encoded("lead byte without continuation", "/dev/%C3%28");
    encoded("overlong slash", "%C0%AFdev");
    encoded("overlong three-byte form", "/dev/%E0%80%AF");
    encoded("UTF-16 surrogate", "/dev/%ED%A0%80");
    encoded("past U+10FFFF", "/dev/%F4%90%80%80");
    encoded("truncated four-byte form", "/dev/%F0%9F%98");
    encoded("character outside ASCII left bare", "/dev/tty\xCE");
    encoded("blank left bare", "/dev/tty 0");
    encoded("nothing after the mark", "");
    QTest::newRow("recent address, malformed")
        << QByteArray("[recent]\r\nAddress1=utf8:tcp://h%GG:1\r\n") << StoredSettings{}
        << QStringLiteral("[recent] Address1 is not used: its utf8: text is not percent-encoded "
                          "UTF-8");
    QTest::newRow("longer than any path")
        << "[setting]\r\nComSDRName=/dev/" + QByteArray(kLongestPortName - 4, 'x') + "\r\n"
        << Values({0, 0, 0, -1})
        << QStringLiteral("[setting] ComSDRName is not used: it is 4096 bytes long, longer than "
                          "any device path or address (4095)");
    QTest::newRow("longer once encoded as UTF-8")
        << "[setting]\r\nComSDRName=" + QByteArray(kLongestPortName / 2 + 1, '\xF0') + "\r\n"
        << Values({0, 0, 0, -1})
        << QStringLiteral("[setting] ComSDRName is not used: it is 4096 bytes long, longer than "
                          "any device path or address (4095)");
    QTest::newRow("adapter not VID:PID:serial")
        << QByteArray("[setting]\r\nComSyntName=COM5\r\nComSyntUsb=0403-6001-A50285BI\r\n")
        << WithNames({}, "COM5", {})
        << QStringLiteral("[setting] ComSyntUsb is not used: not VID:PID:serial");
    QTest::newRow("adapter with a control character")
        << QByteArray("[setting]\r\nComSDRUsb=0403:6001:A5\x7F\r\n") << StoredSettings{}
        << QStringLiteral("[setting] ComSDRUsb is not used: it holds control characters");
    StoredSettings recent;
    recent.RecentAddresses = {"rigctl://127.0.0.1:4532", "tcp://h:1"};
    QTest::newRow("recent address refused, duplicate dropped")
        << QByteArray("[recent]\r\nAddress1=rigctl://127.0.0.1:4532\r\nAddress2=tcp://\x02\r\n"
                      "Address3=RIGCTL://127.0.0.1:4532\r\nAddress4=\r\nAddress5=tcp://h:1\r\n"
                      "Address6=tcp://h:6\r\n")
        << recent << QStringLiteral("[recent] Address2 is not used: it holds control characters");
}

void TestSettingsFile::refusedOnLoad() {
    QFETCH(QByteArray, file);
    QFETCH(StoredSettings, expected);
    QFETCH(QString, problem);

    QVERIFY(WriteBytes(path_, file));
    expected.Problems = QStringList{problem};
    QCOMPARE(LoadSettings(path_), expected);
}

// The index key alone, as a file from before the names gives it, picks as it always did; a name
// picks the item it is the text of, and is otherwise put in the box as typed.
void TestSettingsFile::portBoxStart_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("item");
    QTest::addColumn<QString>("text");

    QTest::newRow("index alone") << 2 << "" << 2 << "";
    QTest::newRow("index past the list alone") << 13 << "" << -1 << "";
    QTest::newRow("nothing") << -1 << "" << -1 << "";
    QTest::newRow("picked item") << 2 << "COM3" << 2 << "";
    QTest::newRow("typed like an item") << -1 << "COM3" << -1 << "COM3";
    QTest::newRow("typed in lower case") << -1 << "com7" << -1 << "com7";
    QTest::newRow("COM14") << -1 << "COM14" << -1 << "COM14";
    QTest::newRow("item's case differs") << 2 << "com3" << -1 << "com3";
    // The name is what the box held at the last save; an index that disagrees was edited by hand.
    QTest::newRow("name over another index")
        << 2 << "rigctl://127.0.0.1" << -1 << "rigctl://127.0.0.1";
    QTest::newRow("name over an index past the list")
        << 13 << "/dev/ttyUSB0" << -1 << "/dev/ttyUSB0";
}

void TestSettingsFile::portBoxStart() {
    QFETCH(int, index);
    QFETCH(QString, name);
    QFETCH(int, item);
    QFETCH(QString, text);

    QStringList items;
    for (int number = 1; number <= 13; ++number) {
        items << QStringLiteral("COM%1").arg(number);
    }
    QCOMPARE(StartOfPortBox(index, name, items), (PortBoxStart{item, text}));
}

// The adapters and the recent addresses are written only once they have a value, and emptied,
// not left behind, when they no longer have one.
void TestSettingsFile::adaptersAndAddressesReadBack() {
    StoredSettings values = WithNames({}, "COM14", "COM3");
    values.EdComKenwAdapter = StoredAdapter{0x0403, 0x6001, "A50285BI"};
    values.EdComSDRAdapter = StoredAdapter{0x1a86, 0x7523, ""};
    values.RecentAddresses = {"rigctl://127.0.0.1:7356", "tcp://[::1]:13013",
                              "rigctl://радио.local", "rigctl://host-4", "rigctl://host-5"};
    QString error;
    QVERIFY(SaveSettings(path_, values, error));
    QCOMPARE(LoadSettings(path_), values);
    const QByteArray full = ReadBytes(path_);
    QVERIFY2(full.endsWith("ComSyntName=COM14\r\nComSDRName=COM3\r\n"
                           "ComSyntUsb=0403:6001:A50285BI\r\nComSDRUsb=1A86:7523:\r\n"
                           "\r\n[recent]\r\n"
                           "Address1=rigctl://127.0.0.1:7356\r\nAddress2=tcp://[::1]:13013\r\n"
                           "Address3=rigctl://\xF0\xE0\xE4\xE8\xEE.local\r\n"
                           "Address4=rigctl://host-4\r\nAddress5=rigctl://host-5\r\n"),
             full.constData());

    values.EdComKenwAdapter.reset();
    values.RecentAddresses.resize(2);
    QVERIFY(SaveSettings(path_, values, error));
    QCOMPARE(LoadSettings(path_), values);
    const QByteArray emptied = ReadBytes(path_);
    QVERIFY2(emptied.contains("ComSyntUsb=\r\nComSDRUsb=1A86:7523:\r\n") &&
                 emptied.endsWith("Address2=tcp://[::1]:13013\r\nAddress3=\r\nAddress4=\r\n"
                                  "Address5=\r\n"),
             emptied.constData());
}

void TestSettingsFile::recentAddresses_data() {
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QString>("used");
    QTest::addColumn<QStringList>("after");

    QTest::newRow("first") << QStringList{} << "rigctl://a" << QStringList{"rigctl://a"};
    QTest::newRow("new one first") << QStringList{"rigctl://a", "tcp://b:1"} << "rigctl://c"
                                   << QStringList{"rigctl://c", "rigctl://a", "tcp://b:1"};
    QTest::newRow("used again moves up")
        << QStringList{"rigctl://a", "tcp://b:1", "rigctl://c"} << "tcp://b:1"
        << QStringList{"tcp://b:1", "rigctl://a", "rigctl://c"};
    QTest::newRow("letter case aside, spelled as now")
        << QStringList{"rigctl://a", "rigctl://HOST"} << "RIGCTL://host"
        << QStringList{"RIGCTL://host", "rigctl://a"};
    QTest::newRow("sixth drops the oldest")
        << QStringList{"rigctl://1", "rigctl://2", "rigctl://3", "rigctl://4", "rigctl://5"}
        << "rigctl://6"
        << QStringList{"rigctl://6", "rigctl://1", "rigctl://2", "rigctl://3", "rigctl://4"};
}

void TestSettingsFile::recentAddresses() {
    QFETCH(QStringList, before);
    QFETCH(QString, used);
    QFETCH(QStringList, after);

    QCOMPARE(WithRecentAddress(before, used), after);
}

void TestSettingsFile::fileName_data() {
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("settings");

    QTest::newRow("extension replaced") << "/opt/varnok/Varnok.exe"
                                        << "/opt/varnok/Varnok.INI";
    QTest::newRow("no point appended") << "/opt/varnok/varnok"
                                       << "/opt/varnok/varnok.INI";
    QTest::newRow("point in a folder name") << "/opt/var.nok/bin/varnok"
                                            << "/opt/var.nok/bin/varnok.INI";
    QTest::newRow("last of several points") << "/opt/a.b/varnok.tar.gz"
                                            << "/opt/a.b/varnok.tar.INI";
    QTest::newRow("trailing point") << "/opt/varnok/varnok."
                                    << "/opt/varnok/varnok.INI";
}

void TestSettingsFile::fileName() {
    QFETCH(QString, executable);
    QFETCH(QString, settings);

    QCOMPARE(SettingsPathBesideExecutable(executable), settings);
}

void TestSettingsFile::configFolderIsTheApplications() {
    const QString configFolder =
        QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    QVERIFY(!configFolder.isEmpty());
    const QTemporaryDir& dir = *dir_;

    // A folder that does not exist cannot be written either.
    QCOMPARE(ChooseSettingsFiles(dir.filePath("absent/varnok")),
             SettingsFiles(dir.filePath("absent/varnok.INI"),
                           QDir(configFolder).filePath("varnok.INI")));
    QVERIFY(QFileInfo(configFolder).isDir());
    QCOMPARE(ChooseSettingsFiles(dir.filePath("varnok")),
             SettingsFiles(dir.filePath("varnok.INI")));
    // With no configuration folder the save beside the executable reports its failure.
    QCOMPARE(ChooseSettingsFiles(dir.filePath("absent/varnok"), QString()),
             SettingsFiles(dir.filePath("absent/varnok.INI")));
}

void TestSettingsFile::whereTheFileLives_data() {
    QTest::addColumn<bool>("folderWritable");
    QTest::addColumn<QString>("beside"); // "file", "none", or "unreadable" by the child
    QTest::addColumn<bool>("configExists");
    QTest::addColumn<QString>("loadFrom");
    QTest::addColumn<QString>("saveTo");

    // The file beside the executable holds band 3, the one in the configuration folder band 14.
    // clang-format off
    QTest::newRow("writable, both files")    << true  << "file" << true  << "beside" << "beside";
    QTest::newRow("writable, beside only")   << true  << "file" << false << "beside" << "beside";
    QTest::newRow("writable, config only")   << true  << "none" << true  << "beside" << "beside";
    QTest::newRow("writable, none")          << true  << "none" << false << "beside" << "beside";
    QTest::newRow("read-only, both files")   << false << "file" << true  << "config" << "config";
    QTest::newRow("read-only, beside only")  << false << "file" << false << "beside" << "config";
    QTest::newRow("read-only, config only")  << false << "none" << true  << "config" << "config";
    QTest::newRow("read-only, none")         << false << "none" << false << "beside" << "config";
    // Nothing to keep from a file that cannot be read, and it is not replaced: the save goes on.
    QTest::newRow("read-only, beside unreadable")
                                             << false << "unreadable" << false << "beside" << "config";
    // clang-format on
}

// An executable's folder, writable or not, and a configuration folder, each with or without a
// settings file (beside the executable maybe one the child may not read): one run in a child that
// is not root reads, changes Kd20 and saves.
void TestSettingsFile::whereTheFileLives() {
    QFETCH(bool, folderWritable);
    QFETCH(QString, beside);
    QFETCH(bool, configExists);
    QFETCH(QString, loadFrom);
    QFETCH(QString, saveTo);

    const QTemporaryDir& dir = *dir_;
    QVERIFY(QDir(dir.path()).mkpath("bin") && QDir(dir.path()).mkpath("config"));
    const QString bin = dir.filePath("bin");
    const QString config = dir.filePath("config");
    const QMap<QString, QString> paths{{"beside", QDir(bin).filePath("varnok.INI")},
                                       {"config", QDir(config).filePath("varnok.INI")}};
    const QMap<QString, QByteArray> contents{
        {"beside", "; beside\r\n[setting]\r\nnBand=3\r\n[ports]\r\nCOM3=/dev/ttyUSB0\r\n"},
        {"config", "; config\r\n[setting]\r\nnBand=14\r\n"}};
    const QMap<QString, int> bands{{"beside", 3}, {"config", 14}};
    const QMap<QString, bool> exists{{"beside", beside != "none"}, {"config", configExists}};
    for (const QString& place : {QStringLiteral("beside"), QStringLiteral("config")}) {
        if (exists[place]) {
            QVERIFY(WriteBytes(paths[place], contents[place]));
            // The operator's own file, as the child sees it.
            QVERIFY(geteuid() != 0 ||
                    chown(QFile::encodeName(paths[place]).constData(), 65534, 65534) == 0);
        }
    }
    const QFile::Permissions readable = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                        QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    const QFile::Permissions writable =
        readable | QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
    QVERIFY(QFile::setPermissions(dir.path(), readable | QFile::WriteOwner));
    QVERIFY(QFile::setPermissions(config, writable));
    QVERIFY(QFile::setPermissions(bin, folderWritable ? writable : readable));
    if (beside == "unreadable") {
        QVERIFY(QFile::setPermissions(paths["beside"], {}));
    }

    const QByteArray answer = RunInChild(
        [&] {
            const SettingsFiles files = ChooseSettingsFiles(QDir(bin).filePath("varnok"), config);
            StoredSettings values = LoadSettings(files.load);
            const QByteArray band = QByteArray::number(values.SrBand);
            values.Kd20 = 1111;
            QString error;
            const bool saved = SaveSettings(files, values, error);
            return files.load.toUtf8() + '|' + files.save.toUtf8() + '|' + band + '|' +
                   (saved ? "saved" : error.toUtf8());
        },
        true);
    QVERIFY(QFile::setPermissions(bin, writable));
    if (beside == "unreadable") {
        QVERIFY(QFile::setPermissions(paths["beside"], readable | QFile::WriteOwner));
    }

    const bool readFile = exists[loadFrom] && !(loadFrom == "beside" && beside == "unreadable");
    const QByteArray band = QByteArray::number(readFile ? bands[loadFrom] : 7);
    QCOMPARE(answer,
             paths[loadFrom].toUtf8() + '|' + paths[saveTo].toUtf8() + '|' + band + "|saved");
    // The saved file keeps what the program does not own from the file that was read.
    const QByteArray saved = ReadBytes(paths[saveTo]);
    const QByteArray& read = contents[loadFrom];
    QVERIFY2(saved.startsWith(readFile ? read.left(read.indexOf('\n') + 1) : "[setting]"),
             saved.constData());
    QCOMPARE(saved.contains("COM3=/dev/ttyUSB0"), readFile && loadFrom == "beside");
    QCOMPARE(LoadSettings(paths[saveTo]).Kd20, 1111);
    // The other file is left as it was, or absent.
    const QString other = saveTo == "beside" ? "config" : "beside";
    if (exists[other]) {
        QCOMPARE(ReadBytes(paths[other]), contents[other]);
    } else {
        QVERIFY(!QFile::exists(paths[other]));
    }
}

void TestSettingsFile::failedSaveKeepsOldFile_data() {
    QTest::addColumn<bool>("readOnlyFolder");
    QTest::addColumn<bool>("diskFull");
    QTest::newRow("read-only folder") << true << false;
    QTest::newRow("disk full") << false << true;
}

void TestSettingsFile::failedSaveKeepsOldFile() {
    QFETCH(bool, readOnlyFolder);
    QFETCH(bool, diskFull);

    const QTemporaryDir& dir = *dir_;
    QVERIFY(QDir(dir.path()).mkdir("bin"));
    const QString bin = dir.filePath("bin");
    const QString path = QDir(bin).filePath("varnok.INI");
    const QByteArray old = "; keep me\r\n[setting]\r\nnBand=3\r\n";
    QVERIFY(WriteBytes(path, old));
    if (readOnlyFolder) {
        QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                      QFile::ExeOwner | QFile::ReadOther |
                                                      QFile::ExeOther));
        QVERIFY(QFile::setPermissions(bin, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther |
                                               QFile::ExeOther));
    }

    const QByteArray answer = RunInChild(
        [&] {
            if (diskFull) {
                // A file size limit below the new file's size fails its writes as a full disk does.
                std::signal(SIGXFSZ, SIG_IGN);
                rlimit limit{};
                getrlimit(RLIMIT_FSIZE, &limit);
                limit.rlim_cur = static_cast<rlim_t>(old.size() + 8);
                if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
                    return QByteArray("<no limit>");
                }
            }
            return SaveInChild(path, StoredSettings{});
        },
        readOnlyFolder);

    QCOMPARE(answer, "failed|Unable to write to " + path.toUtf8());
    QCOMPARE(ReadBytes(path), old);
    QCOMPARE(QDir(bin).entryList(QDir::Files | QDir::Hidden), QStringList{"varnok.INI"});
    QVERIFY(QFile::setPermissions(bin, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

// A file written now still starts an older copy, which reads the twelve keys alone: with the
// name keys, the following key, the rigctl server's and [recent] out of sight, the same twelve
// values load, a picked item as its index and a typed name as no item.
void TestSettingsFile::olderCopyReadsTheIndexes() {
    StoredSettings values =
        WithNames(Values({1, 1, 2, -1, 0, 10, 20, 30, 40, 50, 60, 14}), "COM3", "COM14");
    values.RecentAddresses = {"rigctl://127.0.0.1:7356"};
    values.Following = true;
    values.RigctlServer = "127.0.0.1:4532";
    QString error;
    QVERIFY(SaveSettings(path_, values, error));
    QVERIFY(ReadBytes(path_).contains("RigctlServer=127.0.0.1:4532\r\n"));
    QByteArray older;
    for (const QByteArray& line : ReadBytes(path_).split('\n')) {
        if (!line.startsWith("ComSyntName=") && !line.startsWith("ComSDRName=") &&
            !line.startsWith("Following=") && !line.startsWith("RigctlServer=") &&
            !line.startsWith("[recent]") && !line.startsWith("Address")) {
            older += line + '\n';
        }
    }
    QVERIFY(WriteBytes(path_, older));
    QCOMPARE(LoadSettings(path_), Values({1, 1, 2, -1, 0, 10, 20, 30, 40, 50, 60, 14}));
}

// The following key is written once the window has followed, and then kept, 0 or 1; a file that
// never followed is written as older copies write it (noFileGivesDefaultsAndSavesAllKeys).
void TestSettingsFile::followingWrittenOnceKept() {
    StoredSettings values = WithNames(Values({}), "COM1", "COM2");
    const QByteArray twelveAndNames =
        "[setting]\r\n" + TwelveKeys("\r\n", values) + NameKeys("\r\n", values);
    QString error;
    values.Following = true;
    QVERIFY(SaveSettings(path_, values, error));
    QCOMPARE(ReadBytes(path_), twelveAndNames + "Following=1\r\n");
    QCOMPARE(LoadSettings(path_), values);
    values.Following = false;
    QVERIFY(SaveSettings(path_, values, error));
    QCOMPARE(ReadBytes(path_), twelveAndNames + "Following=0\r\n");
    QCOMPARE(LoadSettings(path_), values);
}

// The port of a multi-port chip is kept in a key of its own beside the adapter, whose text stays
// as older copies read it; the key counts only while the name and adapter beside it are the ones
// it was written with (an older copy keeps the key it does not know when it changes them).
void TestSettingsFile::adapterInterfaceBesideIt_data() {
    QTest::addColumn<QByteArray>("from"); // a line of the saved file
    QTest::addColumn<QByteArray>("to");   // what an older copy or a hand put there
    QTest::addColumn<int>("interface");   // as loaded
    QTest::addColumn<QString>("problem"); // empty: none

    const QByteArray portB =
        "ComSyntName=/dev/serial/by-id/usb-FTDI_Dual_RS232-HS_FT4D2X-if01-port0";
    const QByteArray adapter = "ComSyntUsb=0403:6010:FT4D2X";
    QTest::newRow("as saved") << portB << portB << 1 << QString();
    // A file from before the key: the adapter loads as it always did.
    QTest::newRow("no interface key")
        << QByteArray("ComSyntUsbPort=") << QByteArray("Old=") << -1 << QString();
    const QString changed = QStringLiteral("[setting] ComSyntUsbPort is not used: it was written "
                                           "for another name or adapter than the file keeps now");
    QTest::newRow("an older copy kept port A's name")
        << portB
        << QByteArray("ComSyntName=/dev/serial/by-id/usb-FTDI_Dual_RS232-HS_FT4D2X-if00-port0")
        << -1 << changed;
    QTest::newRow("an older copy kept another adapter")
        << adapter << QByteArray("ComSyntUsb=0403:6010:FT9Z8Y") << -1 << changed;
    QTest::newRow("not interface:check")
        << QByteArray("ComSyntUsbPort=1:") << QByteArray("ComSyntUsbPort=B;") << -1
        << QStringLiteral("[setting] ComSyntUsbPort is not used: not interface:check");
}

void TestSettingsFile::adapterInterfaceBesideIt() {
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    QFETCH(int, interface);
    QFETCH(QString, problem);

    StoredSettings values = WithNames(
        {}, "/dev/serial/by-id/usb-FTDI_Dual_RS232-HS_FT4D2X-if01-port0", "rigctl://127.0.0.1");
    values.EdComKenwAdapter = StoredAdapter{0x0403, 0x6010, "FT4D2X", 1};
    QString error;
    QVERIFY(SaveSettings(path_, values, error));
    const QByteArray saved = ReadBytes(path_);
    // An older copy reads the adapter key's text as it always did.
    QVERIFY2(saved.contains("\r\nComSyntUsb=0403:6010:FT4D2X\r\nComSyntUsbPort=1:"),
             saved.constData());
    QVERIFY(saved.contains(from));
    QByteArray edited = saved;
    QVERIFY(WriteBytes(path_, edited.replace(from, to)));

    const StoredSettings loaded = LoadSettings(path_);
    QVERIFY(loaded.EdComKenwAdapter.has_value());
    QCOMPARE(loaded.EdComKenwAdapter->Interface, interface);
    QCOMPARE(loaded.Problems, problem.isEmpty() ? QStringList() : QStringList{problem});

    // Saved without an interface, the key is emptied rather than left behind.
    values.EdComKenwAdapter->Interface = -1;
    QVERIFY(SaveSettings(path_, values, error));
    const QByteArray emptied = ReadBytes(path_);
    QVERIFY2(!emptied.contains("ComSyntUsbPort=") || emptied.contains("ComSyntUsbPort=\r\n"),
             emptied.constData());
    QCOMPARE(LoadSettings(path_).EdComKenwAdapter, values.EdComKenwAdapter);
}

QTEST_GUILESS_MAIN(TestSettingsFile)
#include "test_settings_file.moc"
