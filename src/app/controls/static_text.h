// A caption with its own background and a sunken border that reacts to a click: the Stop control.
#pragma once

#include <QLabel>

namespace varnok {

class StaticText : public QLabel {
    Q_OBJECT

public:
    using QLabel::QLabel;

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

} // namespace varnok
