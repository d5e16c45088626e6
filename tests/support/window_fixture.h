// Shared pieces of the window tests and the screenshot tool: pseudo-terminals standing in for
// the serial ports, a watcher that reads and closes the program's modal boxes, and settings files
// written as bytes.
#pragma once

#include "adapter_port.h"
#include "app/window/main_window.h"
#include "pseudo_terminal.h"
#include "recording_port.h"

#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QMessageBox;

namespace varnok::testing {

// Switches the program's log on and keeps its lines while it lives; one at a time.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QString Text() const;

private:
    QtMessageHandler previous_ = nullptr;
};

// Reads every modal box the program opens and closes it after a short while, as an operator would.
class BoxWatcher {
public:
    struct Box {
        QString title;
        QString text;
        std::chrono::steady_clock::time_point seenAt;
        std::chrono::steady_clock::time_point closedAt;
        // Whether the window the box belongs to was on the screen when the box was seen.
        bool ownerExposed = false;
    };
    explicit BoxWatcher(int closeAfterMs = 0);
    // Looks no more: its look every 5 ms would wake the window's thread for a benchmark that
    // counts what the window's thread does.
    void Stop() { timer_.stop(); }
    // `box`, open now, runs `whileOpen` (events a test puts while a box is open) from the event
    // loop, and is answered once it has run; later boxes are answered as usual meanwhile. False,
    // with nothing armed, when the watcher has seen the box already: it is being answered.
    bool WhileBoxOpen(QMessageBox* box, std::function<void()> whileOpen);
    // The same for the next box seen, whichever it is, for a box that opens and is waited for
    // inside one call; a null `whileOpen` disarms.
    void WhileNextBoxOpen(std::function<void()> whileOpen);
    // Whether the box armed for came and its events have run.
    bool ArmedBoxDone() const { return armedBoxDone_; }
    std::vector<Box> boxes;
    int closeAfterMs_ = 0;

private:
    void Look();
    // Lists `box` as seen; its index in `boxes`.
    std::size_t Note(QMessageBox* box);
    void RunWhileOpen(QMessageBox* box, std::size_t index, std::function<void()> whileOpen);
    QTimer timer_;
    std::function<void()> whileOpen_;
    bool armedBoxDone_ = false;
};

// A settings file in a temporary folder, written in the Windows Cyrillic code page.
class SettingsFolder {
public:
    QString Path() const;
    void Write(const QString& text) const;
    QString Read() const;

private:
    QTemporaryDir dir_;
};

// Port openings go to pseudo-terminals; every opened port is wrapped in a recorder so the tests
// can read the words clocked out on the modem lines.
class PortBench {
public:
    PortBench();
    PseudoTerminal synthesizer; // COM1
    PseudoTerminal cat;         // COM2
    std::vector<std::string> opened;
    // The recorder of the port most recently opened under each name.
    std::map<std::string, RecordingPort*> recorders;
    // The adapter in front of the synthesizer port (COM1) from its next opening on (a UART
    // unless set), and the gate all its changes pass.
    AdapterTiming synthesizerAdapter;
    std::shared_ptr<AdapterGate> synthesizerGate = std::make_shared<AdapterGate>();

    TForm1::PortOpener Opener();
    // The words clocked out so far on the synthesizer port (COM1) as it is open now; none
    // before it was first opened.
    std::vector<std::string> Words();

private:
    serial::PortNameMap names_;
    // The opener runs on the links' threads.
    std::mutex mutex_;
};

// Waits, the event loop running, until every box raised so far has been seen and answered (the
// program opens them one at a time, the next as the last is answered); false when that takes
// longer than a few seconds.
bool WaitForBoxesAnswered();
// Whether no box was raised so far: every box raised has been answered first, so that one still
// open counts.
bool NoBoxRaised(const BoxWatcher& watcher);

// Waits, the event loop running, until neither link is opening its port (or connecting): the
// openings run beside the window. False when that takes longer than a few seconds.
bool WaitForOpenings(const TForm1& form);

// Shows the window and waits until it is on the screen, its start-up has run and its ports have
// opened (or failed to).
bool ShowAndStartUp(TForm1& form);

// A shown window on pseudo-terminal ports, with the given settings file text (none if empty). Its
// box watcher closes every box after `boxCloseAfterMs`.
struct ShownWindow {
    SettingsFolder folder;
    PortBench ports;
    BoxWatcher watcher;
    std::unique_ptr<TForm1> form;
    // On the screen, with its start-up run.
    bool exposed = false;

    // The synthesizer port is reached through `adapter` (a UART by default).
    explicit ShownWindow(const QString& settings = {}, int boxCloseAfterMs = 0,
                         AdapterTiming adapter = {});
    std::vector<std::string> Words() { return ports.Words(); }
    // The last of them, or nothing before the first.
    std::string LastWord() {
        const std::vector<std::string> words = Words();
        return words.empty() ? std::string() : words.back();
    }
    void Close();
    // Closes the window and shows a new one on the same settings file and ports, as the program's
    // next start does; `exposed` tells whether it came up.
    void Restart();
};

// The tooltip shown where the mouse rests over a combo box's text.
QString ToolTipOver(QComboBox* box);

// A scripted radio's count of the questions it has heard.
using QueryCount = std::function<long long()>;

// Waits, the event loop running, until the radio has heard `more` questions beyond those heard
// now; false when that takes longer than a few seconds. Ticks run one after another, so once a
// question is heard after the radio's answer was changed, no tick with the old answer is left.
bool WaitForQueries(const QueryCount& queries, long long more);

// The words the window sends while the radio hears four more questions; a large number when it
// does not hear them.
std::size_t WordsInNextTicks(ShownWindow& rig, const QueryCount& queries);

} // namespace varnok::testing
