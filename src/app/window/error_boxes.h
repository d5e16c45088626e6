// The window's rules for boxes: every box the program raises while it runs waits its turn and opens
// over the window without holding up the handler that raised it, one at a time in the order
// raised; a failure that repeats on every poll has one box at a time; and once the program is
// ending nothing waits for the operator, so boxes go to the log.
#pragma once

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <deque>
#include <functional>
#include <stdexcept>
#include <utility>

namespace varnok {

// A handler's failure that the next poll would raise again (a bad answer of the radio).
class ConversionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ErrorBoxes {
public:
    explicit ErrorBoxes(QWidget* window) : window_(window) {}
    ~ErrorBoxes();
    ErrorBoxes(const ErrorBoxes&) = delete;
    ErrorBoxes& operator=(const ErrorBoxes&) = delete;

    // From now on every box goes to the log; the boxes open or waiting are closed unanswered.
    void BeginShutdown();
    bool IsEnding() const { return ending_; }
    // The window is closing: the boxes open or waiting are closed unanswered, as the window they
    // belong to goes.
    void CloseAll();

    // A message box over the window, or a log line while the program is ending. It opens once the
    // boxes raised before it have been answered; the caller goes on at once.
    void Tell(const QString& text);
    // An error box, likewise.
    void ShowError(const QString& text);
    // The last word as the window is destroyed, when no event loop is left to show a box later:
    // an error box with no window under it, shown now and waited for; a log line while the
    // program is ending.
    void ShowErrorAndWait(const QString& text);

    // Runs one handler; an error escaping it is shown in an error box and the event loop goes on.
    void Run(const std::function<void()>& handler);

    // Connects a signal to a handler run under these rules.
    template <typename Sender, typename Signal>
    void Connect(Sender* sender, Signal signal, std::function<void()> handler) {
        QObject::connect(sender, signal, window_,
                         [this, handler = std::move(handler)] { Run(handler); });
    }

private:
    struct Raised {
        QMessageBox::Icon icon;
        QString text;
        // A ConversionError's box: no second one is raised while it waits or is open.
        bool repeating;
    };
    void Raise(Raised box);
    void OpenNext();
    void Answered();

    QWidget* window_;
    bool ending_ = false;
    std::deque<Raised> waiting_;
    QPointer<QMessageBox> open_;
    bool openRepeating_ = false;
    bool repeatingRaised_ = false;
};

} // namespace varnok
