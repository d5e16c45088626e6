// The radio servers on this computer: /proc/net/tcp and tcp6 text read into sockets, the server
// and address chosen at each port, owners found through a fixture /proc, and this test's own
// listeners found in the real one, never connected to.
#include "cat/cat_address.h"
#include "net/listening_servers.h"

#include "file_tree.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <fstream>

#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace varnok::net;
using varnok::testing::WriteTreeFile;
namespace fs = std::filesystem;

namespace {

// The fixture tables start with the heading, so parsing them also shows that it yields no socket.
// It is a row of its own among the malformed lines too.
const char* const kHeading = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when "
                             "retrnsmt   uid  timeout inode\n";

// A line as the kernel writes it, with the fields that matter given.
std::string Line(int slot, const std::string& local, const std::string& state,
                 const std::string& inode) {
    // An IPv4 local address is 8 hex digits, a colon and 4 port digits, 13 characters in all; an
    // IPv6 one has 37. The remote address is given the same width, so a line looks as it would in
    // its own table.
    const bool v6 = local.size() > 13;
    const std::string remote = v6 ? std::string(32, '0') + ":0000" : "00000000:0000";
    // The inode is the tenth field, counting each colon-joined pair as one. With a one-digit slot
    // the text before the local address is exactly six characters, which the malformed rows rely
    // on when they cut with substr(6).
    return "   " + std::to_string(slot) + ": " + local + " " + remote + " " + state +
           " 00000000:00000000 00:00000000 00000000  1000        0 " + inode +
           " 1 0000000000000000 100 0 0 10 0\n";
}

// In /proc's form: each 32-bit word of the address in little-endian order.
const std::string kV4Loopback = "0100007F";
const std::string kV4Any = "00000000";
// The bytes C0 A8 01 05 stand reversed within the word, hence 0501A8C0.
const std::string kV4Lan = "0501A8C0"; // 192.168.1.5
const std::string kV6Any(32, '0');
// Only the bytes within each word are reversed; the four words keep their order. The last word
// 01000000 therefore gives the bytes 00 00 00 01, which is ::1.
const std::string kV6Loopback = "00000000000000000000000001000000";
const std::string kV6MappedLoopback = "0000000000000000FFFF00000100007F";
const std::string kV6Global = "B80D0120000000000000000005000000";    // 2001:db8::5
const std::string kV6LinkLocal = "000080FE000000000000000001000000"; // fe80::1

// Builds a socket by writing a table line and parsing it, so the choosing tests get address bytes
// in the form the parser produces. The program and the dual-stack flag are set afterwards because
// the line carries neither. Port 4532, for example, becomes ":11B4".
ListeningSocket Socket(bool v6, const std::string& procAddress, std::uint16_t port,
                       const std::string& program = {}, bool dualStack = false) {
    char hexPort[8];
    std::snprintf(hexPort, sizeof hexPort, ":%04X", port);
    // State "0A" makes it a listening socket. at(0) throws if the parser turned the line down,
    // where an unchecked index would read past an empty result.
    ListeningSocket s = ParseProcNetTcp(Line(0, procAddress + hexPort, "0A", "1"), v6).at(0);
    s.Program = program;
    s.DualStack = dualStack;
    return s;
}

// A listener of this test's own at a port the system picks: IPv4 loopback, or IPv6's "::"
// with IPV6_V6ONLY as given. -1 when the system will not have it.
int Listen(bool v6, bool v6Only, std::uint16_t& port) {
    const int listener = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) {
        return -1;
    }
    // Zeroed, the port is 0 in either family's structure, which is what makes bind() pick a free
    // one.
    sockaddr_storage address{};
    socklen_t length = 0;
    if (v6) {
        // Set both ways rather than only when wanted, so the result does not hang on the system's
        // default. It has to come before bind(), after which the option can no longer be changed.
        const int flag = v6Only ? 1 : 0;
        ::setsockopt(listener, IPPROTO_IPV6, IPV6_V6ONLY, &flag, sizeof flag);
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
        in6->sin6_family = AF_INET6;
        in6->sin6_addr = in6addr_any;
        length = sizeof *in6;
    } else {
        auto* in = reinterpret_cast<sockaddr_in*>(&address);
        in->sin_family = AF_INET;
        in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        length = sizeof *in;
    }
    // The order matters: the port is known only once bind() has chosen it, so getsockname() comes
    // last and overwrites the address that was passed in. A failure at any step closes the
    // descriptor, so the caller has nothing to clean up when it gets -1.
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(listener);
        return -1;
    }
    // The port sits in a different structure for each family, and in network byte order in both.
    port = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                    : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    return listener;
}

// Whether anyone has connected to the listener: a non-blocking accept finds them waiting.
bool ConnectedTo(int listener) {
    const int flags = ::fcntl(listener, F_GETFL);
    if (flags < 0 || ::fcntl(listener, F_SETFL, flags | O_NONBLOCK) != 0) {
        return true; // cannot tell: counted against the look
    }
    // The system completes a connection and queues it before anyone accepts it, so a connection
    // made and dropped earlier can still be found here.
    const int accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (accepted >= 0) {
        ::close(accepted);
        return true;
    }
    // Those two codes mean the queue is empty: nobody connected. Any other error leaves the
    // question open and counts as connected, like a failed fcntl() above.
    return errno != EAGAIN && errno != EWOULDBLOCK;
}

} // namespace

// QtTest keeps row values as metatypes, so choose() can only fetch its vector column with this
// declaration. It has to stand outside any namespace.
Q_DECLARE_METATYPE(std::vector<ListeningSocket>)

class ListeningServers : public QObject {
    Q_OBJECT

private slots:
    void parseTcp();
    void parseTcp6();
    // QtTest pairs the two by name: the _data slot fills the table first, then the test runs once
    // for each row. Renaming one without the other breaks the pair.
    void malformedLinesPassedOver_data();
    void malformedLinesPassedOver();
    void choose_data();
    void choose();
    void ownersFromFixtureProc();
    void ownListenersFoundInRealProc();
};

// The hex ports 11B4, 1CBC and 32D5 are 4532, 7356 and 13013. The third line has state 01 and is
// dropped, so the fourth line becomes sockets[2]. Its inode is the largest a 64-bit number holds,
// and must survive unchanged.
void ListeningServers::parseTcp() {
    const std::string text = kHeading + Line(0, kV4Loopback + ":11B4", "0A", "5001") +
                             Line(1, kV4Any + ":1CBC", "0A", "5002") +
                             Line(2, kV4Loopback + ":11B4", "01", "5003") + // established
                             Line(3, kV4Lan + ":32D5", "0A", "18446744073709551615");
    const auto sockets = ParseProcNetTcp(text, false);
    QCOMPARE(sockets.size(), std::size_t(3));
    QCOMPARE(sockets[0].Port, std::uint16_t(4532));
    QCOMPARE(sockets[0].Inode, std::uint64_t(5001));
    QVERIFY(!sockets[0].V6);
    // An IPv4 address fills only the first four bytes of the array, so only these are compared.
    // The outer parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    QCOMPARE((std::array<std::uint8_t, 4>{sockets[0].Address[0], sockets[0].Address[1],
                                          sockets[0].Address[2], sockets[0].Address[3]}),
             (std::array<std::uint8_t, 4>{127, 0, 0, 1}));
    QCOMPARE(sockets[1].Port, std::uint16_t(7356));
    QCOMPARE(sockets[2].Port, std::uint16_t(13013));
    QCOMPARE(sockets[2].Address[0], std::uint8_t(192));
    QCOMPARE(sockets[2].Address[3], std::uint8_t(5));
    QCOMPARE(sockets[2].Inode, std::uint64_t(18446744073709551615u));
}

void ListeningServers::parseTcp6() {
    const std::string text = kHeading + Line(0, kV6Loopback + ":11B4", "0A", "6001") +
                             Line(1, kV6MappedLoopback + ":1CBC", "0A", "6002") +
                             Line(2, kV6Global + ":32D5", "0A", "6003");
    const auto sockets = ParseProcNetTcp(text, true);
    QCOMPARE(sockets.size(), std::size_t(3));
    QVERIFY(sockets[0].V6);
    std::array<std::uint8_t, 16> loopback{};
    loopback[15] = 1;
    QCOMPARE(sockets[0].Address, loopback);
    std::array<std::uint8_t, 16> mapped{};
    // The mapped address is kept in its 16-byte form: the parser does not turn it into an IPv4
    // socket. Treating it as IPv4 is left to the choosing, which has its own row for it.
    mapped[10] = mapped[11] = 0xff;
    mapped[12] = 127;
    mapped[15] = 1;
    QCOMPARE(sockets[1].Address, mapped);
    QCOMPARE(sockets[2].Address[0], std::uint8_t(0x20));
    QCOMPARE(sockets[2].Address[1], std::uint8_t(0x01));
    QCOMPARE(sockets[2].Address[2], std::uint8_t(0x0d));
    QCOMPARE(sockets[2].Address[3], std::uint8_t(0xb8));
    QCOMPARE(sockets[2].Address[15], std::uint8_t(5));
    // A v4 table's line is no socket of a v6 table, and the other way round.
    QVERIFY(ParseProcNetTcp(text, false).empty());
    QVERIFY(ParseProcNetTcp(Line(0, kV4Loopback + ":11B4", "0A", "1"), true).empty());
}

void ListeningServers::malformedLinesPassedOver_data() {
    QTest::addColumn<QString>("line");
    const std::string good = Line(0, kV4Loopback + ":11B4", "0A", "5001");
    const auto row = [](const char* name, const std::string& line) {
        QTest::newRow(name) << QString::fromStdString(line);
    };
    row("cut after the state", "   0: 0100007F:11B4 00000000:0000 0A\n");
    // Twelve characters leave the slot and the first six digits of the address: "   0: 010000".
    row("cut in the middle of the address", good.substr(0, 12));
    row("short address", Line(0, "100007F:11B4", "0A", "5001"));
    row("long port", Line(0, kV4Loopback + ":011B4", "0A", "5001"));
    // The extra digit keeps the length at 13 characters, so the missing colon cannot be noticed by
    // length alone.
    row("no colon", Line(0, kV4Loopback + "11B4A", "0A", "5001"));
    row("address not hex", Line(0, "0100007G:11B4", "0A", "5001"));
    row("port not hex", Line(0, kV4Loopback + ":11X4", "0A", "5001"));
    // Eight characters, as a word should have, but with a sign that some number readers would
    // accept.
    row("signed word", Line(0, "+100007F:11B4", "0A", "5001"));
    row("inode not a number", Line(0, kV4Loopback + ":11B4", "0A", "50x1"));
    // This is 2 to the power of 64, one more than the largest inode, which parseTcp() expects to
    // be read.
    row("inode too large", Line(0, kV4Loopback + ":11B4", "0A", "18446744073709551616"));
    row("slot without its colon", "   0 " + good.substr(6));
    row("slot not hex", "   z: " + good.substr(6));
    row("state in lower case", Line(0, kV4Loopback + ":11B4", "0a", "5001"));
    row("empty", "");
    row("heading", kHeading);
}

void ListeningServers::malformedLinesPassedOver() {
    QFETCH(QString, line);
    const std::string good = Line(0, kV4Loopback + ":11B4", "0A", "5001");
    // The bad line between two good ones: it alone is passed over.
    const auto sockets = ParseProcNetTcp(good + line.toStdString() + "\n" + good, false);
    // The two good lines are identical and both are counted, so the parser does not merge equal
    // sockets. A count of 3 would mean the bad line was taken, and 1 or 0 that it spoiled a
    // neighbour.
    QCOMPARE(sockets.size(), std::size_t(2));
}

void ListeningServers::choose_data() {
    QTest::addColumn<std::vector<ListeningSocket>>("sockets");
    QTest::addColumn<QStringList>("labels");

    QTest::newRow("gqrx on loopback") << std::vector{Socket(false, kV4Loopback, 7356, "gqrx")}
                                      << QStringList{"gqrx — rigctl://127.0.0.1:7356"};
    QTest::newRow("rigctld on any, unnamed")
        << std::vector{Socket(false, kV4Any, 4532)} << QStringList{"rigctl://127.0.0.1:4532"};
    QTest::newRow("Thetis speaks Kenwood over TCP")
        << std::vector{Socket(false, kV4Any, 13013, "Thetis")}
        << QStringList{"Thetis — tcp://127.0.0.1:13013"};
    QTest::newRow("IPv6 only: [::1]") << std::vector{Socket(true, kV6Any, 4532, "sdrpp")}
                                      << QStringList{"sdrpp — rigctl://[::1]:4532"};
    QTest::newRow("IPv6 any taking IPv4 too: 127.0.0.1")
        << std::vector{Socket(true, kV6Any, 7356, "gqrx", true)}
        << QStringList{"gqrx — rigctl://127.0.0.1:7356"};
    // A socket bound to ::1 receives only what is sent to ::1, so the flag must not turn its
    // address into 127.0.0.1.
    QTest::newRow("IPv6 loopback takes no IPv4, dual-stack or not")
        << std::vector{Socket(true, kV6Loopback, 4532, {}, true)}
        << QStringList{"rigctl://[::1]:4532"};
    // One port gives one server. The label carries the name of the socket whose address was
    // chosen, rigctld, and not that of quisk, which comes first in the input.
    QTest::newRow("dual-stack any preferred to IPv6 loopback")
        << std::vector{Socket(true, kV6Loopback, 4532, "quisk"),
                       Socket(true, kV6Any, 4532, "rigctld", true)}
        << QStringList{"rigctld — rigctl://127.0.0.1:4532"};
    QTest::newRow("IPv6 loopback: [::1]")
        << std::vector{Socket(true, kV6Loopback, 4532)} << QStringList{"rigctl://[::1]:4532"};
    QTest::newRow("IPv4-mapped loopback is IPv4")
        << std::vector{Socket(true, kV6MappedLoopback, 7356)}
        << QStringList{"rigctl://127.0.0.1:7356"};
    // The address comes from the IPv4 socket, which has no program, and the name from the IPv6 one
    // at the same port.
    QTest::newRow("both families: IPv4, named through the other")
        << std::vector{Socket(true, kV6Any, 4532, "rigctld"), Socket(false, kV4Any, 4532)}
        << QStringList{"rigctld — rigctl://127.0.0.1:4532"};
    QTest::newRow("LAN address as it is") << std::vector{Socket(false, kV4Lan, 4532, "rigctld")}
                                          << QStringList{"rigctld — rigctl://192.168.1.5:4532"};
    // Being loopback counts for more than being IPv4.
    QTest::newRow("loopback preferred to LAN")
        << std::vector{Socket(false, kV4Lan, 4532), Socket(true, kV6Loopback, 4532, "quisk")}
        << QStringList{"quisk — rigctl://[::1]:4532"};
    QTest::newRow("global IPv6 as it is")
        << std::vector{Socket(true, kV6Global, 4532)} << QStringList{"rigctl://[2001:db8::5]:4532"};
    // A link-local address can be reached only together with an interface, which the address text
    // has no place for. With no other socket at the port, the list stays empty.
    QTest::newRow("link-local left out")
        << std::vector{Socket(true, kV6LinkLocal, 4532)} << QStringList{};
    QTest::newRow("other ports left out")
        << std::vector{Socket(false, kV4Loopback, 4533), Socket(false, kV4Any, 80)}
        << QStringList{};
    // The sockets are given as 13013, 7356, 4532 and come out as 4532, 7356, 13013: the order
    // follows the list of ports, not the table.
    QTest::newRow("several, in the ports' order")
        << std::vector{Socket(false, kV4Any, 13013), Socket(false, kV4Loopback, 7356, "gqrx"),
                       Socket(false, kV4Any, 4532, "rigctld")}
        << QStringList{"rigctld — rigctl://127.0.0.1:4532", "gqrx — rigctl://127.0.0.1:7356",
                       "tcp://127.0.0.1:13013"};
}

void ListeningServers::choose() {
    QFETCH(std::vector<ListeningSocket>, sockets);
    QFETCH(QStringList, labels);

    const auto servers = ChooseServers(sockets, kRadioServerPorts);
    QStringList got;
    for (const auto& server : servers) {
        got << QString::fromStdString(server.Label);
        // The address is one the Pow.SDR box takes as it is.
        const auto parsed = varnok::cat::ParseCatAddress(server.Address);
        QVERIFY2(parsed.Address.has_value(), parsed.Error.c_str());
        // Reading the address back must give the port the server was listed with, which ties the
        // text to the number.
        QCOMPARE(parsed.Address->Port, server.Port);
        QVERIFY(server.Label.ends_with(server.Address));
    }
    QCOMPARE(got, labels);
}

void ListeningServers::ownersFromFixtureProc() {
    QTemporaryDir dir;
    const fs::path root = dir.path().toStdString();
    // The last port, 0016, is 22. It is not a radio server's port, so its socket must not show up
    // in the labels.
    WriteTreeFile(root / "proc/net/tcp", kHeading + Line(0, kV4Loopback + ":1CBC", "0A", "5001") +
                                             Line(1, kV4Any + ":11B4", "0A", "5002") +
                                             Line(2, kV4Any + ":0016", "0A", "5003"));
    WriteTreeFile(root / "proc/net/tcp6", kHeading + Line(0, kV6Any + ":32D5", "0A", "6001"));
    // gqrx holds 5001 among other descriptors; 5002's owner hides its descriptors; 13013's
    // owner is found through its IPv6 socket.
    WriteTreeFile(root / "proc/4321/comm", "gqrx\n");
    fs::create_directories(root / "proc/4321/fd");
    fs::create_symlink("/dev/null", root / "proc/4321/fd/0");
    fs::create_symlink("pipe:[77]", root / "proc/4321/fd/1");
    // Inode 500 is the beginning of 5001, so a comparison by prefix would match this link as well.
    fs::create_symlink("socket:[500]", root / "proc/4321/fd/2");
    // The links point at nothing; what counts is their text, which has the form the kernel gives a
    // socket's descriptor.
    fs::create_symlink("socket:[5001]", root / "proc/4321/fd/17");
    WriteTreeFile(root / "proc/77/comm", "rigctld\n"); // no fd folder it may read
    WriteTreeFile(root / "proc/900/comm", "Thetis\n");
    fs::create_directories(root / "proc/900/fd");
    fs::create_symlink("socket:[6001]", root / "proc/900/fd/3");
    // The folder's name is not a number, yet it holds a link to 5002. If it were searched like a
    // process, port 4532 would be labelled "not a process" instead of having no name.
    WriteTreeFile(root / "proc/sys/comm", "not a process\n");
    fs::create_directories(root / "proc/sys/fd");
    fs::create_symlink("socket:[5002]", root / "proc/sys/fd/3");

    const auto servers = ListLocalServersUnder(root, kRadioServerPorts);
    QStringList labels;
    for (const auto& server : servers) {
        labels << QString::fromStdString(server.Label);
    }
    // IPv6 sockets take IPv4 as well unless the system says otherwise.
    QCOMPARE(labels, QStringList({"rigctl://127.0.0.1:4532", "gqrx — rigctl://127.0.0.1:7356",
                                  "Thetis — tcp://127.0.0.1:13013"}));
    WriteTreeFile(root / "proc/sys/net/ipv6/bindv6only", "1\n");
    const auto v6Only = ListLocalServersUnder(root, kRadioServerPorts);
    QCOMPARE(v6Only.size(), std::size_t(3));
    QCOMPARE(v6Only[2].Label, "Thetis — tcp://[::1]:13013");
    // A root without any tables gives an empty list, not an error.
    QVERIFY(ListLocalServersUnder(root / "nothing", kRadioServerPorts).empty());
}

// Listeners of this test's own, at ports the system picks, found with this program's name and
// reached at the address each takes: 127.0.0.1 for IPv4 and for "::" taking IPv4 too, [::1] for
// "::" made IPv6-only. None of them is connected to; closed, they are gone.
void ListeningServers::ownListenersFoundInRealProc() {
    struct Own {
        bool V6;
        bool V6Only;
        const char* Host;
        int Fd = -1;
        std::uint16_t Port = 0;
    };
    // The order matters below: the servers are compared with these by position.
    Own own[] = {{false, false, "127.0.0.1"}, {true, false, "127.0.0.1"}, {true, true, "[::1]"}};
    std::vector<ServerPort> ports;
    for (Own& listener : own) {
        listener.Fd = Listen(listener.V6, listener.V6Only, listener.Port);
        if (listener.Fd < 0 && listener.V6) {
            QSKIP("this system has no IPv6");
        }
        QVERIFY(listener.Fd >= 0);
        // The system picked these ports, so they are not in kRadioServerPorts; the look is given a
        // list made for them.
        ports.push_back({listener.Port, "rigctl://"});
    }

    std::string comm;
    // The kernel cuts this name to 15 characters, so it is read from /proc and not taken from the
    // executable's name, which may be longer.
    std::getline(std::ifstream("/proc/self/comm"), comm);
    // All three listeners must still be open here, since the look finds only sockets that are
    // listening now.
    const auto servers = ListLocalServers(ports);
    bool connected = false;
    for (const Own& listener : own) {
        // The check needs the open descriptor, so it comes before the close. Both come before the
        // comparisons below, because a failed QCOMPARE leaves the function at once and would leave
        // the listeners open.
        connected = connected || ConnectedTo(listener.Fd);
        ::close(listener.Fd);
    }
    QCOMPARE(servers.size(), std::size_t(3));
    for (std::size_t at = 0; at < servers.size(); ++at) {
        QCOMPARE(servers[at].Port, own[at].Port);
        QCOMPARE(servers[at].Program, comm);
        QCOMPARE(servers[at].Address,
                 "rigctl://" + std::string(own[at].Host) + ":" + std::to_string(own[at].Port));
    }
    QVERIFY2(!connected, "a look connected to a server it listed");
    // The same ports again, now closed: nothing may be remembered from the first look.
    QVERIFY(ListLocalServers(ports).empty());
}

QTEST_GUILESS_MAIN(ListeningServers)
#include "test_listening_servers.moc"
