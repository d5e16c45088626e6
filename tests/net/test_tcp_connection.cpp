// The TCP connection on loopback: a name whose addresses are tried in a race with staggered starts
// (one that never answers, one that refuses, one that serves, given to the connection through a
// stand-in resolver), and a receive wait with only urgent data waiting.
#include "loopback_listener.h"
#include "net/tcp_connection.h"
#include "tcp_radio.h"

#include <QtTest>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <thread>

#include <sys/socket.h>
#include <unistd.h>

using namespace varnok::net;
using namespace varnok::testing;
using namespace std::chrono_literals;

namespace {

// 127.0.0.1 is the stalled listener's; the others are free for these tests.
constexpr const char* kStalledHost = "127.0.0.1";
constexpr const char* kServingHost = "127.0.0.2";
constexpr const char* kRefusingHost = "127.0.0.3";

int OpenDescriptors() {
    const std::filesystem::directory_iterator entries("/proc/self/fd");
    return static_cast<int>(std::distance(begin(entries), end(entries)));
}

double ThreadSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

} // namespace

class TcpConnectionTest : public QObject {
    Q_OBJECT

private slots:
    void everyAddressGetsItsTry_data();
    void everyAddressGetsItsTry();
    void receiveWaitIgnoresUrgentData();
};

// Each row is a name's addresses in the resolver's order, all on one port: the stalled listener's
// address (never answers: its queue is full and the system drops further requests), a listener
// that serves, or an address where nothing listens (refuses at once). The soonest the result may
// come: an address that does not answer has the attempt delay to itself before the next one
// starts, and the budget is waited out when nothing connects; a refusal lets the next start at
// once.
void TcpConnectionTest::everyAddressGetsItsTry_data() {
    QTest::addColumn<QStringList>("hosts");
    QTest::addColumn<bool>("connects");
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("soonestMs");

    const QString stalled = kStalledHost;
    const QString serving = kServingHost;
    const QString refusing = kRefusingHost;
    const int delay = int(kAttemptDelay.count());
    QTest::newRow("first never answers, second serves")
        << QStringList{stalled, serving} << true << 0 << delay;
    QTest::newRow("two never answer, third serves")
        << QStringList{stalled, stalled, serving} << true << 0 << 2 * delay;
    // No lower bound: the refusals let the next start at once, which the budget shows: were
    // each to hold the next attempt for the attempt delay, the sixth would start after it.
    QTest::newRow("five refuse, sixth serves")
        << QStringList{refusing, refusing, refusing, refusing, refusing, serving} << true << 0 << 0;
    QTest::newRow("none answers") << QStringList{stalled, stalled} << false << ETIMEDOUT << 1000;
    // A refusal says more than silence: it is the cause told.
    QTest::newRow("one never answers, one refuses")
        << QStringList{stalled, refusing} << false << ECONNREFUSED << delay;
}

void TcpConnectionTest::everyAddressGetsItsTry() {
    QFETCH(QStringList, hosts);
    QFETCH(bool, connects);
    QFETCH(int, error);
    QFETCH(int, soonestMs);

    StalledListener stalled;
    QVERIFY(stalled.Port() != 0);
    LoopbackListener server(kServingHost, stalled.Port());
    QVERIFY(server.Listening());

    std::vector<std::string> addresses;
    for (const QString& host : hosts) {
        addresses.push_back(host.toStdString());
    }
    // The lookup runs on the resolving thread: it shares nothing with this frame.
    const auto lookups = std::make_shared<std::atomic<int>>(0);
    const int descriptorsBefore = OpenDescriptors();
    const auto start = NetClock::now();
    ConnectResult result = ConnectTcp(
        "radio.test", stalled.Port(), 1000ms, [addresses, lookups](const std::string& host) {
            ++*lookups;
            return host == "radio.test" ? addresses : std::vector<std::string>{};
        });
    const auto took = NetClock::now() - start;
    QCOMPARE(lookups->load(), 1);
    QCOMPARE(bool(result.Connection), connects);
    // Only a lower bound: a machine that holds this thread up makes it later, never sooner.
    QVERIFY2(
        took >= std::chrono::milliseconds(soonestMs) - 10ms,
        qPrintable(QStringLiteral("after %1 ms")
                       .arg(std::chrono::duration_cast<std::chrono::milliseconds>(took).count())));
    // The attempts that lost are closed: only the winner's socket is left open.
    QCOMPARE(OpenDescriptors(), descriptorsBefore + (connects ? 1 : 0));
    if (!connects) {
        QCOMPARE(result.Error, error);
        QVERIFY2(result.Cause.find("radio.test port") == 0, result.Cause.c_str());
        QVERIFY2(result.Cause.find(std::strerror(error)) != std::string::npos,
                 result.Cause.c_str());
        return;
    }
    // The connection is the serving listener's, and it carries bytes.
    int accepted = server.Accept();
    QVERIFY(accepted >= 0);
    const NetResult sent = result.Connection->Send("f\n", NetClock::now() + 1s);
    QCOMPARE(sent.Status, NetStatus::Done);
    std::array<char, 8> heard{};
    QCOMPARE(::recv(accepted, heard.data(), heard.size(), 0), ssize_t(2));
    QCOMPARE(std::string(heard.data(), 2), std::string("f\n"));
    ::close(accepted);
}

// Urgent data is never read by the connection, so a wait that took it for something to receive
// would make the receive spin until its deadline. The byte sent after it is received as usual.
void TcpConnectionTest::receiveWaitIgnoresUrgentData() {
    LoopbackListener server(kServingHost, 0);
    QVERIFY(server.Listening());
    ConnectResult connected = ConnectTcp(kServingHost, server.Port(), 1000ms);
    QVERIFY2(connected.Connection, connected.Cause.c_str());
    int accepted = server.Accept();
    QVERIFY(accepted >= 0);
    QCOMPARE(::send(accepted, "!", 1, MSG_OOB), ssize_t(1));
    // Over loopback the byte is there when send() returns; the pause only makes sure of it.
    std::this_thread::sleep_for(20ms);

    std::array<char, 16> buffer{};
    const double cpuBefore = ThreadSeconds();
    const NetResult waited =
        connected.Connection->Receive(buffer.data(), buffer.size(), NetClock::now() + 300ms);
    const double cpu = ThreadSeconds() - cpuBefore;
    QCOMPARE(waited.Status, NetStatus::TimedOut);
    QCOMPARE(waited.Count, std::size_t(0));
    // A spin would have used the whole 0.3 s of processor time.
    QVERIFY2(cpu < 0.1, qPrintable(QStringLiteral("%1 s of processor time").arg(cpu)));

    QCOMPARE(::send(accepted, "x", 1, 0), ssize_t(1));
    const NetResult received =
        connected.Connection->Receive(buffer.data(), buffer.size(), NetClock::now() + 1s);
    QCOMPARE(received.Status, NetStatus::Done);
    QCOMPARE(std::string(buffer.data(), received.Count), std::string("x"));
    ::close(accepted);
}

QTEST_GUILESS_MAIN(TcpConnectionTest)
#include "test_tcp_connection.moc"
