// The program's title and the boxes captioned with it: error boxes for errors that escape a
// handler, and the plain message boxes of the port openings.
#pragma once

#include <QString>

class QWidget;

namespace varnok {

// The executable's file name up to its first point, every letter after the first in lower case.
QString ProgramTitle(const QString& executablePath);
// The title of the running program.
QString ProgramTitle();

// A modal box with one OK button; returns when the operator closes it.
void ShowMessageBox(QWidget* parent, const QString& text);
// A modal error box for an error that escaped a handler.
void ShowErrorBox(QWidget* parent, const QString& text);

} // namespace varnok
