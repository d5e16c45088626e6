// The main window's states and transitions, its layout per mode, the port openings it asks for,
// and how the settings file's values reach the controls and come back at exit.
#include "app/controls/form_look.h"
#include "app/controls/static_text.h"
#include "app/log.h"
#include "app/window/main_window.h"
#include "app/window/program_title.h"
#include "cat_answer.h"
#include "quiet_port.h"
#include "tuning/frequency_plan.h"
#include "window_fixture.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <atomic>
#include <cerrno>

using namespace varnok;
using namespace varnok::testing;

namespace {
// The row of a port box's list that puts `name` in the box: the lists begin with the ports this
// machine has, so a numbered port's row depends on the machine.
int RowNamed(const PortBox* box, const QString& name) {
    for (int row = 0; row < box->count(); ++row) {
        const PortListItem* item = box->ItemAt(row);
        if (item != nullptr ? item->Name == name : box->itemText(row) == name) {
            return row;
        }
    }
    return -1;
}

// A port that opens but refuses one step of its configuration with a given system error code.
class RefusingPort : public QuietPort {
public:
    enum class Step { GetCommState, SetCommState, SetCommTimeouts };
    explicit RefusingPort(Step step) : step_(step) {}
    bool GetCommState(serial::LineSettings&) override { return Refuse(Step::GetCommState); }
    bool SetCommState(const serial::LineSettings&) override { return Refuse(Step::SetCommState); }
    bool SetCommTimeouts(const serial::PortTimeouts&) override {
        return Refuse(Step::SetCommTimeouts);
    }
    bool WriteFile(const void*, std::size_t, std::size_t& written) override {
        written = 0;
        return false;
    }
    bool ReadFile(void*, std::size_t, std::size_t& received) override {
        received = 0;
        return false;
    }
    int GetLastError() const override { return 31; }

private:
    bool Refuse(Step step) const { return step != step_; }
    Step step_;
};

// A CAT source of another kind than a serial port: it gives the statuses it was handed, in turn,
// and counts the questions.
class ScriptedCatSource final : public cat::CatSource {
public:
    explicit ScriptedCatSource(std::vector<cat::CatStatus> statuses, std::atomic<int>& asked)
        : statuses_(std::move(statuses)), asked_(asked) {}
    cat::CatStatus QueryStatus() override {
        const int question = asked_++;
        return statuses_.at(static_cast<std::size_t>(question) % statuses_.size());
    }

private:
    std::vector<cat::CatStatus> statuses_;
    std::atomic<int>& asked_;
};

std::vector<std::string> Sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

cat::CatStatus Answered(std::int32_t hz, char txFlag = '0') {
    const std::string answer = IfAnswer(static_cast<std::uint64_t>(hz), txFlag);
    return {{cat::CatOutcome::Answered, 0, answer}, cat::CutCatAnswer(answer), false};
}

// A shown window whose CAT link, each time it is opened, is a scripted source giving `statuses`
// in turn; the synthesizer is on a recorded pseudo-terminal.
struct ScriptedRig {
    SettingsFolder folder;
    BoxWatcher watcher;
    PortBench ports;
    std::vector<std::string> catOpened;
    std::atomic<int> asked{0};
    std::unique_ptr<TForm1> form;
    bool shown = false;

    ScriptedRig(const QString& settings, std::vector<cat::CatStatus> statuses) {
        folder.Write(settings);
        form = std::make_unique<TForm1>(folder.Path());
        form->SetPortOpener(ports.Opener());
        form->SetCatOpener([this, statuses](std::string_view name) {
            catOpened.emplace_back(name);
            cat::CatOpenResult opened;
            opened.Source = std::make_unique<ScriptedCatSource>(statuses, asked);
            return opened;
        });
        shown = ShowAndStartUp(*form);
    }
};

} // namespace

class WindowTest : public QObject {
    Q_OBJECT

    using Rig = ShownWindow;

    static bool Shown(const QWidget* w) { return w->isVisibleTo(w->window()); }

private slots:
    void programTitle_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("title");
        QTest::newRow("linux build") << "/work/build/varnok-cat-sr"
                                     << "varnok-cat-sr";
        QTest::newRow("windows exe") << "C:/Radio/VARNOK_CAT_SR.EXE"
                                     << "Varnok_cat_sr";
        QTest::newRow("first point ends it") << "/opt/a.b/Prog.Name.exe"
                                             << "Prog";
        QTest::newRow("one letter") << "/x/Q.exe"
                                    << "Q";
    }
    void programTitle() {
        QFETCH(QString, path);
        QFETCH(QString, title);
        QCOMPARE(ProgramTitle(path), title);
    }

    void pointsMapToPixelsAt96PerInch() {
        QCOMPARE(PointsToPixels(11), 15);
        QCOMPARE(PointsToPixels(16), 21);
        QCOMPARE(PointsToPixels(20), 27);
    }

    void noSettingsFileGivesSdrReady() {
        Rig rig;
        TForm1& f = *rig.form;
        QCOMPARE(f.frameGeometry(), QRect(200, 130, 901, 100));
        QCOMPARE(f.windowTitle(), QStringLiteral("Varnok_CAT_SR v 1.0"));
        QCOMPARE(f.OutRedjm->text(), QStringLiteral("SDR-1000"));
        QCOMPARE(f.OutComSDR->text(), QStringLiteral("COM2"));
        QCOMPARE(f.OutComSynt->text(), QStringLiteral("COM1"));
        QCOMPARE(f.EdQuartz->currentText(), QStringLiteral("8789"));
        QCOMPARE(TForm1::RadioIndex(f.GrouPoint), 0);
        QCOMPARE(f.Label3->text(), QStringLiteral("Частота настройки"));
        QVERIFY(Shown(f.Start));
        QVERIFY(!Shown(f.StopText));
        QVERIFY(!Shown(f.PanelSet));
        QVERIFY(!Shown(f.AdjustPanel));
        QVERIFY(!Shown(f.PanSoftRock));
        QVERIFY(Shown(f.PanelTxRx));
        QCOMPARE(f.PanelTxRx->pos(), QPoint(262, 5));
        QCOMPARE(f.PanParametr->pos(), QPoint(511, 5));
        QVERIFY(!f.Timer1->isActive());
        QVERIFY(f.EdComSDR->isEnabled());
        // The two ports open side by side, each on its link's thread.
        QCOMPARE(Sorted(rig.ports.opened), (std::vector<std::string>{"COM1", "COM2"}));
        QVERIFY(NoBoxRaised(rig.watcher));
        QVERIFY(f.ControlWord.empty());
        QCOMPARE(rig.Words().size(), 0u);
        QVERIFY(f.IsCatPortOpen() && f.IsSynthesizerPortOpen());
    }

    void surfacesAsShownOnScreen() {
        Rig rig;
        TForm1& f = *rig.form;
        // The colour at a place of the window as the screen shows it, not a fresh rendering.
        const auto shown = [&f](const QWidget* where, QPoint at) {
            const QImage shot = f.screen()->grabWindow(f.winId()).toImage();
            return QColor(shot.pixel(where->mapTo(&f, at)));
        };
        const QPalette theme = QApplication::palette();
        const auto gap = [&] { return shown(&f, {259, 40}); }; // between PanIndikat and PanelTxRx
        const auto panel = [&] {
            return shown(f.PanIndikat, {f.PanIndikat->width() - 4, f.PanIndikat->height() - 4});
        };
        const auto box = [&] {
            return shown(f.OutRedjm, {f.OutRedjm->width() - 4, f.OutRedjm->height() / 2});
        };
        QTRY_COMPARE(panel(), theme.color(QPalette::Window));
        QVERIFY2(gap() != panel(), qPrintable(gap().name()));
        QCOMPARE(box(), theme.color(QPalette::Base));
    }

    // A radio that keeps answering keeps the poll going: only Stop ends it, and clears what the
    // ticks showed.
    void startAndStop() {
        ScriptedRig rig(QStringLiteral("[setting]\r\nРежим=0\r\n"), {Answered(14200000, '1')});
        QVERIFY(rig.shown);
        TForm1& f = *rig.form;
        QTest::mouseClick(f.Start, Qt::LeftButton);
        QVERIFY(f.Timer1->isActive());
        QCOMPARE(f.Timer1->interval(), 100);
        QVERIFY(!f.Setup->isEnabled());
        QVERIFY(Shown(f.Setup));
        QVERIFY(!Shown(f.Start));
        QVERIFY(Shown(f.StopText));
        QCOMPARE(f.StopText->pos(), QPoint(200, 39));
        QTRY_VERIFY_WITH_TIMEOUT(rig.asked >= 3 && !rig.ports.Words().empty(), 5000);
        QVERIFY(f.Timer1->isActive());
        for (QLineEdit* e : {f.OutFrequency, f.EditSynt, f.OutTxRx, f.OutFreqTx}) {
            QVERIFY2(!e->text().isEmpty(), qPrintable(e->objectName()));
        }
        QCOMPARE(Background(f.LedTx), kRed);
        QCOMPARE(f.LabLedTx->text(), QStringLiteral("Tx"));

        QTest::mouseClick(f.StopText, Qt::LeftButton);
        QVERIFY(!f.Timer1->isActive());
        QVERIFY(f.Setup->isEnabled());
        QVERIFY(Shown(f.Start));
        QVERIFY(!Shown(f.StopText));
        for (QLineEdit* e : {f.OutFrequency, f.EditSynt, f.OutTxRx, f.OutFreqTx}) {
            QVERIFY2(e->text().isEmpty(), qPrintable(e->objectName()));
        }
        QCOMPARE(Background(f.ColorTxRx), WindowColour());
        QCOMPARE(Background(f.LedTx), WindowColour());
        // The indicator's caption stays as the last tick left it.
        QCOMPARE(f.LabLedTx->text(), QStringLiteral("Tx"));
        QVERIFY(NoBoxRaised(rig.watcher));
    }

    void setupThenOkSwitchesModesAndReopensPorts() {
        Rig rig;
        TForm1& f = *rig.form;
        QTest::mouseClick(f.Setup, Qt::LeftButton);
        QVERIFY(Shown(f.PanelSet));
        QCOMPARE(f.PanelSet->geometry(), QRect(6, 5, 884, 65));
        for (QWidget* w :
             std::initializer_list<QWidget*>{f.Setup, f.Start, f.PanParametr, f.PanBut,
                                             f.PanIndikat, f.PanelTxRx, f.PanSoftRock}) {
            QVERIFY2(!Shown(w), qPrintable(w->objectName()));
        }
        // Choosing SoftRock disables the CAT port box at once; the panels wait for OK.
        QTest::mouseClick(f.RejimGroup->findChildren<QAbstractButton*>().at(1), Qt::LeftButton);
        QVERIFY(!f.EdComSDR->isEnabled());
        QTest::mouseClick(f.RejimGroup->findChildren<QAbstractButton*>().at(0), Qt::LeftButton);
        QVERIFY(f.EdComSDR->isEnabled());
        QTest::mouseClick(f.RejimGroup->findChildren<QAbstractButton*>().at(1), Qt::LeftButton);
        QVERIFY(Shown(f.PanelSet));

        QVERIFY(f.IsCatPortOpen());
        QTest::mouseClick(f.OkSDR, Qt::LeftButton);
        QVERIFY(!Shown(f.PanelSet));
        QCOMPARE(f.OutRedjm->text(), QStringLiteral("SoftRock"));
        QCOMPARE(f.Label3->text(), QStringLiteral("Центральная частота"));
        QVERIFY(Shown(f.PanSoftRock));
        QCOMPARE(f.PanSoftRock->pos(), QPoint(262, 5));
        for (QWidget* w : std::initializer_list<QWidget*>{f.PanelTxRx, f.Start, f.LedTx, f.LabLedTx,
                                                          f.OutComSDR, f.PowSDR}) {
            QVERIFY2(!Shown(w), qPrintable(w->objectName()));
        }
        QVERIFY(Shown(f.Setup) && f.Setup->isEnabled());
        // Only the synthesizer port is reopened; the CAT port stays open as it was.
        QVERIFY(WaitForOpenings(f));
        QCOMPARE(Sorted(rig.ports.opened), (std::vector<std::string>{"COM1", "COM1", "COM2"}));
        QVERIFY(f.IsCatPortOpen());

        QTest::mouseClick(f.Setup, Qt::LeftButton);
        QTest::mouseClick(f.RejimGroup->findChildren<QAbstractButton*>().at(0), Qt::LeftButton);
        QTest::mouseClick(f.OkSDR, Qt::LeftButton);
        QCOMPARE(f.OutRedjm->text(), QStringLiteral("SDR-1000"));
        QVERIFY(Shown(f.PanelTxRx) && !Shown(f.PanSoftRock) && Shown(f.Start));
        // The synthesizer port opens again once the word on its lines, if any, is out.
        QVERIFY(WaitForOpenings(f));
        QCOMPARE(Sorted(rig.ports.opened),
                 (std::vector<std::string>{"COM1", "COM1", "COM1", "COM2", "COM2"}));
        QVERIFY(NoBoxRaised(rig.watcher));
    }

    void storedModes_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("chosen");
        QTest::addColumn<QString>("writtenBack");
        QTest::newRow("softrock") << "1" << 1 << "1";
        QTest::newRow("above range clamps to softrock") << "5" << 1 << "1";
        QTest::newRow("negative chooses nothing") << "-7" << -1 << "-1";
    }
    void storedModes() {
        QFETCH(QString, stored);
        QFETCH(int, chosen);
        QFETCH(QString, writtenBack);
        Rig rig(QStringLiteral("[setting]\r\nРежим=%1\r\n").arg(stored));
        TForm1& f = *rig.form;
        QCOMPARE(TForm1::RadioIndex(f.RejimGroup), chosen);
        QCOMPARE(f.EdComSDR->isEnabled(), chosen != 1);
        QCOMPARE(f.OutRedjm->text(), QStringLiteral("SoftRock"));
        QVERIFY(Shown(f.PanSoftRock));
        QCOMPARE(f.PanSoftRock->pos(), QPoint(262, 5));
        QCOMPARE(rig.ports.opened, std::vector<std::string>{"COM1"});
        QVERIFY(!f.IsCatPortOpen());
        // The first SoftRock setting went out at show.
        QTRY_COMPARE_WITH_TIMEOUT(rig.Words().size(), 1u, 3000);
        rig.Close();
        QVERIFY(rig.folder.Read().contains(QStringLiteral("Режим=") + writtenBack +
                                           QStringLiteral("\r\n")));
    }

    // The twelve keys, then the boxes' names.
    void closingWritesTheKeysInOrder() {
        Rig rig;
        rig.Close();
        const QString text = rig.folder.Read();
        const QStringList expected = {
            QStringLiteral("[setting]"),      QStringLiteral("Разделитель=0"),
            QStringLiteral("Режим=0"),        QStringLiteral("ComSynt=0"),
            QStringLiteral("ComSDR=1"),       QStringLiteral("Кварц=1"),
            QStringLiteral("Kd20=5088"),      QStringLiteral("Kd40=5081"),
            QStringLiteral("Kd80=5196"),      QStringLiteral("Kd201=5133"),
            QStringLiteral("Kd401=5126"),     QStringLiteral("Kd801=5243"),
            QStringLiteral("nBand=7"),        QStringLiteral("ComSyntName=COM1"),
            QStringLiteral("ComSDRName=COM2")};
        QCOMPARE(text, expected.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
    }

    // A program in a folder it may not write: the file beside it is read, and every save goes to
    // the configuration folder's file with the other lines of the file read, the one beside the
    // program left as it was.
    void settingsBesideTheProgramMoveToTheConfigurationFolder() {
        QTemporaryDir dir;
        const QString beside = dir.filePath(QStringLiteral("beside.INI"));
        const QString config = dir.filePath(QStringLiteral("config.INI"));
        const QByteArray shipped = "; shipped with the program\r\n[setting]\r\nnBand=14\r\n";
        const auto read = [](const QString& path) {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        {
            QFile file(beside);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(shipped);
        }
        PortBench ports;
        BoxWatcher watcher;
        {
            TForm1 form(SettingsFiles(beside, config));
            form.SetPortOpener(ports.Opener());
            QVERIFY(ShowAndStartUp(form));
            QCOMPARE(form.SrBand, 14);
            // OK has saved already: the shipped lines now live in the configuration folder ...
            QVERIFY2(read(config).startsWith("; shipped with the program\r\n"), read(config));
            // ... and a line added there since is kept by the next save, not lost to the file
            // beside the program.
            QFile file(config);
            QVERIFY(file.open(QIODevice::Append));
            file.write("[mine]\r\nkept=1\r\n");
            file.close();
            form.close();
        }
        const QByteArray saved = read(config);
        QVERIFY2(saved.contains("[mine]\r\nkept=1\r\n") && saved.contains("nBand=14"),
                 saved.constData());
        QCOMPARE(read(beside), shipped);
    }

    // The synthesizer port box in SoftRock mode, where it is the only port opened: what the
    // operator typed (nothing, or over the whole text, ended with Enter) and then picked from the
    // list (-1 for nothing), the name opened and the index written to the settings file at exit.
    void portBoxEntry_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("picked");
        QTest::addColumn<QString>("opened");
        QTest::addColumn<int>("written");
        QTest::newRow("picked") << "" << 1 << "COM2" << 1;
        QTest::newRow("typed like another item") << "COM2" << -1 << "COM2" << -1;
        QTest::newRow("typed in lower case") << "com2" << -1 << "com2" << -1;
        QTest::newRow("typed path") << "<cat device>" << -1 << "<cat device>" << -1;
        QTest::newRow("typed, then picked") << "com" << 1 << "COM2" << 1;
    }
    void portBoxEntry() {
        QFETCH(QString, typed);
        QFETCH(int, picked);
        QFETCH(QString, opened);
        QFETCH(int, written);
        Rig rig(QStringLiteral("[setting]\r\nРежим=1\r\n"));
        TForm1& f = *rig.form;
        const QString catDevice = QString::fromStdString(rig.ports.cat.SlavePath());
        typed.replace(QStringLiteral("<cat device>"), catDevice);
        opened.replace(QStringLiteral("<cat device>"), catDevice);
        QTest::mouseClick(f.Setup, Qt::LeftButton);
        QComboBox* box = f.EdComKenw;
        if (!typed.isEmpty()) {
            box->lineEdit()->selectAll();
            QTest::keyClicks(box->lineEdit(), typed);
            QTest::keyClick(box->lineEdit(), Qt::Key_Return);
        }
        if (picked >= 0) {
            box->showPopup();
            const int row = RowNamed(f.EdComKenw, QStringLiteral("COM%1").arg(picked + 1));
            QVERIFY(row >= 0);
            box->view()->setCurrentIndex(box->model()->index(row, 0));
            QTest::keyClick(box->view(), Qt::Key_Return);
        }
        QCOMPARE(box->currentText(), opened);
        QTest::mouseClick(f.OkSDR, Qt::LeftButton);
        // Opened once the word on the lines, if any, is out.
        QTRY_VERIFY_WITH_TIMEOUT(f.IsSynthesizerPortOpen(), 5000);
        QCOMPARE(QString::fromStdString(rig.ports.opened.back()), opened);
        QCOMPARE(f.OutComSynt->text(), opened);
        QVERIFY(f.IsSynthesizerPortOpen());
        QVERIFY(NoBoxRaised(rig.watcher));
        rig.Close();
        QVERIFY(rig.folder.Read().contains(QStringLiteral("ComSynt=%1\r\n").arg(written)));
    }

    // A device path typed into the synthesizer's box is the port the next start opens and clocks
    // the board on (SoftRock mode sends its setting at start-up); the index key still says no
    // item was picked.
    void typedPathOpenedAtTheNextStart() {
        Rig rig(QStringLiteral("[setting]\r\nРежим=1\r\n"));
        TForm1& f = *rig.form;
        const std::string path = rig.ports.synthesizer.SlavePath();
        const QString typed = QString::fromStdString(path);
        QTest::mouseClick(f.Setup, Qt::LeftButton);
        f.EdComKenw->lineEdit()->selectAll();
        QTest::keyClicks(f.EdComKenw->lineEdit(), typed);
        QTest::mouseClick(f.OkSDR, Qt::LeftButton);
        // Opened once the word on the lines, if any, is out.
        QTRY_VERIFY_WITH_TIMEOUT(f.IsSynthesizerPortOpen(), 5000);
        QCOMPARE(rig.ports.opened.back(), path);

        rig.Restart();
        QVERIFY(rig.exposed);
        TForm1& again = *rig.form;
        QCOMPARE(again.EdComKenw->currentText(), typed);
        QCOMPARE(TForm1::ComboIndex(again.EdComKenw), -1);
        QTRY_VERIFY_WITH_TIMEOUT(again.IsSynthesizerPortOpen(), 5000);
        QCOMPARE(again.OutComSynt->text(), typed);
        QCOMPARE(rig.ports.opened.back(), path);
        QTRY_VERIFY_WITH_TIMEOUT(DecodeControlWords(rig.ports.recorders.at(path)->Operations()) ==
                                     std::vector<std::string>{again.ControlWord},
                                 3000);
        QVERIFY(NoBoxRaised(rig.watcher));
        rig.Close();
        const QString saved = rig.folder.Read();
        QVERIFY2(
            saved.contains(QStringLiteral("ComSynt=-1\r\n")) &&
                saved.contains(QStringLiteral("ComSyntName=") + typed + QStringLiteral("\r\n")),
            qPrintable(saved));
    }

    // The adapter noted for the name a box holds is kept beside it and comes back with it; once
    // the box holds another name it is no longer that name's, and the file's key is emptied.
    void adapterKeptWithItsName() {
        const serial::AdapterIdentity ftdi{0x0403, 0x6001, "A50285BI"};
        Rig rig;
        rig.form->NoteAdapter(rig.form->EdComKenw, ftdi);
        rig.Restart();
        TForm1& f = *rig.form;
        QCOMPARE(f.EdComKenw->currentText(), QStringLiteral("COM1"));
        QVERIFY(f.AdapterOf(f.EdComKenw) == ftdi);
        QVERIFY(!f.AdapterOf(f.EdComSDR));
        QVERIFY(rig.folder.Read().contains(QStringLiteral("ComSyntUsb=0403:6001:A50285BI\r\n")));

        QTest::mouseClick(f.Setup, Qt::LeftButton);
        f.EdComKenw->lineEdit()->selectAll();
        QTest::keyClicks(f.EdComKenw->lineEdit(), QStringLiteral("COM14"));
        QVERIFY(!f.AdapterOf(f.EdComKenw));
        rig.Close();
        QVERIFY(rig.folder.Read().contains(QStringLiteral("ComSyntUsb=\r\n")));
    }

    // An adapter kept beside a COM name that is gone is opened under the name the finder gives
    // it now (Windows numbers an adapter anew in another socket): the box takes that name, the
    // log and the status box's tooltip say so, and the file keeps the new name with the adapter.
    // A box with no adapter kept is not looked for.
    void adapterFoundAgainUnderANewName() {
        SettingsFolder folder;
        folder.Write(QStringLiteral("[setting]\r\nРежим=1\r\nComSynt=-1\r\nComSyntName=COM55\r\n"
                                    "ComSyntUsb=0403:6001:A50285BI\r\n"));
        PortBench ports;
        BoxWatcher watcher;
        LogCapture log;
        const serial::AdapterIdentity ftdi{0x0403, 0x6001, "A50285BI"};
        const std::string now = ports.synthesizer.SlavePath();
        std::vector<std::string> asked;
        TForm1 f(folder.Path());
        f.SetPortOpener(ports.Opener());
        f.SetAdapterFinder(
            [&](const std::string& stored, const serial::AdapterIdentity& adapter,
                const std::vector<std::string>&) -> std::optional<serial::FoundPort> {
                asked.push_back(stored);
                if (adapter != ftdi) {
                    return std::nullopt;
                }
                serial::FoundPort found;
                found.Name = now;
                found.Device = now;
                found.Identity = adapter;
                return found;
            });
        QVERIFY(ShowAndStartUp(f));
        QCOMPARE(asked, std::vector<std::string>{"COM55"});
        QCOMPARE(ports.opened, std::vector<std::string>{now});
        QVERIFY(f.IsSynthesizerPortOpen());
        QVERIFY(NoBoxRaised(watcher));
        const QString name = QString::fromStdString(now);
        QCOMPARE(f.EdComKenw->currentText(), name);
        QCOMPARE(f.OutComSynt->text(), name);
        const QString note =
            name + QStringLiteral(": the adapter kept as COM55 (0403:6001, serial number "
                                  "A50285BI), under a new name");
        QCOMPARE(f.OutComSynt->toolTip(), note);
        QVERIFY2(log.Text().contains(QStringLiteral("varnok.serial: COM55 is not there; opening ") +
                                     note),
                 qPrintable(log.Text()));
        QTRY_VERIFY_WITH_TIMEOUT(!DecodeControlWords(ports.recorders.at(now)->Operations()).empty(),
                                 3000);
        f.close();
        f.FormDestroy();
        const QString saved = folder.Read();
        QVERIFY2(saved.contains(QStringLiteral("ComSyntName=") + name + QStringLiteral("\r\n")) &&
                     saved.contains(QStringLiteral("ComSyntUsb=0403:6001:A50285BI\r\n")),
                 qPrintable(saved));
    }

    // Both port boxes are narrower than "COM10" ... "COM13" (on Windows, USB adapters' usual
    // names) and than a typed device path: their lists open wide enough for every item whole, and
    // the tooltip reads out the whole name, picked or typed; the boxes keep the form's places.
    void portBoxesShowWholeNames() {
        Rig rig;
        TForm1& f = *rig.form;
        QTest::mouseClick(f.Setup, Qt::LeftButton);
        const QString path = QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI");
        for (PortBox* box : {f.EdComSDR, f.EdComKenw}) {
            const QRect placed = box->geometry();
            QCOMPARE(placed.size(), QSize(57, 22));
            box->showPopup();
            QAbstractItemView* list = box->view();
            QTRY_VERIFY(list->isVisible());
            const int room = list->viewport()->width();
            for (int row = 0; row < box->count(); ++row) {
                const QModelIndex item = box->model()->index(row, 0);
                const int needed = list->sizeHintForIndex(item).width();
                QVERIFY2(needed <= room, qPrintable(QStringLiteral("%1: %2 wide, %3 in the list")
                                                        .arg(box->itemText(row))
                                                        .arg(needed)
                                                        .arg(room)));
            }
            const int row = RowNamed(box, QStringLiteral("COM13"));
            QVERIFY(row >= 0);
            list->setCurrentIndex(box->model()->index(row, 0));
            QTest::keyClick(list, Qt::Key_Return);
            QTRY_VERIFY(!list->isVisible());
            QCOMPARE(box->currentText(), QStringLiteral("COM13"));
            QCOMPARE(ToolTipOver(box), QStringLiteral("COM13"));

            box->lineEdit()->selectAll();
            QTest::keyClicks(box->lineEdit(), path);
            QCOMPARE(ToolTipOver(box), path);
            QCOMPARE(box->geometry(), placed);
        }
        rig.Close();
    }

    void failedOpeningsAreReported_data() {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("logged");
        QTest::newRow("index outside the list leaves the box empty")
            << "[setting]\r\nComSDR=13\r\n"
            << "Порт  отсутствует, или занят!"
            << "varnok.serial: cannot open port  - ";
        QTest::newRow("missing device")
            << "[setting]\r\nComSDR=12\r\n[ports]\r\nCOM13=/nonexistent/tty\r\n"
            << "Порт COM13 отсутствует, или занят!"
            << "varnok.serial: cannot open port COM13 (/nonexistent/tty) - No such file or "
               "directory (error 2)";
        // The name the box held at the last save, gone now, is named in the message.
        QTest::newRow("stored name missing")
            << "[setting]\r\nComSDR=-1\r\nComSDRName=/nonexistent/ttyUSB9\r\n"
            << "Порт /nonexistent/ttyUSB9 отсутствует, или занят!"
            << "varnok.serial: cannot open port /nonexistent/ttyUSB9 - No such file or directory "
               "(error 2)";
        QTest::newRow("stored name refused")
            << "[setting]\r\nComSDR=1\r\nComSDRName=COM2\x01\r\n"
            << "Порт  отсутствует, или занят!"
            << "varnok.settings: [setting] ComSDRName is not used: it holds control characters";
    }
    void failedOpeningsAreReported() {
        QFETCH(QString, settings);
        QFETCH(QString, message);
        QFETCH(QString, logged);
        LogCapture log;
        Rig rig(settings);
        QVERIFY2(log.Text().contains(logged), qPrintable(log.Text()));
        TForm1& f = *rig.form;
        QVERIFY(WaitForBoxesAnswered());
        QCOMPARE(rig.watcher.boxes.size(), 1u);
        QCOMPARE(rig.watcher.boxes[0].text, message);
        QCOMPARE(rig.watcher.boxes[0].title, ProgramTitle());
        // The start-up's box opens over the window, which is already on the screen.
        QVERIFY(rig.watcher.boxes[0].ownerExposed);
        QCOMPARE(f.OutComSDR->text(), QStringLiteral("Порт?!"));
        QCOMPARE(FontColour(f.OutComSDR), kRed);
        QVERIFY(!f.IsCatPortOpen());
        // The synthesizer port still opens after the failure, and its status stays black.
        QVERIFY(f.IsSynthesizerPortOpen());
        QCOMPARE(FontColour(f.OutComSynt), kBlack);
    }

    void configurationFailuresAreReported_data() {
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("catMessage");
        QTest::addColumn<bool>("synthesizerReported");
        QTest::newRow("line settings unreadable")
            << int(RefusingPort::Step::GetCommState) << "GetCommState failed with error 31" << true;
        QTest::newRow("line settings refused")
            << int(RefusingPort::Step::SetCommState) << "SetCommState failed with error 31" << true;
        // The synthesizer port carries no bytes, so its time-outs never matter and are not
        // reported.
        QTest::newRow("time-outs refused") << int(RefusingPort::Step::SetCommTimeouts)
                                           << "SetCommTimeouts failed with error 31" << false;
    }
    void configurationFailuresAreReported() {
        QFETCH(int, step);
        QFETCH(QString, catMessage);
        QFETCH(bool, synthesizerReported);
        SettingsFolder folder;
        BoxWatcher watcher;
        LogCapture log;
        TForm1 form(folder.Path());
        form.SetPortOpener([step](std::string_view) {
            return serial::OpenResult{
                std::make_unique<RefusingPort>(static_cast<RefusingPort::Step>(step)), 0};
        });
        QVERIFY(ShowAndStartUp(form));
        QVERIFY(WaitForBoxesAnswered());
        std::vector<QString> texts;
        for (const auto& box : watcher.boxes) {
            texts.push_back(box.text);
        }
        std::vector<QString> expected{catMessage};
        if (synthesizerReported) {
            expected.push_back(catMessage);
        }
        QCOMPARE(texts, expected);
        // Reported or not, the log names each failure.
        QCOMPARE(log.Text().count(catMessage.section(QLatin1Char(' '), 0, 0) +
                                  QStringLiteral(" failed - ")),
                 2);
        // The ports stay open with their names shown in black.
        QVERIFY(form.IsCatPortOpen() && form.IsSynthesizerPortOpen());
        QCOMPARE(form.OutComSDR->text(), QStringLiteral("COM2"));
        QCOMPARE(FontColour(form.OutComSDR), kBlack);
        QCOMPARE(FontColour(form.OutComSynt), kBlack);
    }

    void failedSaveIsReported() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("missing-folder/varnok-cat-sr.INI"));
        BoxWatcher watcher;
        {
            PortBench ports;
            TForm1 form(path);
            form.SetPortOpener(ports.Opener());
            QVERIFY(ShowAndStartUp(form));
            // The set-up is saved as soon as OK has run, at start-up too.
            QTRY_COMPARE(watcher.boxes.size(), 1u);
            // The next box opens while the window is destroyed; the watcher closes it from there.
        }
        QCOMPARE(watcher.boxes.size(), 2u);
        for (const auto& box : watcher.boxes) {
            QVERIFY(box.text.startsWith(QStringLiteral("Unable to write to ")));
            QVERIFY(box.text.endsWith(QStringLiteral("varnok-cat-sr.INI")));
        }
        QVERIFY(!QFile::exists(path));
    }

    // The window asks its CAT link for the radio's status and nothing else: any kind of source
    // stands behind it, is marked when its link dies, and is opened again by Start.
    void anyCatSourceStandsBehindTheWindow() {
        LogCapture log;
        cat::CatStatus gone;
        gone.Outcome = cat::CatOutcome::ReadFailed;
        gone.Error = EIO;
        gone.LinkGone = true;
        ScriptedRig rig(
            QStringLiteral("[setting]\r\nРежим=0\r\nComSynt=0\r\nComSDR=1\r\nКварц=0\r\n"),
            {Answered(14200000), gone});
        QVERIFY(rig.shown);
        TForm1& form = *rig.form;
        QVERIFY(NoBoxRaised(rig.watcher));
        QCOMPARE(rig.catOpened, std::vector<std::string>{"COM2"});
        // Only the synthesizer went through the serial opener.
        QCOMPARE(rig.ports.opened, std::vector<std::string>{"COM1"});
        QCOMPARE(form.OutComSDR->text(), QStringLiteral("COM2"));

        QTest::mouseClick(form.Start, Qt::LeftButton);
        QTRY_VERIFY(!form.Timer1->isActive());
        QCOMPARE(rig.asked.load(), 2);
        // The first tick's word may still be on the lines when the second tick stops the timer.
        const std::vector<std::string> tuned{
            ComputeFrequencyPlan("8867", 14200000, "0", ".").ControlWord};
        QTRY_COMPARE_WITH_TIMEOUT(rig.ports.Words(), tuned, 5000);
        QCOMPARE(form.OutFrequency->text(), QStringLiteral("Нет связи с Pow.SDR"));
        QCOMPARE(form.OutComSDR->text(), QStringLiteral("Порт?!"));
        QCOMPARE(FontColour(form.OutComSDR), kRed);
        QCOMPARE(form.OutComSDR->toolTip(), QStringLiteral("COM2: ") + SystemErrorText(EIO));
        QVERIFY(!form.IsCatPortOpen());
        // Logged once, by the link that lost its port.
        QVERIFY2(log.Text().contains(QStringLiteral("varnok.serial: lost the CAT port COM2 - read "
                                                    "failed, ") +
                                     SystemErrorText(EIO)),
                 qPrintable(log.Text()));
        QVERIFY(!log.Text().contains(QStringLiteral("lost the link")));

        QTest::mouseClick(form.StopText, Qt::LeftButton);
        QTest::mouseClick(form.Start, Qt::LeftButton);
        QVERIFY(WaitForOpenings(form));
        QCOMPARE(rig.catOpened, (std::vector<std::string>{"COM2", "COM2"}));
        QCOMPARE(form.OutComSDR->text(), QStringLiteral("COM2"));
        QCOMPARE(FontColour(form.OutComSDR), kBlack);
        QVERIFY(NoBoxRaised(rig.watcher));
    }

    // A source that cannot be opened is reported as a missing port, its own cause in the log.
    void catSourceFailureIsReportedWithItsCause() {
        SettingsFolder folder;
        BoxWatcher watcher;
        LogCapture log;
        PortBench ports;
        TForm1 form(folder.Path());
        form.SetPortOpener(ports.Opener());
        form.SetCatOpener([](std::string_view) {
            cat::CatOpenResult failed;
            failed.Error = ECONNREFUSED;
            failed.Cause = "nobody listens there";
            return failed;
        });
        QVERIFY(ShowAndStartUp(form));
        QVERIFY(WaitForBoxesAnswered());
        QCOMPARE(watcher.boxes.size(), 1u);
        QCOMPARE(watcher.boxes[0].text, QStringLiteral("Порт COM2 отсутствует, или занят!"));
        QCOMPARE(form.OutComSDR->text(), QStringLiteral("Порт?!"));
        QVERIFY(
            log.Text().contains(QStringLiteral("cannot open port COM2 - nobody listens there")));
    }

    void busyPortFailsLikeAMissingOne() {
        PortBench other;
        serial::PortNameMap names{{"COM1", other.synthesizer.SlavePath()}};
        serial::OpenResult holder = serial::OpenSerialPort("COM1", names);
        QVERIFY(holder.port);
        SettingsFolder folder;
        folder.Write(QStringLiteral("[ports]\r\nCOM1=%1\r\nCOM2=%2\r\n")
                         .arg(QString::fromStdString(other.synthesizer.SlavePath()),
                              QString::fromStdString(other.cat.SlavePath())));
        BoxWatcher watcher;
        TForm1 form(folder.Path());
        QVERIFY(ShowAndStartUp(form));
        QVERIFY(WaitForBoxesAnswered());
        QCOMPARE(watcher.boxes.size(), 1u);
        QCOMPARE(watcher.boxes[0].text, QStringLiteral("Порт COM1 отсутствует, или занят!"));
        QCOMPARE(form.OutComSynt->text(), QStringLiteral("Порт?!"));
        QVERIFY(form.IsCatPortOpen());
    }
};

QTEST_MAIN(WindowTest)
#include "test_window.moc"
