// What a radio shack does to the program, done for real on pseudo-terminals: a synthesizer or CAT
// adapter pulled (the pseudo-terminal's master closed, which hangs the program's side up as a
// removed USB adapter does) and plugged in again behind the same name (a new pseudo-terminal
// behind the same symbolic link), noise and split answers on the CAT line, and a setup that is
// on disk as soon as it changes. Also prints how long recovery takes.
#include "app/controls/form_look.h"
#include "app/log.h"
#include "app/program/shutdown_signals.h"
#include "app/window/main_window.h"
#include "cat/cat_poll.h"
#include "cat_answer.h"
#include "pseudo_terminal.h"
#include "radio_peer.h"
#include "recording_port.h"
#include "tuning/frequency_plan.h"
#include "window_fixture.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <memory>
#include <mutex>

Q_DECLARE_METATYPE(varnok::testing::AnswerShape)

using namespace varnok;
using namespace varnok::testing;
using Clock = std::chrono::steady_clock;

namespace {

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The two adapters behind fixed names, as a udev rule or /dev/serial/by-id gives them: the
// settings file maps COM1 and COM2 to links that a test can point at a new device.
class Shack {
public:
    enum Port { Synthesizer, Cat };
    using Recording = std::shared_ptr<const LineRecording>;

    // The settings are read from a file holding `setting` and written to `savePath`, or to the
    // same file when that is empty.
    explicit Shack(const QString& setting, const QString& savePath = QString()) {
        Plug(Synthesizer);
        Plug(Cat);
        folder.Write(setting);
        form = std::make_unique<TForm1>(
            SettingsFiles(folder.Path(), savePath.isEmpty() ? folder.Path() : savePath));
        // Called on the links' threads, both at once at OK.
        form->SetPortOpener([this](std::string_view name) {
            const std::lock_guard lock(mutex_);
            serial::OpenResult result = serial::OpenSerialPort(name, names_);
            if (result.port) {
                auto recorder = std::make_unique<RecordingPort>(std::move(result.port));
                recordings_[std::string(name)].push_back(recorder->SharedRecording());
                result.port = std::move(recorder);
            }
            return result;
        });
        exposed = ShowAndStartUp(*form);
    }
    ~Shack() {
        radio.reset();
        form.reset();
    }
    Shack(const Shack&) = delete;
    Shack& operator=(const Shack&) = delete;

    // The adapter is pulled: its far end goes, and with it the device under the program's handle.
    void Pull(Port port) {
        if (port == Cat) {
            radio.reset();
        }
        terminals_[port]->HangUp();
    }
    // A new adapter, or the same one back, behind the same name.
    void Plug(Port port) {
        if (port == Cat) {
            radio.reset();
        }
        terminals_[port].reset();
        terminals_[port] = std::make_unique<PseudoTerminal>();
        terminals_[port]->KeepSlaveOpen();
        const std::string link = LinkPath(port);
        terminals_[port]->LinkAs(link);
        const std::lock_guard lock(mutex_);
        names_[NameOf(port)] = link;
        if (port == Cat) {
            radio = std::make_unique<RadioPeer>(*terminals_[Cat]);
        }
    }
    // Behind the same name now a plain file, no serial port: an opening is refused, as when
    // another program holds the adapter or the name was given to another kind of device.
    void PlugNonSerial(Port port) {
        const QString path = links_.filePath(QStringLiteral("not-a-port"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            qWarning("cannot write %s", qPrintable(path));
        }
        const std::lock_guard lock(mutex_);
        names_[NameOf(port)] = path.toStdString();
    }
    // How often the port was opened, and the line operations of each opening, kept after the
    // program has dropped the port.
    std::size_t Openings(Port port) {
        const std::lock_guard lock(mutex_);
        return recordings_[NameOf(port)].size();
    }
    Recording LatestRecording(Port port) { return LatestRecording(NameOf(port)); }
    // The same for a port opened by a name of its own (a device path typed into a box).
    Recording LatestRecording(const std::string& name) {
        const std::lock_guard lock(mutex_);
        const auto& all = recordings_[name];
        return all.empty() ? nullptr : all.back();
    }
    // The last of them, or nothing before the first.
    std::string LastWord() {
        const std::vector<std::string> words = Words();
        return words.empty() ? std::string() : words.back();
    }
    // The words clocked out on the synthesizer port as it was last opened.
    std::vector<std::string> Words() {
        const Recording recording = LatestRecording(Synthesizer);
        return recording ? DecodeControlWords(recording->Operations()) : std::vector<std::string>{};
    }

    SettingsFolder folder;
    BoxWatcher watcher;
    std::unique_ptr<RadioPeer> radio;
    std::unique_ptr<TForm1> form;
    bool exposed = false;

private:
    static std::string NameOf(Port port) { return port == Synthesizer ? "COM1" : "COM2"; }
    std::string LinkPath(Port port) const {
        return links_
            .filePath(port == Synthesizer ? QStringLiteral("synthesizer") : QStringLiteral("cat"))
            .toStdString();
    }

    QTemporaryDir links_;
    std::unique_ptr<PseudoTerminal> terminals_[2];
    serial::PortNameMap names_;
    std::map<std::string, std::vector<Recording>> recordings_;
    // The opener runs on the links' threads.
    std::mutex mutex_;
};

const QString kSdrSetting =
    QStringLiteral("[setting]\r\nРежим=0\r\nComSynt=0\r\nComSDR=1\r\nКварц=0\r\n");
const QString kSoftRockSetting =
    QStringLiteral("[setting]\r\nРежим=1\r\nComSynt=0\r\nComSDR=1\r\nКварц=0\r\nnBand=7\r\n");

std::string WordFor(std::int32_t hz) {
    return ComputeFrequencyPlan("8867", hz, "0", ".").ControlWord;
}

// Polling from 7.05 MHz, with the first word out.
bool StartPolling(Shack& shack) {
    shack.radio->SetRecord(IfAnswer(7050000, '0'));
    QTest::mouseClick(shack.form->Start, Qt::LeftButton);
    return QTest::qWaitFor(
        [&] {
            const auto words = shack.Words();
            return !words.empty() && words.back() == WordFor(7050000);
        },
        5000);
}

// How often the port watch has looked for the lost synthesizer port by its name and not found it,
// by the log.
qsizetype LooksForTheSynthesizer(const LogCapture& log) {
    return log.Text().count(QStringLiteral("port COM1 still missing"));
}

// How often the line was released on a recorded port: the port watch does so once a second to
// see that an idle port is still there.
qsizetype Releases(const Shack::Recording& recording) {
    const std::vector<LineOperation> operations = recording->Operations();
    return std::count(operations.begin(), operations.end(), LineOperation::CLRRTS);
}

// Types a name into a port box, as the operator does.
void Type(QComboBox* box, const QString& text) {
    box->lineEdit()->selectAll();
    QTest::keyClicks(box->lineEdit(), text);
}

} // namespace

class RecoveryTest : public QObject {
    Q_OBJECT

private slots:
    void synthesizerPulledAndBack_data();
    void synthesizerPulledAndBack();
    void synthesizerBackWhileStoppedIsLeftAlone();
    void catPulledAndBack();
    void noiseCostsOneTick_data();
    void noiseCostsOneTick();
    void lossTooltipLastsWhileThePortIsAbsent_data();
    void lossTooltipLastsWhileThePortIsAbsent();
    void portWatchDuringOksBoxLooksAtTheNewPort();
    void setupIsKeptAsItChanges();
    void failedSavesRaiseOneBoxWhileTheWindowStays();
    void terminationKeepsTheChangedBand();
};

void RecoveryTest::synthesizerPulledAndBack_data() {
    QTest::addColumn<bool>("polling");
    QTest::newRow("SDR-1000, polling") << true;
    QTest::newRow("SoftRock, idle") << false;
}

void RecoveryTest::synthesizerPulledAndBack() {
    QFETCH(bool, polling);
    LogCapture log;
    Shack shack(polling ? kSdrSetting : kSoftRockSetting);
    QVERIFY(shack.exposed);
    TForm1& f = *shack.form;
    if (polling) {
        QVERIFY(StartPolling(shack));
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(!shack.Words().empty(), 5000);
    }
    const Shack::Recording lost = shack.LatestRecording(Shack::Synthesizer);
    const std::size_t openings = shack.Openings(Shack::Synthesizer);
    QVERIFY(lost != nullptr);

    const auto pulledAt = Clock::now();
    shack.Pull(Shack::Synthesizer);
    QTRY_COMPARE_WITH_TIMEOUT(f.OutComSynt->text(), QStringLiteral("Порт?!"), 5000);
    const double toMark = MsSince(pulledAt);
    QCOMPARE(FontColour(f.OutComSynt), kRed);
    // The failing call was the last one made on the dead handle, which is dropped, while polls
    // and their words go on.
    QVERIFY(!f.IsSynthesizerPortOpen());
    const std::size_t made = lost->Entries().size();
    QVERIFY(!lost->Entries().back().succeeded);
    const qsizetype looked = LooksForTheSynthesizer(log);
    if (polling) {
        shack.radio->SetRecord(IfAnswer(14200000, '0'));
        QTRY_VERIFY_WITH_TIMEOUT(f.ControlWord == WordFor(14200000), 5000);
    } else {
        QTest::mouseClick(f.FreqUp, Qt::LeftButton);
    }
    // The port watch too has looked since, by the name alone.
    QTRY_VERIFY_WITH_TIMEOUT(LooksForTheSynthesizer(log) > looked, 5000);
    QCOMPARE(lost->Entries().size(), made);
    QCOMPARE(shack.Openings(Shack::Synthesizer), openings);
    QVERIFY(NoBoxRaised(shack.watcher));

    const std::string shown = f.ControlWord;
    const auto pluggedAt = Clock::now();
    shack.Plug(Shack::Synthesizer);
    QTRY_VERIFY_WITH_TIMEOUT(
        shack.Openings(Shack::Synthesizer) > openings && !shack.Words().empty(), 5000);
    const double toWord = MsSince(pluggedAt);
    // The board gets the setting the window shows, as soon as the adapter is back.
    QCOMPARE(shack.Words().front(), shown);
    QCOMPARE(f.OutComSynt->text(), QStringLiteral("COM1"));
    QCOMPARE(FontColour(f.OutComSynt), kBlack);
    QCOMPARE(f.OutComSynt->toolTip(), QString());
    QVERIFY(NoBoxRaised(shack.watcher));
    // The loss with its cause, and the return, are in the log.
    QVERIFY2(log.Text().contains(QStringLiteral("lost the synthesizer port COM1 - ") +
                                 SystemErrorText(EIO)),
             qPrintable(log.Text()));
    QVERIFY2(log.Text().contains(QStringLiteral("synthesizer port COM1 is back")),
             qPrintable(log.Text()));
    qInfo("figure: %s: pulled to marked %.0f ms, plugged in to the first word %.0f ms",
          QTest::currentDataTag(), toMark, toWord);
}

// After Stop the board is left as the operator left it: an adapter plugged in again is opened,
// but gets no word until polling starts again.
void RecoveryTest::synthesizerBackWhileStoppedIsLeftAlone() {
    LogCapture log;
    Shack shack(kSdrSetting);
    QVERIFY(shack.exposed);
    TForm1& f = *shack.form;
    QVERIFY(StartPolling(shack));
    QTest::mouseClick(f.StopText, Qt::LeftButton);
    const std::size_t openings = shack.Openings(Shack::Synthesizer);

    shack.Pull(Shack::Synthesizer);
    QTRY_COMPARE_WITH_TIMEOUT(f.OutComSynt->text(), QStringLiteral("Порт?!"), 5000);
    shack.Plug(Shack::Synthesizer);
    QTRY_VERIFY_WITH_TIMEOUT(
        shack.Openings(Shack::Synthesizer) > openings && FontColour(f.OutComSynt) == kBlack, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!f.IsSynthesizerSending(), 5000);
    QVERIFY(shack.Words().empty());
    QVERIFY2(log.Text().contains(QStringLiteral("synthesizer port COM1 is back")),
             qPrintable(log.Text()));
    QVERIFY(!log.Text().contains(QStringLiteral("sending the last word again")));

    // Start tunes the board again with the next answer.
    QTest::mouseClick(f.Start, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!shack.Words().empty(), 5000);
    QCOMPARE(shack.Words().back(), f.ControlWord);
}

void RecoveryTest::catPulledAndBack() {
    LogCapture log;
    Shack shack(kSdrSetting);
    QVERIFY(shack.exposed);
    TForm1& f = *shack.form;
    QVERIFY(StartPolling(shack));

    shack.Pull(Shack::Cat);
    QTRY_COMPARE_WITH_TIMEOUT(f.OutFrequency->text(), QStringLiteral("Нет связи с Pow.SDR"), 5000);
    QCOMPARE(f.OutComSDR->text(), QStringLiteral("Порт?!"));
    QCOMPARE(FontColour(f.OutComSDR), kRed);
    QVERIFY2(log.Text().contains(QStringLiteral("lost the CAT port COM2 - read failed, ") +
                                 SystemErrorText(EIO)),
             qPrintable(log.Text()));
    QCOMPARE(log.Text().count(QStringLiteral("lost the")), 1);

    shack.Plug(Shack::Cat);
    shack.radio->SetRecord(IfAnswer(14200000, '0'));
    QTest::mouseClick(f.StopText, Qt::LeftButton);
    QTest::mouseClick(f.Start, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(shack.radio->Queries() > 0 && f.ControlWord == WordFor(14200000),
                             5000);
    QCOMPARE(f.OutComSDR->text(), QStringLiteral("COM2"));
    QCOMPARE(FontColour(f.OutComSDR), kBlack);
    QTRY_COMPARE_WITH_TIMEOUT(shack.LastWord(), WordFor(14200000), 5000);
    QVERIFY(NoBoxRaised(shack.watcher));
}

// Each spoiled answer with what its frequency field reads when cut by position: only the stray
// digit inside the field reads a frequency in a band (7.055 MHz for 7.05), whose word is wrong.
void RecoveryTest::noiseCostsOneTick_data() {
    QTest::addColumn<AnswerShape>("shape");
    QTest::addColumn<int>("fieldHz");
    AnswerShape before;
    before.noise = "\x7f";
    QTest::newRow("stray byte before the answer") << before << 705000;
    AnswerShape inside;
    inside.noise = "5";
    inside.noiseAt = 9;
    QTest::newRow("stray digit inside the frequency") << inside << 7055000;
    AnswerShape split;
    split.splitAt = 10;
    split.gap = std::chrono::milliseconds(30);
    QTest::newRow("answer in two pieces") << split << 7050;
}

// A spoiled answer costs its own tick and sends no word: the board gets the 7.05 MHz word until
// the clean answers at 14.2 MHz come, then theirs, and nothing in between.
void RecoveryTest::noiseCostsOneTick() {
    QFETCH(AnswerShape, shape);
    QFETCH(int, fieldHz);
    // What the first read of a spoiled answer brings, and what its field reads.
    const std::string spoiled =
        ShapeAnswer(IfAnswer(7050000, '0'), shape).front().bytes.substr(0, cat::kCatAnswerLength);
    QCOMPARE(cat::ParseCatFrequency(cat::CutCatAnswer(spoiled).CatFreqText).value_or(-1), fieldHz);
    const FrequencyPlan read = ComputeFrequencyPlan("8867", fieldHz, "0", ".");
    QVERIFY(!read.InBand ||
            (read.ControlWord != WordFor(7050000) && read.ControlWord != WordFor(14200000)));

    Shack shack(kSdrSetting);
    QVERIFY(shack.exposed);
    QVERIFY(StartPolling(shack));

    // Two spoiled answers go out in full, then clean ones at a new frequency.
    const long long before = shack.radio->Queries();
    shack.radio->SetShape(shape);
    QTRY_VERIFY_WITH_TIMEOUT(shack.radio->Queries() >= before + 2, 5000);
    shack.radio->SetRecord(IfAnswer(14200000, '0'));
    shack.radio->SetShape({});
    const long long clean = shack.radio->Queries();
    QTRY_COMPARE_WITH_TIMEOUT(shack.LastWord(), WordFor(14200000), 5000);
    // The word counts once the answer to the query after the switch is in; one more query may
    // have gone out by the time it is seen.
    const long long ticks = shack.radio->Queries() - clean;
    QVERIFY2(ticks <= 3, qPrintable(QString::number(ticks)));
    const std::vector<std::string> words = shack.Words();
    const auto firstNew = std::find(words.begin(), words.end(), WordFor(14200000));
    const auto isOld = [](const std::string& word) { return word == WordFor(7050000); };
    const auto isNew = [](const std::string& word) { return word == WordFor(14200000); };
    QVERIFY2(std::all_of(words.begin(), firstNew, isOld) &&
                 std::all_of(firstNew, words.end(), isNew),
             qPrintable(QStringLiteral("a word for neither 7.05 nor 14.2 MHz went out; the spoiled "
                                       "field reads %1 Hz")
                            .arg(fieldHz)));
    QVERIFY(shack.form->Timer1->isActive());
    qInfo("figure: %s: right word %lld ticks after the clean answers resumed",
          QTest::currentDataTag(), ticks);
}

void RecoveryTest::lossTooltipLastsWhileThePortIsAbsent_data() {
    QTest::addColumn<bool>("cat");
    QTest::newRow("synthesizer, looked for by the port watch") << false;
    QTest::newRow("CAT port, opened again by Start") << true;
}

void RecoveryTest::lossTooltipLastsWhileThePortIsAbsent() {
    QFETCH(bool, cat);
    LogCapture log;
    Shack shack(kSdrSetting);
    QVERIFY(shack.exposed);
    TForm1& f = *shack.form;
    QLineEdit* status = cat ? f.OutComSDR : f.OutComSynt;
    const Shack::Port port = cat ? Shack::Cat : Shack::Synthesizer;
    QVERIFY(StartPolling(shack));

    shack.Pull(port);
    QTRY_VERIFY_WITH_TIMEOUT(!status->toolTip().isEmpty(), 5000);
    const QString loss = status->toolTip();
    // Still absent: the tooltip keeps telling why the port was lost.
    if (cat) {
        QTest::mouseClick(f.StopText, Qt::LeftButton);
        QTest::mouseClick(f.Start, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(shack.watcher.boxes.size(), 1u, 5000);
    } else {
        const qsizetype looked = LooksForTheSynthesizer(log);
        QTRY_VERIFY_WITH_TIMEOUT(LooksForTheSynthesizer(log) > looked, 5000);
    }
    QCOMPARE(status->toolTip(), loss);

    // There again, but refused for another cause: the loss is no longer the story.
    shack.PlugNonSerial(port);
    if (cat) {
        QTest::mouseClick(f.StopText, Qt::LeftButton);
        QTest::mouseClick(f.Start, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(shack.watcher.boxes.size(), 2u, 5000);
        QCOMPARE(shack.watcher.boxes.back().text,
                 QStringLiteral("Порт COM2 отсутствует, или занят!"));
    }
    QTRY_COMPARE_WITH_TIMEOUT(status->toolTip(), QString(), 5000);
    QCOMPARE(status->text(), QStringLiteral("Порт?!"));
    QCOMPARE(FontColour(status), kRed);
}

void RecoveryTest::portWatchDuringOksBoxLooksAtTheNewPort() {
    Shack shack(kSdrSetting);
    QVERIFY(shack.exposed);
    TForm1& f = *shack.form;
    QVERIFY(StartPolling(shack));
    shack.Pull(Shack::Synthesizer);
    QTRY_COMPARE_WITH_TIMEOUT(f.OutComSynt->text(), QStringLiteral("Порт?!"), 5000);
    QTest::mouseClick(f.StopText, Qt::LeftButton);

    // The operator moves the synthesizer to another adapter and names a CAT port that is not
    // there ...
    PseudoTerminal another;
    QVERIFY(another.IsOpen());
    another.KeepSlaveOpen();
    const QString anotherName = QString::fromStdString(another.SlavePath());
    QTest::mouseClick(f.Setup, Qt::LeftButton);
    Type(f.EdComKenw, anotherName);
    Type(f.EdComSDR, QStringLiteral("/nonexistent/cat"));
    // ... while some device comes up behind the old name (USB adapters renumbered).
    const std::size_t oldNameOpenings = shack.Openings(Shack::Synthesizer);
    shack.Plug(Shack::Synthesizer);
    // OK's box about the CAT port stands for longer than two looks of the port watch, which
    // go on while it is open: OK has done all its work by then.
    shack.watcher.closeAfterMs_ = 2500;
    QTest::mouseClick(f.OkSDR, Qt::LeftButton);

    QTRY_COMPARE_WITH_TIMEOUT(shack.watcher.boxes.size(), 1u, 5000);
    QCOMPARE(shack.watcher.boxes.front().text,
             QStringLiteral("Порт /nonexistent/cat отсутствует, или занят!"));
    QCOMPARE(f.OutComSynt->text(), anotherName);
    QVERIFY(f.IsSynthesizerPortOpen());
    // And a look after OK, which finds the new port there: the old name is nobody's port any
    // more.
    const Shack::Recording now = shack.LatestRecording(anotherName.toStdString());
    QVERIFY(now != nullptr);
    const qsizetype released = Releases(now);
    QTRY_VERIFY_WITH_TIMEOUT(Releases(now) > released, 5000);
    QCOMPARE(shack.Openings(Shack::Synthesizer), oldNameOpenings);
}

void RecoveryTest::setupIsKeptAsItChanges() {
    Shack shack(kSoftRockSetting);
    QVERIFY(shack.exposed);
    TForm1& f = *shack.form;

    // OK writes the setup at once ...
    QTest::mouseClick(f.Setup, Qt::LeftButton);
    f.EdQuartz->setCurrentIndex(1);
    QTest::mouseClick(f.OkSDR, Qt::LeftButton);
    QVERIFY2(shack.folder.Read().contains(QStringLiteral("Кварц=1")),
             qPrintable(shack.folder.Read()));
    // ... and so does a band change.
    QTest::mouseClick(f.BandUp, Qt::LeftButton);
    QCOMPARE(f.SrBand, 14);
    QVERIFY2(shack.folder.Read().contains(QStringLiteral("nBand=14")),
             qPrintable(shack.folder.Read()));
}

void RecoveryTest::failedSavesRaiseOneBoxWhileTheWindowStays() {
    LogCapture log;
    // Read from the folder, written where no file can be made: below a device, not a folder.
    const QString unwritable = QStringLiteral("/dev/null/varnok-cat-sr.INI");
    Shack shack(kSoftRockSetting, unwritable);
    QVERIFY(shack.exposed);
    TForm1& f = *shack.form;
    // The start-up's OK could not save: one box says so.
    QTRY_COMPARE_WITH_TIMEOUT(shack.watcher.boxes.size(), 1u, 5000);
    QCOMPARE(shack.watcher.boxes.front().text, QStringLiteral("Unable to write to ") + unwritable);

    // Band changes and another OK fail alike; only the log hears of them.
    QTest::mouseClick(f.BandUp, Qt::LeftButton);
    QTest::mouseClick(f.BandDown, Qt::LeftButton);
    QTest::mouseClick(f.Setup, Qt::LeftButton);
    QTest::mouseClick(f.OkSDR, Qt::LeftButton);
    QCOMPARE(log.Text().count(QStringLiteral("saving the settings failed")), 4);
    // A box raised from a handler opens once the handler has returned: watched for a second, in
    // which a box of any of them would have come, no second one opens.
    QVERIFY(!QTest::qWaitFor([&shack] { return shack.watcher.boxes.size() > 1; }, 1000));

    // Closing the window still says so.
    shack.form.reset();
    QCOMPARE(shack.watcher.boxes.size(), 2u);
    QCOMPARE(shack.watcher.boxes.back().text, QStringLiteral("Unable to write to ") + unwritable);
}

void RecoveryTest::terminationKeepsTheChangedBand() {
    Shack shack(kSoftRockSetting);
    QVERIFY(shack.exposed);
    TForm1& f = *shack.form;
    ShutdownSignals requests;
    QObject::connect(&requests, &ShutdownSignals::Requested, &f, &TForm1::EndOnSystemRequest);
    QTest::mouseClick(f.BandUp, Qt::LeftButton);
    QCOMPARE(f.SrBand, 14);
    // The band change was written already; without the file, only the ending can write it.
    QVERIFY(QFile::remove(shack.folder.Path()));

    QCOMPARE(::raise(SIGTERM), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!f.isVisible(), 5000);
    shack.form.reset();

    QVERIFY2(shack.folder.Read().contains(QStringLiteral("nBand=14")),
             qPrintable(shack.folder.Read()));
}

QTEST_MAIN(RecoveryTest)
#include "test_recovery.moc"
