// Turns the system's requests to end the program (SIGTERM at shutdown or logout, SIGINT from a
// terminal, SIGHUP when the terminal goes away) into a Qt signal delivered by the event loop, so
// that the program can close its window the normal way. What ending means is the caller's.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace varnok {

class ShutdownSignals : public QObject {
    Q_OBJECT

public:
    // Takes the three signals over for as long as it lives; one instance at a time. A signal
    // that was ignored when the program started (nohup, a background job) is left ignored. Where
    // the system has no such signals it does nothing: on Windows a windowed program is asked to
    // end by window messages, closing (WM_CLOSE) or the session's end, which Qt delivers itself.
    explicit ShutdownSignals(QObject* parent = nullptr);
    ~ShutdownSignals() override;
    ShutdownSignals(const ShutdownSignals&) = delete;
    ShutdownSignals& operator=(const ShutdownSignals&) = delete;

signals:
    void Requested(int signalNumber);

private:
    void Drain();
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace varnok
