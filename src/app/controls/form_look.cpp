// Fonts, colours and button pictures of the main window.
#include "app/controls/form_look.h"

#include "app/log.h"
#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <array>
#include <cmath>
#include <initializer_list>

namespace varnok {

int PointsToPixels(int points) {
    // Rounded to the nearest pixel, halves away from zero: 11 pt -> 15 px, 16 -> 21, 20 -> 27.
    const int scaled = points * 96;
    return scaled >= 0 ? (scaled + 36) / 72 : -((-scaled + 36) / 72);
}

namespace {
QFont Tahoma(int pixelHeight) {
    QFont font(QStringLiteral("Tahoma"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelHeight);
    return font;
}

// Tahoma, the font the form was laid out in. Windows has it among its own fonts, so there it is
// asked for by its name alone. Debian ships one with Wine's fonts, outside fontconfig's search
// path, so on Linux that file is added where the system lacks the font. A font file is only ever
// named by a path of the platform the program runs on: the Windows program read a Linux path on
// whatever drive it was started from, and drew the form in a serif stand-in from C:.
void EnsureTahoma() {
    static const bool done = [] {
        QString source = QStringLiteral("one of the system's fonts");
        if (!QFontDatabase::families().contains(QStringLiteral("Tahoma"))) {
            source = QStringLiteral("not among the system's fonts");
#ifndef Q_OS_WIN
            const std::array<const char*, 2> candidates = {"/usr/share/wine/fonts/tahoma.ttf",
                                                           "/usr/share/fonts/truetype/tahoma.ttf"};
            for (const char* path : candidates) {
                if (QFile::exists(QString::fromLatin1(path)) &&
                    QFontDatabase::addApplicationFont(QString::fromLatin1(path)) >= 0) {
                    source = QStringLiteral("added from ") + QString::fromLatin1(path);
                    break;
                }
            }
#endif
        }
        // What the text is really drawn in, for a report on a window that looks wrong.
        qCDebug(LogLook).noquote() << "window font: Tahoma asked," << QFontInfo(Tahoma(12)).family()
                                   << "drawn; Tahoma is" << source;
        return true;
    }();
    (void)done;
}
} // namespace

QFont FormFont(int pixelHeight) {
    EnsureTahoma();
    return Tahoma(pixelHeight);
}

namespace {
// Black text on `colour` reads as well as the usual guidance for text asks (a contrast of at
// least 4.5 to 1, from the colours' relative luminance).
bool BlackTextReadsOn(const QColor& colour) {
    const auto linear = [](float channel) {
        return channel <= 0.03928f ? channel / 12.92f : std::pow((channel + 0.055f) / 1.055f, 2.4f);
    };
    const float luminance = 0.2126f * linear(colour.redF()) + 0.7152f * linear(colour.greenF()) +
                            0.0722f * linear(colour.blueF());
    constexpr float kBlackLuminance = 0.0f;
    constexpr float kFlare = 0.05f;
    constexpr float kReadableContrast = 4.5f;
    return (luminance + kFlare) / (kBlackLuminance + kFlare) >= kReadableContrast;
}
} // namespace

QColor WindowColour() {
    // The window writes black into these boxes (port names, frequencies); a dark theme's base
    // colour would swallow that text, so there the boxes stay light as in a light theme.
    const QColor base = QApplication::palette().color(QPalette::Active, QPalette::Base);
    return BlackTextReadsOn(base) ? base : QColor(255, 255, 255);
}

QColor GapColour() {
    const QPalette palette = QApplication::palette();
    const QColor shade = palette.color(QPalette::Active, QPalette::Dark);
    const QColor tint = palette.color(QPalette::Active, QPalette::Highlight);
    // A third of the highlight in the dark shade: a muted desktop blue in the usual themes.
    constexpr int kTintParts = 1;
    constexpr int kAllParts = 3;
    const auto mix = [](int from, int to) {
        return (from * (kAllParts - kTintParts) + to * kTintParts) / kAllParts;
    };
    return QColor(mix(shade.red(), tint.red()), mix(shade.green(), tint.green()),
                  mix(shade.blue(), tint.blue()));
}

QColor FaceColour() {
    return QApplication::palette().color(QPalette::Active, QPalette::Window);
}

void PaintFormSurfaces(QWidget* form, const std::vector<QWidget*>& panels) {
    QPalette gaps = form->palette();
    gaps.setColor(QPalette::Window, GapColour());
    form->setPalette(gaps);
    form->setAutoFillBackground(true);
    for (QWidget* panel : panels) {
        QPalette face = panel->palette();
        face.setColor(QPalette::Window, FaceColour());
        panel->setPalette(face);
        panel->setAutoFillBackground(true);
        // The read-only boxes are light whatever the theme (WindowColour); the text the window
        // has not coloured yet (the mode's name, say) is black in them too, not the theme's.
        for (QLineEdit* box : panel->findChildren<QLineEdit*>()) {
            if (box->isReadOnly()) {
                SetFontColour(box, kBlack);
            }
        }
    }
}

namespace {
// Whether the widget's palette holds `colour` as its own for each of `roles` in every group, so
// that setting it again would change nothing. The displays are set on every tick, and a palette
// copied, set and compared costs more than the rest of the tick's handling of the answer.
bool HoldsOwnColour(const QWidget* widget, std::initializer_list<QPalette::ColorRole> roles,
                    const QColor& colour) {
    const QPalette& palette = widget->palette();
    const QBrush wanted(colour);
    for (const QPalette::ColorRole role : roles) {
        for (const QPalette::ColorGroup group :
             {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            if (!palette.isBrushSet(group, role) || palette.brush(group, role) != wanted) {
                return false;
            }
        }
    }
    return true;
}
} // namespace

void SetBackground(QWidget* widget, const QColor& colour) {
    const bool isEdit = qobject_cast<QLineEdit*>(widget) != nullptr;
    if ((isEdit || widget->autoFillBackground()) &&
        HoldsOwnColour(widget, {QPalette::Base, QPalette::Window}, colour)) {
        return;
    }
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Base, colour);
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
    if (!isEdit) {
        widget->setAutoFillBackground(true);
    }
}

QColor Background(const QWidget* widget) {
    const bool isEdit = qobject_cast<const QLineEdit*>(widget) != nullptr;
    return widget->palette().color(isEdit ? QPalette::Base : QPalette::Window);
}

void SetFontColour(QWidget* widget, const QColor& colour) {
    if (HoldsOwnColour(widget, {QPalette::Text, QPalette::WindowText}, colour)) {
        return;
    }
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Text, colour);
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

QColor FontColour(const QWidget* widget) {
    return widget->palette().color(QPalette::Text);
}

void SetFontPoints(QWidget* widget, int points) {
    // A size equal to the one inherited is still set, so that it stays when the parent's changes.
    // The font does not tell which of its sizes the widget was given, but one other than its
    // parent's can only be its own.
    const int pixels = PointsToPixels(points);
    const QFont& now = widget->font();
    const QWidget* parent = widget->parentWidget();
    if (now.pixelSize() == pixels && parent != nullptr && parent->font().pixelSize() != pixels) {
        return;
    }
    QFont font = now;
    font.setPixelSize(pixels);
    widget->setFont(font);
}

void ShowText(QLineEdit* box, const QString& text) {
    if (box->text() != text) {
        box->setText(text);
    }
}

namespace {
QPixmap DrawGlyph(Glyph glyph, const QColor& ink) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ink);
    QPainterPath path;
    switch (glyph) {
    case Glyph::TriangleUp:
        path.moveTo(8, 3);
        path.lineTo(14, 12);
        path.lineTo(2, 12);
        break;
    case Glyph::TriangleDown:
        path.moveTo(2, 4);
        path.lineTo(14, 4);
        path.lineTo(8, 13);
        break;
    case Glyph::TriangleLeft:
        path.moveTo(3, 8);
        path.lineTo(12, 2);
        path.lineTo(12, 14);
        break;
    case Glyph::TriangleRight:
        path.moveTo(4, 2);
        path.lineTo(13, 8);
        path.lineTo(4, 14);
        break;
    case Glyph::SquareWithDot:
        painter.setPen(QPen(ink, 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(2.5, 2.5, 11, 11));
        painter.setPen(Qt::NoPen);
        painter.setBrush(ink);
        painter.drawEllipse(QPointF(8, 8), 2, 2);
        return pixmap;
    }
    path.closeSubpath();
    painter.drawPath(path);
    return pixmap;
}
} // namespace

QIcon GlyphIcon(Glyph glyph) {
    QIcon icon;
    icon.addPixmap(DrawGlyph(glyph, QColor(0, 0, 0)), QIcon::Normal);
    icon.addPixmap(DrawGlyph(glyph, QColor(160, 160, 160)), QIcon::Disabled);
    return icon;
}

} // namespace varnok
