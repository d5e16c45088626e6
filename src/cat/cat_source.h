// Where the radio's status comes from: one question, "what is the radio's status now", answered
// as an outcome value, so that a serial port and other kinds of link can stand behind it alike.
// Judging the answer and showing it are the window's; opening and losing the link are the link's.
#pragma once

#include "cat/cat_poll.h"
#include "rigctl/rig_state.h"
#include "serial/port_profile.h"
#include "serial/serial_port.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace varnok::cat {

// What one question to the radio brought: how the exchange went (its outcome, the system's code
// of a failed call, the raw bytes that counted as the answer), and what the tick takes from it.
struct CatStatus : CatQueryResult {
    CatFields Fields;      // CatAnswer, CatFreqText and TxFlagText as the tick stores them
    bool LinkGone = false; // the device or connection is dead: the link drops it and marks it
    // The source closed its connection itself, the conversation being left unfinished: the link
    // drops it, unmarked, to connect again when polling starts again; the server is not known
    // to be gone.
    bool Disconnected = false;
    // What the answer states besides the tuning, for the programs the radio is shared with: the
    // mode by Hamlib's name (empty when none is stated), its passband in hertz (0 when none is
    // stated) and split. An IF record states the mode and split; a rigctl server the mode and
    // passband.
    std::string Mode{};
    std::int32_t PassbandHz = 0;
    bool Split = false;
};

// Cuts the Kenwood IF answer held in Received into the fields, and sets the outcome to what they
// fail to state, if anything (JudgeIfAnswer). A whole record's mode and split are taken too.
void CutIfAnswer(CatStatus& status);

// What the radio stated in this answer. Current only when the window would tune by it: answered,
// a frequency and a transmit state stated, and the frequency's digits all digits (a whole
// frequency beyond 64 bits is none); otherwise a state with nothing in it.
rigctl::RigState StatedState(const CatStatus& status);

// The Kenwood mode numbers of Hamlib's mode names: 1 LSB, 2 USB, 3 CW, 4 FM, 5 AM, 6 RTTY (FSK),
// 7 CWR, 9 RTTYR. Empty, and nullopt, for a number or a name with no counterpart.
std::string_view KenwoodModeName(char digit);
std::optional<char> KenwoodModeDigit(std::string_view name);

// The Kenwood command that carries out the set: "FA" and the frequency's eleven digits, "MD" and
// the mode's number, "TX" or "RX", each with its ';'. nullopt for a frequency over eleven digits
// or a mode the radio has no number for. The radio has no passband in MD: a mode set's passband
// is left to the radio.
std::optional<std::string> KenwoodSetCommand(const rigctl::RadioSet& set);

// Whether a state read back states what the set asked: the frequency to the hertz, the mode's
// name (the passband is the radio's to round or keep), the transmit state.
bool StatesSet(const rigctl::RigState& state, const rigctl::RadioSet& set);

// What a set reports to the client, as Hamlib's codes.
inline constexpr int kSetConfirmed = 0;      // the radio read back states what was set
inline constexpr int kSetInvalid = -1;       // no command of the source's carries it; nothing sent
inline constexpr int kSetTimedOut = -5;      // the set or the read-back got no answer in time
inline constexpr int kSetLinkFailed = -6;    // the link is gone, or failed during the set
inline constexpr int kSetGarbled = -8;       // the answer to the set or the read-back is none
inline constexpr int kSetRefused = -9;       // the radio refused, or the read-back states otherwise
inline constexpr int kSetNotAvailable = -11; // the source takes no sets

struct CatSetResult {
    int Report = kSetConfirmed; // kSetConfirmed, or a Hamlib error code for the client
    // The radio read back after the set, as QueryStatus gives it (LinkGone and Disconnected
    // included): the link takes it as a fresh answer.
    CatStatus Status;
};

// The report of a set whose own step ended with `sent` (kSetConfirmed when the radio took it),
// given the status read back after it.
int SetReport(const rigctl::RadioSet& set, int sent, const CatStatus& readBack);

class CatSource {
public:
    CatSource() = default;
    CatSource(const CatSource&) = delete;
    CatSource& operator=(const CatSource&) = delete;
    virtual ~CatSource();
    virtual CatStatus QueryStatus() = 0;
    // Carries a client's set out: the source's own command for it, then the radio read back. The
    // status is always a fresh one, read back whether or not the set went out. By default a source
    // takes no sets (kSetNotAvailable) and reads the radio back with QueryStatus.
    virtual CatSetResult Apply(const rigctl::RadioSet& set);
    // Whether the link still stands as far as can be told without a question; a serial port is
    // found gone by its next question instead.
    virtual bool StillConnected() { return true; }
};

// The CAT link over a serial port: the IF query, its answer cut into fields, and a failed call
// whose code says the device is gone reported as a dead link.
class SerialCatSource final : public CatSource {
public:
    explicit SerialCatSource(std::unique_ptr<serial::SerialPort> port);
    CatStatus QueryStatus() override;
    // The Kenwood set command and the IF query in one write; a "?;" ahead of the answer is the
    // radio's refusal of the set.
    CatSetResult Apply(const rigctl::RadioSet& set) override;

private:
    std::unique_ptr<serial::SerialPort> port_;
};

// The serial ports among the CAT sources are opened as the synthesizer's are.
using SerialPortOpener = serial::SerialPortOpener;

struct CatOpenResult {
    std::unique_ptr<CatSource> Source; // null when nothing could be opened
    int Error = 0;                     // the system's code of the failure
    std::string Cause;                 // a text for the log; empty: the system's text for Error
    // For a serial port: how its set-up by the CAT profile went. A failed step leaves the source
    // open; telling the operator is the caller's.
    std::optional<serial::ConfigureResult> Setup;
};

// The rigctl:// or tcp:// address the name in the port box stands for, typed or given to it by
// the [ports] map; nullopt when it names a serial port.
std::optional<std::string> NetworkAddressOf(std::string_view name, const serial::PortNameMap& map);

// Opens a CAT source by the name in the port box, after the [ports] map: a network server when
// the name or its map entry is a rigctl:// or tcp:// address (net_cat_source.h), else a serial
// port set up by the CAT profile. A given `openSerial` opens the serial port in place of
// OpenSerialPort.
// The second form sets the port up through the caller's line-settings and time-out records, which
// the program shares between its two openings.
CatOpenResult OpenCatSource(std::string_view name, const serial::PortNameMap& map,
                            const SerialPortOpener& openSerial = {});
CatOpenResult OpenCatSource(std::string_view name, const serial::PortNameMap& map,
                            const SerialPortOpener& openSerial, serial::LineSettings& state,
                            serial::PortTimeouts& timeouts);

} // namespace varnok::cat
