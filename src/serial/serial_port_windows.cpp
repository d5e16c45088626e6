// Windows backend of the serial port: exclusive opening of COM devices, the DCB and COMMTIMEOUTS
// records, synchronous reads and writes timed by the driver, modem lines and break.
// What each operation means is fixed in serial_port.h; name resolution is left to serial_port.cpp.
#include "serial/serial_port_platform.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>

namespace varnok::serial::platform {
namespace {
// The program's parity and stop-bit codes go to the driver unchanged; kept here, before
// windows.h turns the same names into macros, so that they can be checked against it below.
constexpr std::uint8_t kProgramCodes[] = {NOPARITY,    ODDPARITY,  EVENPARITY,   MARKPARITY,
                                          SPACEPARITY, ONESTOPBIT, ONE5STOPBITS, TWOSTOPBITS};
} // namespace
} // namespace varnok::serial::platform

// After the program's headers: windows.h defines NOPARITY, SETRTS and their kin as macros, which
// would rewrite the declarations of the same names in serial_port.h.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace varnok::serial::platform {
namespace {

static_assert(kProgramCodes[0] == NOPARITY && kProgramCodes[1] == ODDPARITY &&
                  kProgramCodes[2] == EVENPARITY && kProgramCodes[3] == MARKPARITY &&
                  kProgramCodes[4] == SPACEPARITY && kProgramCodes[5] == ONESTOPBIT &&
                  kProgramCodes[6] == ONE5STOPBITS && kProgramCodes[7] == TWOSTOPBITS,
              "parity and stop-bit codes must be the DCB's own");
static_assert(sizeof(DCB) <= kPlatformStateBytes, "DCB must fit in LineSettings");

// The codes EscapeCommFunction takes, kept before their macros go: left defined, they would turn
// LineFunction::SETRTS below into LineFunction::3.
constexpr DWORD kSetRts = SETRTS, kClearRts = CLRRTS, kSetDtr = SETDTR, kClearDtr = CLRDTR;

} // namespace
} // namespace varnok::serial::platform

#undef SETRTS
#undef CLRRTS
#undef SETDTR
#undef CLRDTR

namespace varnok::serial::platform {

namespace {

// A write cut short by the write total succeeds in Win32, with fewer bytes written; callers are
// told it gave up, under the system's code for an expired time-out.
constexpr DWORD kWriteTimedOut = ERROR_TIMEOUT;

// What the opening answers for a file, pipe or disk: the handle is not one a port call can take.
constexpr DWORD kNotAPort = ERROR_INVALID_HANDLE;

int CodeOf(DWORD error) {
    return static_cast<int>(error);
}

int LastErrorCode() {
    return CodeOf(::GetLastError());
}

// The binary mode the program relies on: every byte passes both ways as it is, no byte or modem
// status line stops the flow, and a line error does not stall every later call until it is
// cleared (nothing in this program would clear it).
void MakeRaw(DCB& dcb) {
    dcb.fBinary = TRUE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    // The control word is clocked out by hand on RTS and DTR, and the driver refuses
    // EscapeCommFunction on a line it drives itself. A handshake or toggle mode left by an earlier
    // user of the port is therefore replaced by the released line, the level between words; a line
    // already under program control keeps its mode, and so its level.
    if (dcb.fRtsControl == RTS_CONTROL_HANDSHAKE || dcb.fRtsControl == RTS_CONTROL_TOGGLE) {
        dcb.fRtsControl = RTS_CONTROL_DISABLE;
    }
    if (dcb.fDtrControl == DTR_CONTROL_HANDSHAKE) {
        dcb.fDtrControl = DTR_CONTROL_DISABLE;
    }
}

// ReadFile and WriteFile count in DWORDs; no buffer of this program comes near the limit, and
// splitting a larger one would restart the driver's time-outs part way through.
constexpr std::size_t kLongestTransfer = std::numeric_limits<DWORD>::max();

class WindowsSerialPort final : public SerialPort {
public:
    explicit WindowsSerialPort(HANDLE handle) : handle_(handle) {}

    ~WindowsSerialPort() override { ::CloseHandle(handle_); }

    bool GetCommState(LineSettings& s) override {
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        if (!::GetCommState(handle_, &dcb)) {
            return FailWithLastError();
        }
        s.BaudRate = dcb.BaudRate;
        s.ByteSize = dcb.ByteSize;
        s.Parity = dcb.Parity;
        s.StopBits = dcb.StopBits;
        s.HasPlatformState = true;
        std::memcpy(s.PlatformState.data(), &dcb, sizeof dcb);
        return true;
    }

    // Values the port cannot take are the driver's to refuse, with its own code.
    bool SetCommState(const LineSettings& s) override {
        DCB dcb{};
        if (s.HasPlatformState) {
            std::memcpy(&dcb, s.PlatformState.data(), sizeof dcb);
        } else {
            dcb.DCBlength = sizeof dcb;
            if (!::GetCommState(handle_, &dcb)) {
                return FailWithLastError();
            }
        }
        dcb.DCBlength = sizeof dcb;
        dcb.BaudRate = s.BaudRate;
        dcb.ByteSize = s.ByteSize;
        dcb.Parity = s.Parity;
        dcb.StopBits = s.StopBits;
        MakeRaw(dcb);
        return ::SetCommState(handle_, &dcb) || FailWithLastError();
    }

    bool GetCommTimeouts(PortTimeouts& t) override {
        COMMTIMEOUTS c{};
        if (!::GetCommTimeouts(handle_, &c)) {
            return FailWithLastError();
        }
        t.ReadIntervalTimeout = c.ReadIntervalTimeout;
        t.ReadTotalTimeoutMultiplier = c.ReadTotalTimeoutMultiplier;
        t.ReadTotalTimeoutConstant = c.ReadTotalTimeoutConstant;
        t.WriteTotalTimeoutMultiplier = c.WriteTotalTimeoutMultiplier;
        t.WriteTotalTimeoutConstant = c.WriteTotalTimeoutConstant;
        return true;
    }

    bool SetCommTimeouts(const PortTimeouts& t) override {
        COMMTIMEOUTS c{};
        c.ReadIntervalTimeout = t.ReadIntervalTimeout;
        c.ReadTotalTimeoutMultiplier = t.ReadTotalTimeoutMultiplier;
        c.ReadTotalTimeoutConstant = t.ReadTotalTimeoutConstant;
        c.WriteTotalTimeoutMultiplier = t.WriteTotalTimeoutMultiplier;
        c.WriteTotalTimeoutConstant = t.WriteTotalTimeoutConstant;
        return ::SetCommTimeouts(handle_, &c) || FailWithLastError();
    }

    bool WriteFile(const void* data, std::size_t count, std::size_t& written) override {
        written = 0;
        if (const auto settled = SettleWithoutCall(data, count)) {
            return *settled;
        }
        DWORD sent = 0;
        const BOOL ok = ::WriteFile(handle_, data, static_cast<DWORD>(count), &sent, nullptr);
        written = sent;
        if (!ok) {
            return FailWithLastError();
        }
        return written == count || Fail(kWriteTimedOut);
    }

    // A read that the driver's time-outs end early succeeds with what arrived, as callers expect.
    bool ReadFile(void* buffer, std::size_t count, std::size_t& received) override {
        received = 0;
        if (const auto settled = SettleWithoutCall(buffer, count)) {
            return *settled;
        }
        DWORD got = 0;
        const BOOL ok = ::ReadFile(handle_, buffer, static_cast<DWORD>(count), &got, nullptr);
        received = got;
        return ok || FailWithLastError();
    }

    bool PurgeComm() override { return ::PurgeComm(handle_, PURGE_RXCLEAR) || FailWithLastError(); }

    bool EscapeCommFunction(LineFunction f) override {
        switch (f) {
        case LineFunction::SETRTS:
            return Escape(kSetRts);
        case LineFunction::CLRRTS:
            return Escape(kClearRts);
        case LineFunction::SETDTR:
            return Escape(kSetDtr);
        case LineFunction::CLRDTR:
            return Escape(kClearDtr);
        }
        return Fail(ERROR_INVALID_PARAMETER);
    }

    bool SetCommBreak() override { return ::SetCommBreak(handle_) || FailWithLastError(); }

    bool ClearCommBreak() override { return ::ClearCommBreak(handle_) || FailWithLastError(); }

    int GetLastError() const override { return lastError_; }

private:
    bool Fail(DWORD error) {
        lastError_ = CodeOf(error);
        return false;
    }

    bool FailWithLastError() { return Fail(::GetLastError()); }

    // The result of a read or write that needs no system call, or nullopt when it does.
    std::optional<bool> SettleWithoutCall(const void* buffer, std::size_t count) {
        if (count == 0) {
            return true;
        }
        if (buffer == nullptr) {
            return Fail(ERROR_NOACCESS);
        }
        if (count > kLongestTransfer) {
            return Fail(ERROR_INVALID_PARAMETER);
        }
        return std::nullopt;
    }

    bool Escape(DWORD function) {
        return ::EscapeCommFunction(handle_, function) || FailWithLastError();
    }

    HANDLE handle_;
    int lastError_ = 0;
};

} // namespace

} // namespace varnok::serial::platform

namespace varnok::serial {

// What the USB-serial drivers answer once their device has been pulled or has reset: the device
// is not connected or no longer exists, the command or the operation was cut off, or the handle
// lost its access. A port that merely cannot do a function answers ERROR_INVALID_FUNCTION or
// ERROR_INVALID_PARAMETER instead.
bool IsDeviceGone(int error) {
    switch (static_cast<DWORD>(error)) {
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_BAD_COMMAND:
    case ERROR_OPERATION_ABORTED:
    case ERROR_ACCESS_DENIED:
    case ERROR_GEN_FAILURE:
        return true;
    default:
        return false;
    }
}

// No such name, or a device not (or no longer) connected. ERROR_ACCESS_DENIED at an opening is a
// port another program holds: there, but refused.
bool IsDeviceAbsent(int error) {
    switch (static_cast<DWORD>(error)) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEV_NOT_EXIST:
        return true;
    default:
        return false;
    }
}

} // namespace varnok::serial

namespace varnok::serial::platform {

OpenResult OpenDevice(const std::string& devicePath) {
    // No sharing keeps every other opening out while we hold the port. OPEN_EXISTING never creates
    // or truncates, and a path that turns out not to be a port is closed untouched.
    const HANDLE handle = ::CreateFileA(devicePath.c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                        nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return OpenResult{nullptr, LastErrorCode()};
    }
    const auto refuse = [handle](int error) {
        ::CloseHandle(handle);
        return OpenResult{nullptr, error};
    };
    if (::GetFileType(handle) != FILE_TYPE_CHAR) {
        return refuse(CodeOf(kNotAPort));
    }
    // Character devices that are not ports (NUL, the console) have no line settings; the driver's
    // own code says why.
    DCB probe{};
    probe.DCBlength = sizeof probe;
    if (!::GetCommState(handle, &probe)) {
        const DWORD error = ::GetLastError();
        return refuse(CodeOf(error != ERROR_SUCCESS ? error : kNotAPort));
    }
    return OpenResult{std::make_unique<WindowsSerialPort>(handle), 0};
}

} // namespace varnok::serial::platform
