// The ports room's chief header. What each port box opens and what the settings file keeps of it:
// the box's text as stored, the USB adapter behind it, the network addresses that connected lately,
// and the start-up look for a kept adapter that came back under another name. What the lists offer
// is port_box's and port_lists'; opening a port is the links'.
#pragma once

#include "serial/port_listing.h"
#include "serial/serial_port.h"
#include "settings/settings_file.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QComboBox;

namespace varnok {

// What the settings file keeps of one port box.
struct KeptPort {
    std::int32_t Index = -1; // the item index an older copy reads
    QString Name;            // the box's whole text; empty when it may not be opened again
    std::optional<StoredAdapter> Adapter;
};

class PortChoice {
public:
    // Finds the adapter kept beside `storedName` under another name among the ports present now:
    // the one port with that identity, named and held by no other box (`taken`), or nothing.
    using AdapterFinder = std::function<std::optional<serial::FoundPort>(
        const std::string& storedName, const serial::AdapterIdentity& adapter,
        const std::vector<std::string>& taken)>;
    // The system's own rule for that, over what `ports` lists.
    static AdapterFinder SameAdapterAmong(std::function<std::vector<serial::FoundPort>()> ports);

    // The port boxes of the window, and the settings file's `[ports]` map the openings use (held
    // by reference: it is read anew at each start-up). A port one of them names is never found
    // again for another: the synthesizer's word on a radio's CAT cable may key its transmitter.
    PortChoice(std::vector<QComboBox*> boxes, const serial::PortNameMap& portNames);

    // The box as the settings file left it: the item of the index, or the name as typed, and the
    // adapter kept beside that name.
    void Restore(QComboBox* box, const KeptPort& kept);
    // What the settings file keeps of the box as it is now.
    KeptPort Kept(const QComboBox* box) const;

    // The USB adapter behind the name the box holds now, kept beside it for as long as the box
    // holds that name.
    void NoteAdapter(const QComboBox* box, const serial::AdapterIdentity& adapter);
    std::optional<serial::AdapterIdentity> AdapterOf(const QComboBox* box) const;

    // The network addresses that connected lately, most recent first.
    const QStringList& RecentAddresses() const { return recentAddresses_; }
    // As read from the settings file; what is not a network address is left out, and logged.
    void RestoreRecentAddresses(const QStringList& stored);
    // `name` has just connected: a network address goes first among the recent ones.
    void RememberConnected(const QString& name);

    // One box's start-up look for its kept adapter: asked on the window's thread, looked for
    // anywhere (it reads the system's tables), and taken back on the window's thread.
    struct LookAgain {
        QComboBox* Box = nullptr;
        std::string StoredName;
        serial::AdapterIdentity Adapter;
        // What the other boxes name now, and what opening those names opens (a COM name mapped
        // in `[ports]` is the device it is mapped to).
        std::vector<std::string> Taken;
    };
    // Nothing for a box with no adapter kept beside its name, or with one another box keeps too.
    std::optional<LookAgain> LookAgainFor(QComboBox* box) const;
    // Runs `finder`; a finder that fails finds nothing, and the log says why. Names the others
    // reach through a link (a by-path or by-id name of the same node) count as theirs too.
    static std::optional<serial::FoundPort> Look(const AdapterFinder& finder,
                                                 const LookAgain& look);
    // The box takes the name found, unless it holds another name by now; the log says so, and
    // the note is kept for the status box's tooltip.
    void TakeFoundAgain(const LookAgain& look, const serial::FoundPort& found);
    // What a port opened under the name its adapter was found again by says in its tooltip, while
    // the box holds that name.
    std::optional<QString> FoundAgainNote(const QComboBox* box) const;

private:
    struct NamedAdapter {
        QString Name;
        serial::AdapterIdentity Adapter;
    };
    // The box's text for the settings file; empty, and logged, when it could not be opened again.
    QString StorableName(const QComboBox* box) const;

    std::vector<QComboBox*> boxes_;
    const serial::PortNameMap& portNames_;
    std::map<const QComboBox*, NamedAdapter> adapters_;
    std::map<const QComboBox*, QString> foundAgain_;
    QStringList recentAddresses_;
};

} // namespace varnok
