// What the port boxes' lists offer besides COM1 ... COM13: the serial ports present now, and in
// the CAT box the radio servers listening on this computer and the addresses used lately. Plain
// values in, the items out; finding the ports and showing the list are others' work.
#pragma once

#include "net/listening_servers.h"
#include "serial/port_listing.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace varnok {

// What one look at the system found.
struct FoundNow {
    std::vector<serial::FoundPort> Ports;
    std::vector<net::LocalServer> Servers;
};

// One item of a port box's list.
struct PortListItem {
    // What picking the item puts in the box: the name the program opens and keeps.
    QString Name;
    // What the list shows; the name itself when empty.
    QString Shown;
    // The USB adapter behind a present port, as it describes itself.
    std::optional<serial::AdapterIdentity> Adapter;

    bool operator==(const PortListItem&) const = default;
};

// The items every port box begins with, COM1 ... COM13: the settings file keeps their indexes.
inline constexpr int kNumberedPorts = 13;

// The synthesizer box's list: the numbered ports, then the ports present, each adapter with what
// is known of its break. A port named in `cannotClock` (by its name or the node it is now) is
// marked as one the program found unable to clock the board.
std::vector<PortListItem> SynthesizerPortItems(const std::vector<serial::FoundPort>& found,
                                               const std::set<QString>& cannotClock);

// The CAT box's list: the numbered ports, the ports present, the servers listening here, then the
// addresses used lately that are not among those servers, newest first.
std::vector<PortListItem> CatPortItems(const FoundNow& found, const QStringList& recent);

// The index the settings file keeps for the item picked (-1 for a typed text): 0 ... 12 for
// COM1 ... COM13, also when picked among the present ports under that very name, so that a copy
// reading only the index opens the same port; -1 for anything else.
int NumberedIndex(int picked, const QString& name);

} // namespace varnok
