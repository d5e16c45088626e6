// Checks the control word's layout: divider bits, state, band field and tail, always 24 characters.
// Sending the word is tested with the serial module.
#include "tuning/control_word.h"

#include <QTest>

#include <limits>

using namespace varnok;

Q_DECLARE_METATYPE(varnok::WordState)

class TestControlWord : public QObject {
    Q_OBJECT

private slots:
    void words_data();
    void words();
    void dividerField_data();
    void dividerField();
    void bandField_data();
    void bandField();
};

void TestControlWord::words_data() {
    QTest::addColumn<int>("divider");
    QTest::addColumn<WordState>("state");
    QTest::addColumn<int>("bandCode");
    QTest::addColumn<bool>("softRock");
    QTest::addColumn<QByteArray>("word");

    QTest::newRow("SDR receive band 7")
        << 4572 << WordState::Receive << 7 << false << QByteArray("001110111000100011001001");
    QTest::newRow("SDR transmit band 7")
        << 4580 << WordState::Transmit << 7 << false << QByteArray("001001111000100001001001");
    QTest::newRow("SDR receive band 14")
        << 4649 << WordState::Receive << 14 << false << QByteArray("100101000100100010101001");
    QTest::newRow("SoftRock band 7")
        << 5081 << WordState::Receive << 7 << true << QByteArray("100110111100100011001011");
    QTest::newRow("SoftRock band 3")
        << 5196 << WordState::Receive << 3 << true << QByteArray("001100100010100011101011");
}

void TestControlWord::words() {
    QFETCH(int, divider);
    QFETCH(WordState, state);
    QFETCH(int, bandCode);
    QFETCH(bool, softRock);
    QFETCH(QByteArray, word);

    const std::string built =
        BuildControlWord(divider, state, bandCode, softRock ? kSoftRockTail : kSdrTail);
    QCOMPARE(QByteArray::fromStdString(built), word);
}

void TestControlWord::dividerField_data() {
    QTest::addColumn<int>("divider");
    QTest::addColumn<QByteArray>("bits");

    QTest::newRow("zero") << 0 << QByteArray("00000000000000");
    QTest::newRow("one is the first character") << 1 << QByteArray("10000000000000");
    QTest::newRow("8192 is the last character") << 8192 << QByteArray("00000000000001");
    QTest::newRow("16383 fills the field") << 16383 << QByteArray("11111111111111");
    QTest::newRow("16384 loses its high bit") << 16384 << QByteArray("00000000000000");
    QTest::newRow("16384 + 5196 keeps the low bits")
        << 16384 + 5196 << QByteArray("00110010001010");
    QTest::newRow("minus one") << -1 << QByteArray("00000000000000");
    QTest::newRow("minus three") << -3 << QByteArray("00000000000000");
    QTest::newRow("minus 5196") << -5196 << QByteArray("00000000000000");
    QTest::newRow("int32 min") << std::numeric_limits<int>::min() << QByteArray("00000000000000");
    QTest::newRow("int32 max") << std::numeric_limits<int>::max() << QByteArray("11111111111111");
}

void TestControlWord::dividerField() {
    QFETCH(int, divider);
    QFETCH(QByteArray, bits);

    for (const WordState state : {WordState::Receive, WordState::Transmit}) {
        const std::string word = BuildControlWord(divider, state, 14, kSdrTail);
        QCOMPARE(word.size(), kControlWordLength);
        QCOMPARE(QByteArray::fromStdString(word.substr(0, 14)), bits);
        QCOMPARE(QByteArray::fromStdString(word.substr(14)),
                 QByteArray(state == WordState::Receive ? "0010101001" : "0000101001"));
    }
}

void TestControlWord::bandField_data() {
    QTest::addColumn<int>("bandCode");
    QTest::addColumn<QByteArray>("bits");

    QTest::newRow("band 3") << 3 << QByteArray("11");
    QTest::newRow("band 7") << 7 << QByteArray("10");
    QTest::newRow("band 14") << 14 << QByteArray("01");
    // Bands that only a hand-edited settings file can hold get no band of their own.
    QTest::newRow("band 5") << 5 << QByteArray("00");
    QTest::newRow("band 0") << 0 << QByteArray("00");
    QTest::newRow("band -3") << -3 << QByteArray("00");
}

void TestControlWord::bandField() {
    QFETCH(int, bandCode);
    QFETCH(QByteArray, bits);

    const std::string word = BuildControlWord(5196, WordState::Receive, bandCode, kSoftRockTail);
    QCOMPARE(word.size(), kControlWordLength);
    QCOMPARE(QByteArray::fromStdString(word.substr(14, 3)), QByteArray("001"));
    QCOMPARE(QByteArray::fromStdString(word.substr(17, 2)), bits);
    QCOMPARE(QByteArray::fromStdString(word.substr(19)), QByteArray("01011"));
}

QTEST_APPLESS_MAIN(TestControlWord)
#include "test_control_word.moc"
