// Checks the command line: help and version on standard output with status 0, a refused
// argument on the error output with status 2, --start handed to the window, and Qt's own options
// left for Qt.
#include "app/program/command_line.h"

#include <QTest>

#include <sstream>
#include <string>
#include <vector>

Q_DECLARE_METATYPE(varnok::HelpPlatform)

using namespace varnok;

namespace {

std::optional<int> Answer(const QStringList& arguments, std::ostream& out, std::ostream& err,
                          LaunchChoices* launch = nullptr) {
    std::vector<std::string> texts;
    for (const QString& argument : arguments) {
        texts.push_back(argument.toStdString());
    }
    std::vector<const char*> pointers;
    for (const std::string& text : texts) {
        pointers.push_back(text.c_str());
    }
    return AnswerCommandLine(pointers, out, err, launch);
}

} // namespace

class TestCommandLine : public QObject {
    Q_OBJECT

private slots:
    void answers_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status"); // -1: the window starts
        QTest::addColumn<QString>("outStart");
        QTest::addColumn<QString>("errStart");

        const QString usage = "Usage: varnok-cat-sr [OPTION]\n";
        const QString version = "varnok-cat-sr " VARNOK_VERSION "\nLicense GPLv3+";
        QTest::newRow("none") << QStringList{} << -1 << ""
                              << "";
        QTest::newRow("--help") << QStringList{"--help"} << 0 << usage << "";
        QTest::newRow("-h") << QStringList{"-h"} << 0 << usage << "";
        QTest::newRow("--version") << QStringList{"--version"} << 0 << version << "";
        QTest::newRow("-V") << QStringList{"-V"} << 0 << version << "";
        QTest::newRow("help after a Qt option")
            << QStringList{"-platform", "offscreen", "--help"} << 0 << usage << "";
        QTest::newRow("Qt options")
            << QStringList{"-platform", "xcb", "--style=Fusion", "-reverse", "--display", ":1"}
            << -1 << ""
            << "";
        // Every option Qt 6 or its X11 plugin takes out of the command line itself.
        QTest::newRow("Qt's window options")
            << QStringList{"-name",     "shack",       "-title",  "Varnok", "--icon",  "varnok.png",
                           "-geometry", "901x100+0+0", "-visual", "0x21",   "-nograb", "-dograb"}
            << -1 << ""
            << "";
        QTest::newRow("Qt's other options") << QStringList{"-platformtheme",
                                                           "gtk3",
                                                           "-platformpluginpath",
                                                           "/tmp",
                                                           "-plugin",
                                                           "evdevtouch",
                                                           "-qwindowgeometry",
                                                           "901x100",
                                                           "-qwindowtitle",
                                                           "Varnok",
                                                           "-qwindowicon",
                                                           "varnok.png",
                                                           "-session",
                                                           "1_2",
                                                           "-style",
                                                           "Fusion",
                                                           "-stylesheet",
                                                           "a.qss",
                                                           "--stylesheet=b.qss",
                                                           "-qmljsdebugger=port:3768",
                                                           "-testability",
                                                           "-widgetcount",
                                                           "-qdevel",
                                                           "-qdebug"}
                                            << -1 << ""
                                            << "";
        QTest::newRow("a value that reads like help") << QStringList{"-title", "--help"} << -1 << ""
                                                      << "";
        QTest::newRow("a value attached where Qt takes it apart")
            << QStringList{"-platform=offscreen"} << 2 << ""
            << "varnok-cat-sr: unknown option '-platform=offscreen'\n";
        QTest::newRow("an option Qt 6 no longer takes")
            << QStringList{"-sync"} << 2 << ""
            << "varnok-cat-sr: unknown option '-sync'\n";
        QTest::newRow("window option without its value")
            << QStringList{"-reverse", "-name"} << 2 << ""
            << "varnok-cat-sr: missing value after '-name'\n";
        QTest::newRow("unknown option") << QStringList{"--verbose"} << 2 << ""
                                        << "varnok-cat-sr: unknown option '--verbose'\n"
                                           "Try 'varnok-cat-sr --help' for more information.\n";
        QTest::newRow("unknown before help") << QStringList{"-x", "--help"} << 2 << ""
                                             << "varnok-cat-sr: unknown option '-x'\n";
        QTest::newRow("a Qt flag given a value") << QStringList{"-reverse=1"} << 2 << ""
                                                 << "varnok-cat-sr: unknown option";
        QTest::newRow("Qt option without its value")
            << QStringList{"-platform"} << 2 << ""
            << "varnok-cat-sr: missing value after '-platform'\n";
        QTest::newRow("plain argument") << QStringList{"COM3"} << 2 << ""
                                        << "varnok-cat-sr: unexpected argument 'COM3'\n";
        QTest::newRow("lone dash") << QStringList{"-"} << 2 << ""
                                   << "varnok-cat-sr: unexpected argument '-'\n";
        QTest::newRow("empty") << QStringList{""} << 2 << ""
                               << "varnok-cat-sr: unexpected argument ''\n";
    }
    void answers() {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, outStart);
        QFETCH(QString, errStart);

        std::ostringstream out;
        std::ostringstream err;
        const std::optional<int> answer = Answer(arguments, out, err);

        QCOMPARE(answer.value_or(-1), status);
        QVERIFY2(QString::fromStdString(out.str()).startsWith(outStart), out.str().c_str());
        QVERIFY2(QString::fromStdString(err.str()).startsWith(errStart), err.str().c_str());
        // Exactly one of the two outputs speaks, and only when the program ends here.
        QCOMPARE(out.str().empty(), status != 0);
        QCOMPARE(err.str().empty(), status != 2);
    }

    // --start is handed to the window that starts, wherever it stands among Qt's options, but not
    // when it is another option's value.
    void startOption_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status"); // -1: the window starts
        QTest::addColumn<bool>("start");
        QTest::newRow("none") << QStringList{} << -1 << false;
        QTest::newRow("--start") << QStringList{"--start"} << -1 << true;
        QTest::newRow("among Qt's options")
            << QStringList{"-platform", "xcb", "--start", "-reverse"} << -1 << true;
        QTest::newRow("a window title") << QStringList{"-title", "--start"} << -1 << false;
        QTest::newRow("one dash") << QStringList{"-start"} << 2 << false;
        QTest::newRow("help wins") << QStringList{"--start", "--help"} << 0 << false;
    }
    void startOption() {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(bool, start);
        std::ostringstream out;
        std::ostringstream err;
        LaunchChoices launch;
        QCOMPARE(Answer(arguments, out, err, &launch).value_or(-1), status);
        QCOMPARE(launch.Start, start);
    }

    // The help names where the settings live and where to read more on each system, and only
    // that system's: a Windows user has no ~/.config and no manual page.
    void helpPerPlatform_data() {
        QTest::addColumn<HelpPlatform>("platform");
        QTest::addColumn<QStringList>("named");
        QTest::addColumn<QStringList>("unnamed");
        const QStringList linux{"~/.config/varnok-cat-sr/", "varnok-cat-sr(1)"};
        const QStringList windows{"%LOCALAPPDATA%\\varnok-cat-sr\\", "README.txt"};
        QTest::newRow("Linux") << HelpPlatform::Linux << linux << windows;
        QTest::newRow("Windows") << HelpPlatform::Windows << windows << linux;
    }
    void helpPerPlatform() {
        QFETCH(HelpPlatform, platform);
        QFETCH(QStringList, named);
        QFETCH(QStringList, unnamed);
        const QString help = QString::fromStdString(HelpText(platform));
        QVERIFY(help.startsWith(QStringLiteral("Usage: varnok-cat-sr [OPTION]\n")));
        QVERIFY(help.contains(QStringLiteral("varnok-cat-sr.INI beside the program")));
        for (const QString& text : named) {
            QVERIFY2(help.contains(text), qPrintable(text));
        }
        for (const QString& text : unnamed) {
            QVERIFY2(!help.contains(text), qPrintable(text));
        }
        // --help prints this system's text.
        std::ostringstream out;
        std::ostringstream err;
        const std::vector<const char*> arguments{"--help"};
        QCOMPARE(AnswerCommandLine(arguments, out, err).value_or(-1), 0);
#ifdef _WIN32
        const HelpPlatform here = HelpPlatform::Windows;
#else
        const HelpPlatform here = HelpPlatform::Linux;
#endif
        QCOMPARE(out.str(), HelpText(here));
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "test_command_line.moc"
