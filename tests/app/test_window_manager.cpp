// The window on a desktop with a window manager (openbox, started by with-window-manager): the
// outer frame, as the X server reports it, shows the strip of panels alone, also after the window
// manager changes its frame; a frame too tall for 901 x 100 grows the window rather than cut the
// strip, and a window the operator moved stays where it was put.
#include "app/window/main_window.h"
#include "window_fixture.h"

#include <QDir>
#include <QFrame>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QWindow>

#include <algorithm>
#include <optional>

using namespace varnok;
using namespace varnok::testing;

namespace {

QString Run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(5000) || process.exitCode() != 0) {
        return {};
    }
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

std::optional<qulonglong> WindowIdAfter(const QString& text, const QString& label) {
    const QRegularExpressionMatch match =
        QRegularExpression(label + QStringLiteral(":\\s*(0x[0-9a-fA-F]+)")).match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    bool ok = false;
    const qulonglong id = match.captured(1).toULongLong(&ok, 16);
    return ok ? std::optional<qulonglong>(id) : std::nullopt;
}

int NumberAfter(const QString& text, const QString& label) {
    const QRegularExpressionMatch match =
        QRegularExpression(label + QStringLiteral(":\\s*(-?\\d+)")).match(text);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

QString Hex(qulonglong id) {
    return QStringLiteral("0x") + QString::number(id, 16);
}

// The outer window as the X server has it: the top-level window (a child of the root) that holds
// the given client window, in root coordinates. Empty when X cannot be asked.
QRect OuterWindowOnX(WId client) {
    qulonglong window = client;
    for (int depth = 0; depth < 16; ++depth) {
        const QString tree = Run(QStringLiteral("xwininfo"),
                                 {QStringLiteral("-tree"), QStringLiteral("-id"), Hex(window)});
        const auto root = WindowIdAfter(tree, QStringLiteral("Root window id"));
        const auto parent = WindowIdAfter(tree, QStringLiteral("Parent window id"));
        if (!root || !parent) {
            return {};
        }
        if (*parent == *root) {
            const QString info =
                Run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), Hex(window)});
            return {NumberAfter(info, QStringLiteral("Absolute upper-left X")),
                    NumberAfter(info, QStringLiteral("Absolute upper-left Y")),
                    NumberAfter(info, QStringLiteral("Width")),
                    NumberAfter(info, QStringLiteral("Height"))};
        }
        window = *parent;
    }
    return {};
}

bool WindowManagerRuns() {
    return Run(QStringLiteral("xprop"),
               {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
        .contains(QStringLiteral("window id # 0x"));
}

// Openbox's settings in the folder with-window-manager gave it; a taller title bar than the
// standard one, or the standard settings again.
void ConfigureOpenbox(bool tallTitle) {
    const QString folder = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/openbox");
    QDir().mkpath(folder);
    QFile file(folder + QStringLiteral("/rc.xml"));
    if (tallTitle) {
        file.open(QIODevice::WriteOnly);
        file.write("<?xml version=\"1.0\"?>\n"
                   "<openbox_config xmlns=\"http://openbox.org/3.4/rc\"><theme>\n"
                   "<font place=\"ActiveWindow\"><name>sans</name><size>22</size></font>\n"
                   "<font place=\"InactiveWindow\"><name>sans</name><size>22</size></font>\n"
                   "</theme></openbox_config>\n");
    } else {
        file.remove();
    }
    file.close();
    Run(QStringLiteral("openbox"), {QStringLiteral("--reconfigure")});
}

constexpr QRect kOuter(200, 130, 901, 100);
// The strip of panels at the top of the client area: the panels end 890 pixels from the left
// and 70 from the top.
constexpr QSize kStrip(890, 70);

// The outer window expected at `place` under the frame the window has now: 901 x 100, unless the
// frame leaves less than the strip inside; then just large enough for it.
QRect OuterFor(const TForm1& f, QPoint place) {
    const QMargins frame = f.windowHandle()->frameMargins();
    return {place,
            QSize(std::max(kOuter.width(), kStrip.width() + frame.left() + frame.right()),
                  std::max(kOuter.height(), kStrip.height() + frame.top() + frame.bottom()))};
}

} // namespace

class WindowManagerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY2(WindowManagerRuns(),
                 "no window manager: run this test through with-window-manager");
        QVERIFY(!qEnvironmentVariableIsEmpty("XDG_CONFIG_HOME"));
    }

    void framedWindowShowsTheStripAlone() {
        ShownWindow rig;
        TForm1& f = *rig.form;
        // The frame arrives after the window is mapped; the window is sized again for it.
        QTRY_COMPARE_WITH_TIMEOUT(OuterWindowOnX(f.winId()), kOuter, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(f.frameGeometry(), kOuter, 5000);
        // There is a frame, and the client area inside it still holds the whole strip of panels.
        QVERIFY(f.geometry().top() > kOuter.top());
        QVERIFY(f.height() < kOuter.height());
        QVERIFY(f.height() >= 5 + 65);
        QVERIFY(f.AdjustPanel->geometry().top() >= f.height());
        QVERIFY(NoBoxRaised(rig.watcher));
    }

    void changedFrameIsFollowed() {
        ShownWindow rig;
        TForm1& f = *rig.form;
        QTRY_COMPARE_WITH_TIMEOUT(OuterWindowOnX(f.winId()), kOuter, 5000);
        const int clientHeight = f.height();

        // A 22-point title leaves less than the strip's 70 pixels inside 100: the window grows.
        ConfigureOpenbox(true);
        QTRY_VERIFY_WITH_TIMEOUT(f.height() < clientHeight, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(OuterWindowOnX(f.winId()), OuterFor(f, kOuter.topLeft()), 5000);
        QVERIFY2(OuterWindowOnX(f.winId()).height() > kOuter.height(), "the title is not tall");
        QTRY_COMPARE_WITH_TIMEOUT(f.frameGeometry(), OuterFor(f, kOuter.topLeft()), 5000);
        QCOMPARE(f.height(), kStrip.height());
        QVERIFY(f.width() >= kStrip.width());

        ConfigureOpenbox(false);
        QTRY_COMPARE_WITH_TIMEOUT(f.height(), clientHeight, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(OuterWindowOnX(f.winId()), kOuter, 5000);
    }

    void tallTitleFromTheStartKeepsTheStrip() {
        ConfigureOpenbox(true);
        ShownWindow rig;
        TForm1& f = *rig.form;
        QTRY_VERIFY_WITH_TIMEOUT(!f.windowHandle()->frameMargins().isNull() &&
                                     OuterWindowOnX(f.winId()) == OuterFor(f, kOuter.topLeft()),
                                 5000);
        QVERIFY(f.height() >= kStrip.height());
        QVERIFY(f.width() >= kStrip.width());
        QVERIFY(f.AdjustPanel->geometry().top() >= f.height());
    }

    void movedWindowStaysWhereItWasPut() {
        ShownWindow rig;
        TForm1& f = *rig.form;
        QTRY_COMPARE_WITH_TIMEOUT(OuterWindowOnX(f.winId()), kOuter, 5000);
        const QPoint put(420, 333);
        f.move(put); // as the operator drags it: the outer window's corner goes there
        QTRY_COMPARE_WITH_TIMEOUT(OuterWindowOnX(f.winId()).topLeft(), put, 5000);
        const int clientHeight = f.height();

        ConfigureOpenbox(true);
        QTRY_VERIFY_WITH_TIMEOUT(f.height() != clientHeight, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(OuterWindowOnX(f.winId()), OuterFor(f, put), 5000);

        ConfigureOpenbox(false);
        QTRY_COMPARE_WITH_TIMEOUT(f.height(), clientHeight, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(OuterWindowOnX(f.winId()), QRect(put, kOuter.size()), 5000);
    }

    void cleanup() { ConfigureOpenbox(false); }
};

QTEST_MAIN(WindowManagerTest)
#include "test_window_manager.moc"
