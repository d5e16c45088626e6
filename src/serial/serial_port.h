// The serial port as the rest of the program sees it: the handful of operations it uses under
// their Windows names, port-name resolution and opening. The system calls behind them live in one
// platform file (serial_port_posix.cpp or serial_port_windows.cpp); callers never see a descriptor,
// a handle or the platform's line-settings record.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace varnok::serial {

// Room for the platform's own line-settings record (a termios on POSIX, a DCB on Windows), so that
// whatever GetCommState read and the program did not change goes back unchanged through
// SetCommState.
inline constexpr std::size_t kPlatformStateBytes = 64;

// Counterpart of the Windows DCB: the four fields the program sets, plus the rest of the port's
// settings kept opaque.
struct LineSettings {
    std::uint32_t BaudRate = 0;
    std::uint8_t ByteSize = 0;
    std::uint8_t Parity = 0;
    std::uint8_t StopBits = 0;
    // False in a record GetCommState never filled; SetCommState then starts from the port's own
    // current settings rather than from zeros.
    bool HasPlatformState = false;
    std::array<unsigned char, kPlatformStateBytes> PlatformState{};
};

inline constexpr std::uint8_t NOPARITY = 0, ODDPARITY = 1, EVENPARITY = 2, MARKPARITY = 3,
                              SPACEPARITY = 4;
inline constexpr std::uint8_t ONESTOPBIT = 0, ONE5STOPBITS = 1, TWOSTOPBITS = 2;

// Milliseconds, with the Windows meaning: a zero interval, or a zero multiplier and constant,
// leaves that limit out. Interval kMaxTimeout with both read totals zero: a read returns at once
// with what is there. Interval and multiplier kMaxTimeout with a constant between: a read waits up
// to the constant for a first byte and then returns with what is there.
struct PortTimeouts {
    std::uint32_t ReadIntervalTimeout = 0, ReadTotalTimeoutMultiplier = 0,
                  ReadTotalTimeoutConstant = 0, WriteTotalTimeoutMultiplier = 0,
                  WriteTotalTimeoutConstant = 0;
};
inline constexpr std::uint32_t kMaxTimeout = 0xFFFFFFFFu;

enum class LineFunction { SETRTS, CLRRTS, SETDTR, CLRDTR };

// One open port. Each call returns true on success; on failure it returns false and
// GetLastError() gives the system's code. Line operations are one system call each, with no
// read-back and no retry.
class SerialPort {
public:
    SerialPort() = default;
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;
    virtual ~SerialPort(); // closes the port

    virtual bool GetCommState(LineSettings& s) = 0;
    // Applies baud rate, data bits, parity and stop bits in raw binary mode: no echo, no line
    // editing, no character translation, no software or hardware flow control, receiver on,
    // modem-status lines ignored. An unsupported value fails (EINVAL on POSIX; on Windows the
    // driver's own code).
    virtual bool SetCommState(const LineSettings& s) = 0;
    virtual bool GetCommTimeouts(PortTimeouts& t) = 0;
    virtual bool SetCommTimeouts(const PortTimeouts& t) = 0;
    // Gives up at the write total; a write that gives up returns false (ETIMEDOUT on POSIX,
    // ERROR_TIMEOUT on Windows) with `written` telling how much went out.
    virtual bool WriteFile(const void* data, std::size_t count, std::size_t& written) = 0;
    // Ends when `count` bytes are in, when more than the interval passes between two bytes, or
    // at the read total. A read ended by a time-out returns true with what arrived, possibly
    // nothing; a failing system call, or a line hung up, returns false (EIO for a hang-up on POSIX)
    // with `received` telling what was stored.
    virtual bool ReadFile(void* buffer, std::size_t count, std::size_t& received) = 0;
    // Throws away the bytes received and not yet read (PurgeComm with PURGE_RXCLEAR).
    virtual bool PurgeComm() = 0;
    virtual bool EscapeCommFunction(LineFunction f) = 0;
    virtual bool SetCommBreak() = 0;
    virtual bool ClearCommBreak() = 0;
    virtual int
    GetLastError() const = 0; // errno, or GetLastError() on Windows, of the last failed call
};

// Whether a failed call's code means the device itself is gone (a USB adapter pulled or reset, a
// line hung up), rather than the call being one the device cannot do. The handle is dead then:
// nothing more can be done with it but close it, and a new opening may bring the device back.
bool IsDeviceGone(int error);

// Whether an opening's failure code means no device is there by that name (nothing plugged in,
// or one going away), rather than one that is there but refused (held by another program, not a
// serial port, not allowed).
bool IsDeviceAbsent(int error);

using PortNameMap =
    std::map<std::string, std::string>; // "COM3" -> "/dev/ttyUSB0" (keys upper case)

// Port name -> device path. The map is consulted first, with the name in upper case. Otherwise
// "COM<n>" (any letter case, n from 1 to kHighestComNumber written without leading zeros) is
// /dev/ttyS<n-1> on POSIX and \\.\COM<n> on Windows, and any text not starting with "COM" followed
// only by digits is a path, taken unchanged on POSIX. On Windows a bare device name, mapped or
// not ("CNCA0", no '\\', '/' or ':' in it), is put in the device namespace, "\\.\CNCA0", as
// CreateFileA needs it. nullopt for a name that can name no device: the empty text, a text
// holding a NUL, or a "COM" number out of range or with leading zeros.
inline constexpr unsigned kHighestComNumber = 256;
std::optional<std::string> ResolvePortName(std::string_view name, const PortNameMap& map);

struct OpenResult {
    OpenResult() = default;
    // Not an aggregate, so that the openers written before `cause` (a port and a code) still build.
    OpenResult(std::unique_ptr<SerialPort> opened, int code, std::string why = {})
        : port(std::move(opened)), error(code), cause(std::move(why)) {}

    std::unique_ptr<SerialPort> port; // null on failure
    int error = 0;                    // the system's code when port is null
    // Why the name was refused, for the log, where the system's text for `error` would not say it
    // (a FIFO and the program's own terminal would both read "Inappropriate ioctl for device");
    // empty otherwise.
    std::string cause;
};
// Opens for reading and writing, for this program's exclusive use, an existing terminal device
// only. A port another program holds fails just as a missing one does. A name that resolves to
// nothing fails with ENOENT.
// On POSIX a name is looked at before it is opened: anything but a character device (a FIFO, a
// file, a block device) is refused unopened, with ENOTTY (EISDIR for a folder), as are /dev/tty,
// /dev/console and /dev/ptmx under any name that leads to them. What is opened must be the device
// looked at and a terminal, and not the program's own controlling terminal (EBUSY: its shell
// holds it). The port's terminal settings are put back as they were when it is closed.
OpenResult OpenSerialPort(std::string_view portName, const PortNameMap& map);

// Opens a serial port by name; the default is OpenSerialPort over the [ports] map, tests put a
// recorder in front of the real port.
using SerialPortOpener = std::function<OpenResult(std::string_view portName)>;

} // namespace varnok::serial
