// Where the radio's status comes from: one question, "what is the radio's status now", answered
// as an outcome value, so that a serial port and other kinds of link can stand behind it alike.
// Judging the answer and showing it are the window's; opening and losing the link are the link's.
#pragma once

#include "cat/cat_poll.h"
#include "rigctl/rig_state.h"
#include "serial/port_profile.h"
#include "serial/serial_port.h"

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
};

// Cuts the Kenwood IF answer held in Received into the fields, and sets the outcome to what they
// fail to state, if anything (JudgeIfAnswer).
void CutIfAnswer(CatStatus& status);

// How a set asked of the radio went: the client's report (0: the radio confirmed it) and the
// status it was read back with.
struct CatSetResult {
    int Report = -11;
    CatStatus ReadBack;
};

// What an answer stated of the radio, as a rigctl server answers it; not current unless the answer
// states a tuning.
rigctl::RigState StatedState(const CatStatus& status);

class CatSource {
public:
    CatSource() = default;
    CatSource(const CatSource&) = delete;
    CatSource& operator=(const CatSource&) = delete;
    virtual ~CatSource();
    virtual CatStatus QueryStatus() = 0;
    // Has the radio carry out `set` by its own command, then reads it back.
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
