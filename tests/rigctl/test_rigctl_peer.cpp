// The rigctl command set against a real client: Hamlib's rigctl (NET rigctl, model 2) connects
// to a small server built from it, reads the capability block at connect, then reads and sets as
// an operator's program does. What rigctl prints and what reached the "radio" are both checked.
#include "rigctl/rig_state.h"
#include "rigctl_test_server.h"
#include "tcp_radio.h"

#include <QStandardPaths>
#include <QtTest>

#include <variant>

using namespace varnok::rigctl;
using namespace varnok::testing;

namespace {

RigState Stated() {
    RigState state;
    state.Current = true;
    state.FrequencyHz = 14'074'000;
    state.Mode = "USB";
    state.PassbandHz = 2400;
    return state;
}

struct ClientRun {
    bool Finished = false;
    int ExitCode = -1;
    QStringList Printed; // stdout's lines, trimmed: values, and rigctl's error reports
};

ClientRun RunClient(std::uint16_t port, const std::vector<std::string>& commands) {
    const RigctlRun run = RunRigctl(port, commands, std::chrono::seconds(30));
    ClientRun client{run.Finished, run.ExitCode, {}};
    for (const QString& line : QString::fromStdString(run.Output).split('\n', Qt::SkipEmptyParts)) {
        client.Printed << line.trimmed();
    }
    return client;
}

QStringList Describe(const std::vector<RadioSet>& sets) {
    QStringList described;
    for (const RadioSet& set : sets) {
        if (const auto* frequency = std::get_if<FrequencySet>(&set)) {
            described << QStringLiteral("F %1").arg(frequency->FrequencyHz);
        } else if (const auto* mode = std::get_if<ModeSet>(&set)) {
            described << QStringLiteral("M %1 %2")
                             .arg(QString::fromStdString(mode->Mode))
                             .arg(mode->PassbandHz);
        } else {
            described << QStringLiteral("T %1").arg(std::get<PttSet>(set).On ? 1 : 0);
        }
    }
    return described;
}

} // namespace

class RigctlPeerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void readsAndSets();
    void noStateNoValues();
    void unsupportedIsAnswered();
};

void RigctlPeerTest::initTestCase() {
    if (QStandardPaths::findExecutable("rigctl").isEmpty()) {
        QFAIL("Hamlib's rigctl is missing: install libhamlib-utils (scripts/install-deps)");
    }
}

void RigctlPeerTest::readsAndSets() {
    RigctlTestServer server;
    QVERIFY(server.Port() != 0);
    server.SetState(Stated());

    const ClientRun run =
        RunClient(server.Port(), {"f", "m", "t", "v", "s", "F", "7074055", "f", "M", "PKTUSB",
                                  "3000", "T", "1", "T", "0", "q"});
    QVERIFY(run.Finished);
    QCOMPARE(run.ExitCode, 0);
    // f; m (mode, passband); t; v; s (split, TX VFO); f after the set; and no error report.
    QCOMPARE(run.Printed,
             (QStringList{"14074000", "USB", "2400", "0", "VFOA", "0", "VFOA", "7074055"}));
    QCOMPARE(Describe(server.Sets()), (QStringList{"F 7074055", "M PKTUSB 3000", "T 1", "T 0"}));

    // The block was read at connect, and the client went on to ask its questions.
    const std::vector<std::string> lines = server.Lines();
    QVERIFY(lines.size() > 2);
    QCOMPARE(lines[0], std::string("\\chk_vfo"));
    QCOMPARE(lines[1], std::string("\\dump_state"));
}

// A link not current: the client connects, and every read and set is refused, never answered
// with the last values.
void RigctlPeerTest::noStateNoValues() {
    RigctlTestServer server;
    QVERIFY(server.Port() != 0);
    RigState lost = Stated();
    lost.Current = false;
    server.SetState(lost);

    const ClientRun run = RunClient(server.Port(), {"f", "m", "F", "7074000", "T", "1"});
    QVERIFY(run.Finished);
    QVERIFY2(run.Printed.filter("14074000").isEmpty(), qPrintable(run.Printed.join('|')));
    QVERIFY2(run.Printed.filter("USB").isEmpty(), qPrintable(run.Printed.join('|')));
    // rigctl reports each failed command on stdout, ending with the error's words.
    QCOMPARE(run.Printed.count("Command rejected by the rig"), 4);
    QVERIFY(server.Sets().empty());
}

// A command the server does not serve gets an answer the client understands, at once.
void RigctlPeerTest::unsupportedIsAnswered() {
    RigctlTestServer server;
    QVERIFY(server.Port() != 0);
    server.SetState(Stated());

    const ClientRun run = RunClient(server.Port(), {"j", "f"});
    QVERIFY(run.Finished);
    QCOMPARE(run.Printed.count("Feature not available"), 1);
    QCOMPARE(run.Printed.last(), QString("14074000"));
    const std::vector<std::string> lines = server.Lines();
    QVERIFY(std::find(lines.begin(), lines.end(), "j") != lines.end());
}

QTEST_GUILESS_MAIN(RigctlPeerTest)
#include "test_rigctl_peer.moc"
