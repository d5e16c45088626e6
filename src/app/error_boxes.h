// The window's rules for boxes: a handler that fails shows its error in a box once it has
// returned, while the event loop goes on; a failure that repeats on every poll has one box at a
// time; and once the program is ending nothing waits for the operator, so boxes go to the log.
#pragma once

#include <QLoggingCategory>
#include <QObject>
#include <QString>
#include <QWidget>

#include <functional>
#include <stdexcept>
#include <utility>

namespace varnok {

// "varnok.window": what a box would have said once the program is ending. On by default for
// warnings, as nobody is left to read a box.
Q_DECLARE_LOGGING_CATEGORY(LogWindow)

// A handler's failure that the next poll would raise again (a bad answer of the radio).
class ConversionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ErrorBoxes {
public:
    explicit ErrorBoxes(QWidget* window) : window_(window) {}

    // From now on every box goes to the log.
    void BeginShutdown() { ending_ = true; }
    bool IsEnding() const { return ending_; }

    // A message box over the window, or a log line while the program is ending.
    void Tell(const QString& text);
    // An error box, or a log line while the program is ending. `overWindow` false: the window can
    // no longer carry the box (it is being destroyed).
    void ShowError(const QString& text, bool overWindow = true);

    // Runs one handler; an error escaping it is shown in an error box and the event loop goes on.
    void Run(const std::function<void()>& handler);
    // Whether a handler is running: true also inside a box it opened, which runs the event loop.
    bool InHandler() const { return handlersRunning_ > 0; }

    // Connects a signal to a handler run under these rules.
    template <typename Sender, typename Signal>
    void Connect(Sender* sender, Signal signal, std::function<void()> handler) {
        QObject::connect(sender, signal, window_,
                         [this, handler = std::move(handler)] { Run(handler); });
    }

private:
    void ShowErrorLater(const QString& text);

    QWidget* window_;
    bool ending_ = false;
    bool errorBoxOpen_ = false;
    int handlersRunning_ = 0;
};

} // namespace varnok
