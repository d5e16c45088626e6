// What the port boxes' lists offer: the serial ports present now, in the CAT box the radio
// servers listening on this computer and the addresses used lately, then the fixed names COM1 ...
// COM13. Plain values in, the items out; finding the ports and showing the list are others' work.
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

// The fixed names every port box offers, COM1 ... COM13: the settings file keeps their indexes,
// whatever their place in the list.
inline constexpr int kNumberedPorts = 13;

// The synthesizer box's list: the ports present, each adapter with what is known of its break,
// then the numbered ports. A port named in `cannotClock` (by its name or the node it is now) is
// marked as one the program found unable to clock the board. Each port is listed once: one whose
// node a COM name opens (COM1 is /dev/ttyS0 on Linux) and that has no stable name of its own is
// listed under that COM name among the present ones, and not again among the numbered.
std::vector<PortListItem> SynthesizerPortItems(const std::vector<serial::FoundPort>& found,
                                               const std::set<QString>& cannotClock);

// The CAT box's list: the ports present (as the synthesizer's, without its marks), the servers
// listening here, the addresses used lately that are not among those servers, newest first, then
// the numbered ports.
std::vector<PortListItem> CatPortItems(const FoundNow& found, const QStringList& recent);

// The index the settings file keeps for the item picked at row `picked` (-1 for a typed text):
// 0 ... 12 for COM1 ... COM13 by the name, wherever it stands in the list, so that a copy reading
// only the index opens the same port; -1 for anything else.
int NumberedIndex(int picked, const QString& name);

} // namespace varnok
