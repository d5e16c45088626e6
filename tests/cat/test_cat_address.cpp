// Reading the network addresses an operator types for the CAT link: both schemes, default and
// given ports, IPv6 in brackets, and the malformed texts that must fail before any connecting.
#include "cat/cat_address.h"

#include <QtTest>

using namespace varnok::cat;

// Runs ParseCatAddress, CatAddressText and IsCatAddress over tables of texts. QTest calls the
// function ending in _data first and then the slot of the same name once for each row, so the
// column names and types in the one must match the QFETCH lines in the other. An accepted text
// goes the full round, from text to address and back to text, while a refused one stops at its
// error. The second table asks a narrower question: whether a text counts as an address at all,
// well formed or not.
class CatAddressTest : public QObject {
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void onlyTheSchemesAreAddresses_data();
    void onlyTheSchemesAreAddresses();
};

void CatAddressTest::parse_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("rigctl");
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<int>("port");
    // The form CatAddressText gives back: scheme in small letters, port always stated, no trailing
    // slash, and IPv6 in brackets again although the host column holds it bare.
    QTest::addColumn<QByteArray>("written");

    QTest::newRow("rigctl, default port")
        << QByteArray("rigctl://127.0.0.1") << true << true << QByteArray("127.0.0.1") << 4532
        << QByteArray("rigctl://127.0.0.1:4532");
    QTest::newRow("rigctl, gqrx's port")
        << QByteArray("rigctl://localhost:7356") << true << true << QByteArray("localhost") << 7356
        << QByteArray("rigctl://localhost:7356");
    // Only the scheme loses its capitals; the host keeps its own, so Shack-PC.lan comes back as
    // typed.
    QTest::newRow("scheme in capitals")
        << QByteArray("RIGCTL://Shack-PC.lan:4575") << true << true << QByteArray("Shack-PC.lan")
        << 4575 << QByteArray("rigctl://Shack-PC.lan:4575");
    QTest::newRow("tcp with port")
        << QByteArray("tcp://192.168.1.20:13013") << true << false << QByteArray("192.168.1.20")
        << 13013 << QByteArray("tcp://192.168.1.20:13013");
    QTest::newRow("trailing slash") << QByteArray("tcp://radio:1/") << true << false
                                    << QByteArray("radio") << 1 << QByteArray("tcp://radio:1");
    QTest::newRow("IPv6 loopback")
        << QByteArray("rigctl://[::1]:4532") << true << true << QByteArray("::1") << 4532
        << QByteArray("rigctl://[::1]:4532");
    QTest::newRow("IPv6, default port")
        << QByteArray("rigctl://[fe80::1%eth0]") << true << true << QByteArray("fe80::1%eth0")
        << 4532 << QByteArray("rigctl://[fe80::1%eth0]:4532");
    QTest::newRow("highest port") << QByteArray("tcp://h:65535") << true << false << QByteArray("h")
                                  << 65535 << QByteArray("tcp://h:65535");

    // Host, port and written are fillers here, because parse() returns before it compares them.
    const auto bad = [](const char* name, const char* text) {
        QTest::newRow(name) << QByteArray(text) << false << false << QByteArray() << 0
                            << QByteArray();
    };
    bad("tcp needs a port", "tcp://127.0.0.1");
    bad("empty host", "rigctl://");
    bad("empty host with port", "rigctl://:4532");
    bad("empty port", "rigctl://host:");
    bad("port zero", "tcp://host:0");
    bad("port too high", "tcp://host:65536");
    // As a number this is 80, well within range, so it is the length of the text that must fail
    // it.
    bad("port of six digits", "tcp://host:000080");
    bad("signed port", "tcp://host:+80");
    bad("port with letters", "tcp://host:80a");
    bad("path after the port", "tcp://host:80/x");
    bad("two colons without brackets", "rigctl://::1:4532");
    bad("unclosed bracket", "rigctl://[::1:4532");
    bad("empty brackets", "rigctl://[]:4532");
    bad("IPv4 in brackets", "rigctl://[127.0.0.1]:4532");
    bad("junk after the brackets", "rigctl://[::1]x4532");
    bad("space in the host", "rigctl://my host:4532");
    bad("user part", "rigctl://user@host:4532");
    bad("other scheme", "http://host:80");
    bad("no scheme", "127.0.0.1:4532");
    // The length is given because a plain C string would end at the NUL: 9 for the scheme, 2, the
    // NUL and 2 make 14.
    QTest::newRow("NUL in the host")
        << QByteArray("rigctl://ho\0st", 14) << false << false << QByteArray() << 0 << QByteArray();
    QTest::newRow("host too long") << (QByteArray("rigctl://") + QByteArray(254, 'a')) << false
                                   << false << QByteArray() << 0 << QByteArray();
}

void CatAddressTest::parse() {
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    QFETCH(bool, rigctl);
    QFETCH(QByteArray, host);
    QFETCH(int, port);
    QFETCH(QByteArray, written);

    const CatAddressParse parsed = ParseCatAddress(text.toStdString());
    QCOMPARE(parsed.Address.has_value(), valid);
    // A refused text has no Address to dereference, so the row ends once a reason is known to be
    // given.
    if (!valid) {
        QVERIFY(!parsed.Error.empty());
        return;
    }
    QVERIFY(parsed.Error.empty());
    QCOMPARE(parsed.Address->Protocol == CatProtocol::Rigctl, rigctl);
    QCOMPARE(QByteArray::fromStdString(parsed.Address->Host), host);
    // The braces refuse a narrowing conversion, so this stops compiling if Port becomes a type
    // that int cannot hold in full.
    QCOMPARE(int{parsed.Address->Port}, port);
    QCOMPARE(QByteArray::fromStdString(CatAddressText(*parsed.Address)), written);
}

void CatAddressTest::onlyTheSchemesAreAddresses_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("address");
    QTest::newRow("rigctl") << QByteArray("rigctl://x") << true;
    // The scheme alone decides: this text is an address although parsing it would fail for want of
    // a host.
    QTest::newRow("tcp, malformed") << QByteArray("TCP://") << true;
    QTest::newRow("COM name") << QByteArray("COM6") << false;
    QTest::newRow("device path") << QByteArray("/dev/ttyUSB0") << false;
    QTest::newRow("scheme cut short") << QByteArray("rigctl:/x") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void CatAddressTest::onlyTheSchemesAreAddresses() {
    QFETCH(QByteArray, text);
    QFETCH(bool, address);
    QCOMPARE(IsCatAddress(text.toStdString()), address);
}

// Runs with a QCoreApplication and no GUI. The moc include after it is needed because the Q_OBJECT
// class is defined in a .cpp file.
QTEST_GUILESS_MAIN(CatAddressTest)
#include "test_cat_address.moc"
