// Qt's GDI font engine draws some Cyrillic capitals of Tahoma wrongly at the unit labels' 16
// pixels under wine ("МГц" came out as "Ѵ|¯ц"), where wine's own GDI text and Qt's FreeType engine
// draw them right; FreeType is also what the layout was made with on Linux.
#include "app/program/font_engine.h"

#include <QByteArray>
#include <QtGlobal>

namespace varnok {

void ChooseFontEngine() {
#ifdef Q_OS_WIN
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("windows:fontengine=freetype"));
    }
#endif
}

} // namespace varnok
