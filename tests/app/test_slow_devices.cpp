// The window in front of slow and stuck devices: words and conversations run beside the window,
// so that Stop, the buttons and closing are answered while an adapter holds a word or the radio
// holds its answer; the board ends on the latest word; an adapter that cannot clock the board
// says so once and gets no more words.
#include "app/controls/form_look.h"
#include "app/window/main_window.h"
#include "cat_answer.h"
#include "radio_peer.h"
#include "tuning/frequency_plan.h"
#include "window_fixture.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <condition_variable>
#include <mutex>

using namespace varnok;
using namespace varnok::testing;

Q_DECLARE_METATYPE(AdapterTiming)

namespace {

const QString kSoftRockSetting =
    QStringLiteral("[setting]\r\nРежим=1\r\nComSynt=0\r\nКварц=0\r\nnBand=7\r\n");
const QString kSdrSetting =
    QStringLiteral("[setting]\r\nРежим=0\r\nComSynt=0\r\nComSDR=1\r\nКварц=0\r\n");

// Stop and closing answer at once: this bound leaves a loaded machine its seconds, and fails a
// window that waits out a stuck device.
constexpr qint64 kPromptMs = 5000;

std::string WordFor(std::int32_t hz) {
    return ComputeFrequencyPlan("8867", hz, "0", ".").ControlWord;
}

bool LastWordIs(PortBench& ports, const std::string& word) {
    const std::vector<std::string> words = ports.Words();
    return !words.empty() && words.back() == word;
}

// The radio behind a CAT source whose answers can be held back until the test lets them go.
class HeldRadio {
public:
    void Hold() {
        const std::lock_guard lock(mutex_);
        held_ = true;
    }
    void Release() {
        {
            const std::lock_guard lock(mutex_);
            held_ = false;
        }
        released_.notify_all();
    }
    void Tune(std::int32_t hz) {
        const std::lock_guard lock(mutex_);
        hz_ = hz;
    }
    int Asked() const {
        const std::lock_guard lock(mutex_);
        return asked_;
    }
    bool SomeoneWaiting() const {
        const std::lock_guard lock(mutex_);
        return waiting_;
    }
    cat::CatStatus Answer() {
        std::unique_lock lock(mutex_);
        ++asked_;
        waiting_ = true;
        released_.wait(lock, [this] { return !held_; });
        waiting_ = false;
        const std::string answer = IfAnswer(static_cast<std::uint64_t>(hz_), '0');
        return {{cat::CatOutcome::Answered, 0, answer}, cat::CutCatAnswer(answer), false};
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable released_;
    bool held_ = false;
    bool waiting_ = false;
    int asked_ = 0;
    std::int32_t hz_ = 7050000;
};

class HeldCatSource final : public cat::CatSource {
public:
    explicit HeldCatSource(std::shared_ptr<HeldRadio> radio) : radio_(std::move(radio)) {}
    cat::CatStatus QueryStatus() override { return radio_->Answer(); }

private:
    std::shared_ptr<HeldRadio> radio_;
};

// SDR-1000 mode on a pseudo-terminal synthesizer port and a radio the test holds.
struct HeldRadioWindow {
    SettingsFolder folder;
    PortBench ports;
    BoxWatcher watcher;
    std::shared_ptr<HeldRadio> radio = std::make_shared<HeldRadio>();
    std::unique_ptr<TForm1> form;
    bool exposed = false;

    HeldRadioWindow() {
        folder.Write(kSdrSetting);
        form = std::make_unique<TForm1>(folder.Path());
        form->SetPortOpener(ports.Opener());
        form->SetCatOpener([radio = radio](std::string_view) {
            return cat::CatOpenResult{std::make_unique<HeldCatSource>(radio), 0, {}, {}};
        });
        exposed = ShowAndStartUp(*form);
    }
};

} // namespace

class SlowDevicesTest : public QObject {
    Q_OBJECT

private slots:
    // Three presses while the first one's word is held on the lines: the board gets the first
    // word and the last, never the one in between, and never a backlog.
    void latestWordWins() {
        ShownWindow rig(kSoftRockSetting);
        QVERIFY(rig.exposed);
        TForm1& f = *rig.form;
        QTRY_COMPARE_WITH_TIMEOUT(rig.Words().size(), 1u, 5000);
        const std::string initial = rig.Words().front();
        AdapterGate& gate = *rig.ports.synthesizerGate;

        gate.Hold();
        QTest::mouseClick(f.FreqUp, Qt::LeftButton);
        const std::string first = f.ControlWord;
        QTRY_VERIFY_WITH_TIMEOUT(gate.SomeoneWaiting(), 5000);
        // The window goes on answering the buttons while the word is held.
        QTest::mouseClick(f.FreqUp, Qt::LeftButton);
        const std::string between = f.ControlWord;
        QTest::mouseClick(f.FreqUp, Qt::LeftButton);
        const std::string last = f.ControlWord;
        QVERIFY(first != between && between != last);
        QVERIFY(gate.SomeoneWaiting());
        QVERIFY(f.IsSynthesizerSending());

        gate.Release();
        QTRY_VERIFY_WITH_TIMEOUT(!f.IsSynthesizerSending(), 5000);
        QCOMPARE(rig.Words(), (std::vector<std::string>{initial, first, last}));
    }

    // The once-a-second look at an idle port holds the lines for a moment too: a press that comes
    // then waits for the look, and goes out after it.
    void wordAskedDuringThePortCheckGoesOut() {
        ShownWindow rig(kSoftRockSetting);
        QVERIFY(rig.exposed);
        TForm1& f = *rig.form;
        QTRY_COMPARE_WITH_TIMEOUT(rig.Words().size(), 1u, 5000);
        AdapterGate& gate = *rig.ports.synthesizerGate;

        gate.Hold();
        QTRY_VERIFY_WITH_TIMEOUT(gate.SomeoneWaiting(), 5000);
        QTest::mouseClick(f.FreqUp, Qt::LeftButton);
        QVERIFY(f.IsSynthesizerSending());
        gate.Release();
        QTRY_COMPARE_WITH_TIMEOUT(rig.Words().size(), 2u, 5000);
        QCOMPARE(rig.Words().back(), f.ControlWord);
    }

    // Stop while one tick's word is held on the lines and a later tick's word waits: Stop is
    // handled at once, the held word ends whole, the waiting one never begins.
    void stopWhileAWordIsHeld() {
        ShownWindow rig(kSdrSetting);
        QVERIFY(rig.exposed);
        TForm1& f = *rig.form;
        RadioPeer radio(rig.ports.cat);
        radio.SetRecord(IfAnswer(14200000, '0'));
        QTest::mouseClick(f.Start, Qt::LeftButton);
        // The radio has said 14.2 MHz from the first tick on, so every word until 3.6 MHz is that.
        QTRY_COMPARE_WITH_TIMEOUT(rig.LastWord(), WordFor(14200000), 5000);
        AdapterGate& gate = *rig.ports.synthesizerGate;

        // The port watch's look passes; the next word is held before its first change, when the
        // word before it is on the lines whole.
        gate.HoldWordStarts();
        QTRY_VERIFY_WITH_TIMEOUT(gate.SomeoneWaiting(), 5000);
        const std::size_t before = rig.Words().size();
        radio.SetRecord(IfAnswer(3600000, '0'));
        QTRY_COMPARE_WITH_TIMEOUT(f.TuneFreqHz, 3600000, 5000);
        QVERIFY(f.IsSynthesizerSending());

        QElapsedTimer stopping;
        stopping.start();
        QTest::mouseClick(f.StopText, Qt::LeftButton);
        QVERIFY2(stopping.elapsed() < kPromptMs, qPrintable(QString::number(stopping.elapsed())));
        QVERIFY(gate.SomeoneWaiting());
        QVERIFY(!f.Timer1->isActive());
        QVERIFY(f.OutFrequency->text().isEmpty());
        QVERIFY(f.Start->isVisible());

        gate.Release();
        QTRY_VERIFY_WITH_TIMEOUT(!f.IsSynthesizerSending(), 5000);
        const std::vector<std::string> words = rig.Words();
        QCOMPARE(words.size(), before + 1);
        QCOMPARE(words.back(), WordFor(14200000));
        QVERIFY(std::find(words.begin(), words.end(), WordFor(3600000)) == words.end());
    }

    // A radio slow to answer: ticks that find its conversation running are skipped, Stop is
    // handled while it runs, and its answer, when it comes, is neither shown nor sent.
    void answerAfterStopIsDropped() {
        HeldRadioWindow rig;
        QVERIFY(rig.exposed);
        TForm1& f = *rig.form;
        rig.radio->Hold();
        QSignalSpy ticks(f.Timer1, &QTimer::timeout);
        QTest::mouseClick(f.Start, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(rig.radio->SomeoneWaiting(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(ticks.count() >= 4, 5000);
        QCOMPARE(rig.radio->Asked(), 1);

        QElapsedTimer stopping;
        stopping.start();
        QTest::mouseClick(f.StopText, Qt::LeftButton);
        QVERIFY2(stopping.elapsed() < kPromptMs, qPrintable(QString::number(stopping.elapsed())));
        QVERIFY(!f.Timer1->isActive());
        QVERIFY(rig.radio->SomeoneWaiting());
        rig.radio->Tune(14200000);
        rig.radio->Release();
        QTRY_VERIFY_WITH_TIMEOUT(!f.IsCatAsking(), 5000);
        // The answer is on its way through the event loop: let it arrive.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(f.TuneFreqHz, 0);
        QVERIFY(f.OutFrequency->text().isEmpty());
        QVERIFY(!f.IsSynthesizerSending());
        QVERIFY(rig.ports.Words().empty());

        // The next Start follows the radio as usual.
        QTest::mouseClick(f.Start, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(LastWordIs(rig.ports, WordFor(14200000)), 5000);
    }

    void adapterThatCannotClock_data() {
        QTest::addColumn<AdapterTiming>("adapter");
        QTest::addColumn<QString>("told");
        QTest::addColumn<QString>("logged");
        QTest::newRow("refuses break")
            << AdapterTiming::RefusesBreak() << QStringLiteral("не умеет подавать сигнал break")
            << QStringLiteral("cannot send a break");
        QTest::newRow("fakes break")
            << AdapterTiming::FakesBreak() << QStringLiteral("подаёт сигнал break за")
            << QStringLiteral("ms, a break the adapter's driver fakes");
    }

    // The board cannot be tuned through such an adapter: the status box's red mark with the
    // cause, one box, one log line, and no more words until the port is opened again.
    void adapterThatCannotClock() {
        QFETCH(AdapterTiming, adapter);
        QFETCH(QString, told);
        QFETCH(QString, logged);
        LogCapture log;
        ShownWindow rig(kSoftRockSetting, 0, adapter);
        QVERIFY(rig.exposed);
        TForm1& f = *rig.form;
        QTRY_COMPARE_WITH_TIMEOUT(rig.watcher.boxes.size(), 1u, 5000);
        QVERIFY2(rig.watcher.boxes.front().text.contains(told),
                 qPrintable(rig.watcher.boxes.front().text));
        QCOMPARE(f.OutComSynt->text(), QStringLiteral("Порт?!"));
        QCOMPARE(FontColour(f.OutComSynt), kRed);
        QVERIFY2(f.OutComSynt->toolTip().startsWith(QStringLiteral("COM1: ")),
                 qPrintable(f.OutComSynt->toolTip()));
        QVERIFY(f.IsSynthesizerPortOpen());
        QTRY_VERIFY_WITH_TIMEOUT(!f.IsSynthesizerSending(), 5000);

        RecordingPort* lines = rig.ports.recorders.at("COM1");
        const std::size_t made = lines->Recorded().size();
        QTest::mouseClick(f.FreqUp, Qt::LeftButton);
        QTest::mouseClick(f.FreqDown, Qt::LeftButton);
        QVERIFY(!f.IsSynthesizerSending());
        QCOMPARE(lines->Recorded().size(), made);
        QVERIFY(WaitForBoxesAnswered());
        QCOMPARE(rig.watcher.boxes.size(), 1u);
        QCOMPARE(log.Text().count(logged), 1);

        // Opened again (Setup, OK), the port is tried again, and found out again.
        QTest::mouseClick(f.Setup, Qt::LeftButton);
        QTest::mouseClick(f.OkSDR, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(rig.watcher.boxes.size(), 2u, 5000);
        QCOMPARE(log.Text().count(logged), 2);
    }

    // Closing while a word is on a USB adapter's lines: the word goes out whole first, so that the
    // board never sees a frame cut short.
    void closeLetsTheWordOnTheLinesFinish() {
        ShownWindow rig(kSoftRockSetting, 0, AdapterTiming::OneMillisecond());
        QVERIFY(rig.exposed);
        TForm1& f = *rig.form;
        QTRY_COMPARE_WITH_TIMEOUT(rig.Words().size(), 1u, 5000);
        const auto recording = rig.ports.recorders.at("COM1")->SharedRecording();
        const std::size_t before = recording->Operations().size();
        QTest::mouseClick(f.FreqUp, Qt::LeftButton);
        const std::string last = f.ControlWord;
        // The word has begun: its first change is on the lines.
        QTRY_VERIFY_WITH_TIMEOUT(recording->Operations().size() > before, 5000);
        rig.Close();

        const std::vector<std::string> words = DecodeControlWords(recording->Operations());
        QCOMPARE(words.size(), 2u);
        QCOMPARE(words.back(), last);
    }

    // Closing with a word held on the adapter and the radio holding its answer: the window goes
    // without waiting for either to let go.
    void closeWhileBothDevicesHold() {
        HeldRadioWindow rig;
        QVERIFY(rig.exposed);
        TForm1& f = *rig.form;
        QTest::mouseClick(f.Start, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(LastWordIs(rig.ports, WordFor(7050000)), 5000);

        AdapterGate& gate = *rig.ports.synthesizerGate;
        gate.Hold();
        rig.radio->Tune(14200000);
        QTRY_VERIFY_WITH_TIMEOUT(gate.SomeoneWaiting(), 5000);
        rig.radio->Hold();
        QTRY_VERIFY_WITH_TIMEOUT(rig.radio->SomeoneWaiting(), 5000);

        QElapsedTimer closing;
        closing.start();
        rig.form->close();
        rig.form.reset();
        QVERIFY2(closing.elapsed() < kPromptMs, qPrintable(QString::number(closing.elapsed())));
        QVERIFY(gate.SomeoneWaiting());
        QVERIFY(rig.radio->SomeoneWaiting());
        QVERIFY(rig.folder.Read().contains(QStringLiteral("[setting]")));
        gate.Release();
        rig.radio->Release();
    }
};

QTEST_MAIN(SlowDevicesTest)
#include "test_slow_devices.moc"
