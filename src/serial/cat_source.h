// Where the radio's status comes from: one question, "what is the radio's status now", answered
// as an outcome value, so that a serial port and other kinds of link can stand behind it alike.
// Judging the answer and showing it are the window's; opening and losing the link are the link's.
#pragma once

#include "serial/cat_poll.h"
#include "serial/port_profile.h"
#include "serial/serial_port.h"

#include <memory>
#include <optional>
#include <string>

namespace varnok::serial {

// What one question to the radio brought.
struct CatStatus {
    CatOutcome Outcome = CatOutcome::NoPort;
    int Error = 0;         // the system's code for a failed call
    std::string Received;  // the raw bytes that counted as the answer (for the log)
    CatFields Fields;      // CatAnswer, CatFreqText and TxFlagText as the tick stores them
    bool LinkGone = false; // the device or connection is dead: the link drops it and marks it
};

class CatSource {
public:
    CatSource() = default;
    CatSource(const CatSource&) = delete;
    CatSource& operator=(const CatSource&) = delete;
    virtual ~CatSource();
    virtual CatStatus QueryStatus() = 0;
};

struct CatOpenResult {
    std::unique_ptr<CatSource> Source; // null when nothing could be opened
    int Error = 0;                     // the system's code of the failure
    std::string Cause;                 // a text for the log; empty: the system's text for Error
    std::optional<ConfigureResult> Setup;
};

} // namespace varnok::serial
