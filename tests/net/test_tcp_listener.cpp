// Listening and accepting with real sockets on loopback: the address texts, a port already taken
// and an address that is not this computer's (each named with the system's code), and accepted
// connections that are read and written without waiting, watched together by one wait.
#include "net/tcp_connection.h"
#include "net/tcp_listener.h"

#include <QtTest>

#include <cerrno>
#include <string>

using namespace varnok::net;
using namespace std::chrono_literals;

namespace {

// A listener on a free loopback port, or a failed test.
std::unique_ptr<TcpListener> Listen(const char* address = "127.0.0.1:0") {
    // Port 0 in the default address lets the system choose, so tests do not collide over a fixed
    // port; the number chosen is read back through Address().
    ListenResult result = ListenTcp(address);
    if (!result.Listener) {
        qWarning("%s", result.Cause.c_str());
    }
    // Null when listening failed, with the cause already in the log. Callers check it before use.
    return std::move(result.Listener);
}

// The next connection the listener hands out, waited for at most a second.
AcceptResult AcceptWithin(TcpListener& listener) {
    // Accept() itself does not wait, so the waiting is done by WaitServer with no connections to
    // watch. If the listener is not ready by the deadline, the result says TimedOut and holds no
    // connection.
    const auto deadline = NetClock::now() + 1s;
    const ServerReadiness ready = WaitServer(&listener, {}, deadline);
    if (!ready.Listener) {
        return AcceptResult{NetStatus::TimedOut, 0, nullptr, {}};
    }
    return listener.Accept();
}

// TCP keeps no message boundaries, so the bytes may come in several pieces. One deadline covers
// them all. On a timeout or a close it returns what has come so far, and the caller's comparison
// then shows what is missing. It may return more than count if more was waiting.
std::string ReceiveAll(TcpConnection& connection, std::size_t count) {
    std::string got;
    char buffer[256];
    const auto deadline = NetClock::now() + 1s;
    while (got.size() < count) {
        const NetResult result = connection.Receive(buffer, sizeof buffer, deadline);
        if (result.Status != NetStatus::Done) {
            break;
        }
        got.append(buffer, result.Count);
    }
    return got;
}

} // namespace

class TcpListenerTest : public QObject {
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void acceptAndTalk();
    void nothingWaitingNeverWaits();
    void aClientThatDoesNotReadCannotHoldTheServer();
    void oneWaitWatchesEveryClient();
    void failuresNameTheAddress_data();
    void failuresNameTheAddress();
    void takenPort();
    void portAgainAfterStop();
    void ipv6Loopback();
};

void TcpListenerTest::parse_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<int>("port");

    QTest::newRow("loopback") << QByteArray("127.0.0.1:4532") << true << QByteArray("127.0.0.1")
                              << 4532;
    QTest::newRow("any IPv4") << QByteArray("0.0.0.0:4532") << true << QByteArray("0.0.0.0")
                              << 4532;
    QTest::newRow("IPv6") << QByteArray("[::1]:4532") << true << QByteArray("::1") << 4532;
    // Port 0 is a valid text: it is the one Listen() uses.
    QTest::newRow("system's port")
        << QByteArray("127.0.0.1:0") << true << QByteArray("127.0.0.1") << 0;
    QTest::newRow("highest port") << QByteArray("127.0.0.1:65535") << true
                                  << QByteArray("127.0.0.1") << 65535;
    const auto bad = [](const char* name, const char* text) {
        QTest::newRow(name) << QByteArray(text) << false << QByteArray() << 0;
    };
    bad("no port", "127.0.0.1");
    bad("empty port", "127.0.0.1:");
    // One more than a 16-bit port can hold.
    bad("port too high", "127.0.0.1:65536");
    // The value would be in range; it is the length that is refused.
    bad("six digits", "127.0.0.1:004532");
    bad("signed port", "127.0.0.1:+4532");
    bad("no host", ":4532");
    // Without brackets nothing tells the address's own colons from the one before the port.
    bad("IPv6 without brackets", "::1:4532");
    bad("unclosed bracket", "[::1:4532");
    bad("IPv4 in brackets", "[127.0.0.1]:4532");
    bad("junk after brackets", "[::1]x4532");
    bad("empty", "");
}

void TcpListenerTest::parse() {
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    QFETCH(QByteArray, host);
    QFETCH(int, port);

    const auto parsed = ParseListenAddress(text.toStdString());
    QCOMPARE(parsed.has_value(), valid);
    if (valid) {
        QCOMPARE(QByteArray::fromStdString(parsed->Host), host);
        QCOMPARE(int(parsed->Port), port);
        // Writing the parsed address out again must give the very text it came from, with the
        // brackets put back around an IPv6 host.
        QCOMPARE(QByteArray::fromStdString(ListenAddressText(*parsed)), text);
    } else {
        // The same bad text must also stop ListenTcp, so the listener cannot be more lenient than
        // the parser.
        const ListenResult listened = ListenTcp(text.toStdString());
        QVERIFY(!listened.Listener);
        QVERIFY(listened.Cause.find("not an address") != std::string::npos);
    }
}

void TcpListenerTest::acceptAndTalk() {
    const auto listener = Listen();
    QVERIFY(listener);
    const std::uint16_t port = listener->Address().Port;
    // The listener was asked for port 0, so Address() must report the port the system chose, not
    // the one requested.
    QVERIFY(port != 0);

    ConnectResult client = ConnectTcp("127.0.0.1", port, 1s);
    QVERIFY2(client.Connection, client.Cause.c_str());
    AcceptResult accepted = AcceptWithin(*listener);
    QCOMPARE(accepted.Status, NetStatus::Done);
    QVERIFY(accepted.Connection);
    QVERIFY2(QByteArray::fromStdString(accepted.Peer).startsWith("127.0.0.1:"),
             accepted.Peer.c_str());
    // The peer is the client's end, which has a port of its own; the listener's port here would
    // mean the wrong end was reported.
    QVERIFY(accepted.Peer != "127.0.0.1:" + std::to_string(port));

    TcpConnection& server = *accepted.Connection;
    QCOMPARE(client.Connection->Send("f\n", NetClock::now() + 1s).Status, NetStatus::Done);
    QCOMPARE(ReceiveAll(server, 2), std::string("f\n"));
    // The deadline is already now, but eight bytes fit into an empty send buffer, so the send is
    // done without waiting.
    QCOMPARE(server.Send("7074000\n", NetClock::now()).Status, NetStatus::Done);
    QCOMPARE(ReceiveAll(*client.Connection, 8), std::string("7074000\n"));

    // Nothing more sent: a receive with no time to wait comes back at once, empty.
    char byte = 0;
    const auto before = NetClock::now();
    const NetResult none = server.Receive(&byte, 1, NetClock::now());
    QCOMPARE(none.Status, NetStatus::TimedOut);
    QCOMPARE(none.Count, std::size_t{0});
    QVERIFY(NetClock::now() - before < 100ms);

    // Destroying the client's connection closes it. The server must see this as Closed, distinct
    // from the TimedOut it got above when there was merely nothing to read.
    client.Connection.reset();
    QCOMPARE(server.Receive(&byte, 1, NetClock::now() + 1s).Status, NetStatus::Closed);
}

void TcpListenerTest::nothingWaitingNeverWaits() {
    const auto listener = Listen();
    QVERIFY(listener);
    // Both halves report TimedOut: Accept() at once, and the wait after its 50 ms with the
    // listener not marked ready.
    const auto before = NetClock::now();
    const AcceptResult none = listener->Accept();
    QCOMPARE(none.Status, NetStatus::TimedOut);
    QVERIFY(!none.Connection);
    QVERIFY(NetClock::now() - before < 100ms);
    const ServerReadiness idle = WaitServer(listener.get(), {}, NetClock::now() + 50ms);
    QCOMPARE(idle.Status, NetStatus::TimedOut);
    QVERIFY(!idle.Listener);
}

// A client that sends commands and never reads the answers fills its connection; the server's
// sends then come back at their deadline with what went out, never later.
void TcpListenerTest::aClientThatDoesNotReadCannotHoldTheServer() {
    const auto listener = Listen();
    QVERIFY(listener);
    ConnectResult client = ConnectTcp("127.0.0.1", listener->Address().Port, 1s);
    QVERIFY(client.Connection);
    AcceptResult accepted = AcceptWithin(*listener);
    QVERIFY(accepted.Connection);

    const std::string block(1 << 16, 'x');
    NetResult last;
    std::size_t sent = 0;
    const auto start = NetClock::now();
    // The loop relies on a fresh NetResult having the status Done. Each send gets a deadline of
    // now, so it takes only what fits, and the first one that does not fit whole ends the loop.
    for (int i = 0; i < 1000 && last.Status == NetStatus::Done; ++i) {
        last = accepted.Connection->Send(block, NetClock::now());
        sent += last.Count;
    }
    QCOMPARE(last.Status, NetStatus::TimedOut);
    QVERIFY(last.Count < block.size());
    // A thousand blocks of 65,536 bytes are about 65 MB. Sending them all would mean the
    // connection never filled, and the test would have shown nothing.
    QVERIFY(sent < 1000 * block.size());
    QVERIFY(NetClock::now() - start < 2s);
}

void TcpListenerTest::oneWaitWatchesEveryClient() {
    const auto listener = Listen();
    QVERIFY(listener);
    std::vector<std::unique_ptr<TcpConnection>> clients;
    std::vector<std::unique_ptr<TcpConnection>> served;
    for (int i = 0; i < 8; ++i) {
        ConnectResult client = ConnectTcp("127.0.0.1", listener->Address().Port, 1s);
        QVERIFY(client.Connection);
        clients.push_back(std::move(client.Connection));
        // Each client is accepted before the next one connects, so served[i] is the other end of
        // clients[i]. The positions checked below depend on that.
        AcceptResult accepted = AcceptWithin(*listener);
        QVERIFY(accepted.Connection);
        served.push_back(std::move(accepted.Connection));
    }
    // Plain pointers: served keeps the connections alive for as long as they are watched.
    std::vector<const TcpConnection*> watched;
    for (const auto& connection : served) {
        watched.push_back(connection.get());
    }
    QCOMPARE(WaitServer(listener.get(), watched, NetClock::now() + 20ms).Status,
             NetStatus::TimedOut);

    // Clients 2 and 5 send; 6 goes away; a ninth knocks.
    QCOMPARE(clients[2]->Send("f\n", NetClock::now() + 1s).Status, NetStatus::Done);
    QCOMPARE(clients[5]->Send("m\n", NetClock::now() + 1s).Status, NetStatus::Done);
    clients[6].reset();
    ConnectResult ninth = ConnectTcp("127.0.0.1", listener->Address().Port, 1s);
    QVERIFY(ninth.Connection);

    ServerReadiness ready;
    // The four events may not all have arrived at the first wait, so it is repeated for up to two
    // seconds. Waiting reads nothing and accepts nothing, so earlier events are still reported.
    // The numbers are positions in watched; 6 is among them because a closed connection counts as
    // ready.
    QTRY_VERIFY_WITH_TIMEOUT(
        (ready = WaitServer(listener.get(), watched, NetClock::now() + 100ms),
         ready.Listener && ready.Connections == std::vector<std::size_t>({2, 5, 6})),
        2000);
    QCOMPARE(ready.Status, NetStatus::Done);
}

void TcpListenerTest::failuresNameTheAddress_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("cause");
    QTest::addColumn<int>("error");

    // TEST-NET-1 (RFC 5737): no computer's own address.
    QTest::newRow("not this computer's")
        << QByteArray("192.0.2.1:4532") << QByteArray("192.0.2.1:4532: bind: ")
        << int(EADDRNOTAVAIL);
    // A name is refused even where it would resolve: listening takes numeric addresses only. The
    // -1 means that no system code is compared.
    QTest::newRow("a name") << QByteArray("localhost:4532")
                            << QByteArray("localhost:4532: not a numeric address") << -1;
    // The text has the right shape but 300 is too large for a part of an IPv4 address, so it is
    // turned down before bind.
    QTest::newRow("not an address") << QByteArray("300.1.1.1:4532")
                                    << QByteArray("300.1.1.1:4532: not a numeric address") << -1;
}

void TcpListenerTest::failuresNameTheAddress() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, cause);
    QFETCH(int, error);

    const ListenResult result = ListenTcp(text.toStdString());
    QVERIFY(!result.Listener);
    QVERIFY2(QByteArray::fromStdString(result.Cause).startsWith(cause), result.Cause.c_str());
    if (error >= 0) {
        QCOMPARE(result.Error, error);
    }
}

void TcpListenerTest::takenPort() {
    const auto first = Listen();
    QVERIFY(first);
    // The first listener stays open to the end of the test, so its port is really taken.
    const std::string address = "127.0.0.1:" + std::to_string(first->Address().Port);
    const ListenResult second = ListenTcp(address);
    QVERIFY(!second.Listener);
    QCOMPARE(second.Error, EADDRINUSE);
    QVERIFY2(second.Cause.starts_with(address + ": bind: "), second.Cause.c_str());
    // ": bind: " is eight characters, so anything longer than the address and these eight has the
    // system's message after it.
    QVERIFY2(second.Cause.size() > address.size() + 8, "the system's words are missing");
}

// A server stopped with a client's connection closed from its side leaves that connection in
// TIME_WAIT; starting the server again on the same port still works.
void TcpListenerTest::portAgainAfterStop() {
    auto listener = Listen();
    QVERIFY(listener);
    const std::string address = "127.0.0.1:" + std::to_string(listener->Address().Port);
    ConnectResult client = ConnectTcp("127.0.0.1", listener->Address().Port, 1s);
    QVERIFY(client.Connection);
    AcceptResult accepted = AcceptWithin(*listener);
    QVERIFY(accepted.Connection);
    // The side that closes first is the one left in TIME_WAIT, so this must come before the
    // client's reset below. The other way round, the client's end would hold that state and the
    // listener's port would not be put to the test.
    accepted.Connection.reset(); // the server closes first
    listener.reset();
    client.Connection.reset();

    const ListenResult again = ListenTcp(address);
    QVERIFY2(again.Listener, again.Cause.c_str());
}

void TcpListenerTest::ipv6Loopback() {
    ListenResult listened = ListenTcp("[::1]:0");
    // Only this code means the computer has no ::1. Any other failure goes on to the check below
    // and fails the test.
    if (!listened.Listener && listened.Error == EADDRNOTAVAIL) {
        QSKIP("no IPv6 loopback on this computer");
    }
    QVERIFY2(listened.Listener, listened.Cause.c_str());
    const std::uint16_t port = listened.Listener->Address().Port;
    QCOMPARE(QByteArray::fromStdString(ListenAddressText(listened.Listener->Address())),
             QByteArray("[::1]:") + QByteArray::number(port));
    // Connecting takes the bare host and a separate port; the brackets belong only to texts that
    // join the two, as in the listen address and the peer.
    ConnectResult client = ConnectTcp("::1", port, 1s);
    QVERIFY(client.Connection);
    AcceptResult accepted = AcceptWithin(*listened.Listener);
    QVERIFY(accepted.Connection);
    QVERIFY2(accepted.Peer.starts_with("[::1]:"), accepted.Peer.c_str());
}

QTEST_GUILESS_MAIN(TcpListenerTest)
#include "test_tcp_listener.moc"
