// Checks the INI document: bytes it does not own come back unchanged, names match without regard
// to case (Cyrillic in cp1251 too), and values are replaced in place or added where they belong.
// The program's own keys and the file on disk are tested with the settings file.
#include "settings/ini_document.h"

#include <QTest>

using namespace varnok;

namespace {

// "РЕЖИМ" and "Режим" as the Windows profile functions store them.
const QByteArray kModeUpper("\xD0\xC5\xC6\xC8\xCC");
const QByteArray kModeMixed("\xD0\xE5\xE6\xE8\xEC");

const QByteArray kLookupFixture = "; comment line Kd20=9\r\n"
                                  "orphan=before any section\r\n"
                                  "[Setting]\r\n"
                                  "  Kd20 = 123  \r\n" +
                                  kModeUpper +
                                  "=1\r\n"
                                  "quoted=\"42\"\r\n"
                                  "single='7'\r\n"
                                  "half=\"8\r\n"
                                  "bare\r\n"
                                  "#Kd40=1\r\n"
                                  "Kd80=first\r\n"
                                  "kd80=second\r\n"
                                  "[ports]\r\n"
                                  "COM3=/dev/ttyUSB0\r\n"
                                  "[SETTING]\r\n"
                                  "Kd401=in a later section of the same name\r\n";

} // namespace

class TestIniDocument : public QObject {
    Q_OBJECT

private slots:
    void unchangedBytesComeBack_data();
    void unchangedBytesComeBack();
    void value_data();
    void value();
    void setValue_data();
    void setValue();
    void refusesWhatWouldNotReadBack_data();
    void refusesWhatWouldNotReadBack();
    void keys();
};

void TestIniDocument::unchangedBytesComeBack_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("only line endings") << QByteArray("\r\n\n\r\n");
    QTest::newRow("crlf") << QByteArray("[setting]\r\nKd20=1\r\n");
    QTest::newRow("lf") << QByteArray("[setting]\nKd20=1\n");
    QTest::newRow("mixed endings, lone cr") << QByteArray("[a]\r\nx=1\ny=2\rz\r\n\n");
    QTest::newRow("no final newline") << QByteArray("[setting]\r\nKd20=1");
    QTest::newRow("comments, blanks, spacing") << QByteArray(
        "; c\r\n# d\r\n\r\n  [ setting ]  trailing\r\n\tKd20\t=\t1 ; x\r\n=\r\n[\r\n");
    QTest::newRow("invalid and nul bytes") << QByteArray("[s]\r\n\x98\xFF=\x00\x81\r\n", 10);
    QTest::newRow("utf-8 mark") << QByteArray("\xEF\xBB\xBF[setting]\r\nKd20=1\r\n");
    QTest::newRow("lookup fixture") << kLookupFixture;
}

void TestIniDocument::unchangedBytesComeBack() {
    QFETCH(QByteArray, bytes);
    QCOMPARE(IniDocument::Parse(bytes).Serialize(), bytes);
}

void TestIniDocument::value_data() {
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("value");

    QTest::newRow("blanks around value dropped") << "setting"
                                                 << "Kd20" << true << "123";
    QTest::newRow("case of section and key") << "SETTING"
                                             << "kD20" << true << "123";
    QTest::newRow("blanks around asked names") << " setting\t"
                                               << " Kd20 " << true << "123";
    QTest::newRow("cyrillic upper case in file") << "setting"
                                                 << "Режим" << true << "1";
    QTest::newRow("cyrillic lower case asked") << "setting"
                                               << "режим" << true << "1";
    QTest::newRow("double quotes stripped") << "setting"
                                            << "quoted" << true << "42";
    QTest::newRow("single quotes stripped") << "setting"
                                            << "single" << true << "7";
    QTest::newRow("unpaired quote kept") << "setting"
                                         << "half" << true << "\"8";
    QTest::newRow("key without equals") << "setting"
                                        << "bare" << true << "";
    QTest::newRow("first of duplicate keys") << "setting"
                                             << "KD80" << true << "first";
    QTest::newRow("other section") << "Ports"
                                   << "com3" << true << "/dev/ttyUSB0";
    QTest::newRow("commented key") << "setting"
                                   << "Kd40" << false << "";
    QTest::newRow("only in a later duplicate section") << "setting"
                                                       << "Kd401" << false << "";
    QTest::newRow("key before any section") << "setting"
                                            << "orphan" << false << "";
    QTest::newRow("key of another section") << "setting"
                                            << "COM3" << false << "";
    QTest::newRow("missing section") << "absent"
                                     << "Kd20" << false << "";
    QTest::newRow("empty section name") << ""
                                        << "orphan" << false << "";
}

void TestIniDocument::value() {
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(bool, found);
    QFETCH(QString, value);

    const std::optional<QString> read = IniDocument::Parse(kLookupFixture).Value(section, key);
    QCOMPARE(read.has_value(), found);
    if (found) {
        QCOMPARE(*read, value);
    }
}

void TestIniDocument::setValue_data() {
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("after");

    QTest::newRow("replaced in place, spelling and spacing kept")
        << QByteArray("[s]\r\n  KD20 = 1 ; old\r\nb=2\r\n") << "S"
        << "kd20"
        << "5" << QByteArray("[s]\r\n  KD20 = 5\r\nb=2\r\n");
    QTest::newRow("blanks after an empty value dropped") << QByteArray("[s]\r\nk=   \r\n") << "s"
                                                         << "k"
                                                         << "5" << QByteArray("[s]\r\nk=5\r\n");
    QTest::newRow("key without equals gets one") << QByteArray("[s]\nbare  \n") << "s"
                                                 << "bare"
                                                 << "5" << QByteArray("[s]\nbare=5\n");
    QTest::newRow("last line without newline stays so") << QByteArray("[s]\r\nk=1") << "s"
                                                        << "k"
                                                        << "22" << QByteArray("[s]\r\nk=22");
    QTest::newRow("first of duplicate keys") << QByteArray("[s]\na=1\nA=2\n") << "s"
                                             << "a"
                                             << "3" << QByteArray("[s]\na=3\nA=2\n");
    QTest::newRow("added after last non-blank line of its section")
        << QByteArray("[s]\r\na=1\r\n; note\r\n\r\n[t]\r\nb=1\r\n") << "s"
        << "b"
        << "2" << QByteArray("[s]\r\na=1\r\n; note\r\nb=2\r\n\r\n[t]\r\nb=1\r\n");
    QTest::newRow("added to the first of duplicate sections")
        << QByteArray("[s]\na=1\n[S]\nb=2\n") << "s"
        << "b"
        << "9" << QByteArray("[s]\na=1\nb=9\n[S]\nb=2\n");
    QTest::newRow("added to an empty last section without newline")
        << QByteArray("[s]") << "s"
        << "b"
        << "2" << QByteArray("[s]\r\nb=2\r\n");
    QTest::newRow("section added to empty document") << QByteArray() << "s"
                                                     << "k"
                                                     << "2" << QByteArray("[s]\r\nk=2\r\n");
    QTest::newRow("section added with the document's lf") << QByteArray("x=1\n") << "s"
                                                          << "k"
                                                          << "2" << QByteArray("x=1\n\n[s]\nk=2\n");
    QTest::newRow("section added after last line without newline")
        << QByteArray("[t]\na=1") << "s"
        << "k"
        << "2" << QByteArray("[t]\na=1\n\n[s]\nk=2\n");
    QTest::newRow("section added after a blank last line")
        << QByteArray("[t]\r\na=1\r\n\r\n") << "s"
        << "k"
        << "2" << QByteArray("[t]\r\na=1\r\n\r\n[s]\r\nk=2\r\n");
    QTest::newRow("section behind a utf-8 mark found")
        << QByteArray("\xEF\xBB\xBF[s]\r\na=1\r\n") << "s"
        << "a"
        << "2" << QByteArray("\xEF\xBB\xBF[s]\r\na=2\r\n");
    QTest::newRow("cyrillic key written in cp1251")
        << QByteArray() << "setting"
        << "Режим"
        << "1" << QByteArray("[setting]\r\n" + kModeMixed + "=1\r\n");
    QTest::newRow("cyrillic key matched whatever its case")
        << QByteArray("[setting]\r\n" + kModeUpper + "=0\r\n") << "setting"
        << "Режим"
        << "1" << QByteArray("[setting]\r\n" + kModeUpper + "=1\r\n");
}

void TestIniDocument::setValue() {
    QFETCH(QByteArray, before);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QByteArray, after);

    IniDocument document = IniDocument::Parse(before);
    QVERIFY(document.SetValue(section, key, value));
    QCOMPARE(document.Serialize(), after);
    QCOMPARE(document.Value(section, key), std::optional<QString>(value));
    // The edited document must read the same once written out and parsed again.
    QCOMPARE(IniDocument::Parse(document.Serialize()).Value(section, key),
             std::optional<QString>(value));
}

void TestIniDocument::refusesWhatWouldNotReadBack_data() {
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");

    QTest::newRow("line break in value") << "s"
                                         << "k"
                                         << "1\r\n[x]";
    QTest::newRow("line break in key") << "s"
                                       << "k\nj"
                                       << "1";
    QTest::newRow("line break in section") << "s\n"
                                           << "k"
                                           << "1";
    QTest::newRow("equals in key") << "s"
                                   << "a=b"
                                   << "1";
    QTest::newRow("key read as comment") << "s"
                                         << ";k"
                                         << "1";
    QTest::newRow("key read as hash comment") << "s"
                                              << "#k"
                                              << "1";
    QTest::newRow("key read as section") << "s"
                                         << "[k"
                                         << "1";
    QTest::newRow("bracket in section") << "a]b"
                                        << "k"
                                        << "1";
    QTest::newRow("empty key") << "s"
                               << "  "
                               << "1";
    QTest::newRow("empty section") << ""
                                   << "k"
                                   << "1";
    QTest::newRow("key outside cp1251") << "s"
                                        << "日本"
                                        << "1";
    QTest::newRow("value outside cp1251") << "s"
                                          << "k"
                                          << "日本";
}

void TestIniDocument::refusesWhatWouldNotReadBack() {
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);

    const QByteArray before("[s]\r\nk=0\r\n");
    IniDocument document = IniDocument::Parse(before);
    QVERIFY(!document.SetValue(section, key, value));
    QCOMPARE(document.Serialize(), before);
}

void TestIniDocument::keys() {
    const IniDocument document = IniDocument::Parse("[s]\nx=0\n[S]\n a =1\n;c=2\nB\nA=3\n" +
                                                    kModeUpper + "=4\nb=5\n[t]\nz=6\n");
    QCOMPARE(document.Keys("s"), QStringList{"x"});
    QCOMPARE(document.Keys("t"), QStringList{"z"});
    QCOMPARE(document.Keys("absent"), QStringList{});

    const IniDocument spread =
        IniDocument::Parse("[p]\n a =1\n;c=2\nB\nA=3\n" + kModeUpper + "=4\nb=5\n");
    QCOMPARE(spread.Keys("P"), (QStringList{"a", "B", "РЕЖИМ"}));
}

QTEST_GUILESS_MAIN(TestIniDocument)
#include "test_ini_document.moc"
