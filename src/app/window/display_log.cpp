// The display is found by its name in the form file, so that how the window keeps its controls
// is no concern of the log.
#include "app/window/display_log.h"

#include "app/log.h"

#include <QLineEdit>

namespace varnok {

void LogShownFrequency(const QWidget& form) {
    const auto* display = form.findChild<QLineEdit*>(QStringLiteral("OutFrequency"));
    if (display == nullptr) {
        return;
    }
    QObject::connect(display, &QLineEdit::textChanged, display, [](const QString& text) {
        qCDebug(LogCat).noquote() << "frequency shown:" << text;
    });
}

} // namespace varnok
