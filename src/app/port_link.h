// The window's two links to the hardware: each owns what it has open, the name it was opened by,
// the status box it marks and whether it was lost, and says what went wrong in the log, in a box
// (through the window's rules) and in its status box. What is sent and asked is the window's.
#pragma once

#include "cat/cat_source.h"
#include "serial/control_word_tx.h"
#include "serial/port_profile.h"
#include "serial/serial_port.h"

#include <QLoggingCategory>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QLineEdit;

namespace varnok {

Q_DECLARE_LOGGING_CATEGORY(LogSerial) // "varnok.serial": opening, setting up and losing the ports
Q_DECLARE_LOGGING_CATEGORY(LogCat)    // "varnok.cat": the CAT question and what its answers mean
Q_DECLARE_LOGGING_CATEGORY(LogNet)    // "varnok.net": connecting to and losing a network server

// The records the program's port set-up goes through, one of each shared by both openings, and
// the result of the last set-up call.
struct PortSetupRecords {
    serial::LineSettings& PortState;
    serial::PortTimeouts& PortTimeouts;
    std::int32_t& ComResult;
};

class PortLink {
public:
    // A reported attempt opens a box on failure and marks the status box; a quiet one (looking
    // for a lost port again) logs only, and leaves the status box alone unless the port opens.
    enum class Attempt { Reported, Quiet };
    // Tells the operator something, under the window's rules for boxes.
    using Teller = std::function<void(const QString&)>;

    PortLink(const char* role, const serial::PortProfile& profile, QLineEdit* status, Teller tell,
             PortSetupRecords records, const serial::PortNameMap& names);
    PortLink(const PortLink&) = delete;
    PortLink& operator=(const PortLink&) = delete;
    virtual ~PortLink();

    // Opens by `name`, which is kept for opening again; the link is no longer lost.
    bool Open(const QString& name, Attempt attempt = Attempt::Reported);
    // Opens again by the name last opened by; a success ends the loss. False while still missing.
    bool Reopen(Attempt attempt);
    void Close();
    // The device is gone: the dead handle is dropped, and the status box shows the red mark with
    // the port and the error in its tooltip.
    // A loss with no system code (a server that closed its connection) is told by `cause`; `how`
    // goes before it in the log ("read failed").
    void MarkLost(int error, const QString& cause = {}, const QString& how = {});

    bool IsOpen() const { return HoldsDevice(); }
    bool IsLost() const { return lost_; }
    const QString& Name() const { return name_; }
    // The name for the log and tooltips: with what the [ports] map gives it, when it gives it
    // something ("COM6 (rigctl://127.0.0.1:4532)").
    QString Described() const;

protected:
    // Whether the name opened last stands for a network server rather than a serial port; its
    // opening and losing are then logged as the network's.
    virtual bool IsNetwork() const { return false; }
    const QLoggingCategory& LinkCategory() const;
    const serial::PortNameMap& Names() const { return names_; }

    struct Opening {
        bool Opened = false;
        int Error = 0;
        QString Cause; // empty: the system's text for Error
        std::optional<serial::ConfigureResult> Setup;
    };
    // Opens the device by its encoded name, and sets it up through `records`; an open device is
    // held by the link from then on.
    virtual Opening OpenDevice(std::string_view name, PortSetupRecords records) = 0;
    virtual void Drop() = 0;
    virtual bool HoldsDevice() const = 0;

private:
    bool OpenByName(Attempt attempt);

    const char* role_;
    serial::PortProfile profile_;
    QLineEdit* status_;
    Teller tell_;
    PortSetupRecords records_;
    const serial::PortNameMap& names_;
    QString name_;
    bool lost_ = false;
};

// The synthesizer's port: it carries control words on its modem lines. Opened by OpenSerialPort
// over the window's [ports] map unless an opener is given.
class SynthesizerLink final : public PortLink {
public:
    SynthesizerLink(QLineEdit* status, Teller tell, PortSetupRecords records,
                    const serial::PortNameMap& names);
    void SetSerialOpener(cat::SerialPortOpener opener) { opener_ = std::move(opener); }

    // Clocks the word out; with no port open only the pauses are made. A device found gone on
    // the way marks the link lost.
    void SendWord(std::string_view word, std::chrono::microseconds pause);
    // Between words the lines rest released; saying so again costs one call and tells whether the
    // adapter is still there, even when no word has gone out for a long while.
    void CheckStillThere();

private:
    Opening OpenDevice(std::string_view name, PortSetupRecords records) override;
    void Drop() override { port_.reset(); }
    bool HoldsDevice() const override { return port_ != nullptr; }

    cat::SerialPortOpener opener_;
    std::unique_ptr<serial::SerialPort> port_;
};

// The link to the radio's control program: whatever CAT source OpenCatSource makes of the name
// over the window's [ports] map, unless a CAT opener is given. A serial opener, when given, opens
// the serial ports among them.
class CatLink final : public PortLink {
public:
    using Opener = std::function<cat::CatOpenResult(std::string_view name)>;
    CatLink(QLineEdit* status, Teller tell, PortSetupRecords records,
            const serial::PortNameMap& names);
    void SetSerialOpener(cat::SerialPortOpener opener) { serialOpener_ = std::move(opener); }
    void SetOpener(Opener opener) { opener_ = std::move(opener); }

    // The radio's status now; NoPort while nothing is open. A dead link is marked lost and
    // dropped, to be opened again by Start; so is, unmarked, a connection the source closed
    // after a conversation left unfinished.
    cat::CatStatus QueryStatus();
    // Before polling starts: a connection the server has closed meanwhile (a server that drops
    // idle connections) is dropped, so that Start connects again instead of asking a dead one.
    void DropIfServerLeft();
    // The link is taken as lost (no usable answer): the cause goes to the log, unless the link
    // itself is gone, which its loss has logged already.
    void LogLostLink(const cat::CatStatus& status) const;
    // A tick that builds no word (the answer states no frequency or no transmit state): logged
    // when a run of them begins, not at every tick.
    void LogNoTuning(const cat::CatStatus& status);

private:
    Opening OpenDevice(std::string_view name, PortSetupRecords records) override;
    void Drop() override { source_.reset(); }
    bool HoldsDevice() const override { return source_ != nullptr; }
    bool IsNetwork() const override { return network_; }

    cat::SerialPortOpener serialOpener_;
    Opener opener_;
    std::unique_ptr<cat::CatSource> source_;
    bool network_ = false;
    // Ticks in a row whose answer stated no frequency or no transmit state.
    long long withoutState_ = 0;
};

} // namespace varnok
