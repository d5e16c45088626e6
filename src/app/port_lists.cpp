// The port boxes' lists built from what the system was found to have.
#include "app/port_lists.h"

namespace varnok {

namespace {

// Builds the rows of both port boxes as plain values, touching no widget and asking the system
// nothing. Both lists begin with the same numbered rows, so a row below kNumberedPorts is also the
// index kept in the settings, and NumberedIndex relies on that. The rows after them follow the
// order of the lists passed in.
const QString kApart = QStringLiteral(" — ");
const QString kCannotClock = QStringLiteral("не тактирует");

// Takes a zero-based index: 0 gives COM1, 12 gives COM13.
QString NumberedName(int index) {
    return QStringLiteral("COM%1").arg(index + 1);
}

std::vector<PortListItem> NumberedItems() {
    std::vector<PortListItem> items;
    for (int index = 0; index < kNumberedPorts; ++index) {
        items.push_back({NumberedName(index), {}, {}});
    }
    return items;
}

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

// The label the listing gave, or the name when it gave none.
QString LabelOf(const serial::FoundPort& port) {
    return Text(port.Label.empty() ? port.Name : port.Label);
}

// Names already among the numbered rows are not skipped: a present COM5 gets a second row, this
// one with its label and adapter.
void AddPorts(std::vector<PortListItem>& items, const std::vector<serial::FoundPort>& found) {
    for (const serial::FoundPort& port : found) {
        // An entry without a name is nothing the box could open.
        if (!port.Name.empty()) {
            items.push_back({Text(port.Name), LabelOf(port), port.Identity});
        }
    }
}

// Compares the name an item puts in the box, not its label, and the match is case-sensitive.
bool Listed(const std::vector<PortListItem>& items, const QString& name) {
    for (const PortListItem& item : items) {
        if (item.Name == name) {
            return true;
        }
    }
    return false;
}

} // namespace

std::vector<PortListItem> SynthesizerPortItems(const std::vector<serial::FoundPort>& found,
                                               const std::set<QString>& cannotClock) {
    std::vector<PortListItem> items = NumberedItems();
    for (PortListItem& item : items) {
        if (cannotClock.contains(item.Name)) {
            item.Shown = item.Name + kApart + kCannotClock;
        }
    }
    for (const serial::FoundPort& port : found) {
        if (port.Name.empty()) {
            continue;
        }
        // The marks go only into the shown text; the item's name stays exactly what is opened.
        QString shown = LabelOf(port);
        // The mark goes before what the chip is known for: it is what the program saw itself.
        if (cannotClock.contains(Text(port.Name)) ||
            (!port.Device.empty() && cannotClock.contains(Text(port.Device)))) {
            shown += kApart + kCannotClock;
        }
        if (!port.BreakNote.empty()) {
            shown += kApart + Text(port.BreakNote);
        }
        items.push_back({Text(port.Name), shown, port.Identity});
    }
    return items;
}

std::vector<PortListItem> CatPortItems(const FoundNow& found, const QStringList& recent) {
    std::vector<PortListItem> items = NumberedItems();
    AddPorts(items, found.Ports);
    for (const net::LocalServer& server : found.Servers) {
        const QString address = Text(server.Address);
        // Checks against rows added by this same loop too, so an address reported twice is listed
        // once.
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
    return items;
}

// With COM5 present at row 14, the pick is past the numbered rows and the name search gives 4.
// COM5 typed by hand arrives with -1 and stays -1.
int NumberedIndex(int picked, const QString& name) {
    if (picked < 0) {
        return -1;
    }
    if (picked < kNumberedPorts) {
        return picked;
    }
    for (int index = 0; index < kNumberedPorts; ++index) {
        if (name == NumberedName(index)) {
            return index;
        }
    }
    return -1;
}

} // namespace varnok
