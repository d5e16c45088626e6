// Forms the program title from the executable's name and makes the program's modal boxes.
#include "app/window/program_title.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>

namespace varnok {

QString ProgramTitle(const QString& executablePath) {
    QString name = QFileInfo(executablePath).fileName();
    const qsizetype point = name.indexOf(QLatin1Char('.'));
    if (point >= 0) {
        name.truncate(point);
    }
    if (name.size() > 1) {
        name = name.left(1) + name.mid(1).toLower();
    }
    return name;
}

QString ProgramTitle() {
    return ProgramTitle(QCoreApplication::applicationFilePath());
}

QMessageBox* OpenBox(QWidget* parent, QMessageBox::Icon icon, const QString& text) {
    auto* box = new QMessageBox(icon, ProgramTitle(), text, QMessageBox::Ok, parent);
    // The box outlives this call, so closing it frees it; a caller must not use the pointer after
    // that.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    box->show();
    return box;
}

void ShowErrorBox(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Critical, ProgramTitle(), text, QMessageBox::Ok, parent);
    box.setWindowModality(Qt::ApplicationModal);
    // Blocks in its own event loop, which is why the box can live on the stack.
    box.exec();
}

} // namespace varnok
