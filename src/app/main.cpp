// Program entry: creates the main window and runs the event loop until the window is closed or
// the system asks the program to end.
#include "app/program/command_line.h"
#include "app/program/font_engine.h"
#include "app/program/parent_console.h"
#include "app/program/running_mark.h"
#include "app/program/shutdown_signals.h"
#include "app/window/display_log.h"
#include "app/window/main_window.h"
#include "app/window/program_title.h"
#include "settings/settings_file.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QSessionManager>
#include <QStyleFactory>

#include <exception>
#include <iostream>
#include <optional>
#include <span>

int main(int argc, char* argv[]) {
    // Help, version and a mistyped option are answered before Qt looks for a display.
    const std::span<const char* const> arguments(argv + (argc > 0 ? 1 : 0),
                                                 static_cast<std::size_t>(argc > 0 ? argc - 1 : 0));
    if (arguments.size() > 0) {
        varnok::UseParentConsole();
    }
    varnok::LaunchChoices launch;
    if (const std::optional<int> status =
            varnok::AnswerCommandLine(arguments, std::cout, std::cerr, &launch)) {
        return *status;
    }
    // Before anything that takes time, so that an installer started meanwhile sees it.
    varnok::MarkProgramRunning();
    varnok::ChooseFontEngine();
    QApplication application(argc, argv);
    // Names the user's configuration folder, where an installed program keeps its settings.
    QCoreApplication::setApplicationName(QStringLiteral("varnok-cat-sr"));
    // The program's icon in every size it was rendered in, for the title bar, the taskbar and
    // the boxes.
    QIcon icon;
    const QDir icons(QStringLiteral(":/icons"));
    for (const QString& name : icons.entryList(QDir::Files)) {
        icon.addFile(icons.filePath(name));
    }
    QApplication::setWindowIcon(icon);
    try {
        // One look on every platform, so that the pixel places of the controls mean the same.
        if (QStyle* style = QStyleFactory::create(QStringLiteral("Fusion"))) {
            QApplication::setStyle(style);
        }
        // Taken over before the window exists and kept until it is gone, so that a second request
        // during the final save cannot cut it short.
        varnok::ShutdownSignals shutdownSignals;
        varnok::TForm1 form(varnok::ChooseSettingsFiles(QCoreApplication::applicationFilePath()));
        varnok::LogShownFrequency(form);
        if (launch.Start) {
            form.FollowAtStartUp();
        }
        // Shutdown, logout or Ctrl+C close the window as the operator would, so the settings are
        // written and the ports released; nothing waits for the operator any more.
        QObject::connect(&shutdownSignals, &varnok::ShutdownSignals::Requested, &form,
                         &varnok::TForm1::EndOnSystemRequest);
#ifndef QT_NO_SESSIONMANAGER
        // The session is ending: keep the settings, without a box the session manager would wait
        // on.
        QObject::connect(&application, &QGuiApplication::commitDataRequest, &form,
                         [&form](QSessionManager&) { form.WriteSettings(false); });
#endif
        form.show();
        QApplication::exec();
    } catch (const std::exception& error) {
        varnok::ShowErrorBox(nullptr, QString::fromUtf8(error.what()));
    } catch (...) {
        varnok::ShowErrorBox(nullptr, QStringLiteral("Unknown error"));
    }
    return 0;
}
