// The serial port over real pseudo-terminals: opening and exclusive use, refusal of non-terminal
// paths, line settings as the system sees them, raw binary transfer, and the read and write
// time-outs against a peer playing the far end on the master side.
#include "cat_answer.h"
#include "cat_port.h"
#include "pseudo_terminal.h"
#include "serial/serial_port.h"

#include <QtTest>

#include <cerrno>
#include <fstream>
#include <iterator>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

using namespace varnok::cat;
using namespace varnok::serial;
using namespace varnok::testing;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

Q_DECLARE_METATYPE(std::vector<PeerStep>)

namespace {

std::int64_t MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A second descriptor on the slave, opened past the port's exclusive mark (tests run as root),
// to see its settings as the system holds them.
class SlaveView {
public:
    explicit SlaveView(const std::string& path)
        : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {}
    ~SlaveView() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    SlaveView(const SlaveView&) = delete;
    SlaveView& operator=(const SlaveView&) = delete;

    bool Get(termios& t) const { return fd_ >= 0 && ::tcgetattr(fd_, &t) == 0; }
    bool Set(const termios& t) const { return fd_ >= 0 && ::tcsetattr(fd_, TCSANOW, &t) == 0; }
    bool WaitForInput(std::chrono::milliseconds within) const {
        pollfd watched{fd_, POLLIN, 0};
        return ::poll(&watched, 1, static_cast<int>(within.count())) == 1;
    }

private:
    int fd_;
};

std::string AllByteValues() {
    std::string bytes;
    for (int value = 0; value < 256; ++value) {
        bytes.push_back(static_cast<char>(value));
    }
    return bytes;
}

void AddFramingColumns() {
    QTest::addColumn<uint>("baudRate");
    QTest::addColumn<int>("byteSize");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("stopBits");
}

// What the port reports, with the four fields of the current data row.
bool FramedAsTheRowSays(SerialPort& port, LineSettings& settings) {
    QFETCH(uint, baudRate);
    QFETCH(int, byteSize);
    QFETCH(int, parity);
    QFETCH(int, stopBits);
    if (!port.GetCommState(settings)) {
        return false;
    }
    settings.BaudRate = baudRate;
    settings.ByteSize = static_cast<std::uint8_t>(byteSize);
    settings.Parity = static_cast<std::uint8_t>(parity);
    settings.StopBits = static_cast<std::uint8_t>(stopBits);
    return true;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

class SerialPortTest : public QObject {
    Q_OBJECT

private slots:
    void opensByMappedNameAndByPath_data();
    void opensByMappedNameAndByPath();
    void secondOpeningFailsUntilFirstCloses();
    void nonTerminalPathIsRefused_data();
    void nonTerminalPathIsRefused();
    void regularFileIsLeftUntouched();
    void lineSettingsAreAppliedInRawMode_data();
    void lineSettingsAreAppliedInRawMode();
    void otherSettingsStayAsThePortHadThem();
    void unsupportedLineSettingsFail_data();
    void unsupportedLineSettingsFail();
    void everyByteValuePassesBothWays();
    void readTimeouts_data();
    void readTimeouts();
    void lateBytesLeadTheNextRead();
    void readFailsWhenThePeerHangsUp();
    void writeGivesUpAtItsTotal();
    void modemLineFailureCarriesTheSystemCode();
};

void SerialPortTest::opensByMappedNameAndByPath_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("mapped");
    QTest::newRow("mapped COM name") << "COM7" << true;
    QTest::newRow("mapped COM name, lower case") << "com7" << true;
    QTest::newRow("device path") << "" << false;
}

void SerialPortTest::opensByMappedNameAndByPath() {
    QFETCH(QString, name);
    QFETCH(bool, mapped);
    PseudoTerminal terminal;
    QVERIFY(terminal.IsOpen());
    const PortNameMap map{{"COM7", terminal.SlavePath()}};
    const std::string portName = mapped ? name.toStdString() : terminal.SlavePath();

    OpenResult opened = OpenSerialPort(portName, map);
    QVERIFY2(opened.port, qPrintable(QString("error %1").arg(opened.error)));
    QVERIFY(ConfigureAsCatPort(*opened.port));

    // Bytes reach the far end of this very terminal.
    std::size_t written = 0;
    QVERIFY(opened.port->WriteFile("IF;", 3, written));
    QCOMPARE(written, std::size_t{3});
    QCOMPARE(terminal.Receive(3, 2000ms), std::string("IF;"));
}

void SerialPortTest::secondOpeningFailsUntilFirstCloses() {
    PseudoTerminal terminal;
    QVERIFY(terminal.IsOpen());
    OpenResult first = OpenSerialPort(terminal.SlavePath(), {});
    QVERIFY(first.port);

    const OpenResult second = OpenSerialPort(terminal.SlavePath(), {});
    QVERIFY(!second.port);
    QVERIFY(second.error != 0);
    // Held by another: there, but refused.
    QVERIFY(!IsDeviceAbsent(second.error));

    first.port.reset();
    const OpenResult again = OpenSerialPort(terminal.SlavePath(), {});
    QVERIFY2(again.port, qPrintable(QString("error %1").arg(again.error)));
}

void SerialPortTest::nonTerminalPathIsRefused_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("error");
    QTest::addColumn<bool>("absent");
    QTest::newRow("directory") << QDir::tempPath() << EISDIR << false;
    QTest::newRow("/dev/null") << "/dev/null" << ENOTTY << false;
    QTest::newRow("missing") << "/dev/varnok-no-such-port" << ENOENT << true;
}

void SerialPortTest::nonTerminalPathIsRefused() {
    QFETCH(QString, path);
    QFETCH(int, error);
    QFETCH(bool, absent);
    const OpenResult opened = OpenSerialPort(path.toStdString(), {});
    QVERIFY(!opened.port);
    QCOMPARE(opened.error, error);
    QCOMPARE(IsDeviceAbsent(opened.error), absent);
}

void SerialPortTest::regularFileIsLeftUntouched() {
    QTemporaryFile file;
    QVERIFY(file.open());
    const QByteArray contents("settings that must survive\r\n\0tail", 34);
    QCOMPARE(file.write(contents), qint64{contents.size()});
    file.close();
    const std::string path = file.fileName().toStdString();
    const QDateTime modified = QFileInfo(file.fileName()).lastModified();

    const OpenResult opened = OpenSerialPort(path, {});

    QVERIFY(!opened.port);
    QCOMPARE(opened.error, ENOTTY);
    QCOMPARE(QByteArray::fromStdString(ReadAll(path)), contents);
    QCOMPARE(QFileInfo(file.fileName()).lastModified(), modified);
}

void SerialPortTest::lineSettingsAreAppliedInRawMode_data() {
    AddFramingColumns();
    QTest::addColumn<speed_t>("speed");
    QTest::newRow("CAT port 57600 8N2")
        << 57600u << 8 << int{NOPARITY} << int{TWOSTOPBITS} << speed_t{B57600};
    QTest::newRow("synthesizer port 9600 8N2")
        << 9600u << 8 << int{NOPARITY} << int{TWOSTOPBITS} << speed_t{B9600};
    // A pseudo-terminal carries 8 data bits without parity only; other framings are below.
    QTest::newRow("115200 8N1") << 115200u << 8 << int{NOPARITY} << int{ONESTOPBIT}
                                << speed_t{B115200};
}

void SerialPortTest::lineSettingsAreAppliedInRawMode() {
    QFETCH(speed_t, speed);
    QFETCH(int, byteSize);
    QFETCH(int, parity);
    QFETCH(int, stopBits);
    PseudoTerminal terminal;
    QVERIFY(terminal.IsOpen());
    OpenResult opened = OpenSerialPort(terminal.SlavePath(), {});
    QVERIFY(opened.port);
    const SlaveView view(terminal.SlavePath());

    LineSettings settings;
    QVERIFY(FramedAsTheRowSays(*opened.port, settings));
    QVERIFY2(opened.port->SetCommState(settings),
             qPrintable(QString("error %1").arg(opened.port->GetLastError())));

    LineSettings readBack;
    QVERIFY(opened.port->GetCommState(readBack));
    QCOMPARE(readBack.BaudRate, settings.BaudRate);
    QCOMPARE(readBack.ByteSize, settings.ByteSize);
    QCOMPARE(readBack.Parity, settings.Parity);
    QCOMPARE(readBack.StopBits, settings.StopBits);

    termios t{};
    QVERIFY(view.Get(t));
    QCOMPARE(cfgetospeed(&t), speed);
    QCOMPARE(cfgetispeed(&t), speed);
    const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    QCOMPARE(t.c_cflag & CSIZE, sizes[byteSize - 5]);
    QCOMPARE((t.c_cflag & CSTOPB) != 0, stopBits != ONESTOPBIT);
    QCOMPARE((t.c_cflag & PARENB) != 0, parity != NOPARITY);
    QCOMPARE((t.c_cflag & PARODD) != 0, parity == ODDPARITY);
    QVERIFY((t.c_cflag & (CREAD | CLOCAL)) == (CREAD | CLOCAL));
    QCOMPARE(t.c_cflag & CRTSCTS, tcflag_t{0});
    QCOMPARE(t.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP), tcflag_t{0});
    QCOMPARE(t.c_oflag & OPOST, tcflag_t{0});
    QCOMPARE(t.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), tcflag_t{0});
}

void SerialPortTest::otherSettingsStayAsThePortHadThem() {
    PseudoTerminal terminal;
    QVERIFY(terminal.IsOpen());
    const SlaveView view(terminal.SlavePath());
    termios before{};
    QVERIFY(view.Get(before));
    before.c_cflag &= ~tcflag_t{HUPCL};
    before.c_cc[VKILL] = 0x0b;
    before.c_iflag |= IGNPAR;
    QVERIFY(view.Set(before));

    OpenResult opened = OpenSerialPort(terminal.SlavePath(), {});
    QVERIFY(opened.port);
    QVERIFY(ConfigureAsCatPort(*opened.port));

    termios after{};
    QVERIFY(view.Get(after));
    QCOMPARE(after.c_cflag & HUPCL, tcflag_t{0});
    QCOMPARE(after.c_cc[VKILL], cc_t{0x0b});
    QCOMPARE(after.c_iflag & IGNPAR, tcflag_t{IGNPAR});
}

void SerialPortTest::unsupportedLineSettingsFail_data() {
    AddFramingColumns();
    QTest::newRow("baud 12345") << 12345u << 8 << 0 << 2;
    QTest::newRow("baud 0") << 0u << 8 << 0 << 2;
    QTest::newRow("9 data bits") << 9600u << 9 << 0 << 2;
    QTest::newRow("4 data bits") << 9600u << 4 << 0 << 2;
    QTest::newRow("parity code 5") << 9600u << 8 << 5 << 2;
    QTest::newRow("stop bits code 3") << 9600u << 8 << 0 << 3;
    QTest::newRow("1.5 stop bits with 8 data bits") << 9600u << 8 << 0 << 1;
    QTest::newRow("2 stop bits with 5 data bits") << 9600u << 5 << 0 << 2;
    // Valid, but a pseudo-terminal keeps 8 data bits and no parity whatever it is told.
    QTest::newRow("7E1, which the device cannot carry") << 9600u << 7 << 2 << 0;
}

void SerialPortTest::unsupportedLineSettingsFail() {
    PseudoTerminal terminal;
    QVERIFY(terminal.IsOpen());
    OpenResult opened = OpenSerialPort(terminal.SlavePath(), {});
    QVERIFY(opened.port);
    const SlaveView view(terminal.SlavePath());
    termios before{};
    QVERIFY(view.Get(before));
    LineSettings settings;
    QVERIFY(FramedAsTheRowSays(*opened.port, settings));

    QVERIFY(!opened.port->SetCommState(settings));
    QCOMPARE(opened.port->GetLastError(), EINVAL);
    termios after{};
    QVERIFY(view.Get(after));
    QCOMPARE(cfgetospeed(&after), cfgetospeed(&before));
    QCOMPARE(after.c_cflag, before.c_cflag);
    QCOMPARE(after.c_lflag, before.c_lflag);
}

void SerialPortTest::everyByteValuePassesBothWays() {
    // CR, LF, NUL, ^S, ^Q, the signal and editing characters and every byte above 127 among them.
    PseudoTerminal terminal;
    QVERIFY(terminal.IsOpen());
    const auto port = OpenCatPort(terminal.SlavePath());
    QVERIFY(port);
    const std::string bytes = AllByteValues();

    std::size_t written = 0;
    QVERIFY(port->WriteFile(bytes.data(), bytes.size(), written));
    QCOMPARE(written, bytes.size());
    QCOMPARE(terminal.Receive(bytes.size() + 1, 1000ms), bytes);

    QVERIFY(terminal.Send(bytes));
    std::string received(bytes.size(), '\0');
    std::size_t count = 0;
    QVERIFY(port->ReadFile(received.data(), received.size(), count));
    QCOMPARE(count, bytes.size());
    QCOMPARE(received, bytes);
    // Nothing echoed back to the far end either.
    QCOMPARE(terminal.Receive(1, 200ms), std::string());
}

void SerialPortTest::readTimeouts_data() {
    QTest::addColumn<uint>("interval");
    QTest::addColumn<uint>("multiplier");
    QTest::addColumn<uint>("constant");
    QTest::addColumn<int>("asked");
    QTest::addColumn<std::vector<PeerStep>>("script");
    QTest::addColumn<int>("fewestBytes");
    QTest::addColumn<int>("mostBytes");
    QTest::addColumn<int>("soonestMs");
    QTest::addColumn<int>("latestMs");

    const std::string answer = IfAnswer(14195000, '0');
    const std::string twenty = answer.substr(0, 20);
    // Bounds are wide on purpose: they tell which limit ended the read, not how fast it was.
    // The CAT limits take a whole answer; that its last byte, not the total, ends the read shows
    // with a total far longer.
    QTest::newRow("full answer under the CAT limits")
        << 4u << 0u << 500u << 38 << std::vector<PeerStep>{{20ms, answer}} << 38 << 38 << 0 << 3000;
    QTest::newRow("full answer ends the read at its last byte")
        << 4u << 0u << 10000u << 38 << std::vector<PeerStep>{{20ms, answer}} << 38 << 38 << 0
        << 5000;
    QTest::newRow("full answer does not wait out a long interval")
        << 3000u << 0u << 0u << 38 << std::vector<PeerStep>{{20ms, answer}} << 38 << 38 << 0
        << 2000;
    QTest::newRow("short answer ends at the interval")
        << 150u << 0u << 5000u << 38 << std::vector<PeerStep>{{20ms, twenty}} << 20 << 20 << 150
        << 3000;
    QTest::newRow("gaps shorter than the interval")
        << 1500u << 0u << 10000u << 38
        << std::vector<PeerStep>{{20ms, "IF0001419"}, {50ms, "5000"}, {50ms, "     "}} << 18 << 18
        << 1450 << 5000;
    QTest::newRow("silence ends at the total")
        << 4u << 0u << 500u << 38 << std::vector<PeerStep>{} << 0 << 0 << 450 << 3000;
    QTest::newRow("multiplier counts each byte asked")
        << 0u << 10u << 100u << 20 << std::vector<PeerStep>{} << 0 << 0 << 290 << 3000;
    QTest::newRow("total ends a steady trickle")
        << 2000u << 0u << 450u << 38
        << std::vector<PeerStep>{{20ms, "I"},  {100ms, "F"}, {100ms, "0"}, {100ms, "0"},
                                 {100ms, "0"}, {100ms, "1"}, {100ms, "4"}, {100ms, "1"}}
        << 1 << 7 << 440 << 3000;
    QTest::newRow("no limits wait for the count")
        << 0u << 0u << 0u << 5 << std::vector<PeerStep>{{300ms, "IF00"}, {100ms, "0"}} << 5 << 5
        << 390 << 3000;
    QTest::newRow("first bytes end a wait-for-any read")
        << kMaxTimeout << kMaxTimeout << 3000u << 38 << std::vector<PeerStep>{{100ms, "IF0"}} << 3
        << 3 << 90 << 2000;
    QTest::newRow("nothing waiting returns at once")
        << kMaxTimeout << 0u << 0u << 38 << std::vector<PeerStep>{{1000ms, "late"}} << 0 << 0 << 0
        << 900;
}

void SerialPortTest::readTimeouts() {
    QFETCH(uint, interval);
    QFETCH(uint, multiplier);
    QFETCH(uint, constant);
    QFETCH(int, asked);
    QFETCH(std::vector<PeerStep>, script);
    QFETCH(int, fewestBytes);
    QFETCH(int, mostBytes);
    QFETCH(int, soonestMs);
    QFETCH(int, latestMs);
    PseudoTerminal terminal;
    QVERIFY(terminal.IsOpen());
    const auto port = OpenCatPort(terminal.SlavePath());
    QVERIFY(port);
    PortTimeouts timeouts;
    timeouts.ReadIntervalTimeout = interval;
    timeouts.ReadTotalTimeoutMultiplier = multiplier;
    timeouts.ReadTotalTimeoutConstant = constant;
    QVERIFY(port->SetCommTimeouts(timeouts));
    std::string sent;
    for (const auto& step : script) {
        sent += step.bytes;
    }

    std::string buffer(static_cast<std::size_t>(asked), '\0');
    std::size_t received = 0;
    bool succeeded = false;
    std::int64_t elapsed = 0;
    {
        const ScriptedPeer peer(terminal, script);
        const auto start = Clock::now();
        succeeded = port->ReadFile(buffer.data(), buffer.size(), received);
        elapsed = MillisecondsSince(start);
    }

    QVERIFY(succeeded);
    QVERIFY2(received >= static_cast<std::size_t>(fewestBytes) &&
                 received <= static_cast<std::size_t>(mostBytes),
             qPrintable(QString("received %1").arg(received)));
    QCOMPARE(buffer.substr(0, received), sent.substr(0, received));
    QVERIFY2(elapsed >= soonestMs && elapsed <= latestMs,
             qPrintable(QString("returned after %1 ms").arg(elapsed)));
}

void SerialPortTest::lateBytesLeadTheNextRead() {
    PseudoTerminal terminal;
    QVERIFY(terminal.IsOpen());
    const auto port = OpenCatPort(terminal.SlavePath());
    QVERIFY(port);
    const SlaveView view(terminal.SlavePath());
    char buffer[38];
    std::size_t received = 0;
    {
        const ScriptedPeer peer(terminal, {{700ms, "late;"}});
        QVERIFY(port->ReadFile(buffer, sizeof buffer, received));
        QCOMPARE(received, std::size_t{0});
    }
    QVERIFY(view.WaitForInput(2000ms));
    QVERIFY(terminal.Send("next"));
    QVERIFY(terminal.WaitUnread(9, 2000ms));

    QVERIFY(port->ReadFile(buffer, sizeof buffer, received));
    QCOMPARE(std::string(buffer, received), std::string("late;next"));
}

void SerialPortTest::readFailsWhenThePeerHangsUp() {
    PseudoTerminal terminal;
    QVERIFY(terminal.IsOpen());
    const auto port = OpenCatPort(terminal.SlavePath());
    QVERIFY(port);
    PortTimeouts noLimits;
    QVERIFY(port->SetCommTimeouts(noLimits));
    std::jthread hangUp([&terminal] {
        std::this_thread::sleep_for(200ms);
        terminal.HangUp();
    });
    char buffer[38];
    std::size_t received = 0;

    // With no limits set, only noticing the hang-up can end this read.
    QVERIFY(!port->ReadFile(buffer, sizeof buffer, received));
    QCOMPARE(received, std::size_t{0});
    QVERIFY(port->GetLastError() != 0);
}

void SerialPortTest::writeGivesUpAtItsTotal() {
    // The far end never reads, so the terminal's buffers fill and the write can only time out.
    PseudoTerminal terminal;
    QVERIFY(terminal.IsOpen());
    const auto port = OpenCatPort(terminal.SlavePath());
    QVERIFY(port);
    PortTimeouts timeouts;
    timeouts.WriteTotalTimeoutConstant = 300;
    QVERIFY(port->SetCommTimeouts(timeouts));
    const std::string bytes(4 * 1024 * 1024, 'x');
    std::size_t written = 0;

    const auto start = Clock::now();
    QVERIFY(!port->WriteFile(bytes.data(), bytes.size(), written));
    const auto elapsed = MillisecondsSince(start);

    QCOMPARE(port->GetLastError(), ETIMEDOUT);
    QVERIFY(written > 0 && written < bytes.size());
    QVERIFY2(elapsed >= 290 && elapsed < 5000, qPrintable(QString("after %1 ms").arg(elapsed)));
}

void SerialPortTest::modemLineFailureCarriesTheSystemCode() {
    // A pseudo-terminal has no modem lines: the call is made, fails, and says why.
    PseudoTerminal terminal;
    QVERIFY(terminal.IsOpen());
    OpenResult opened = OpenSerialPort(terminal.SlavePath(), {});
    QVERIFY(opened.port);

    QVERIFY(!opened.port->EscapeCommFunction(LineFunction::SETDTR));
    QCOMPARE(opened.port->GetLastError(), ENOTTY);
}

QTEST_APPLESS_MAIN(SerialPortTest)
#include "test_serial_port.moc"
