// Following that resumes at the next start: a window closed while following, or started with
// --start, follows again as Start would once its CAT link is open, in a real window on
// pseudo-terminal ports with the scripted radio answering; not after a failed opening, not after
// Stop, and never in SoftRock mode.
#include "app/window/main_window.h"
#include "cat_answer.h"
#include "radio_peer.h"
#include "window_fixture.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QPushButton>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

using namespace varnok;
using namespace varnok::testing;

namespace {

bool Shown(const QWidget* w) {
    return w->isVisibleTo(w->window());
}

// The program as started at login: its settings file, the synthesizer on COM1 and the scripted
// radio on COM2, which the CAT link can open only while the radio is there, and whose opening can
// be held back to see the window before its link is open.
struct Launch {
    SettingsFolder folder;
    PortBench ports;
    BoxWatcher watcher;
    RadioPeer radio{ports.cat};
    std::atomic<bool> radioThere{true};
    std::atomic<bool> holdCatOpening{false};
    std::unique_ptr<TForm1> form;

    explicit Launch(const QString& settings) {
        folder.Write(settings);
        radio.SetRecord(IfAnswer(7050000, '0'));
    }
    // Makes the window and shows it, with --start when `startOption`; true once it is on the
    // screen and its start-up has run (its openings may still be going on).
    bool Show(bool startOption) {
        form.reset();
        form = std::make_unique<TForm1>(folder.Path());
        form->SetPortOpener([this, open = ports.Opener()](std::string_view name) {
            if (name == "COM2") {
                while (holdCatOpening) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
                if (!radioThere) {
                    return serial::OpenResult(nullptr, ENOENT);
                }
            }
            return open(name);
        });
        if (startOption) {
            form->FollowAtStartUp();
        }
        form->show();
        return QTest::qWaitForWindowExposed(form.get()) &&
               QTest::qWaitFor([this] { return form->IsStartedUp(); }, 5000);
    }
    bool Polling() {
        const QueryCount queries = [this] { return radio.Queries(); };
        return form->Timer1->isActive() && WaitForQueries(queries, 3) && !ports.Words().empty();
    }
    // Stopped, or never started: the Start button waits for the operator.
    bool Ready() const {
        return !form->Timer1->isActive() && Shown(form->Start) && !Shown(form->StopText) &&
               form->Setup->isEnabled();
    }
    QString KeptFollowing() const {
        const QString text = folder.Read();
        const qsizetype at = text.indexOf(QStringLiteral("Following="));
        return at < 0 ? QStringLiteral("absent") : text.mid(at, 11);
    }
};

} // namespace

class FollowAtLaunchTest : public QObject {
    Q_OBJECT

private slots:
    void followingResumesOnceTheCatLinkIsOpen_data() {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<bool>("startOption");
        QTest::newRow("kept") << QStringLiteral("[setting]\r\nРежим=0\r\nFollowing=1\r\n") << false;
        QTest::newRow("--start, nothing kept")
            << QStringLiteral("[setting]\r\nРежим=0\r\n") << true;
        QTest::newRow("--start, kept stopped")
            << QStringLiteral("[setting]\r\nРежим=0\r\nFollowing=0\r\n") << true;
    }
    // Stop ends it, and the next start waits for Start again.
    void followingResumesOnceTheCatLinkIsOpen() {
        QFETCH(QString, settings);
        QFETCH(bool, startOption);
        Launch launch(settings);
        launch.holdCatOpening = true;
        QVERIFY(launch.Show(startOption));
        TForm1& f = *launch.form;
        QVERIFY(f.ArePortsOpening());
        QVERIFY(launch.Ready());
        QCOMPARE(launch.radio.Queries(), 0);

        launch.holdCatOpening = false;
        QVERIFY(WaitForOpenings(f));
        QVERIFY(f.IsCatPortOpen());
        QVERIFY(launch.Polling());
        QVERIFY(Shown(f.StopText) && !Shown(f.Start) && !f.Setup->isEnabled());
        QCOMPARE(launch.KeptFollowing(), QStringLiteral("Following=1"));
        QVERIFY(NoBoxRaised(launch.watcher));

        QTest::mouseClick(f.StopText, Qt::LeftButton);
        QVERIFY(launch.Ready());
        // Kept at once, as a power cut would find it.
        QCOMPARE(launch.KeptFollowing(), QStringLiteral("Following=0"));

        QVERIFY(launch.Show(false));
        QVERIFY(WaitForOpenings(*launch.form));
        QVERIFY(launch.form->IsCatPortOpen());
        QVERIFY(launch.Ready());
        launch.form.reset();
        QCOMPARE(launch.KeptFollowing(), QStringLiteral("Following=0"));
    }

    // The radio is not there at the start: no polling, and what is kept stays as Start with the
    // port missing leaves it. Once the radio is there the operator's Start follows; a later OK
    // that opens the link does not.
    void failedCatOpeningLeavesFollowingToStart() {
        Launch launch(QStringLiteral("[setting]\r\nРежим=0\r\nFollowing=1\r\n"));
        launch.radioThere = false;
        QVERIFY(launch.Show(false));
        TForm1& f = *launch.form;
        QVERIFY(WaitForOpenings(f));
        QVERIFY(WaitForBoxesAnswered());
        QCOMPARE(launch.watcher.boxes.size(), 1u);
        QCOMPARE(launch.watcher.boxes[0].text, QStringLiteral("Порт COM2 отсутствует, или занят!"));
        QCOMPARE(f.OutComSDR->text(), QStringLiteral("Порт?!"));
        QVERIFY(launch.Ready());
        QCOMPARE(launch.radio.Queries(), 0);
        QCOMPARE(launch.KeptFollowing(), QStringLiteral("Following=1"));

        launch.radioThere = true;
        QTest::mouseClick(f.Setup, Qt::LeftButton);
        QTest::mouseClick(f.OkSDR, Qt::LeftButton);
        QVERIFY(WaitForOpenings(f));
        QVERIFY(f.IsCatPortOpen());
        QVERIFY(launch.Ready());

        QTest::mouseClick(f.Start, Qt::LeftButton);
        QVERIFY(launch.Polling());
        launch.form.reset();
        QCOMPARE(launch.KeptFollowing(), QStringLiteral("Following=1"));
        QCOMPARE(launch.watcher.boxes.size(), 1u);
    }

    void softRockModeDoesNotFollow_data() {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<bool>("startOption");
        QTest::addColumn<QString>("kept");
        QTest::newRow("kept") << QStringLiteral("[setting]\r\nРежим=1\r\nFollowing=1\r\n") << false
                              << QStringLiteral("Following=0");
        QTest::newRow("--start") << QStringLiteral("[setting]\r\nРежим=1\r\n") << true
                                 << QStringLiteral("absent");
    }
    // Nor does a later OK into SDR-1000 mode start following: only the start-up does.
    void softRockModeDoesNotFollow() {
        QFETCH(QString, settings);
        QFETCH(bool, startOption);
        QFETCH(QString, kept);
        Launch launch(settings);
        QVERIFY(launch.Show(startOption));
        TForm1& f = *launch.form;
        QVERIFY(WaitForOpenings(f));
        QCOMPARE(f.OutRedjm->text(), QStringLiteral("SoftRock"));
        QCOMPARE(launch.ports.opened, std::vector<std::string>{"COM1"});
        QVERIFY(!f.Timer1->isActive());
        QCOMPARE(launch.KeptFollowing(), kept);

        QTest::mouseClick(f.Setup, Qt::LeftButton);
        QTest::mouseClick(f.RejimGroup->findChildren<QAbstractButton*>().at(0), Qt::LeftButton);
        QTest::mouseClick(f.OkSDR, Qt::LeftButton);
        QVERIFY(WaitForOpenings(f));
        QVERIFY(f.IsCatPortOpen());
        QVERIFY(launch.Ready());
        QCOMPARE(launch.radio.Queries(), 0);
        QVERIFY(NoBoxRaised(launch.watcher));
    }
};

QTEST_MAIN(FollowAtLaunchTest)
#include "test_follow_at_launch.moc"
