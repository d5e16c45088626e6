// Checks the cut of the megahertz texts for the numbers that occur and for those the cut does not
// fit: short, long, negative, and a band that does not match the number.
#include "tuning/frequency_text.h"

#include <QTest>

#include <limits>

using namespace varnok;

class TestFrequencyText : public QObject {
    Q_OBJECT

private slots:
    void freqText_data();
    void freqText();
    void syntText_data();
    void syntText();
};

void TestFrequencyText::freqText_data() {
    QTest::addColumn<int>("valueHz");
    QTest::addColumn<int>("bandCode");
    QTest::addColumn<QByteArray>("separator");
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("band 7 point") << 7051240 << 7 << QByteArray(".") << QByteArray(" 7.051240");
    QTest::newRow("band 3 comma") << 3435088 << 3 << QByteArray(",") << QByteArray(" 3,435088");
    QTest::newRow("band 14 comma") << 14199962 << 14 << QByteArray(",") << QByteArray(" 14,199962");
    QTest::newRow("band 14 point") << 14098848 << 14 << QByteArray(".") << QByteArray(" 14.098848");
    QTest::newRow("short tail") << 123 << 3 << QByteArray(".") << QByteArray(" 1.23");
    QTest::newRow("one-digit head, empty tail") << 5 << 14 << QByteArray(".") << QByteArray(" 5.");
    QTest::newRow("zero") << 0 << 7 << QByteArray(",") << QByteArray(" 0,");
    QTest::newRow("eighth digit dropped")
        << 14200000 << 7 << QByteArray(".") << QByteArray(" 1.420000");
    QTest::newRow("band places the separator")
        << 7050000 << 14 << QByteArray(".") << QByteArray(" 70.50000");
    QTest::newRow("minus sign is the head") << -330 << 3 << QByteArray(".") << QByteArray(" -.330");
    QTest::newRow("band 5 cut like band 14")
        << 14098848 << 5 << QByteArray(".") << QByteArray(" 14.098848");
    QTest::newRow("band 0 cut like band 14")
        << 7039725 << 0 << QByteArray(",") << QByteArray(" 70,39725");
    QTest::newRow("int32 min") << std::numeric_limits<int>::min() << 14 << QByteArray(".")
                               << QByteArray(" -2.147483");
    QTest::newRow("int32 max") << std::numeric_limits<int>::max() << 3 << QByteArray(".")
                               << QByteArray(" 2.147483");
}

void TestFrequencyText::freqText() {
    QFETCH(int, valueHz);
    QFETCH(int, bandCode);
    QFETCH(QByteArray, separator);
    QFETCH(QByteArray, text);

    const std::string_view sep(separator.constData(), static_cast<std::size_t>(separator.size()));
    QCOMPARE(QByteArray::fromStdString(FormatFreqText(valueHz, bandCode, sep)), text);
}

void TestFrequencyText::syntText_data() {
    QTest::addColumn<int>("valueHz");
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("band 7 receive") << 28154376 << QByteArray(" 28.154376");
    QTest::newRow("band 14 receive") << 56750343 << QByteArray(" 56.750343");
    QTest::newRow("seven digits") << 9999999 << QByteArray(" 99.99999");
    QTest::newRow("ninth digit dropped") << 123456789 << QByteArray(" 12.345678");
    QTest::newRow("one digit") << 7 << QByteArray(" 7.");
    QTest::newRow("negative") << -14398116 << QByteArray(" -1.439811");
    QTest::newRow("int32 min") << std::numeric_limits<int>::min() << QByteArray(" -2.147483");
}

void TestFrequencyText::syntText() {
    QFETCH(int, valueHz);
    QFETCH(QByteArray, text);

    QCOMPARE(QByteArray::fromStdString(FormatSyntText(valueHz)), text);
}

QTEST_APPLESS_MAIN(TestFrequencyText)
#include "test_frequency_text.moc"
