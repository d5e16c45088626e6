// Keeping the port boxes' choices across starts, and finding a kept adapter again, never as a
// port another box has.
#include "app/ports/port_choice.h"

#include "app/controls/combo_entry.h"
#include "app/log.h"
#include "app/ports/port_box.h"
#include "cat/cat_address.h"

#include <QComboBox>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

namespace varnok {

namespace {

// Moves a port box's choice between the kept settings and the widget, and follows a kept adapter
// to a new port name. Restore fills a box and notes its adapter; Kept reads both back. Looking
// again takes three steps: LookAgainFor gathers a request from the boxes, Look runs the finder on
// that request without reading a widget, and TakeFoundAgain puts the result in the box. An adapter
// note counts only while the box still shows the text it was noted under, so editing the text
// drops it without any clearing.
QStringList ItemTexts(const QComboBox* box) {
    QStringList texts;
    for (int index = 0; index < box->count(); ++index) {
        texts << box->itemText(index);
    }
    return texts;
}

// A PortBox maps a present COM port back to its numbered index; for another combo box the picked
// row itself is the index.
int IndexKeyOf(const QComboBox* box) {
    if (const auto* port = qobject_cast<const PortBox*>(box)) {
        return port->IndexKey();
    }
    return PickedIndex(box);
}

// The ids are padded to four hexadecimal digits, so 0x403 reads 0403. A negative interface is left
// out of the text.
QString AdapterText(const serial::AdapterIdentity& adapter) {
    QString text = QStringLiteral("%1:%2, serial number %3")
                       .arg(adapter.Vid, 4, 16, QLatin1Char('0'))
                       .arg(adapter.Pid, 4, 16, QLatin1Char('0'))
                       .arg(QString::fromStdString(adapter.Serial));
    if (adapter.Interface >= 0) {
        text += QStringLiteral(", USB interface %1").arg(adapter.Interface);
    }
    return text;
}

// Whether two kept adapters may be one and the same: the same ids, serial numbers alike but for
// the letter FTDI's Windows driver adds for the chip's port, and not two known ports of a chip.
bool MayBeOneAdapter(const serial::AdapterIdentity& a, const serial::AdapterIdentity& b) {
    // Interfaces 0 and 1 tell two adapters apart, but a negative one rules nothing out: -1 and 1
    // go on to the serial numbers.
    if (a.Vid != b.Vid || a.Pid != b.Pid ||
        (a.Interface >= 0 && b.Interface >= 0 && a.Interface != b.Interface)) {
        return false;
    }
    // Asked in both orders, since either of the two serial numbers may be the one with the extra
    // letter.
    return a.Serial == b.Serial || serial::IsSerialWithPortLetter(a.Serial, b.Serial) ||
           serial::IsSerialWithPortLetter(b.Serial, a.Serial);
}

} // namespace

PortChoice::AdapterFinder
PortChoice::SameAdapterAmong(std::function<std::vector<serial::FoundPort>()> ports) {
    // The port list is asked for at each search, not when the finder is made, so every search sees
    // the ports of that moment.
    return [ports = std::move(ports)](const std::string& storedName,
                                      const serial::AdapterIdentity& adapter,
                                      const std::vector<std::string>& taken) {
        return serial::FindSameAdapter(storedName, adapter, ports(), taken);
    };
}

PortChoice::PortChoice(std::vector<QComboBox*> boxes, const serial::PortNameMap& portNames)
    : boxes_(std::move(boxes)), portNames_(portNames) {}

void PortChoice::Restore(QComboBox* box, const KeptPort& kept) {
    const PortBoxStart start = StartOfPortBox(kept.Index, kept.Name, ItemTexts(box));
    if (start.Text.isEmpty()) {
        // A box already standing on the wanted index is left alone.
        if (start.Item != IndexKeyOf(box)) {
            PickItem(box, start.Item);
        }
    } else {
        PutTypedText(box, start.Text);
    }
    // Must come after the text is set: NoteAdapter ties the adapter to the text the box shows now,
    // and a note made earlier would not match the restored name.
    if (kept.Adapter && !box->currentText().isEmpty()) {
        NoteAdapter(box, {kept.Adapter->Vid, kept.Adapter->Pid, kept.Adapter->Serial.toStdString(),
                          kept.Adapter->Interface});
    }
}

KeptPort PortChoice::Kept(const QComboBox* box) const {
    KeptPort kept;
    kept.Index = IndexKeyOf(box);
    kept.Name = StorableName(box);
    if (const std::optional<serial::AdapterIdentity> adapter = AdapterOf(box)) {
        kept.Adapter = StoredAdapter{adapter->Vid, adapter->Pid,
                                     QString::fromStdString(adapter->Serial), adapter->Interface};
    }
    return kept;
}

// A refused name is logged and comes back empty, so it does not reach the settings.
QString PortChoice::StorableName(const QComboBox* box) const {
    const QString name = box->currentText();
    const QString refused = WhyPortNameIsRefused(name);
    if (refused.isEmpty()) {
        return name;
    }
    qCWarning(LogSettings).noquote()
        << "the name in" << box->objectName() << "is not kept:" << refused;
    return {};
}

// Replaces an earlier note for the same box.
void PortChoice::NoteAdapter(const QComboBox* box, const serial::AdapterIdentity& adapter) {
    adapters_[box] = {box->currentText(), adapter};
}

std::optional<serial::AdapterIdentity> PortChoice::AdapterOf(const QComboBox* box) const {
    const auto noted = adapters_.find(box);
    if (noted == adapters_.end() || noted->second.Name != box->currentText()) {
        return std::nullopt;
    }
    return noted->second.Adapter;
}

// Replaces the whole list. An entry that is not a network address is logged and skipped, and the
// others keep their order.
void PortChoice::RestoreRecentAddresses(const QStringList& stored) {
    recentAddresses_.clear();
    for (const QString& address : stored) {
        if (cat::IsCatAddress(address.toStdString())) {
            recentAddresses_ << address;
        } else {
            qCWarning(LogSettings).noquote()
                << "[recent]" << address << "is not used: not a network address";
        }
    }
}

// Serial port names pass through here without effect; only network addresses are remembered.
void PortChoice::RememberConnected(const QString& name) {
    if (cat::IsCatAddress(name.toStdString())) {
        recentAddresses_ = WithRecentAddress(recentAddresses_, name);
    }
}

std::optional<PortChoice::LookAgain> PortChoice::LookAgainFor(QComboBox* box) const {
    const std::optional<serial::AdapterIdentity> adapter = AdapterOf(box);
    if (!adapter) {
        return std::nullopt;
    }
    // The name is copied into the request so that TakeFoundAgain can tell whether the box's text
    // has changed since.
    LookAgain look{box, box->currentText().toStdString(), *adapter, {}};
    for (const QComboBox* other : boxes_) {
        if (other == box) {
            continue;
        }
        // Two boxes keeping one adapter (clones sharing a serial number) are looked for side by
        // side, each blind to what the other finds: the one port present could go to both.
        const std::optional<serial::AdapterIdentity> kept = AdapterOf(other);
        if (kept && MayBeOneAdapter(*kept, *adapter)) {
            qCInfo(LogSerial).noquote()
                << box->objectName() << "and" << other->objectName()
                << "keep alike adapters: neither is looked for under another name";
            return std::nullopt;
        }
        const std::string name = other->currentText().toStdString();
        if (name.empty()) {
            continue;
        }
        // And the device opening it opens: the one `[ports]` maps a name to, the one a COM
        // name is. Look follows links from there.
        look.Taken.push_back(name);
        const std::optional<std::string> device = serial::ResolvePortName(name, portNames_);
        if (device && *device != name) {
            look.Taken.push_back(*device);
        }
    }
    return look;
}

// A missing finder and one that throws both end as nothing found, so the caller needs no handling
// of its own for a failed search.
std::optional<serial::FoundPort> PortChoice::Look(const AdapterFinder& finder,
                                                  const LookAgain& look) {
    if (!finder) {
        return std::nullopt;
    }
    // A copy, because the loop below walks look.Taken while adding to this list.
    std::vector<std::string> taken = look.Taken;
    // Another box may name the same node by another of its links.
    for (const std::string& name : look.Taken) {
        std::error_code error;
        // Resolves links to the real node: a by-id link leading to /dev/ttyUSB0 adds /dev/ttyUSB0.
        // A name that is no existing path sets the error and is passed on only as it stands.
        const std::filesystem::path node = std::filesystem::canonical(name, error);
        if (!error && node.string() != name) {
            taken.push_back(node.string());
        }
    }
    try {
        return finder(look.StoredName, look.Adapter, taken);
    } catch (const std::exception& error) {
        qCWarning(LogSerial).noquote()
            << "looking for the adapter kept as" << QString::fromStdString(look.StoredName)
            << "failed:" << error.what();
    } catch (...) {
        qCWarning(LogSerial).noquote() << "looking for the adapter kept as"
                                       << QString::fromStdString(look.StoredName) << "failed";
    }
    return std::nullopt;
}

void PortChoice::TakeFoundAgain(const LookAgain& look, const serial::FoundPort& found) {
    const QString stored = QString::fromStdString(look.StoredName);
    // The text was changed while the search ran, so the newer choice wins and the found port is
    // dropped.
    if (look.Box->currentText() != stored) {
        return;
    }
    const QString name = QString::fromStdString(found.Name);
    const QString note = QStringLiteral("%1: the adapter kept as %2 (%3), under a new name")
                             .arg(name, stored, AdapterText(look.Adapter));
    qCInfo(LogSerial).noquote() << stored << "is not there; opening" << note;
    PutTypedText(look.Box, name);
    // Noted again under the new name, since the note made under the old one stopped counting when
    // the text changed. The next Kept then saves the new name with the same adapter.
    NoteAdapter(look.Box, look.Adapter);
    foundAgain_[look.Box] = note;
}

std::optional<QString> PortChoice::FoundAgainNote(const QComboBox* box) const {
    const auto found = foundAgain_.find(box);
    // The note begins with the port name and a colon, so it holds only while the box shows that
    // name. The colon keeps a shorter name from matching: a note for COM12 does not answer for
    // COM1.
    if (found != foundAgain_.end() && found->second.startsWith(box->currentText() + u':')) {
        return found->second;
    }
    return std::nullopt;
}

} // namespace varnok
