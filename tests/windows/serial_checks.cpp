// The Windows backend's checks. Win32 codes are spelt by number: windows.h would turn the serial
// layer's own names (SETRTS, NOPARITY) into macros in this file.
#include "serial_checks.h"

#include "dcb_fields.h"
#include "quiet_port.h"
#include "serial/control_word_tx.h"
#include "serial/port_listing.h"
#include "serial/port_profile.h"
#include "serial/serial_port.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string_view>
#include <thread>

namespace varnok::smoke {

namespace {

using namespace varnok::serial;
using Clock = std::chrono::steady_clock;

constexpr int kErrorInvalidHandle = 6;

int failures = 0;

void Check(bool ok, const std::string& what) {
    if (!ok) {
        ++failures;
        std::fprintf(stderr, "FAIL: %s\n", what.c_str());
    }
}

void Note(const std::string& what) {
    std::fprintf(stderr, "note: %s\n", what.c_str());
}

std::string Outcome(bool ok, const SerialPort& port) {
    return ok ? std::string("ok") : "error " + std::to_string(port.GetLastError());
}

void CheckNames() {
    const PortNameMap map{{"COM3", "\\\\.\\CNCA0"}, {"COM5", "CNCB0"}};
    // A bare name would be looked for as a file in the current folder.
    const struct {
        const char* name;
        const char* path;
    } cases[] = {
        {"COM1", "\\\\.\\COM1"},          {"com10", "\\\\.\\COM10"}, {"COM13", "\\\\.\\COM13"},
        {"COM256", "\\\\.\\COM256"},      {"com3", "\\\\.\\CNCA0"},  {"COM5", "\\\\.\\CNCB0"},
        {"CNCA0", "\\\\.\\CNCA0"},        {"COM3x", "\\\\.\\COM3x"}, {"\\\\.\\COM4", "\\\\.\\COM4"},
        {"C:\\ports\\x", "C:\\ports\\x"},
    };
    for (const auto& c : cases) {
        const auto path = ResolvePortName(c.name, map);
        Check(path && *path == c.path, std::string("name ") + c.name + " resolves to " + c.path);
    }
    Check(!ResolvePortName("COM257", map), "COM257 names no port");
}

// The codes of a removed adapter end a word and mark the port lost; those of a port that merely
// lacks a function do not.
void CheckDeviceGone() {
    const struct {
        int code;
        bool gone;
    } cases[] = {
        {1167, true}, // ERROR_DEVICE_NOT_CONNECTED
        {22, true},   // ERROR_BAD_COMMAND
        {995, true},  // ERROR_OPERATION_ABORTED
        {5, true},    // ERROR_ACCESS_DENIED
        {31, true},   // ERROR_GEN_FAILURE
        {55, true},   // ERROR_DEV_NOT_EXIST
        {1, false},   // ERROR_INVALID_FUNCTION
        {87, false},  // ERROR_INVALID_PARAMETER
        {0, false},
    };
    for (const auto& c : cases) {
        Check(IsDeviceGone(c.code) == c.gone, "error " + std::to_string(c.code) +
                                                  (c.gone ? " means" : " does not mean") +
                                                  " the device is gone");
    }
}

// A port whose break calls fail with a given code and whose other calls succeed, as an adapter
// without a break answers SetCommBreak.
class BreakRefusingPort final : public testing::QuietPort {
public:
    explicit BreakRefusingPort(int code) : code_(code) {}
    bool SetCommBreak() override { return false; }
    bool ClearCommBreak() override { return false; }
    int GetLastError() const override { return code_; }

private:
    int code_;
};

// A break the adapter cannot make ends the word as one the board cannot take; a break that fails
// because the adapter went away ends it as a lost port.
void CheckBreakRefusals() {
    BreakRefusingPort refusing(1); // ERROR_INVALID_FUNCTION
    const WordResult refused = SendControlWord(&refusing, "101", std::chrono::microseconds(0));
    Check(refused.End == WordEnd::BreakRefused && refused.Error == 1,
          "a break refused with ERROR_INVALID_FUNCTION means the adapter cannot clock the board");
    BreakRefusingPort removed(31); // ERROR_GEN_FAILURE
    const WordResult lost = SendControlWord(&removed, "101", std::chrono::microseconds(0));
    Check(lost.End == WordEnd::PortLost && lost.Error == 31,
          "a break failing with ERROR_GEN_FAILURE means the adapter is gone");
}

void CheckRefusals() {
    const OpenResult missing = OpenSerialPort("COM199", {});
    Check(!missing.port && missing.error != 0, "a missing port fails with a code");
    Check(IsDeviceAbsent(missing.error), "a missing port's code means no device is there");
    Note("missing port: error " + std::to_string(missing.error));

    const char* scratch = "windows-serial-smoke.txt";
    const std::string contents = "not a port\n";
    std::ofstream(scratch, std::ios::binary) << contents;
    const OpenResult file = OpenSerialPort(std::string(".\\") + scratch, {});
    Check(!file.port && file.error == kErrorInvalidHandle, "a plain file is refused as no port");
    Check(!IsDeviceAbsent(file.error), "a plain file is there, only refused");
    // Spelt bare, the same name is a device, which there is none of.
    const OpenResult bare = OpenSerialPort(scratch, {});
    Check(!bare.port && IsDeviceAbsent(bare.error),
          "a bare name is not looked for in the current folder (error " +
              std::to_string(bare.error) + ")");
    std::ifstream in(scratch, std::ios::binary);
    const std::string after{std::istreambuf_iterator<char>(in), {}};
    Check(after == contents, "a refused file is left as it was");
    in.close();
    std::remove(scratch);

    const OpenResult nul = OpenSerialPort("NUL", {});
    Check(!nul.port && nul.error != 0, "a character device that is no port is refused");
    Note("NUL: error " + std::to_string(nul.error));
}

// Configures the port by the profile and reads its line settings and time-outs back.
void CheckProfile(SerialPort& port, const PortProfile& profile, const char* name) {
    LineSettings state;
    PortTimeouts timeouts;
    const ConfigureResult result = ConfigurePort(port, profile, state, timeouts);
    Check(result.Succeeded, std::string(name) + " profile: " + StepName(result.FailedStep) +
                                " (error " + std::to_string(result.Error) + ")");
    LineSettings applied;
    Check(port.GetCommState(applied) && applied.BaudRate == profile.BaudRate &&
              applied.ByteSize == kByteSize && applied.Parity == NOPARITY &&
              applied.StopBits == TWOSTOPBITS,
          std::string(name) + " profile: the line settings read back as set");
    PortTimeouts read;
    Check(port.GetCommTimeouts(read) && read.ReadIntervalTimeout == kReadIntervalTimeout &&
              read.ReadTotalTimeoutConstant == profile.ReadTotalTimeoutConstant &&
              read.WriteTotalTimeoutConstant == kWriteTotalTimeoutConstant &&
              read.ReadTotalTimeoutMultiplier == 0 && read.WriteTotalTimeoutMultiplier == 0,
          std::string(name) + " profile: the time-outs read back as set");
}

void CheckPortPair(const PortPair& pair) {
    OpenResult first = OpenSerialPort(pair.first, {});
    Check(first.port != nullptr,
          "opens " + pair.first + " (error " + std::to_string(first.error) + ")");
    OpenResult other = OpenSerialPort(pair.second, {});
    Check(other.port != nullptr,
          "opens " + pair.second + " (error " + std::to_string(other.error) + ")");
    if (!first.port || !other.port) {
        return;
    }
    const OpenResult again = OpenSerialPort(pair.first, {});
    if (!pair.underWine) {
        Check(!again.port && again.error != 0, "a port already open is refused");
    }
    Note("second opening: " +
         (again.port ? std::string("allowed") : "error " + std::to_string(again.error)));

    SerialPort& cat = *first.port;
    SerialPort& peer = *other.port;
    // The synthesizer's profile first, so that the CAT profile after it must change the speed.
    CheckProfile(peer, kSynthesizerPortProfile, "synthesizer");
    for (SerialPort* port : {&cat, &peer}) {
        CheckProfile(*port, kCatPortProfile, "CAT");
    }

    // Whatever flow control the port was left with, the program keeps RTS and DTR for itself.
    LineSettings handshakes;
    Check(peer.GetCommState(handshakes), "GetCommState");
    AskForHandshakes(handshakes.PlatformState.data());
    Check(peer.SetCommState(handshakes), "SetCommState over handshake modes");
    LineSettings freed;
    Check(peer.GetCommState(freed) && LinesUnderProgramControl(freed.PlatformState.data()),
          "SetCommState leaves no handshake or flow control on");

    std::size_t written = 0;
    Check(cat.WriteFile("IF;", 3, written) && written == 3, "writes the query");
    char answer[38] = {};
    std::size_t received = 0;
    Check(peer.ReadFile(answer, sizeof answer, received) && received == 3 &&
              std::string_view(answer, received) == "IF;",
          "the far end reads what was written, short of the count asked for");

    const auto start = Clock::now();
    received = 99;
    const bool silent = peer.ReadFile(answer, sizeof answer, received);
    const auto waited = Clock::now() - start;
    Check(silent && received == 0, "a silent line reads as nothing, with success");
    const auto total = std::chrono::milliseconds(kCatPortProfile.ReadTotalTimeoutConstant);
    Check(waited >= total * 9 / 10, "a silent read waits for the read total");

    Check(peer.SetCommTimeouts({kMaxTimeout, 0, 0, 0, kWriteTotalTimeoutConstant}),
          "time-outs for an at-once read");
    received = 99;
    Check(peer.ReadFile(answer, sizeof answer, received) && received == 0,
          "an at-once read of a silent line returns nothing");

    // Noise waiting in the input is thrown away before a query.
    Check(cat.WriteFile("xx", 2, written) && written == 2, "writes noise");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Check(peer.PurgeComm(), "PurgeComm: " + Outcome(true, peer));
    received = 99;
    Check(peer.ReadFile(answer, sizeof answer, received) && received == 0,
          "PurgeComm leaves nothing to read");

    // A pseudo-terminal under the pair has no modem lines; what the calls say is only shown.
    for (const auto f :
         {LineFunction::SETRTS, LineFunction::SETDTR, LineFunction::CLRDTR, LineFunction::CLRRTS}) {
        const bool ok = cat.EscapeCommFunction(f);
        Note("EscapeCommFunction " + std::to_string(static_cast<int>(f)) + ": " + Outcome(ok, cat));
    }
    const bool set = cat.SetCommBreak();
    Note("SetCommBreak: " + Outcome(set, cat));
    const bool clear = cat.ClearCommBreak();
    Note("ClearCommBreak: " + Outcome(clear, cat));

    first.port.reset();
    const OpenResult reopened = OpenSerialPort(pair.first, {});
    Check(reopened.port != nullptr, "a closed port opens again");
}

// A port known by a name other than COMn, as a virtual pair's driver names its ends, opens by
// that bare name and is the device it names: what is written there reaches the far end.
void CheckBareName(const std::string& bare, const std::string& far) {
    OpenResult port = OpenSerialPort(bare, {});
    Check(port.port != nullptr, "opens " + bare + " (error " + std::to_string(port.error) + ")");
    OpenResult peer = OpenSerialPort(far, {});
    Check(peer.port != nullptr, "opens " + far + " (error " + std::to_string(peer.error) + ")");
    if (!port.port || !peer.port) {
        return;
    }
    CheckProfile(*port.port, kCatPortProfile, bare.c_str());
    CheckProfile(*peer.port, kCatPortProfile, far.c_str());
    std::size_t written = 0;
    Check(port.port->WriteFile("IF;", 3, written) && written == 3, "writes to " + bare);
    char answer[8] = {};
    std::size_t received = 0;
    Check(peer.port->ReadFile(answer, sizeof answer, received) && received == 3 &&
              std::string_view(answer, received) == "IF;",
          far + " reads what was written to " + bare);
}

// The pair's ports are in the system's list of COM ports (wine enters the ports given to it in
// its own registry key under SERIALCOMM, as Windows does for a driver's), COM201 among them, far
// above the thirteen names the boxes offer.
void CheckListing(const PortPair& pair) {
    const auto ports = ListSerialPorts();
    for (const std::string& name : {pair.first, pair.second}) {
        const auto found = std::find_if(ports.begin(), ports.end(),
                                        [&](const FoundPort& port) { return port.Name == name; });
        Check(found != ports.end(), name + " is listed");
        if (found != ports.end()) {
            Check(found->Device == name && !found->Label.empty(),
                  name + " is listed by its COM name, labelled \"" + found->Label + "\"");
        }
    }
    for (std::size_t i = 1; i < ports.size(); ++i) {
        Check(ports[i - 1].Name.size() < ports[i].Name.size() ||
                  (ports[i - 1].Name.size() == ports[i].Name.size() &&
                   ports[i - 1].Name < ports[i].Name),
              "the list is in COM number order: " + ports[i - 1].Name + ", " + ports[i].Name);
    }
}

} // namespace

bool RunSerialChecks(const std::optional<PortPair>& pair) {
    failures = 0;
    CheckNames();
    CheckDeviceGone();
    CheckBreakRefusals();
    CheckRefusals();
    if (pair) {
        CheckListing(*pair);
        CheckPortPair(*pair);
        if (!pair->bareName.empty()) {
            CheckBareName(pair->bareName, pair->second);
        }
    }
    return failures == 0;
}

} // namespace varnok::smoke
