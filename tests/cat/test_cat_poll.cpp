// The CAT poll's serial and parsing halves: cutting the "IF" answer by position, reading its
// frequency field whole, what each answer makes the window send, and one query over a
// pseudo-terminal against a peer playing the transceiver.
#include "cat/cat_poll.h"
#include "cat/cat_source.h"
#include "cat_answer.h"
#include "cat_port.h"
#include "pseudo_terminal.h"
#include "radio_peer.h"

#include <QtTest>

#include <cerrno>
#include <latch>
#include <limits>

using namespace varnok::cat;
using namespace varnok::serial;
using namespace varnok::testing;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Follows a CAT answer from the line to the frequency the window tunes by. The first tables feed
// text straight to CutCatAnswer, ParseCatFrequency and StatedFrequency; the next puts whole
// records through SerialCatSource with an in-process radio. The remaining tests open a real port
// on a pseudo-terminal, where a peer thread reads the query and answers while the test thread
// blocks in the poll. Each of those peers lives in an inner block, so that it is joined before its
// results are compared. Failures are told apart by CatOutcome, down to a hung-up line and a port
// that cannot be opened.
class CatPollTest : public QObject {
    Q_OBJECT

private slots:
    void cutAndRead_data();
    void cutAndRead();
    void parseFrequency_data();
    void parseFrequency();
    void statedFrequency_data();
    void statedFrequency();
    void serialAnswerTunes_data();
    void serialAnswerTunes();
    void noPortGivesNothing();
    void promptAnswerIsReturnedWhole();
    void silentPeerGivesNothingAfterTheTotal();
    void leftoversAreThrownAwayBeforeTheQuery();
    void hungUpPortGivesNothing();
    void serialSourceAnswersWithTheFields_data();
    void serialSourceAnswersWithTheFields();
    void serialSourceReportsAGoneDevice();
    void missingPortOpensNoSource();
};

void CatPollTest::cutAndRead_data() {
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QByteArray>("freqText");
    QTest::addColumn<QByteArray>("txFlag");
    QTest::addColumn<bool>("tunes");
    QTest::addColumn<int>("tuneFreqHz");
    QTest::addColumn<QByteArray>("highText");

    // The record the cuts below are taken from: "IF", then eleven frequency digits, of which the
    // high three are at indexes 2 to 4 and the low eight at 5 to 12. The transmit flag is at index
    // 28.
    const QByteArray full = QByteArray::fromStdString(IfAnswer(14195000, '1'));
    // Checked before any row is built, since the rows cut at fixed positions and would mean
    // nothing on a record of another length.
    QCOMPARE(full.size(), qsizetype{kCatAnswerLength});

    const QByteArray none;
    const QByteArray zeros("000");
    QTest::newRow("14.195 MHz, transmit")
        << full << full << QByteArray("14195000") << QByteArray("1") << true << 14195000 << zeros;
    // 144,300,000 is written 00144300000, which cuts into "001" and "44300000". The low field
    // alone therefore reads 44.3 MHz, and this table expects just that; joining the two is left to
    // StatedFrequency.
    const QByteArray high = QByteArray::fromStdString(IfAnswer(144300000, '0'));
    QTest::newRow("144.300 MHz: the low digits, and the high ones apart")
        << high << high << QByteArray("44300000") << QByteArray("0") << true << 44300000
        << QByteArray("001");
    QTest::newRow("2 characters") << QByteArray("IF") << QByteArray("IF") << none << none << false
                                  << 0 << none;
    // A field that is only partly there is cut to what came: indexes 2 and 3 give two of the three
    // high digits.
    QTest::newRow("4 characters") << full.left(4) << full.left(4) << none << none << false << 0
                                  << QByteArray("00");
    QTest::newRow("5 characters") << full.left(5) << full.left(5) << none << none << false << 0
                                  << zeros;
    // One character into the low field is already a number, here 1 Hz. The cut does not judge
    // whether the field is complete.
    QTest::newRow("6 characters") << full.left(6) << full.left(6) << QByteArray("1") << none << true
                                  << 1 << zeros;
    // Seven of the eight low digits read as 1,419,500, a tenth of the true frequency, and still
    // parse.
    QTest::newRow("12 characters") << full.left(12) << full.left(12) << QByteArray("1419500")
                                   << none << true << 1419500 << zeros;
    QTest::newRow("13 characters") << full.left(13) << full.left(13) << QByteArray("14195000")
                                   << none << true << 14195000 << zeros;
    QTest::newRow("20 characters") << full.left(20) << full.left(20) << QByteArray("14195000")
                                   << none << true << 14195000 << zeros;
    QTest::newRow("28 characters") << full.left(28) << full.left(28) << QByteArray("14195000")
                                   << none << true << 14195000 << zeros;
    // The shortest cut that has the flag, since index 28 is the 29th character.
    QTest::newRow("29 characters") << full.left(29) << full.left(29) << QByteArray("14195000")
                                   << QByteArray("1") << true << 14195000 << zeros;
    QByteArray withNul = full;
    // The text ends at index 9, which leaves indexes 5 to 8 of the low field: "1419".
    withNul[9] = '\0';
    QTest::newRow("NUL ends the text")
        << withNul << full.left(9) << QByteArray("1419") << none << true << 1419 << zeros;
    QTest::newRow("NUL first") << QByteArray("\0IF0001419500", 13) << none << none << none << false
                               << 0 << none;
    // What follows the answer's length is dropped, so the start of a second record cannot reach
    // the fields.
    QTest::newRow("longer than an answer") << full + "IF0" << full << QByteArray("14195000")
                                           << QByteArray("1") << true << 14195000 << zeros;
    QByteArray malformed = QByteArray::fromStdString(IfAnswer(14195000, '0'));
    malformed[kCatFreqOffset + 3] = 'x';
    QTest::newRow("malformed field") << malformed << malformed << QByteArray("141x5000")
                                     << QByteArray("0") << false << 0 << zeros;
    // The record turned by three places, as if its first three characters came last. The low field
    // then starts at the 9 and runs into the blanks after the frequency, and those trailing blanks
    // make it no number.
    const QByteArray shifted = full.mid(3) + full.left(3);
    QTest::newRow("shifted by a late tail") << shifted << shifted << QByteArray("95000   ")
                                            << QByteArray("0") << false << 0 << QByteArray("141");
}

void CatPollTest::cutAndRead() {
    QFETCH(QByteArray, received);
    QFETCH(QByteArray, answer);
    QFETCH(QByteArray, freqText);
    QFETCH(QByteArray, txFlag);
    QFETCH(bool, tunes);
    QFETCH(int, tuneFreqHz);
    QFETCH(QByteArray, highText);

    const CatFields fields = CutCatAnswer(received.toStdString());
    QCOMPARE(QByteArray::fromStdString(fields.CatAnswer), answer);
    QCOMPARE(QByteArray::fromStdString(fields.CatFreqText), freqText);
    QCOMPARE(QByteArray::fromStdString(fields.TxFlagText), txFlag);
    QCOMPARE(QByteArray::fromStdString(fields.HighFreqText), highText);

    if (fields.CatFreqText.empty()) {
        return; // a lost link: the window never reads the field
    }
    // The low field goes to the parser alone here, so the high digits play no part in the expected
    // value.
    const auto tune = ParseCatFrequency(fields.CatFreqText);
    QCOMPARE(tune.has_value(), tunes);
    if (tune) {
        QCOMPARE(*tune, tuneFreqHz);
    }
}

void CatPollTest::parseFrequency_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("value");
    QTest::newRow("eight digits") << QByteArray("14195000") << true << 14195000;
    QTest::newRow("leading zeros") << QByteArray("07050000") << true << 7050000;
    QTest::newRow("all zeros") << QByteArray("00000000") << true << 0;
    QTest::newRow("one digit") << QByteArray("7") << true << 7;
    // One sign in front is allowed, plus as well as minus, and a negative value is passed on as it
    // is.
    QTest::newRow("plus sign") << QByteArray("+3500000") << true << 3500000;
    QTest::newRow("minus sign") << QByteArray("-0001000") << true << -1000;
    QTest::newRow("largest") << QByteArray("2147483647") << true << 2147483647;
    // Written as a subtraction because 2147483648 does not fit an int: the plain literal would
    // have a wider type, and QTest wants the type the column was declared with.
    QTest::newRow("smallest") << QByteArray("-2147483648") << true << (-2147483647 - 1);
    QTest::newRow("empty") << QByteArray() << false << 0;
    QTest::newRow("sign alone") << QByteArray("-") << false << 0;
    QTest::newRow("letter inside") << QByteArray("141x5000") << false << 0;
    QTest::newRow("leading space") << QByteArray(" 4195000") << false << 0;
    QTest::newRow("trailing space") << QByteArray("4195000 ") << false << 0;
    QTest::newRow("hexadecimal") << QByteArray("0x1F") << false << 0;
    QTest::newRow("two signs") << QByteArray("+-123") << false << 0;
    // The explicit length of 8 carries the NUL and the five digits after it into the row; the
    // parser must not stop at the NUL and report 14.
    QTest::newRow("NUL inside") << QByteArray("14\0"
                                              "95000",
                                              8)
                                << false << 0;
    // Out of range is refused, neither wrapped nor held at the limit. StatedFrequency differs:
    // there a number that is too large becomes the largest value.
    QTest::newRow("one past the largest") << QByteArray("2147483648") << false << 0;
    QTest::newRow("one past the smallest") << QByteArray("-2147483649") << false << 0;
    QTest::newRow("forty digits") << QByteArray(40, '9') << false << 0;
}

void CatPollTest::parseFrequency() {
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    QFETCH(int, value);
    const auto parsed = ParseCatFrequency(text.toStdString());
    QCOMPARE(parsed.has_value(), valid);
    // Value is a filler in the refused rows, so it is compared only when there is a number.
    if (parsed) {
        QCOMPARE(*parsed, value);
    }
}

// The digits above the low eight decide first: any that is not a zero puts the frequency at
// 100 MHz or more, whatever the low eight spell.
void CatPollTest::statedFrequency_data() {
    QTest::addColumn<QByteArray>("high");
    QTest::addColumn<QByteArray>("low");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("value");
    // Stands for any frequency too large for the 32-bit result, and for one whose high digits make
    // it unreadable. It is above every band, so it cannot be taken for one the low digits spell.
    constexpr int kLargest = std::numeric_limits<std::int32_t>::max();
    QTest::newRow("no high digits") << QByteArray() << QByteArray("07050000") << true << 7050000;
    QTest::newRow("high zeros") << QByteArray("000") << QByteArray("07050000") << true << 7050000;
    QTest::newRow("many high zeros")
        << QByteArray(40, '0') << QByteArray("14200000") << true << 14200000;
    QTest::newRow("99,999,999") << QByteArray("000") << QByteArray("99999999") << true << 99999999;
    QTest::newRow("100,000,000") << QByteArray("001") << QByteArray("00000000") << true
                                 << 100000000;
    QTest::newRow("107,100,000") << QByteArray("001") << QByteArray("07100000") << true
                                 << 107100000;
    // 021 and 47483647 join to 2,147,483,647, which is still exact; the next row is 1 Hz more and
    // is held at the same value.
    QTest::newRow("largest 32-bit value")
        << QByteArray("021") << QByteArray("47483647") << true << kLargest;
    QTest::newRow("one past it") << QByteArray("021") << QByteArray("47483648") << true << kLargest;
    QTest::newRow("eleven digits")
        << QByteArray("999") << QByteArray("99999999") << true << kLargest;
    // Joined, this is 4,307,050,000. Kept in 32 bits it would wrap to 12,082,704, a believable
    // frequency, so the limit has to be applied before the value is narrowed.
    QTest::newRow("above 4,294,967,295 with 7.05 MHz below")
        << QByteArray("43") << QByteArray("07050000") << true << kLargest;
    // Too long for a 64-bit number too, so the joining itself must not overflow.
    QTest::newRow("sixty digits") << QByteArray(52, '9') << QByteArray("99999999") << true
                                  << kLargest;
    // Not one number: never the low digits' frequency, always above the bands.
    QTest::newRow("a letter above")
        << QByteArray("0x1") << QByteArray("07050000") << true << kLargest;
    // "+7050000" is a number on its own, but after high digits the sign stands in the middle of
    // one.
    QTest::newRow("a sign below high digits")
        << QByteArray("001") << QByteArray("+7050000") << true << kLargest;
    // The low digits alone decide whether there is a number at all.
    QTest::newRow("letters below") << QByteArray("001") << QByteArray("70x0000 ") << false << 0;
    // High zeros change nothing, so the low field's own value comes through, sign included.
    QTest::newRow("negative, high zeros")
        << QByteArray("000") << QByteArray("-0001000") << true << -1000;
}

void CatPollTest::statedFrequency() {
    QFETCH(QByteArray, high);
    QFETCH(QByteArray, low);
    QFETCH(bool, valid);
    QFETCH(int, value);
    // Only the two frequency fields are filled; the result must not depend on the answer or the
    // flag.
    CatFields fields;
    fields.HighFreqText = high.toStdString();
    fields.CatFreqText = low.toStdString();
    const std::optional<std::int32_t> stated = StatedFrequency(fields);
    QCOMPARE(stated.has_value(), valid);
    if (stated) {
        QCOMPARE(*stated, value);
    }
}

// Every answer the radio may give, through the serial source as the window polls it: the outcome,
// and the frequency it states to tune by.
void CatPollTest::serialAnswerTunes_data() {
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<int>("stated"); // -1: no frequency to tune by (see StatedTuning)

    const auto answer = [](std::uint64_t hz, char flag) {
        return QByteArray::fromStdString(IfAnswer(hz, flag));
    };
    // Outcomes travel as int, a type QTest columns already know, and the test casts the status the
    // same way before comparing.
    const int answered = int(CatOutcome::Answered);
    const int noState = int(CatOutcome::NoTransmitState);
    const int noFrequency = int(CatOutcome::NoFrequency);
    QTest::newRow("7.05 MHz, receive") << answer(7'050'000, '0') << answered << 7'050'000;
    QTest::newRow("7.05 MHz, transmit") << answer(7'050'000, '1') << answered << 7'050'000;
    // A read that ends early, as a virtual COM pair under load can end it: no flag, no word.
    for (const int cut : {13, 20, 28}) {
        // All three cuts hold the whole frequency, yet none is tuned by: the flag is at index 28,
        // so even 28 characters end one short of it.
        QTest::addRow("cut at %d characters", cut)
            << answer(7'050'000, '0').left(cut) << noState << -1;
    }
    QTest::newRow("flag 2") << answer(7'050'000, '2') << noState << -1;
    QTest::newRow("flag blank") << answer(7'050'000, ' ') << noState << -1;
    // Judged whole: from 100 MHz on, out of every band, never the band the low digits spell.
    QTest::newRow("99,999,999 Hz") << answer(99'999'999, '0') << answered << 99'999'999;
    for (const int hz : {100'000'000, 103'500'000, 107'100'000, 114'200'000, 144'300'000}) {
        // The low eight digits of these read 0, 3.5, 7.1, 14.2 and 44.3 MHz. A source that looked
        // at them alone would state a frequency in a band for some.
        QTest::addRow("%s Hz", qPrintable(QLocale(QLocale::English).toString(hz)))
            << answer(static_cast<std::uint64_t>(hz), '1') << answered << hz;
    }
    // Eleven nines fill the whole field and exceed 32 bits, so the largest value is stated.
    QTest::newRow("99,999,999,999 Hz")
        << answer(99'999'999'999, '0') << answered << std::numeric_limits<std::int32_t>::max();
    // Characters that are no digits where the high digits belong: the low eight cannot be
    // trusted to be the low eight.
    QByteArray blanks = answer(7'050'000, '0');
    // Three blanks replace three digits, so the low field and the flag stay where they were and
    // only the high field is spoiled.
    blanks.replace(int(kCatHighFreqOffset), int(kCatHighFreqWidth), "   ");
    QTest::newRow("blanks above the low digits") << blanks << noFrequency << -1;
    // Everything moves one place to the right, so the high field reads "F00" and gives the shift
    // away.
    QTest::newRow("a stray byte ahead of the answer")
        << "\x7f" + answer(7'050'000, '0') << noFrequency << -1;
    // As before: too short for a frequency field, and a field that is no number.
    QTest::newRow("5 characters") << answer(7'050'000, '0').left(5) << answered << -1;
    QTest::newRow("the radio's ?;") << QByteArray("?;") << answered << -1;
    QByteArray letters = answer(7'050'000, '0');
    // A spoiled low field keeps the outcome Answered and merely yields no tuning, whereas a
    // spoiled high field in the rows above gives NoFrequency.
    letters[kCatFreqOffset + 2] = 'x';
    QTest::newRow("a letter in the low digits") << letters << answered << -1;
}

void CatPollTest::serialAnswerTunes() {
    QFETCH(QByteArray, received);
    QFETCH(int, outcome);
    QFETCH(int, stated);
    auto radio = std::make_unique<InProcessRadio>();
    // The record has to be set before the next line, which hands the radio over to the source and
    // leaves this pointer empty.
    radio->SetRecord(received.toStdString());
    SerialCatSource source(std::move(radio));
    const CatStatus status = source.QueryStatus();
    QCOMPARE(int(status.Outcome), outcome);
    // StatedTuning returns a plain int, with -1 for nothing to tune by, so the column needs no
    // separate valid flag.
    QCOMPARE(StatedTuning(status), stated);
}

void CatPollTest::noPortGivesNothing() {
    // A null port is a legal argument: it yields an outcome of its own and no text, so a caller
    // may poll without having a port.
    const CatQueryResult result = QueryCatStatus(nullptr);
    QCOMPARE(result.Outcome, CatOutcome::NoPort);
    QCOMPARE(result.Received, std::string());
}

void CatPollTest::promptAnswerIsReturnedWhole() {
    PseudoTerminal terminal;
    QVERIFY(terminal.IsOpen());
    const auto port = OpenCatPort(terminal.SlavePath());
    QVERIFY(port);
    const std::string answer = IfAnswer(14195000, '1');
    // Both results are declared outside the block because the peer writes query from its own
    // thread. The jthread joins at the closing brace, and only after that is query safe to read.
    std::string query;
    CatQueryResult received;
    {
        // The peer must run beside the poll, since QueryCatStatus blocks until an answer comes or
        // its time is up.
        const std::jthread peer([&] {
            query = terminal.Receive(3, 3000ms);
            terminal.Send(answer);
        });
        received = QueryCatStatus(port.get());
    }
    QCOMPARE(query, std::string(kCatQuery));
    QCOMPARE(received.Outcome, CatOutcome::Answered);
    QCOMPARE(received.Received, answer);
}

void CatPollTest::silentPeerGivesNothingAfterTheTotal() {
    PseudoTerminal terminal;
    QVERIFY(terminal.IsOpen());
    const auto port = OpenCatPort(terminal.SlavePath());
    QVERIFY(port);

    const auto start = Clock::now();
    const CatQueryResult result = QueryCatStatus(port.get());
    const auto elapsed = Clock::now() - start;
    QCOMPARE(result.Outcome, CatOutcome::Silent);
    QCOMPARE(result.Received, std::string());

    // Only a lower bound, so that a slow machine cannot fail the test. It shows that the poll
    // waited for an answer and did not return at once.
    QVERIFY(elapsed >= 450ms);
    // Nobody read the query during the poll, so it is still waiting here. Asking for 4 characters,
    // one more than the peers elsewhere read, would show a query that was sent twice.
    QCOMPARE(terminal.Receive(4, 200ms), std::string(kCatQuery));
}

void CatPollTest::leftoversAreThrownAwayBeforeTheQuery() {
    PseudoTerminal terminal;
    QVERIFY(terminal.IsOpen());
    const auto port = OpenCatPort(terminal.SlavePath());
    QVERIFY(port);
    const std::string late = IfAnswer(14195000, '0');
    const std::string next = IfAnswer(7050000, '1');
    const auto received = [&] { return QueryCatStatus(port.get()).Received; };
    // Holds the peer back until the first poll has returned. Without it the late answer could
    // arrive in time and be taken as the first query's own.
    std::latch firstGivenUp(1);
    std::string first;
    std::string second;
    {
        // Answers the first query only after the poll has given up on it, then leaves a noise
        // byte on the line before the next query comes.
        const std::jthread peer([&] {
            terminal.Receive(3, 3000ms);
            firstGivenUp.wait();
            terminal.Send(late);
            terminal.Send("\x7f");
            terminal.Receive(3, 3000ms);
            terminal.Send(next);
        });
        first = received();
        // Nothing that can return early may stand between the first poll and this line: the peer
        // would wait on the latch for good, and its join at the end of the block would hang. That
        // is why first is compared only after the block.
        firstGivenUp.count_down();
        // The late answer and the noise wait in the input when the second query goes out.
        QVERIFY(terminal.WaitUnread(late.size() + 1, 3000ms));
        second = received();
    }

    QCOMPARE(first, std::string());
    // Had the input not been emptied, second would start with the late record, which says 14.195
    // MHz and receive where the radio now says 7.05 MHz and transmit.
    QCOMPARE(second, next);
}

void CatPollTest::hungUpPortGivesNothing() {
    PseudoTerminal terminal;
    QVERIFY(terminal.IsOpen());
    const auto port = OpenCatPort(terminal.SlavePath());
    QVERIFY(port);
    // Hung up only after the port has opened, so the failure belongs to the query and not to the
    // opening.
    terminal.HangUp();

    // The write fails first (EIO), then the read: the read's failure is the one reported.
    const CatQueryResult result = QueryCatStatus(port.get());
    QCOMPARE(result.Outcome, CatOutcome::ReadFailed);
    QCOMPARE(result.Error, EIO);
    QCOMPARE(result.Received, std::string());
}

// What the peer sends to the query, and what the source makes of it: a whole record gives its
// fields; one spoiled by a stray byte states no frequency, whatever its shifted fields read, so
// that the tick sends no word; a shorter answer is cut as it came, and without its flag states
// no transmit state.
void CatPollTest::serialSourceAnswersWithTheFields_data() {
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QByteArray>("freqText");
    QTest::addColumn<QByteArray>("txFlag");
    const QByteArray record = QByteArray::fromStdString(IfAnswer(7050000, '1'));
    const int answered = int(CatOutcome::Answered);
    const int noFrequency = int(CatOutcome::NoFrequency);
    const int noState = int(CatOutcome::NoTransmitState);
    QTest::newRow("whole record") << record << answered << record << QByteArray("07050000")
                                  << QByteArray("1");
    // Read as it stands, the field would say 7.055 MHz: in the band, with another word.
    const QByteArray digitInside = record.left(9) + "5" + record.mid(9);
    // The inserted digit makes 39 characters, of which 38 are kept, so the closing ';' falls off
    // the end. The flag is read one place early too, giving "0" although the radio is
    // transmitting.
    QTest::newRow("stray digit inside the frequency")
        << digitInside << noFrequency << digitInside.left(38) << QByteArray("07055000")
        << QByteArray("0");
    const QByteArray byteAhead = "\x7f" + record;
    // The low field now starts on the last high digit and reads 705,000 Hz. It is still all
    // digits, so the field by itself does not show the fault.
    QTest::newRow("stray byte ahead") << byteAhead << noFrequency << byteAhead.left(38)
                                      << QByteArray("00705000") << QByteArray("0");
    // Length, frequency and flag are all as they should be; the last character alone makes the
    // record unusable.
    const QByteArray noSemicolon = record.left(37) + "0";
    QTest::newRow("no ';' at the end")
        << noSemicolon << noFrequency << noSemicolon << QByteArray("07050000") << QByteArray("1");
    // A short answer is not held to the ';' rule. Its 20 characters hold the frequency but end
    // before the flag, hence no transmit state.
    QTest::newRow("short answer, cut as it came")
        << record.left(20) << noState << record.left(20) << QByteArray("07050000") << QByteArray();
}

void CatPollTest::serialSourceAnswersWithTheFields() {
    QFETCH(QByteArray, sent);
    QFETCH(int, outcome);
    QFETCH(QByteArray, answer);
    QFETCH(QByteArray, freqText);
    QFETCH(QByteArray, txFlag);
    PseudoTerminal terminal;
    QVERIFY(terminal.IsOpen());
    terminal.KeepSlaveOpen();
    // Lets the source be opened by a COM name, as an operator would give it, while the map leads
    // to the pseudo-terminal's path.
    const PortNameMap map{{"COM7", terminal.SlavePath()}};
    CatOpenResult opened = OpenCatSource("COM7", map);
    QVERIFY(opened.Source);
    // Source and Setup are reported apart: a port can be open while its settings were not taken,
    // so both are checked before the poll.
    QVERIFY(opened.Setup.has_value());
    QVERIFY(opened.Setup->Succeeded);

    CatStatus status;
    {
        const std::jthread peer([&] {
            terminal.Receive(3, 3000ms);
            terminal.Send(sent.toStdString());
        });
        status = opened.Source->QueryStatus();
    }
    QCOMPARE(int(status.Outcome), outcome);
    QCOMPARE(QByteArray::fromStdString(status.Received), answer);
    QCOMPARE(QByteArray::fromStdString(status.Fields.CatAnswer), answer);
    QCOMPARE(QByteArray::fromStdString(status.Fields.CatFreqText), freqText);
    QCOMPARE(QByteArray::fromStdString(status.Fields.TxFlagText), txFlag);
    // A spoiled or short answer is no reason to give up the port; the device did answer.
    QVERIFY(!status.LinkGone);
}

void CatPollTest::serialSourceReportsAGoneDevice() {
    PseudoTerminal terminal;
    QVERIFY(terminal.IsOpen());
    SerialCatSource source(OpenCatPort(terminal.SlavePath()));
    terminal.HangUp();

    const CatStatus status = source.QueryStatus();
    QCOMPARE(status.Outcome, CatOutcome::ReadFailed);
    QCOMPARE(status.Error, EIO);
    // This is what sets a dead device apart from a silent or garbled radio, and the empty
    // frequency text below is what the window reads as a lost link.
    QVERIFY(status.LinkGone);
    QCOMPARE(status.Fields.CatFreqText, std::string());
}

void CatPollTest::missingPortOpensNoSource() {
    // Through a given opener too, as the window's tests route openings.
    std::string asked;
    const CatOpenResult opened = OpenCatSource("COM9", {}, [&asked](std::string_view name) {
        // The view is copied into a string, so the name can still be compared after the call. With
        // an empty map it must reach the opener unchanged.
        asked = name;
        return OpenSerialPort("/nonexistent/tty", {});
    });
    QCOMPARE(asked, std::string("COM9"));
    QVERIFY(!opened.Source);
    // The opener's errno has to come through to the caller. Setup stays empty because no port was
    // there to be set up, which is different from a setup that failed.
    QCOMPARE(opened.Error, ENOENT);
    QVERIFY(!opened.Setup.has_value());
}

// Runs without any application object, so nothing in these tests may rely on an event loop.
QTEST_APPLESS_MAIN(CatPollTest)
#include "test_cat_poll.moc"
