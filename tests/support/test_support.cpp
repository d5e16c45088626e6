// The test support's own logic: the record the radio builds, its answers as the program's CAT
// poll receives them (on the simulated clock of the in-process port and over a real
// pseudo-terminal), and a pseudo-terminal reached through a link name.
#include "cat/cat_poll.h"
#include "cat_answer.h"
#include "cat_port.h"
#include "pseudo_terminal.h"
#include "radio_peer.h"

#include <QtTest>

#include <sys/stat.h>

using namespace varnok::cat;
using namespace varnok::serial;
using namespace varnok::testing;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(AnswerShape)

namespace {

const std::string kRecord = IfAnswer(14'195'000, '1');

QByteArray Bytes(const std::string& text) {
    return QByteArray::fromStdString(text);
}

} // namespace

class SupportTest : public QObject {
    Q_OBJECT

private slots:
    void recordCarriesFrequencyAndFlag_data();
    void recordCarriesFrequencyAndFlag();
    void inProcessAnswers_data();
    void inProcessAnswers();
    void answersOverPseudoTerminal_data();
    void answersOverPseudoTerminal();
    void hangUpWhileTheRadioServes();
    void linkNameReachesTheTerminalUntilItCloses();
};

void SupportTest::recordCarriesFrequencyAndFlag_data() {
    QTest::addColumn<qulonglong>("hz");
    QTest::addColumn<char>("flag");
    QTest::addColumn<QByteArray>("freqText");
    QTest::newRow("14.195 MHz, transmit") << 14'195'000ull << '1' << QByteArray("14195000");
    QTest::newRow("7.050 MHz, receive") << 7'050'000ull << '0' << QByteArray("07050000");
    QTest::newRow("144.300 MHz keeps its low digits")
        << 144'300'000ull << '0' << QByteArray("44300000");
    QTest::newRow("zero") << 0ull << '0' << QByteArray("00000000");
    QTest::newRow("beyond eleven digits") << 123'456'789'012ull << '1' << QByteArray("56789012");
}

void SupportTest::recordCarriesFrequencyAndFlag() {
    QFETCH(qulonglong, hz);
    QFETCH(char, flag);
    QFETCH(QByteArray, freqText);
    const std::string record = IfAnswer(hz, flag);
    QCOMPARE(record.size(), kCatAnswerLength);
    QCOMPARE(record.substr(0, 2), std::string("IF"));
    QCOMPARE(record.back(), ';');
    const CatFields fields = CutCatAnswer(record);
    QCOMPARE(Bytes(fields.CatFreqText), freqText);
    QCOMPARE(fields.TxFlagText, std::string(1, flag));
}

void SupportTest::inProcessAnswers_data() {
    QTest::addColumn<AnswerShape>("shape");
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<int>("firstEndsAtMs");
    const QByteArray record = Bytes(kRecord);
    QTest::newRow("prompt") << AnswerShape{} << record << record << 0;
    QTest::newRow("silent: the read waits out its total")
        << SilentAnswer() << QByteArray() << QByteArray() << 500;
    // Arrives after the first read gave up, so the second read takes it.
    QTest::newRow("late") << LateAnswer(700ms) << QByteArray() << record << 500;
    QTest::newRow("split, gap within the interval")
        << SplitAnswer(10, 3ms) << record << record << 3;
    // The interval ends the first read; the tail, still on its way when the next query goes
    // out, is not thrown away and leads the next answer.
    QTest::newRow("split, gap beyond the interval")
        << SplitAnswer(10, 50ms) << record.left(10) << record.mid(10) + record.left(10) << 4;
    // What the noise pushed out of the first read is waiting when the second query comes, and
    // the query throws it away: the second answer is cut like the first.
    QTest::newRow("noise ahead") << NoisyAnswer("\r\n", 0) << "\r\n" + record.left(36)
                                 << "\r\n" + record.left(36) << 0;
    const QByteArray spoiled = record.left(9) + QByteArray(1, '\0') + record.mid(9, 28);
    QTest::newRow("noise inside") << NoisyAnswer(std::string("\0", 1), 9) << spoiled << spoiled
                                  << 0;
}

void SupportTest::inProcessAnswers() {
    QFETCH(AnswerShape, shape);
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QFETCH(int, firstEndsAtMs);
    InProcessRadio radio;
    QVERIFY(ConfigureAsCatPort(radio));
    radio.SetRecord(kRecord);
    radio.SetShape(shape);

    QCOMPARE(Bytes(QueryCatStatus(&radio).Received), first);
    QCOMPARE(radio.Now(), std::chrono::milliseconds(firstEndsAtMs));
    QCOMPARE(Bytes(QueryCatStatus(&radio).Received), second);
    QCOMPARE(radio.Queries(), 2);
}

void SupportTest::answersOverPseudoTerminal_data() {
    QTest::addColumn<AnswerShape>("shape");
    QTest::addColumn<QByteArray>("received");
    const QByteArray record = Bytes(kRecord);
    QTest::newRow("prompt") << AnswerShape{} << record;
    QTest::newRow("silent") << SilentAnswer() << QByteArray();
    // Gaps far from the 4 ms interval, so that a busy machine cannot blur them.
    QTest::newRow("split") << SplitAnswer(10, 300ms) << record.left(10);
    QTest::newRow("noise ahead") << NoisyAnswer("xx", 0) << "xx" + record.left(36);
}

void SupportTest::answersOverPseudoTerminal() {
    QFETCH(AnswerShape, shape);
    QFETCH(QByteArray, received);
    PseudoTerminal terminal;
    QVERIFY(terminal.IsOpen());
    const auto port = OpenCatPort(terminal.SlavePath());
    QVERIFY(port);
    RadioPeer radio(terminal);
    radio.SetRecord(kRecord);
    radio.SetShape(shape);

    QCOMPARE(Bytes(QueryCatStatus(port.get()).Received), received);
    QCOMPARE(radio.Queries(), 1);
}

void SupportTest::hangUpWhileTheRadioServes() {
    PseudoTerminal terminal;
    const auto port = OpenCatPort(terminal.SlavePath());
    QVERIFY(port);
    RadioPeer radio(terminal);
    radio.SetRecord(kRecord);
    QCOMPARE(QueryCatStatus(port.get()).Received, kRecord);

    terminal.HangUp();

    const CatQueryResult after = QueryCatStatus(port.get());
    QVERIFY(after.Outcome != CatOutcome::Answered);
    QCOMPARE(after.Received, std::string());
    QVERIFY(!terminal.Send("IF"));
    QCOMPARE(radio.Queries(), 1);
}

void SupportTest::linkNameReachesTheTerminalUntilItCloses() {
    QTemporaryDir dir;
    const std::string link = dir.filePath(QStringLiteral("ttyCAT")).toStdString();
    {
        PseudoTerminal terminal;
        QVERIFY(terminal.LinkAs(link));
        const auto port = OpenCatPort(link);
        QVERIFY(port);
        std::size_t written = 0;
        QVERIFY(port->WriteFile("IF;", 3, written));
        QCOMPARE(terminal.Receive(3, 2000ms), std::string("IF;"));
    }
    struct stat status {};
    QCOMPARE(::lstat(link.c_str(), &status), -1);
}

QTEST_APPLESS_MAIN(SupportTest)
#include "test_support.moc"
