// Where a handler's failure becomes a box, and where a box becomes a log line at the end.
#include "app/error_boxes.h"

#include "app/program_title.h"

#include <QMetaObject>

#include <exception>

namespace varnok {

Q_LOGGING_CATEGORY(LogWindow, "varnok.window", QtWarningMsg)

void ErrorBoxes::Tell(const QString& text) {
    if (ending_) {
        qCWarning(LogWindow).noquote() << text;
        return;
    }
    ShowMessageBox(window_, text);
}

void ErrorBoxes::ShowError(const QString& text, bool overWindow) {
    if (ending_) {
        qCWarning(LogWindow).noquote() << text;
        return;
    }
    ShowErrorBox(overWindow ? window_ : nullptr, text);
}

void ErrorBoxes::Run(const std::function<void()>& handler) {
    struct Running {
        int& count;
        explicit Running(int& c) : count(c) { ++count; }
        ~Running() { --count; }
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;
    };
    try {
        const Running running(handlersRunning_);
        handler();
    } catch (const ConversionError& error) {
        // While such a box is open the poll goes on, and the same bad answer would raise a box on
        // every tick, each nested in the last; one box at a time is enough.
        if (!errorBoxOpen_) {
            ShowErrorLater(QString::fromUtf8(error.what()));
        }
    } catch (const std::exception& error) {
        ShowErrorLater(QString::fromUtf8(error.what()));
    } catch (...) {
        ShowErrorLater(QStringLiteral("Unknown error"));
    }
}

void ErrorBoxes::ShowErrorLater(const QString& text) {
    if (ending_) {
        qCWarning(LogWindow).noquote() << text;
        return;
    }
    // The box opens once the failed handler has returned, so that the event loop, the poll's
    // timer included, goes on while the operator reads it.
    errorBoxOpen_ = true;
    QMetaObject::invokeMethod(
        window_,
        [this, text] {
            if (!ending_) {
                ShowErrorBox(window_, text);
            }
            errorBoxOpen_ = false;
        },
        Qt::QueuedConnection);
}

} // namespace varnok
