// Checks the settings file: the whole-number rule, loading with defaults and clamps, the exact
// bytes saved (cp1251 keys, line endings, foreign lines), the port map, where the file lives,
// and that a failed save leaves the old file alone. The window's use of the values is tested there.
#include "settings/settings_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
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
                                "Kd401=5126\r\nKd801=5243\r\nnBand=7\r\n";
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
    const StoredSettings all{-1, 1, 12, 0, 0, 1, 2, 3, 4, 5, 6, 14, {}};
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

    const StoredSettings loadedBack{1, 1, 2, 3, 0, 10, 20, 30, 40, 50, 60, 14, {}};
    const QByteArray foreign = "\xEF\xBB\xBF; written by hand \x98\xFF\r\n"
                               "# another comment\r\n"
                               "\r\n"
                               "[Setting]\r\n" +
                               TwelveKeys("\r\n", loadedBack) +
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
                                    "\n"
                                    "[other]\n"
                                    "Kd40=9";
    QTest::newRow("missing keys added, lf kept") << partial << StoredSettings{} << partialAfter;

    const QByteArray noSection = "[ports]\r\nCOM1=/dev/ttyS0";
    QTest::newRow("missing section added at the end")
        << noSection << StoredSettings{}
        << noSection + "\r\n\r\n[setting]\r\n" + TwelveKeys("\r\n", StoredSettings{});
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
    const StoredSettings values{-1, 1, -1, 12, -1, min, max, 0, -5088, 1, 2, 3, {}};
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

QTEST_GUILESS_MAIN(TestSettingsFile)
#include "test_settings_file.moc"
