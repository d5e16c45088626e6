// The serial port over real pseudo-terminals: opening and exclusive use, refusal of what is no
// serial port (before opening where it can be told) and of the program's own terminal, line
// settings as the system sees them and as they are given back at close, raw binary transfer, and
// the read and write time-outs against a peer playing the far end on the master side.
#include "cat_answer.h"
#include "cat_port.h"
#include "pseudo_terminal.h"
#include "serial/port_profile.h"
#include "serial/serial_port.h"

#include <QtTest>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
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

// Tells whether anything opened a node after the watch began (inotify's IN_OPEN), for nodes the
// test made itself, which nothing else opens.
class OpenWatch {
public:
    explicit OpenWatch(const std::string& path) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        watching_ =
            fd_ >= 0 && ::inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_DONT_FOLLOW) >= 0;
    }
    ~OpenWatch() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;

    bool Watching() const { return watching_; }
    bool SawOpening() const {
        alignas(inotify_event) std::array<char, 4096> events{};
        return ::read(fd_, events.data(), events.size()) > 0;
    }

private:
    int fd_;
    bool watching_ = false;
};

// The terminal settings that a program changing a port could leave behind.
bool SameSettings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && cfgetispeed(&a) == cfgetispeed(&b) &&
           cfgetospeed(&a) == cfgetospeed(&b) && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// Opens the port as the program does, and sets it up as the synthesizer's.
void OpenAndSetUp(const std::string& name) {
    OpenResult opened = OpenSerialPort(name, {});
    if (opened.port) {
        LineSettings state;
        PortTimeouts timeouts;
        ConfigurePort(*opened.port, kSynthesizerPortProfile, state, timeouts);
    }
}

} // namespace

class SerialPortTest : public QObject {
    Q_OBJECT

private slots:
    void opensByMappedNameAndByPath_data();
    void opensByMappedNameAndByPath();
    void secondOpeningFailsUntilFirstCloses();
    void refusedNames_data();
    void refusedNames();
    void regularFileIsLeftUntouched();
    void ownTerminalIsRefusedAndKeepsItsEcho();
    void settingsArePutBackAtClose();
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
    // As socat and tty0tty pairs give their ends to programs.
    QTest::newRow("link to the slave") << "link" << false;
}

void SerialPortTest::opensByMappedNameAndByPath() {
    QFETCH(QString, name);
    QFETCH(bool, mapped);
    PseudoTerminal terminal;
    QVERIFY(terminal.IsOpen());
    const PortNameMap map{{"COM7", terminal.SlavePath()}};
    std::string portName = mapped ? name.toStdString() : terminal.SlavePath();
    QTemporaryDir folder;
    if (name == "link") {
        portName = folder.filePath("ttyV0").toStdString();
        QVERIFY(::symlink(terminal.SlavePath().c_str(), portName.c_str()) == 0);
    }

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

// Names that lead to no serial port. What the test makes itself it also watches: a node that is no
// character device, or a terminal that is never a serial port, must be refused before it is opened.
void SerialPortTest::refusedNames_data() {
    QTest::addColumn<QString>("made"); // what the test puts at the name in a folder of its own
    QTest::addColumn<QString>("path"); // otherwise, the name
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("cause"); // found in the cause the log is given
    QTest::addColumn<bool>("absent");

    const QString notAPort = "not a serial port but ";
    QTest::newRow("FIFO") << "fifo"
                          << "" << ENOTTY << notAPort + "a FIFO" << false;
    QTest::newRow("regular file") << "file"
                                  << "" << ENOTTY << notAPort + "a regular file" << false;
    QTest::newRow("block device") << "block"
                                  << "" << ENOTTY << notAPort + "a block device" << false;
    QTest::newRow("folder") << "folder"
                            << "" << EISDIR << "a folder" << false;
    // Told by the device's number, whatever the name.
    QTest::newRow("node of /dev/ptmx's number") << "ptmx node"
                                                << "" << ENOTTY << "(/dev/ptmx)" << false;
    QTest::newRow("link to /dev/tty") << "tty link"
                                      << "" << ENOTTY << "(/dev/tty)" << false;
    QTest::newRow("/dev/ptmx") << ""
                               << "/dev/ptmx" << ENOTTY << "(/dev/ptmx)" << false;
    QTest::newRow("/dev/console") << ""
                                  << "/dev/console" << ENOTTY << "(/dev/console)" << false;
    // Refused by its number before any opening, so the same with or without a controlling
    // terminal (without one, opening it would fail with ENXIO).
    QTest::newRow("/dev/tty") << ""
                              << "/dev/tty" << ENOTTY << "(/dev/tty)" << false;
    QTest::newRow("/dev/null") << ""
                               << "/dev/null" << ENOTTY << "a character device that is no terminal"
                               << false;
    QTest::newRow("missing") << ""
                             << "/dev/varnok-no-such-port" << ENOENT << "" << true;
}

void SerialPortTest::refusedNames() {
    QFETCH(QString, made);
    QFETCH(QString, path);
    QFETCH(int, error);
    QFETCH(QString, cause);
    QFETCH(bool, absent);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    std::string name = path.toStdString();
    if (!made.isEmpty()) {
        name = folder.filePath("ttyUSB9").toStdString();
        int status = -1;
        if (made == "fifo") {
            status = ::mkfifo(name.c_str(), 0600);
        } else if (made == "file") {
            status = QFile(QString::fromStdString(name)).open(QIODevice::WriteOnly) ? 0 : -1;
        } else if (made == "folder") {
            status = ::mkdir(name.c_str(), 0700);
        } else if (made == "tty link") {
            status = ::symlink("/dev/tty", name.c_str());
        } else {
            // A loop device's number and the multiplexer's, as root may make them anywhere.
            const bool block = made == "block";
            status = ::mknod(name.c_str(), (block ? S_IFBLK : S_IFCHR) | 0600,
                             block ? makedev(7, 0) : makedev(5, 2));
            if (status != 0 && errno == EPERM) {
                QSKIP("device nodes cannot be made here (no CAP_MKNOD)");
            }
        }
        QVERIFY2(status == 0, std::strerror(errno));
    }
    const bool watched = !made.isEmpty() && made != "tty link";
    const OpenWatch watch(name);
    QVERIFY(!watched || watch.Watching());

    const OpenResult opened = OpenSerialPort(name, {});

    QVERIFY(!opened.port);
    QVERIFY2(!watched || !watch.SawOpening(), "opened before its type was known");
    QCOMPARE(opened.error, error);
    QVERIFY2(QString::fromStdString(opened.cause).contains(cause), opened.cause.c_str());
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

// A program started from a shell, given its own terminal as the port under /dev/tty or under its
// own name, must leave that terminal as the shell set it. A child in a session of its own makes a
// pseudo-terminal its controlling terminal and does what the program does with a port; whether
// ctest itself has a controlling terminal does not matter.
void SerialPortTest::ownTerminalIsRefusedAndKeepsItsEcho() {
    PseudoTerminal terminal;
    QVERIFY(terminal.IsOpen());
    const SlaveView view(terminal.SlavePath());
    termios before{};
    QVERIFY(view.Get(before));
    QVERIFY((before.c_lflag & ECHO) != 0);

    int results[2] = {};
    QVERIFY(::pipe2(results, O_CLOEXEC) == 0);
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        std::array<int, 4> answer{-1, -1, -1, -1};
        const int own = ::setsid() >= 0 ? ::open(terminal.SlavePath().c_str(), O_RDWR) : -1;
        if (own >= 0 && ::ioctl(own, TIOCSCTTY, 0) == 0 && ::tcgetsid(own) == ::getsid(0)) {
            const std::string names[2] = {"/dev/tty", terminal.SlavePath()};
            for (std::size_t i = 0; i < 2; ++i) {
                const OpenResult opened = OpenSerialPort(names[i], {});
                answer[2 * i] = opened.port ? 0 : opened.error;
                answer[2 * i + 1] = opened.port ? 1 : 0;
                OpenAndSetUp(names[i]);
            }
        }
        const bool sent = ::write(results[1], answer.data(), sizeof answer) == sizeof answer;
        ::_exit(sent ? 0 : 1);
    }
    ::close(results[1]);
    std::array<int, 4> answer{};
    const bool read = ::read(results[0], answer.data(), sizeof answer) == sizeof answer;
    ::close(results[0]);
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(read && WIFEXITED(status) && WEXITSTATUS(status) == 0);
    QVERIFY2(answer[0] != -1, "the child could not make the pseudo-terminal its own");

    QCOMPARE(answer[1], 0); // "/dev/tty" not opened
    QCOMPARE(answer[0], ENOTTY);
    QCOMPARE(answer[3], 0); // nor the terminal's own name
    QCOMPARE(answer[2], EBUSY);
    termios after{};
    QVERIFY(view.Get(after));
    QVERIFY2((after.c_lflag & ECHO) != 0, "the shell's terminal was left without echo");
    QVERIFY(SameSettings(after, before));
}

// Closing gives the port back with the settings it had when it was opened, raw mode and speed
// undone.
void SerialPortTest::settingsArePutBackAtClose() {
    PseudoTerminal terminal;
    QVERIFY(terminal.IsOpen());
    const SlaveView view(terminal.SlavePath());
    termios before{};
    QVERIFY(view.Get(before));
    before.c_lflag |= ECHO | ICANON | ISIG;
    before.c_iflag |= ICRNL | IXON;
    before.c_oflag |= OPOST;
    cfsetspeed(&before, B1200);
    QVERIFY(view.Set(before));
    QVERIFY(view.Get(before));

    OpenResult opened = OpenSerialPort(terminal.SlavePath(), {});
    QVERIFY(opened.port);
    LineSettings state;
    PortTimeouts timeouts;
    QVERIFY(ConfigurePort(*opened.port, kSynthesizerPortProfile, state, timeouts).Succeeded);
    termios open{};
    QVERIFY(view.Get(open));
    QVERIFY(!SameSettings(open, before));

    opened.port.reset();
    termios after{};
    QVERIFY(view.Get(after));
    QVERIFY(SameSettings(after, before));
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
