// The controls room's chief header: the widgets' look, holding no program state. The window's look:
// its font, the point-to-pixel rule, the colours the program sets at run time and the pictures of
// the SoftRock buttons; combo_entry and static_text give two widgets the behaviour they need.
#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>

#include <vector>

class QLineEdit;
class QWidget;

namespace varnok {

// Font sizes in points map to whole pixels at the design resolution of 96 pixels per inch.
int PointsToPixels(int points);

// Tahoma with the given character height in pixels; the nearest sans-serif where Tahoma is missing.
QFont FormFont(int pixelHeight = 12);

inline const QColor kRed(255, 0, 0);
inline const QColor kYellow(255, 255, 0);
inline const QColor kLime(0, 255, 0);
inline const QColor kBlack(0, 0, 0);
// A port box's name while the port is being opened beside the window.
inline const QColor kGrey(128, 128, 128);
// The neutral background of a read-only box: the theme's base colour, or white where that is too
// dark for the black text the window writes there (a dark theme).
QColor WindowColour();

// The form's surfaces, from the application's palette so that they suit a light and a dark
// desktop theme alike. The gaps between the panels: a desktop colour, the theme's dark shade
// tinted with its highlight, apart from the panels in light and dark themes.
QColor GapColour();
// Panels and what they hold: the theme's face colour.
QColor FaceColour();
// Paints `form`'s own background, which shows in the gaps, in GapColour and each of `panels`
// with its contents in FaceColour; edit boxes keep their window colour, and the read-only ones
// get black text.
void PaintFormSurfaces(QWidget* form, const std::vector<QWidget*>& panels);

// Each leaves the widget as it is when it already looks so: the displays are set on every tick.
void SetBackground(QWidget* widget, const QColor& colour);
QColor Background(const QWidget* widget);
void SetFontColour(QWidget* widget, const QColor& colour);
QColor FontColour(const QWidget* widget);
void SetFontPoints(QWidget* widget, int points);
// Shows `text` in a display box. The same text again leaves the box as it is: nothing is laid out
// or announced again, and a selection the operator made in it stays.
void ShowText(QLineEdit* box, const QString& text);

enum class Glyph { TriangleUp, TriangleDown, TriangleLeft, TriangleRight, SquareWithDot };
// A 16 x 16 picture in a normal and a disabled (grey) look.
QIcon GlyphIcon(Glyph glyph);

} // namespace varnok
