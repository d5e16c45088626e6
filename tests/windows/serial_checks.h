// Checks of the serial layer's Windows backend, run on Windows or under wine: port names, the
// refusal of what is no port, and, given the two ends of a linked pair, opening (also by a bare
// name other than COMn), both port profiles, time-outs and bytes across the link. Setting up the
// pair is left to the caller.
#pragma once

#include <optional>
#include <string>

namespace varnok::smoke {

struct PortPair {
    std::string first;
    std::string second;
    // Wine lets a device be opened twice whatever the sharing mode, so that check is left out.
    bool underWine = false;
    // The first end again under a bare name that is not COMn, as a virtual pair's driver names its
    // ends ("CNCA0"); empty when there is none.
    std::string bareName;
};

// Prints each failed check on stderr; true when all passed.
bool RunSerialChecks(const std::optional<PortPair>& pair);

} // namespace varnok::smoke
