// The control word's line sequence: the order of modem-line and break changes, the pauses
// between them, words decoded back from a recording, and the real system calls on a port.
#include "adapter_port.h"
#include "ioctl_count.h"
#include "pseudo_terminal.h"
#include "recording_port.h"
#include "serial/control_word_tx.h"
#include "sleep_watch.h"

#include <QtTest>

#include <atomic>
#include <cerrno>
#include <thread>

#if defined(__linux__)
#include <sys/prctl.h>
#endif

using namespace varnok::serial;
using namespace varnok::testing;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Sends control words through SendControlWord and judges what a RecordingPort saw: the order of
// line changes, their times, whether they succeeded, and the WordResult that came back. Expected
// sequences are text: Render turns a recording into names for comparison, while Parse turns names
// into operations for DecodeControlWords. The recorder can wrap a real port on a pseudo-terminal,
// so that changes reach the system as ioctls, or sit inside an AdapterPort that plays adapters
// with differing break support. Declaring the metatypes lets the adapter and the word's end be
// columns of a test table.
Q_DECLARE_METATYPE(AdapterTiming)
Q_DECLARE_METATYPE(WordEnd)

namespace {

// These spellings must stay equal to those in Parse's table and in the test rows, since sequences
// are compared as text.
const char* NameOf(LineOperation operation) {
    switch (operation) {
    case LineOperation::SETRTS:
        return "SETRTS";
    case LineOperation::CLRRTS:
        return "CLRRTS";
    case LineOperation::SETDTR:
        return "SETDTR";
    case LineOperation::CLRDTR:
        return "CLRDTR";
    case LineOperation::SETBREAK:
        return "SETBREAK";
    case LineOperation::CLRBREAK:
        return "CLRBREAK";
    }
    // Reached only by a value outside the cases above. Parse has no such name, so it would drop
    // the mark.
    return "?";
}

QString Render(const std::vector<LineOperation>& operations) {
    QStringList names;
    for (const LineOperation operation : operations) {
        names << NameOf(operation);
    }
    return names.join(' ');
}

// A word must match a name exactly, case included; one that matches none adds no operation. Empty
// text gives an empty vector.
std::vector<LineOperation> Parse(const QString& text) {
    std::vector<LineOperation> operations;
    const std::pair<const char*, LineOperation> names[] = {
        {"SETRTS", LineOperation::SETRTS},     {"CLRRTS", LineOperation::CLRRTS},
        {"SETDTR", LineOperation::SETDTR},     {"CLRDTR", LineOperation::CLRDTR},
        {"SETBREAK", LineOperation::SETBREAK}, {"CLRBREAK", LineOperation::CLRBREAK}};
    for (const QString& word : text.split(' ', Qt::SkipEmptyParts)) {
        for (const auto& [name, operation] : names) {
            if (word == QLatin1String(name)) {
                operations.push_back(operation);
            }
        }
    }
    return operations;
}

// Twenty-four bits, ones and zeros mixed, in runs and alone. Sent whole it makes 1 + 3 * 24 + 2 =
// 75 changes, the number several tests count on.
constexpr std::string_view kWord = "101100111000101011110001";

} // namespace

// Qt Test runs the private slots as tests; one whose name ends in _data fills the table for the
// slot it is named after.
class ControlWordTxTest : public QObject {
    Q_OBJECT

private slots:
    void lineSequence_data();
    void lineSequence();
    void twentyFourBitWord();
    void allZeroWordKeepsDtrReleased();
    void pauseFollowsEveryChangeButTheLastTwo();
    void wordWithoutPortStillTakesItsTime();
    void pausesSleepPrecisely();
    void failingCallsDoNotStopTheWord();
    void goneDeviceEndsTheWord();
    void adapterWithoutBreak_data();
    void adapterWithoutBreak();
    void stopEndsTheWordAtItsNextChange();
    void decode_data();
    void decode();
};

void ControlWordTxTest::lineSequence_data() {
    QTest::addColumn<QByteArray>("word");
    QTest::addColumn<QString>("sequence");
    // Even with no bits the frame is opened and the lines are put to rest, so three changes go
    // out.
    QTest::newRow("empty word") << QByteArray() << "SETRTS CLRDTR CLRRTS";
    QTest::newRow("one") << QByteArray("1") << "SETRTS SETDTR SETBREAK CLRBREAK CLRDTR CLRRTS";
    QTest::newRow("zero") << QByteArray("0") << "SETRTS CLRDTR SETBREAK CLRBREAK CLRDTR CLRRTS";
    QTest::newRow("one then zero")
        << QByteArray("10")
        << "SETRTS SETDTR SETBREAK CLRBREAK CLRDTR SETBREAK CLRBREAK CLRDTR CLRRTS";
    // Four characters make four pulses, the blank included: only '1' raises DTR. That is 1 + 3 * 4
    // + 2 = 15 changes.
    QTest::newRow("other characters are zeros")
        << QByteArray("2a 1")
        << "SETRTS CLRDTR SETBREAK CLRBREAK CLRDTR SETBREAK CLRBREAK CLRDTR SETBREAK CLRBREAK "
           "SETDTR SETBREAK CLRBREAK CLRDTR CLRRTS";
}

void ControlWordTxTest::lineSequence() {
    QFETCH(QByteArray, word);
    QFETCH(QString, sequence);
    RecordingPort port;
    // With no pause the rows check order alone and run quickly; timing has tests of its own.
    SendControlWord(&port, word.toStdString(), 0us);
    QCOMPARE(Render(port.Operations()), sequence);
}

void ControlWordTxTest::twentyFourBitWord() {
    RecordingPort port;
    SendControlWord(&port, kWord);
    const std::vector<LineOperation> operations = port.Operations();

    QCOMPARE(operations.size(), std::size_t{75});
    QCOMPARE(operations.front(), LineOperation::SETRTS);
    QCOMPARE(operations[73], LineOperation::CLRDTR);
    QCOMPARE(operations[74], LineOperation::CLRRTS);
    for (std::size_t bit = 0; bit < kWord.size(); ++bit) {
        // SETRTS takes index 0 and each bit the next three: bit 0 is at 1 to 3, bit 23 at 70 to
        // 72, which leaves 73 and 74 for the closing pair.
        const std::size_t at = 1 + 3 * bit;
        QCOMPARE(operations[at], kWord[bit] == '1' ? LineOperation::SETDTR : LineOperation::CLRDTR);
        QCOMPARE(operations[at + 1], LineOperation::SETBREAK);
        QCOMPARE(operations[at + 2], LineOperation::CLRBREAK);
    }
    QCOMPARE(DecodeControlWords(operations), std::vector<std::string>{std::string(kWord)});
}

// DTR is never raised here, so the bits show only as break pulses. Decoding must still give all 24
// zeros, not a shortened or empty word.
void ControlWordTxTest::allZeroWordKeepsDtrReleased() {
    RecordingPort port;
    const std::string zeros(24, '0');
    SendControlWord(&port, zeros);
    const std::vector<LineOperation> operations = port.Operations();

    QCOMPARE(operations.size(), std::size_t{75});
    QCOMPARE(std::count(operations.begin(), operations.end(), LineOperation::SETDTR), 0);
    QCOMPARE(std::count(operations.begin(), operations.end(), LineOperation::SETBREAK), 24);
    QCOMPARE(operations.front(), LineOperation::SETRTS);
    QCOMPARE(operations.back(), LineOperation::CLRRTS);
    QCOMPARE(DecodeControlWords(operations), std::vector<std::string>{zeros});
}

void ControlWordTxTest::pauseFollowsEveryChangeButTheLastTwo() {
    // A long pause makes the gaps plain; only lower bounds, and the one missing pause, are judged.
    constexpr auto pause = 60ms;
    RecordingPort port;
    SendControlWord(&port, "1", pause);
    const auto& recorded = port.Recorded();
    QCOMPARE(recorded.size(), std::size_t{6});

    // Six changes have five gaps. Gaps 0 to 3 must last at least 60 ms; gap 4, from CLRDTR to
    // CLRRTS, must be shorter than that.
    for (std::size_t i = 0; i + 1 < recorded.size(); ++i) {
        const auto gap = recorded[i + 1].at - recorded[i].at;
        if (i + 2 < recorded.size()) {
            QVERIFY2(gap >= pause, qPrintable(QString("gap %1 too short").arg(i)));
        } else {
            QVERIFY2(gap < pause, "no pause between CLRDTR and CLRRTS");
        }
    }
}

void ControlWordTxTest::wordWithoutPortStillTakesItsTime() {
    const auto start = Clock::now();
    SendControlWord(nullptr, kWord, 1ms);
    // Of 75 changes the last two have no pause after them, which leaves 73 pauses of 1 ms. There
    // is no upper bound, as a busy machine may oversleep.
    QVERIFY(Clock::now() - start >= 73ms);
}

void ControlWordTxTest::pausesSleepPrecisely() {
#if defined(__linux__)
    // A slack of its own, as the event loop's thread may have, which the word must give back.
    constexpr unsigned long kOwnSlackNs = 200'000;
    // Timer slack belongs to the thread and lets the kernel wake a sleeper late by up to that
    // much. Setting an unusual value first makes it possible to tell below that the same value
    // came back.
    QCOMPARE(::prctl(PR_SET_TIMERSLACK, kOwnSlackNs, 0UL, 0UL, 0UL), 0);
    RecordingPort port;
    ResetSleepWatch();

    SendControlWord(&port, kWord);

    const SleepWatch watched = WatchedSleeps();
    // At least one sleep for each of the 73 pauses; more are allowed, since a pause may be slept
    // in pieces.
    QVERIFY2(watched.sleeps >= 73, qPrintable(QString("%1 sleeps").arg(watched.sleeps)));
    // The slack must be down to 1 ns while the word sleeps, not the thread's own 200,000 ns.
    QCOMPARE(watched.largestSlackNs, 1L);
    QCOMPARE(::prctl(PR_GET_TIMERSLACK, 0UL, 0UL, 0UL, 0UL), static_cast<int>(kOwnSlackNs));
    // Sleeping never shortens a pause below the settling time.
    const auto& recorded = port.Recorded();
    QCOMPARE(recorded.size(), std::size_t{75});
    // Stops before the last gap, which has no pause to measure.
    for (std::size_t i = 0; i + 2 < recorded.size(); ++i) {
        QVERIFY2(recorded[i + 1].at - recorded[i].at >= kLinePause,
                 qPrintable(QString("gap %1 too short").arg(i)));
    }
#else
    QSKIP("the pauses spin where the system cannot sleep this precisely");
#endif
}

void ControlWordTxTest::failingCallsDoNotStopTheWord() {
    // A pseudo-terminal refuses the modem-line calls; each is still made, once, in order.
    PseudoTerminal terminal;
    QVERIFY(terminal.IsOpen());
    OpenResult opened = OpenSerialPort(terminal.SlavePath(), {});
    QVERIFY(opened.port);
    RecordingPort port(std::move(opened.port));

    // Read after the port is opened, so that ioctls made while opening are not counted as the
    // word's.
    const std::size_t callsBefore = IoctlCalls();
    // No modem lines is not a device gone: the word goes on to its end.
    QCOMPARE(SendControlWord(&port, kWord).End, WordEnd::Whole);
    const std::size_t calls = IoctlCalls() - callsBefore;

    // One call for each of the 75 changes: a refused change is neither skipped nor tried again.
    QCOMPARE(calls, std::size_t{75});
    const auto& recorded = port.Recorded();
    QCOMPARE(recorded.size(), std::size_t{75});
    for (const auto& entry : recorded) {
        const bool modemLine = entry.operation != LineOperation::SETBREAK &&
                               entry.operation != LineOperation::CLRBREAK;
        // The pseudo-terminal accepts the break calls and refuses the RTS and DTR ones.
        QCOMPARE(entry.succeeded, !modemLine);
    }
    // The recorder keeps refused changes too, so the word can be decoded although DTR never moved.
    QCOMPARE(DecodeControlWords(port.Operations()), std::vector<std::string>{std::string(kWord)});
}

void ControlWordTxTest::goneDeviceEndsTheWord() {
    // The far end closed, as an adapter pulled out: the first change fails with EIO and nothing
    // more is tried on the handle.
    PseudoTerminal terminal;
    QVERIFY(terminal.IsOpen());
    OpenResult opened = OpenSerialPort(terminal.SlavePath(), {});
    QVERIFY(opened.port);
    RecordingPort port(std::move(opened.port));
    // Hung up only after opening, so that the failure meets the word's first change and not the
    // open.
    terminal.HangUp();

    const std::size_t callsBefore = IoctlCalls();
    const WordResult result = SendControlWord(&port, kWord);

    QCOMPARE(result.End, WordEnd::PortLost);
    QCOMPARE(result.Error, EIO);
    // Unlike a refused break or a stop, a lost port gets no closing CLRDTR and CLRRTS: the failed
    // SETRTS is the only call.
    QCOMPARE(IoctlCalls() - callsBefore, std::size_t{1});
    QCOMPARE(port.Recorded().size(), std::size_t{1});
    QVERIFY(!port.Recorded().front().succeeded);
}

void ControlWordTxTest::adapterWithoutBreak_data() {
    QTest::addColumn<AdapterTiming>("adapter");
    QTest::addColumn<QByteArray>("word");
    QTest::addColumn<WordEnd>("end");
    // A word cut short still closes with CLRDTR CLRRTS. The faked row's "101" would make 12
    // changes if whole; ending at the second pulse leaves 9.
    QTest::addColumn<QString>("sequence");
    // Nothing is clocked without a break: the word stops at the first refusal, and the lines go
    // back to rest so that the board sees the frame end.
    QTest::newRow("refused") << AdapterTiming::RefusesBreak() << QByteArray("10")
                             << WordEnd::BreakRefused << "SETRTS SETDTR CLRDTR CLRRTS";
    // A faked break is slow at every break off; the second slow edge ends the word.
    QTest::newRow("faked") << AdapterTiming::FakesBreak() << QByteArray("101")
                           << WordEnd::BreakTooSlow
                           << "SETRTS SETDTR SETBREAK CLRBREAK CLRDTR SETBREAK CLRBREAK CLRDTR "
                              "CLRRTS";
    // One slow edge may be the machine, not the adapter.
    QTest::newRow("one slow edge")
        << AdapterTiming::FakesBreak() << QByteArray("1") << WordEnd::Whole
        << "SETRTS SETDTR SETBREAK CLRBREAK CLRDTR CLRRTS";
    // Two bits are needed for this row to say anything: with a single pulse even the faked break
    // ends Whole.
    QTest::newRow("CH341 with break")
        << AdapterTiming::Ch341() << QByteArray("10") << WordEnd::Whole
        << "SETRTS SETDTR SETBREAK CLRBREAK CLRDTR SETBREAK "
           "CLRBREAK CLRDTR CLRRTS";
}

void ControlWordTxTest::adapterWithoutBreak() {
    QFETCH(AdapterTiming, adapter);
    QFETCH(QByteArray, word);
    QFETCH(WordEnd, end);
    QFETCH(QString, sequence);
    auto recorder = std::make_unique<RecordingPort>();
    // Taken before the move below. The port then owns the recorder, so this reference is good only
    // while the port lives.
    RecordingPort& recorded = *recorder;
    AdapterPort port(std::move(recorder), adapter);

    const WordResult result = SendControlWord(&port, word.toStdString(), 0us);

    QCOMPARE(result.End, end);
    // The recorder sits behind the adapter, so a SETBREAK the adapter refuses is missing from the
    // recording.
    QCOMPARE(Render(recorded.Operations()), sequence);
    // Only a refusal carries an error code; a break that is merely too slow has failed no call, so
    // its error stays 0.
    QCOMPARE(result.Error, end == WordEnd::BreakRefused ? ENOTTY : 0);
    if (end == WordEnd::BreakTooSlow) {
        QVERIFY(result.SlowestBreakEdge >= kSlowBreakEdge);
    }
}

void ControlWordTxTest::stopEndsTheWordAtItsNextChange() {
    auto recorder = std::make_unique<RecordingPort>();
    RecordingPort& recorded = *recorder;
    const auto gate = std::make_shared<AdapterGate>();
    AdapterPort port(std::move(recorder), AdapterTiming::Uart(), gate);
    std::atomic<bool> stop{false};
    // Held before the thread starts, so that the very first change, SETRTS, waits at the gate.
    gate->Hold();
    WordResult result;
    std::thread line([&] { result = SendControlWord(&port, kWord, 0us, &stop); });
    // Waits until the thread is inside that change; a stop set earlier could be seen before
    // anything was sent.
    QTRY_VERIFY(gate->SomeoneWaiting());
    // Set before the gate opens. The other way round, the thread could send bits before it saw the
    // stop.
    stop = true;
    gate->Release();
    // The result is a plain variable written by the thread, so it may be read only after the join.
    line.join();

    // The change held at the gate went out; none after it but the two that put the lines to rest.
    QCOMPARE(result.End, WordEnd::Stopped);
    QCOMPARE(Render(recorded.Operations()), QStringLiteral("SETRTS CLRDTR CLRRTS"));
}

void ControlWordTxTest::decode_data() {
    QTest::addColumn<QString>("sequence");
    QTest::addColumn<QStringList>("words");
    QTest::newRow("nothing") << "" << QStringList();
    // A frame without pulses decodes to one empty word, which is not the same as no word at all.
    QTest::newRow("empty frame") << "SETRTS CLRDTR CLRRTS" << QStringList{""};
    QTest::newRow("two words")
        << "SETRTS SETDTR SETBREAK CLRBREAK CLRRTS SETRTS CLRDTR SETBREAK CLRBREAK CLRRTS"
        << QStringList{"1", "0"};
    // The bit is DTR's state at SETBREAK; a change before CLRBREAK comes too late to alter it.
    QTest::newRow("DTR taken as the pulse begins")
        << "SETRTS SETDTR SETBREAK CLRDTR CLRBREAK CLRRTS" << QStringList{"1"};
    // The pulse before SETRTS is not counted, but DTR's state is followed outside frames as well:
    // raised before the frame, it makes the pulse inside it a "1".
    QTest::newRow("pulse outside a frame")
        << "SETDTR SETBREAK CLRBREAK SETRTS SETBREAK CLRBREAK CLRRTS" << QStringList{"1"};
    // A word is given out only at CLRRTS, so a recording that breaks off inside a frame yields
    // none.
    QTest::newRow("frame never closed") << "SETRTS SETDTR SETBREAK CLRBREAK" << QStringList();
}

void ControlWordTxTest::decode() {
    QFETCH(QString, sequence);
    QFETCH(QStringList, words);
    QStringList decoded;
    for (const std::string& word : DecodeControlWords(Parse(sequence))) {
        decoded << QString::fromStdString(word);
    }
    QCOMPARE(decoded, words);
}

// Runs the tests without creating an application object. The moc file is included below because
// the Q_OBJECT class is defined in this source and not in a header.
QTEST_APPLESS_MAIN(ControlWordTxTest)
#include "test_control_word_tx.moc"
