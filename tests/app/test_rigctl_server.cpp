// The rigctl server over real loopback connections, with the window's part played by the test:
// reads answered from the state handed in, a set parked until its report while other clients go
// on, the limits that drop a client, and PTT off asked for a client that keyed and went.
#include "app/server/rigctl_server.h"
#include "net/tcp_connection.h"
#include "net/tcp_listener.h"
#include "rigctl/rigctl_command.h"

#include <QtTest>

#include <variant>

using namespace varnok;
using namespace std::chrono_literals;

namespace {

// A server on a port of the system's choosing, whose sets are recorded and answered by hand.
struct Bench {
    std::vector<std::pair<std::uint64_t, rigctl::RadioSet>> asked;
    RigctlServer server{
        [this](std::uint64_t id, const rigctl::RadioSet& set) { asked.emplace_back(id, set); },
        [](std::size_t) {}};
    std::uint16_t port = 0;

    explicit Bench(std::chrono::milliseconds idle = RigctlServer::kIdleLimit) {
        server.SetIdleLimit(idle);
        const RigctlServer::Started started = server.Start(QStringLiteral("127.0.0.1:0"));
        if (started.Listening) {
            port = net::ParseListenAddress(started.Address.toStdString())->Port;
        }
        rigctl::RigState state;
        state.Current = true;
        state.FrequencyHz = 7'074'000;
        server.SetState(state);
    }
};

std::unique_ptr<net::TcpConnection> Connect(std::uint16_t port) {
    return net::ConnectTcp("127.0.0.1", port, 2s).Connection;
}

// Reads until `lines` lines have come, the connection closes or two seconds pass, the event loop
// running so that sets reach the test.
std::string Read(net::TcpConnection& connection, int lines, bool* closed = nullptr) {
    std::string got;
    const auto until = net::NetClock::now() + 2s;
    while (std::count(got.begin(), got.end(), '\n') < lines && net::NetClock::now() < until) {
        QCoreApplication::processEvents();
        char buffer[256];
        const net::NetResult result =
            connection.Receive(buffer, sizeof buffer, net::NetClock::now() + 10ms);
        got.append(buffer, result.Count);
        if (result.Status == net::NetStatus::Closed || result.Status == net::NetStatus::Failed) {
            if (closed != nullptr) {
                *closed = true;
            }
            break;
        }
    }
    return got;
}

bool Send(net::TcpConnection& connection, std::string_view text) {
    return connection.Send(text, net::NetClock::now() + 1s).Status == net::NetStatus::Done;
}

bool ClosedByServer(net::TcpConnection& connection) {
    bool closed = false;
    const auto until = net::NetClock::now() + 2s;
    while (!closed && net::NetClock::now() < until) {
        Read(connection, 1000, &closed);
    }
    return closed;
}

bool IsPtt(const rigctl::RadioSet& set, bool on) {
    const auto* ptt = std::get_if<rigctl::PttSet>(&set);
    return ptt != nullptr && ptt->On == on;
}

} // namespace

class RigctlServerTest : public QObject {
    Q_OBJECT

private slots:
    // A set waits for its report while another client's reads are answered; the rest of the
    // set's line is answered after it.
    void setParksOnlyItsClient() {
        Bench bench;
        QVERIFY(bench.port != 0);
        auto setter = Connect(bench.port);
        auto reader = Connect(bench.port);
        QVERIFY(setter && reader);
        QVERIFY(Send(*setter, "F 7074055.000000\n+f\n"));
        QTRY_COMPARE(bench.asked.size(), std::size_t{1});
        QVERIFY(Send(*reader, "f\n"));
        QCOMPARE(Read(*reader, 1), std::string("7074000\n"));
        QCOMPARE(Read(*setter, 1), std::string()); // still waiting for the radio
        rigctl::RigState state;
        state.Current = true;
        state.FrequencyHz = 7'074'055;
        bench.server.SetState(state);
        bench.server.Done(bench.asked[0].first, 0);
        const std::string answer = Read(*setter, 4);
        QVERIFY2(answer.starts_with("RPRT 0\nget_freq:\nFrequency: 7074055\nRPRT 0\n"),
                 answer.c_str());
        const auto* frequency = std::get_if<rigctl::FrequencySet>(&bench.asked[0].second);
        QVERIFY(frequency != nullptr);
        QCOMPARE(frequency->FrequencyHz, std::uint64_t{7'074'055});
    }

    // Each limit drops its client and leaves the others served; nothing of a bad line reaches
    // the radio.
    void limitsDropTheClient_data() {
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("a line with no end") << QByteArray(rigctl::kCommandLineLimit + 10, 'f');
        QTest::newRow("a line too long") << QByteArray(rigctl::kCommandLineLimit + 10, 'F') + '\n';
        QTest::newRow("binary") << QByteArray("F 7074000\x01\xff\n", 13);
    }
    void limitsDropTheClient() {
        QFETCH(QByteArray, sent);
        Bench bench;
        auto hostile = Connect(bench.port);
        auto other = Connect(bench.port);
        QVERIFY(hostile && other);
        QVERIFY(Send(*hostile, std::string_view(sent.constData(), std::size_t(sent.size()))));
        QVERIFY(ClosedByServer(*hostile));
        QVERIFY(Send(*other, "f\n"));
        QCOMPARE(Read(*other, 1), std::string("7074000\n"));
        QVERIFY(bench.asked.empty());
    }

    void tooManyClientsAreRefused() {
        Bench bench;
        std::vector<std::unique_ptr<net::TcpConnection>> clients;
        for (std::size_t i = 0; i < RigctlServer::kMaxClients; ++i) {
            clients.push_back(Connect(bench.port));
            QVERIFY(clients.back());
        }
        QTRY_COMPARE(bench.server.Clients(), RigctlServer::kMaxClients);
        auto refused = Connect(bench.port);
        QVERIFY(refused);
        QVERIFY(ClosedByServer(*refused));
        QVERIFY(Send(*clients.front(), "f\n"));
        QCOMPARE(Read(*clients.front(), 1), std::string("7074000\n"));
    }

    // A client that keyed the transmitter and went, by closing, by falling silent or with the
    // server, leaves PTT off asked (or, stopped, the caller told); one that released it does not.
    void pttReleasedForAClientThatWent_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("releasedFirst");
        QTest::newRow("closed") << QStringLiteral("close") << false;
        QTest::newRow("silent") << QStringLiteral("silent") << false;
        QTest::newRow("server stopped") << QStringLiteral("stop") << false;
        QTest::newRow("released, then closed") << QStringLiteral("close") << true;
    }
    void pttReleasedForAClientThatWent() {
        QFETCH(QString, how);
        QFETCH(bool, releasedFirst);
        Bench bench(how == QStringLiteral("silent") ? 300ms : RigctlServer::kIdleLimit);
        auto client = Connect(bench.port);
        QVERIFY(client);
        QVERIFY(Send(*client, "T 1\n"));
        QTRY_COMPARE(bench.asked.size(), std::size_t{1});
        QVERIFY(IsPtt(bench.asked[0].second, true));
        bench.server.Done(bench.asked[0].first, 0);
        QCOMPARE(Read(*client, 1), std::string("RPRT 0\n"));
        if (releasedFirst) {
            QVERIFY(Send(*client, "T 0\n"));
            QTRY_COMPARE(bench.asked.size(), std::size_t{2});
            bench.server.Done(bench.asked[1].first, 0);
            QCOMPARE(Read(*client, 1), std::string("RPRT 0\n"));
        }
        const std::size_t before = bench.asked.size();
        if (how == QStringLiteral("stop")) {
            QCOMPARE(bench.server.Stop(), !releasedFirst);
            return;
        }
        if (how == QStringLiteral("close")) {
            client.reset();
        }
        if (releasedFirst) {
            QTRY_COMPARE(bench.server.Clients(), std::size_t{0});
            QTest::qWait(100);
            QCOMPARE(bench.asked.size(), before);
            return;
        }
        QTRY_COMPARE(bench.asked.size(), before + 1);
        QCOMPARE(bench.asked.back().first, std::uint64_t{0});
        QVERIFY(IsPtt(bench.asked.back().second, false));
        QVERIFY(!bench.server.Stop());
    }

    void takenAddressIsNamed() {
        net::ListenResult taken = net::ListenTcp("127.0.0.1:0");
        QVERIFY(taken.Listener);
        const QString address =
            QString::fromStdString(net::ListenAddressText(taken.Listener->Address()));
        RigctlServer server([](std::uint64_t, const rigctl::RadioSet&) {}, [](std::size_t) {});
        const RigctlServer::Started started = server.Start(address);
        QVERIFY(!started.Listening);
        QVERIFY(started.Error != 0);
        QVERIFY2(started.Cause.contains(address), qPrintable(started.Cause));
        QVERIFY(!server.Running());
    }
};

QTEST_MAIN(RigctlServerTest)
#include "test_rigctl_server.moc"
