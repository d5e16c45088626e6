// Frame following and the start-up after the first expose: the window's fixed geometry under any
// window manager, or none, and the moment its start-up boxes can stand over it.
#include "app/window/window_frame.h"

#include <QEvent>
#include <QMetaObject>
#include <QRect>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cstdint>
#include <utility>

namespace varnok {

WindowFrame::WindowFrame(QWidget* window, std::function<void()> startUp)
    : QObject(window), window_(window), startUp_(std::move(startUp)) {}

void WindowFrame::NoteShown() {
    if (firstShowSeen_) {
        return;
    }
    firstShowSeen_ = true;
    // Mapped at its place and size; sized again once a window manager has framed it.
    ApplyWindowGeometry();
    // The start-up (settings, the port openings and their boxes) waits until the window is on the
    // screen, so that every box it opens stands over the window.
    if (QWindow* handle = window_->windowHandle(); handle != nullptr && !handle->isExposed()) {
        handle->installEventFilter(this);
    } else {
        QueueStartUp();
    }
}

bool WindowFrame::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_->windowHandle() && event->type() == QEvent::Expose &&
        window_->windowHandle()->isExposed()) {
        watched->removeEventFilter(this);
        QueueStartUp();
    }
    return QObject::eventFilter(watched, event);
}

void WindowFrame::QueueStartUp() {
    // Queued, so that the exposed window is painted first.
    QMetaObject::invokeMethod(
        this, [this] { startUp_(); }, Qt::QueuedConnection);
}

void WindowFrame::ApplyWindowGeometry() {
    // Only the top strip of panels is in view: the outer window, frame included, is 901 x 100 at
    // 200, 130. Without a window manager there is no frame and the client area is the whole of it.
    // The frame is the one the platform reports now; a window not yet framed is sized again once
    // it is (FollowFrame). Under Wayland the compositor places the window and ignores the move.
    constexpr QRect outer(200, 130, 901, 100);
    // The strip itself: the panels end 890 pixels from the client area's left and 70 from its
    // top. A frame too large for 901 x 100 (a large title font) grows the window rather than cut
    // the panels off.
    constexpr QSize strip(890, 70);
    const QMargins frame =
        window_->windowHandle() != nullptr ? window_->windowHandle()->frameMargins() : QMargins();
    const QMargins before = sizedForFrame_.value_or(QMargins());
    sizedForFrame_ = frame;
    window_->setFixedSize(std::max(outer.width() - frame.left() - frame.right(), strip.width()),
                          std::max(outer.height() - frame.top() - frame.bottom(), strip.height()));
    if (frame.isNull()) {
        // A frame that comes later is placed by the window manager with its corner here.
        window_->move(outer.topLeft());
        return;
    }
    // The first framing puts the window at its place. A later one (a new theme) keeps its outer
    // corner where it was under the frame before, which may be where the operator moved it: the
    // client area has not moved yet (a window manager grows a new frame round it), so that corner
    // is the client area's less the old frame.
    const QPoint place = framed_
                             ? window_->geometry().topLeft() - QPoint(before.left(), before.top())
                             : outer.topLeft();
    framed_ = true;
    // The client area's place from this frame: the widget's own idea of the frame may still be
    // the last one.
    window_->setGeometry(QRect(place + QPoint(frame.left(), frame.top()), window_->size()));
}

void WindowFrame::FollowFrame() {
    frameCheckQueued_ = false;
    if (!sizedForFrame_ || !window_->isVisible() || window_->windowHandle() == nullptr) {
        return;
    }
    if (window_->windowHandle()->frameMargins() != *sizedForFrame_) {
        ApplyWindowGeometry();
    }
}

void WindowFrame::QueueFrameCheck() {
    // A window manager frames the window after it is mapped, and may change the frame later (a
    // new theme); one look after the events of the moment is enough.
    if (!frameCheckQueued_) {
        frameCheckQueued_ = true;
        QMetaObject::invokeMethod(
            this, [this] { FollowFrame(); }, Qt::QueuedConnection);
    }
}

void WindowFrame::NoteNativeEvent(const QByteArray& eventType, const void* message) {
    // On X11 a frame that changes without moving the window shows only as a property change (its
    // frame extents); the toolkit reads the new extents after this event, so look afterwards.
    if (eventType == "xcb_generic_event_t") {
        constexpr std::uint8_t kPropertyNotify = 28; // the X11 protocol's event code
        constexpr std::uint8_t kSentEventBit = 0x80;
        const auto code =
            static_cast<std::uint8_t>(*static_cast<const std::uint8_t*>(message) & ~kSentEventBit);
        if (code == kPropertyNotify) {
            QueueFrameCheck();
        }
    }
}

} // namespace varnok
