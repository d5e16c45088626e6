// Click handling of the Stop caption.
#include "app/controls/static_text.h"

#include <QMouseEvent>

namespace varnok {

void StaticText::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit clicked();
    }
}

} // namespace varnok
