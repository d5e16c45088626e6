// The test support's own logic: the record the radio builds, its answers as the program's CAT
// poll receives them (on the simulated clock of the in-process port and over a real
// pseudo-terminal), the sets that change the record, and a pseudo-terminal reached through a link
// name.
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
    void setsChangeTheNextRecord_data();
    void setsChangeTheNextRecord();
    void setsOverPseudoTerminal();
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

// Each row: what the program writes, in pieces, and the record the radio then states (starting
// from 14.195 MHz, transmitting, USB) and the sets it took.
void SupportTest::setsChangeTheNextRecord_data() {
    QTest::addColumn<QStringList>("pieces");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QStringList>("sets");

    const auto record = [](std::uint64_t hz, char flag, char mode) {
        std::string text = IfAnswer(hz, flag);
        text[kIfModeOffset] = mode;
        return Bytes(text);
    };
    QTest::newRow("frequency") << QStringList{"FA00007074055;IF;"} << record(7'074'055, '1', '2')
                               << QStringList{"FA00007074055"};
    QTest::newRow("receive, then transmit")
        << QStringList{"RX;IF;TX;IF;"} << record(14'195'000, '0', '2') + Bytes(kRecord)
        << QStringList{"RX", "TX"};
    QTest::newRow("mode CW") << QStringList{"MD3;IF;"} << record(14'195'000, '1', '3')
                             << QStringList{"MD3"};
    QTest::newRow("all three, split across writes")
        << QStringList{"FA0000353", "1000;M", "D1;R", "X;I", "F;"} << record(3'531'000, '0', '1')
        << QStringList{"FA00003531000", "MD1", "RX"};
    QTest::newRow("eleven digits, above 32 bits")
        << QStringList{"FA10000000000;IF;"} << record(10'000'000'000, '1', '2')
        << QStringList{"FA10000000000"};
    QTest::newRow("stray bytes before a set")
        << QStringList{"\r\nRX;IF;"} << record(14'195'000, '0', '2') << QStringList{"RX"};
    // What is no set of these is ignored, as the radio ignores it.
    QTest::newRow("too few digits")
        << QStringList{"FA7074055;IF;"} << Bytes(kRecord) << QStringList{};
    QTest::newRow("letters in the digits")
        << QStringList{"FA0000707405X;IF;"} << Bytes(kRecord) << QStringList{};
    QTest::newRow("mode without a digit")
        << QStringList{"MD;IF;"} << Bytes(kRecord) << QStringList{};
    QTest::newRow("other commands")
        << QStringList{"AG0;PS1;IF;"} << Bytes(kRecord) << QStringList{};
}

void SupportTest::setsChangeTheNextRecord() {
    QFETCH(QStringList, pieces);
    QFETCH(QByteArray, answer);
    QFETCH(QStringList, sets);
    RadioScript radio;
    radio.SetRecord(kRecord);
    QByteArray answered;
    for (const QString& piece : pieces) {
        for (const PeerStep& step : radio.Hear(piece.toStdString())) {
            answered += Bytes(step.bytes);
        }
    }
    QCOMPARE(answered, answer);
    QStringList heard;
    for (const std::string& set : radio.Sets()) {
        heard << QString::fromStdString(set);
    }
    QCOMPARE(heard, sets);
    QCOMPARE(radio.Queries(), answer.count("IF"));
}

// The program's own port writes the sets and reads the changed record back over a real
// pseudo-terminal.
void SupportTest::setsOverPseudoTerminal() {
    PseudoTerminal terminal;
    QVERIFY(terminal.IsOpen());
    const auto port = OpenCatPort(terminal.SlavePath());
    QVERIFY(port);
    RadioPeer radio(terminal);
    radio.SetRecord(IfAnswer(7'050'000, '0'));
    const std::string sets = "FA00014074000;TX;";
    std::size_t written = 0;
    QVERIFY(port->WriteFile(sets.data(), sets.size(), written));
    QCOMPARE(written, sets.size());

    QCOMPARE(Bytes(QueryCatStatus(port.get()).Received), Bytes(IfAnswer(14'074'000, '1')));
    QCOMPARE(radio.Sets(), (std::vector<std::string>{"FA00014074000", "TX"}));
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
