// The window's place on the desktop: its fixed outer size and place, followed again whenever a
// window manager frames it or changes its frame, and the start-up that waits until the window is
// first on the screen. What the start-up does is the window's.
#pragma once

#include <QByteArray>
#include <QMargins>
#include <QObject>

#include <functional>
#include <optional>

class QWidget;

namespace varnok {

class WindowFrame : public QObject {
public:
    // `startUp` runs once, from the event loop, after the window's first showing has reached the
    // screen.
    WindowFrame(QWidget* window, std::function<void()> startUp);

    // The window's own events, handed on by it.
    void NoteShown();
    void NoteMoved() { QueueFrameCheck(); }
    void NoteNativeEvent(const QByteArray& eventType, const void* message);

    // Sizes the window for the frame the platform reports now: 901 x 100 outside, or larger where
    // that frame leaves less than the strip of panels inside. Places it at 200, 130 until it is
    // first framed, and keeps it where it was (placed, or moved by the operator) under every
    // later frame.
    void ApplyWindowGeometry();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Sizes the window again when its frame is not the one it was last sized for.
    void FollowFrame();
    void QueueFrameCheck();
    void QueueStartUp();

    QWidget* window_;
    std::function<void()> startUp_;
    bool firstShowSeen_ = false;
    std::optional<QMargins> sizedForFrame_;
    // Placed at its first frame: later frames keep it where it is.
    bool framed_ = false;
    bool frameCheckQueued_ = false;
};

} // namespace varnok
