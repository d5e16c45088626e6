// The program's title and the boxes captioned with it: error boxes for errors that escape a
// handler, and the plain message boxes of the port openings.
#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;

namespace varnok {

// The executable's file name up to its first point, every letter after the first in lower case.
QString ProgramTitle(const QString& executablePath);
// The title of the running program.
QString ProgramTitle();

// A modal box with one OK button over `parent`, opened without waiting for the operator; it is
// deleted once closed.
QMessageBox* OpenBox(QWidget* parent, QMessageBox::Icon icon, const QString& text);
// A modal error box; returns when the operator closes it. Only where no handler is left to go on
// afterwards: an error that ended the program, the last word of a window being destroyed.
void ShowErrorBox(QWidget* parent, const QString& text);

} // namespace varnok
