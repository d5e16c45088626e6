// The rigctl command set by tables: each line is run against a snapshot with a recorder in place
// of the radio, so that a row states both what the client reads and what reached the radio.
#include "rigctl/rigctl_answer.h"
#include "rigctl/rigctl_command.h"

#include "tuning/frequency_plan.h"

#include <QtTest>

#include <cstdio>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

using namespace varnok::rigctl;

namespace {

RigState Stated() {
    RigState state;
    state.Current = true;
    state.FrequencyHz = 7074000;
    state.Mode = "USB";
    state.PassbandHz = 2400;
    return state;
}

std::string Describe(const RadioSet& set) {
    if (const auto* frequency = std::get_if<FrequencySet>(&set)) {
        return "F" + std::to_string(frequency->FrequencyHz);
    }
    if (const auto* mode = std::get_if<ModeSet>(&set)) {
        return "M" + mode->Mode + "/" + std::to_string(mode->PassbandHz);
    }
    return std::get<PttSet>(set).On ? "T1" : "T0";
}

// Runs `line` on `state`; each set is recorded, applied to the state as a radio that confirms it
// would be read back, and answered with `report`.
struct Run {
    std::string Answer;
    QStringList Sets;
    bool Quit = false;
};
Run RunLine(const QByteArray& line, RigState state, int report = kReportOk) {
    Run run;
    const LineOutcome outcome =
        AnswerRigctlLine(ParseRigctlLine(line.toStdString()), state, [&](const RadioSet& set) {
            run.Sets << QString::fromStdString(Describe(set));
            if (report == kReportOk) {
                if (const auto* frequency = std::get_if<FrequencySet>(&set)) {
                    state.FrequencyHz = frequency->FrequencyHz;
                } else if (const auto* ptt = std::get_if<PttSet>(&set)) {
                    state.Transmitting = ptt->On;
                }
            }
            return report;
        });
    run.Answer = outcome.Answer;
    run.Quit = outcome.Quit;
    return run;
}

} // namespace

class RigctlCommandTest : public QObject {
    Q_OBJECT

private slots:
    void lines_data();
    void lines();
    void notCurrent_data();
    void notCurrent();
    void refusedSetAnswersItsReport();
    void lineLimits_data();
    void lineLimits();
    void dumpStateCoversTheBands();
};

void RigctlCommandTest::lines_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QStringList>("sets");
    QTest::addColumn<bool>("quit");

    const auto row = [](const char* name, const char* line, const char* answer,
                        QStringList sets = {}, bool quit = false) {
        QTest::newRow(name) << QByteArray(line) << QByteArray(answer) << sets << quit;
    };
    // What Hamlib's NET rigctl backend sends at connect and while polling.
    row("f", "f", "7074000\n");
    row("get_freq", "\\get_freq", "7074000\n");
    row("m", "m", "USB\n2400\n");
    row("t", "t", "0\n");
    row("v", "v", "VFOA\n");
    row("s", "s", "0\nVFOA\n");
    row("get_split_vfo", "\\get_split_vfo", "0\nVFOA\n");
    row("chk_vfo", "\\chk_vfo", "0\n");
    row("get_powerstat", "\\get_powerstat", "1\n");
    row("get_lock_mode", "\\get_lock_mode", "0\n");
    row("q", "q", "RPRT 0\n", {}, true);
    row("Q", "Q", "RPRT 0\n", {}, true);
    row("line end with CR", "f\r", "7074000\n");
    // The resolution test a client makes at connect: set 55 Hz off and read back at once.
    row("set with fraction, read back", "F 7074055.000000", "RPRT 0\n", {"F7074055"});
    row("set and read on one line", "F 7074055.000000 f", "RPRT 0\n7074055\n", {"F7074055"});
    row("fraction rounds to nearest", "F 7074055.5", "RPRT 0\n", {"F7074056"});
    row("fraction below half", "\\set_freq 7074055.499", "RPRT 0\n", {"F7074055"});
    row("mode set", "M PKTUSB 3000", "RPRT 0\n", {"MPKTUSB/3000"});
    row("mode set, passband unchanged", "\\set_mode CW -1", "RPRT 0\n", {"MCW/-1"});
    row("PTT on", "T 1", "RPRT 0\n", {"T1"});
    row("PTT on from data port", "T 3", "RPRT 0\n", {"T1"});
    row("PTT off, long", "\\set_ptt 0", "RPRT 0\n", {"T0"});
    row("PTT on then read", "T 1 t", "RPRT 0\n1\n", {"T1"});
    // The extended forms.
    row("+f", "+f", "get_freq:\nFrequency: 7074000\nRPRT 0\n");
    row("+\\get_freq", "+\\get_freq", "get_freq:\nFrequency: 7074000\nRPRT 0\n");
    row(";m", ";m", "get_mode:;Mode: USB;Passband: 2400;RPRT 0\n");
    row("|t", "|t", "get_ptt:|PTT: 0|RPRT 0\n");
    row(",s", ",s", "get_split_vfo:,Split: 0,TX VFO: VFOA,RPRT 0\n");
    row("+v", "+v", "get_vfo:\nVFO: VFOA\nRPRT 0\n");
    row("+chk_vfo", "+\\chk_vfo", "ChkVFO: 0\n");
    row("+get_powerstat", "+\\get_powerstat", "get_powerstat:\nPower Status: 1\nRPRT 0\n");
    row("+F", "+F 7074000", "set_freq: 7074000\nRPRT 0\n", {"F7074000"});
    row("+M", "+M USB 2400", "set_mode: USB 2400\nRPRT 0\n", {"MUSB/2400"});
    row("prefix for one command only", "+f m",
        "get_freq:\nFrequency: 7074000\nRPRT 0\nUSB\n2400\n");
    // Several commands on a line, with and without blanks.
    row("f m", "f m", "7074000\nUSB\n2400\n");
    row("fm run together", "fm", "7074000\nUSB\n2400\n");
    row("tabs and blanks", " \tf \t t ", "7074000\n0\n");
    row("blank line", "", "");
    // VFOs and split: the one VFO, the split as stated.
    row("V VFOA", "V VFOA", "RPRT 0\n");
    row("V Main", "V Main", "RPRT 0\n");
    row("V VFOB", "V VFOB", "RPRT -11\n");
    row("split off as stated", "S 0 VFOA", "RPRT 0\n");
    row("split on refused", "S 1 VFOB", "RPRT -11\n");
    // Unsupported commands answer, never stay silent, and take the rest of their line.
    row("unknown long", "\\get_level AF", "RPRT -11\n");
    row("unknown short with arguments", "L RFPOWER 0.5", "RPRT -11\n");
    row("unknown after a read", "f x", "7074000\nRPRT -11\n");
    row("lone prefix", "+", "RPRT -11\n");
    row("lone backslash", "\\", "RPRT -11\n");
    // Bad arguments: RPRT -1 and nothing to the radio.
    row("F without argument", "F", "RPRT -1\n");
    row("F with letters", "F abc", "RPRT -1\n");
    row("F signed", "F -7074000", "RPRT -1\n");
    row("F exponent", "F 7.074e6", "RPRT -1\n");
    row("F zero", "F 0.000000", "RPRT -1\n");
    row("F two points", "F 7074000.0.0", "RPRT -1\n");
    row("F rounds past the limit", "F 99999999999.5", "RPRT -1\n");
    row("F beyond 64 bits", "F 184467440737095516160", "RPRT -1\n");
    row("F largest", "F 99999999999", "RPRT 0\n", {"F99999999999"});
    row("M unknown mode", "M FOO 2400", "RPRT -1\n");
    row("M without passband", "M USB", "RPRT -1\n");
    row("M negative passband", "M USB -2", "RPRT -1\n");
    row("M passband too wide", "M USB 1000001", "RPRT -1\n");
    row("M passband over 32 bits", "M USB 99999999999", "RPRT -1\n");
    row("T out of range", "T 4", "RPRT -1\n");
    row("T letters", "T on", "RPRT -1\n");
    row("+F bad", "+F abc", "set_freq: abc\nRPRT -1\n");
    // A set on a line with anything not understood does not reach the radio.
    row("set before unknown", "F 7074000 x", "RPRT -1\nRPRT -11\n");
    row("set before bad argument", "T 1 F abc", "RPRT -1\nRPRT -1\n");
    row("set after bad argument", "F abc T 1", "RPRT -1\nRPRT -1\n");
    row("reads still answered", "T 1 f \\nope", "RPRT -1\n7074000\nRPRT -11\n");
    // Quit ends the line.
    row("nothing after quit", "q T 1", "RPRT 0\n", {}, true);
}

void RigctlCommandTest::lines() {
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, answer);
    QFETCH(QStringList, sets);
    QFETCH(bool, quit);

    const Run run = RunLine(line, Stated());
    QCOMPARE(QByteArray::fromStdString(run.Answer), answer);
    QCOMPARE(run.Sets, sets);
    QCOMPARE(run.Quit, quit);
}

// While the link is not current, nothing the radio stated is answered and nothing goes to it;
// what the server itself knows is still answered, so that a client can connect meanwhile.
void RigctlCommandTest::notCurrent_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("answer");

    QTest::newRow("f") << QByteArray("f") << QByteArray("RPRT -9\n");
    QTest::newRow("+f") << QByteArray("+f") << QByteArray("get_freq:\nRPRT -9\n");
    QTest::newRow("m") << QByteArray("m") << QByteArray("RPRT -9\n");
    QTest::newRow("t") << QByteArray("t") << QByteArray("RPRT -9\n");
    QTest::newRow("s") << QByteArray("s") << QByteArray("RPRT -9\n");
    QTest::newRow("v") << QByteArray("v") << QByteArray("RPRT -9\n");
    QTest::newRow("powerstat") << QByteArray("\\get_powerstat") << QByteArray("RPRT -9\n");
    QTest::newRow("F") << QByteArray("F 7074000") << QByteArray("RPRT -9\n");
    QTest::newRow("+F") << QByteArray("+F 7074000") << QByteArray("set_freq: 7074000\nRPRT -9\n");
    QTest::newRow("M") << QByteArray("M USB 2400") << QByteArray("RPRT -9\n");
    QTest::newRow("T") << QByteArray("T 1") << QByteArray("RPRT -9\n");
    QTest::newRow("T off") << QByteArray("T 0") << QByteArray("RPRT -9\n");
    QTest::newRow("chk_vfo") << QByteArray("\\chk_vfo") << QByteArray("0\n");
    QTest::newRow("q") << QByteArray("q") << QByteArray("RPRT 0\n");
}

void RigctlCommandTest::notCurrent() {
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, answer);

    // The last values are still in the snapshot: none of them may be answered.
    RigState state = Stated();
    state.Current = false;
    const Run run = RunLine(line, state);
    QCOMPARE(QByteArray::fromStdString(run.Answer), answer);
    QVERIFY(run.Sets.isEmpty());
}

void RigctlCommandTest::refusedSetAnswersItsReport() {
    const Run run = RunLine("F 7074055.000000 f", Stated(), kReportNoState);
    QCOMPARE(run.Answer, std::string("RPRT -9\n7074000\n"));
    QCOMPARE(run.Sets, QStringList{"F7074055"});
}

void RigctlCommandTest::lineLimits_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("fault");

    const QByteArray longest = "F 7074000" + QByteArray(kCommandLineLimit - 9, ' ');
    QTest::newRow("at the limit") << longest << int(LineFault::None);
    QTest::newRow("at the limit with CR") << longest + "\r" << int(LineFault::None);
    QTest::newRow("over the limit") << longest + " " << int(LineFault::TooLong);
    QTest::newRow("NUL") << QByteArray("F 7074000\0", 10) << int(LineFault::NotText);
    QTest::newRow("line feed inside") << QByteArray("f\nT 1") << int(LineFault::NotText);
    QTest::newRow("high byte") << QByteArray("T 1 \xd0\x9f") << int(LineFault::NotText);
    QTest::newRow("escape") << QByteArray("T 1\x1b") << int(LineFault::NotText);
}

void RigctlCommandTest::lineLimits() {
    QFETCH(QByteArray, line);
    QFETCH(int, fault);

    const RigctlLine parsed = ParseRigctlLine(line.toStdString());
    QCOMPARE(int(parsed.Fault), fault);
    QCOMPARE(parsed.SetsAllowed(), fault == int(LineFault::None));
    const Run run = RunLine(line, Stated());
    QCOMPARE(run.Sets.isEmpty(), fault != int(LineFault::None));
    if (fault != int(LineFault::None)) {
        QCOMPARE(run.Answer, std::string("RPRT -1\n"));
        QVERIFY(parsed.Commands.empty());
    }
}

// The block's shape as Hamlib 4.5 reads it: three header lines, receive and transmit ranges each
// ended by a line of zeros, and the key=value part ended by "done"; the ranges hold the three
// bands of the frequency plan.
void RigctlCommandTest::dumpStateCoversTheBands() {
    std::istringstream block(DumpStateBlock());
    std::string line;
    for (const char* header : {"1", "2", "0"}) {
        QVERIFY(std::getline(block, line));
        QCOMPARE(line, std::string(header));
    }
    for (const char* kind : {"receive", "transmit"}) {
        std::vector<std::pair<double, double>> ranges;
        while (std::getline(block, line) && line != "0 0 0 0 0 0 0") {
            double start = 0, end = 0;
            unsigned long long modes = 0;
            int low = 0, high = 0;
            unsigned vfo = 0, antenna = 0;
            QVERIFY2(std::sscanf(line.c_str(), "%lf %lf %llx %d %d %x %x", &start, &end, &modes,
                                 &low, &high, &vfo, &antenna) == 7,
                     line.c_str());
            QVERIFY((modes & 0x4) != 0 && vfo != 0);
            ranges.emplace_back(start, end);
        }
        QCOMPARE(line, std::string("0 0 0 0 0 0 0"));
        for (const int band : {3, 7, 14}) {
            const auto& edges = varnok::StepEdges(band);
            bool covered = false;
            for (const auto& [start, end] : ranges) {
                covered = covered || (start <= edges.front() && end >= edges.back());
            }
            QVERIFY2(covered, kind);
        }
    }
    std::vector<std::string> rest;
    while (std::getline(block, line)) {
        rest.push_back(line);
    }
    QVERIFY(!rest.empty());
    QCOMPARE(rest.back(), std::string("done"));
    QVERIFY(std::find(rest.begin(), rest.end(), "ptt_type=0x1") != rest.end());
    QVERIFY(DumpStateBlock().ends_with("done\n"));

    const Run extended = RunLine("+\\dump_state", Stated());
    QCOMPARE(extended.Answer, "dump_state:\n" + DumpStateBlock() + "RPRT 0\n");
}

QTEST_GUILESS_MAIN(RigctlCommandTest)
#include "test_rigctl_command.moc"
