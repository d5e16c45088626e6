// The port boxes' lists built from what the system was found to have: what is present first,
// the fixed COM names after, each port once.
#include "app/ports/port_lists.h"

#include "serial/serial_port.h"

#include <algorithm>

namespace varnok {

namespace {

const QString kApart = QStringLiteral(" — ");
const QString kCannotClock = QStringLiteral("не тактирует");

QString NumberedName(int index) {
    return QStringLiteral("COM%1").arg(index + 1);
}

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

bool Listed(const std::vector<PortListItem>& items, const QString& name) {
    return std::any_of(items.begin(), items.end(),
                       [&](const PortListItem& item) { return item.Name == name; });
}

// The fixed names after what is present, each one not listed already as a present port, so that
// a port is offered once; marked when the synthesizer found it unable to clock the board.
void AddNumbered(std::vector<PortListItem>& items, const std::set<QString>& cannotClock) {
    for (int index = 0; index < kNumberedPorts; ++index) {
        const QString name = NumberedName(index);
        if (!Listed(items, name)) {
            items.push_back(
                {name, cannotClock.contains(name) ? name + kApart + kCannotClock : QString(), {}});
        }
    }
}

// A port with no stable name of its own whose node is what a COM name opens here (COM1 is
// /dev/ttyS0 on Linux) is listed under that COM name: the settings file keeps its index, which
// every copy of the program reads alike.
QString ListedName(const serial::FoundPort& port) {
    if (port.Name == port.Device) {
        for (int index = 0; index < kNumberedPorts; ++index) {
            const auto device = serial::ResolvePortName(NumberedName(index).toStdString(), {});
            if (device && *device == port.Device) {
                return NumberedName(index);
            }
        }
    }
    return Text(port.Name);
}

// A present port's item: its label, or its name when it has none; a COM name it is listed
// under goes before the label that names its node.
PortListItem PresentItem(const serial::FoundPort& port) {
    const QString name = ListedName(port);
    QString shown = Text(port.Label.empty() ? port.Name : port.Label);
    if (name != Text(port.Name)) {
        shown = name + kApart + shown;
    }
    return {name, shown, port.Identity};
}

} // namespace

std::vector<PortListItem> SynthesizerPortItems(const std::vector<serial::FoundPort>& found,
                                               const std::set<QString>& cannotClock) {
    std::vector<PortListItem> items;
    for (const serial::FoundPort& port : found) {
        // An entry without a name is nothing the box could open.
        if (port.Name.empty()) {
            continue;
        }
        PortListItem item = PresentItem(port);
        // The mark goes before what the chip is known for: it is what the program saw itself.
        if (cannotClock.contains(item.Name) || cannotClock.contains(Text(port.Name)) ||
            (!port.Device.empty() && cannotClock.contains(Text(port.Device)))) {
            item.Shown += kApart + kCannotClock;
        }
        if (!port.BreakNote.empty()) {
            item.Shown += kApart + Text(port.BreakNote);
        }
        items.push_back(std::move(item));
    }
    AddNumbered(items, cannotClock);
    return items;
}

std::vector<PortListItem> CatPortItems(const FoundNow& found, const QStringList& recent) {
    std::vector<PortListItem> items;
    for (const serial::FoundPort& port : found.Ports) {
        if (!port.Name.empty()) {
            items.push_back(PresentItem(port));
        }
    }
    for (const net::LocalServer& server : found.Servers) {
        const QString address = Text(server.Address);
        if (!address.isEmpty() && !Listed(items, address)) {
            items.push_back(
                {address, server.Label == server.Address ? QString() : Text(server.Label), {}});
        }
    }
    for (const QString& address : recent) {
        if (!address.isEmpty() && !Listed(items, address)) {
            items.push_back({address, {}, {}});
        }
    }
    AddNumbered(items, {});
    return items;
}

int NumberedIndex(int picked, const QString& name) {
    if (picked < 0) {
        return -1;
    }
    for (int index = 0; index < kNumberedPorts; ++index) {
        if (name == NumberedName(index)) {
            return index;
        }
    }
    return -1;
}

} // namespace varnok
