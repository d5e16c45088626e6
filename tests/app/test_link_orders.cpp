// The orders in which a link's job, its outcome and the window's own events can come, stepped by
// hand: each row lets jobs end and hands their outcomes to the window in one order that wall-clock
// waits cannot reach, and checks that the board, the boxes and the displays come out right.
#include "app/device_thread.h"
#include "app/form_look.h"
#include "app/main_window.h"
#include "cat_answer.h"
#include "window_fixture.h"

#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <mutex>

using namespace varnok;
using namespace varnok::testing;

namespace {

const QString kSoftRockSetting =
    QStringLiteral("[setting]\r\nРежим=1\r\nComSynt=0\r\nКварц=0\r\nnBand=7\r\n");
const QString kSdrSetting =
    QStringLiteral("[setting]\r\nРежим=0\r\nComSynt=0\r\nComSDR=1\r\nКварц=0\r\n");

cat::CatStatus Tuned(std::int32_t hz) {
    const std::string answer = IfAnswer(static_cast<std::uint64_t>(hz), '0');
    return {{cat::CatOutcome::Answered, 0, answer}, cat::CutCatAnswer(answer), false};
}

cat::CatStatus Silence() {
    return {{cat::CatOutcome::Silent, 0, {}}, {}, false};
}

cat::CatStatus DeviceGone() {
    cat::CatStatus status{{cat::CatOutcome::ReadFailed, ENODEV, {}}, {}, true};
    return status;
}

// The radio answers what the row scripts, in order, and then a steady tuning.
struct ScriptedRadio {
    std::mutex mutex;
    std::deque<cat::CatStatus> answers;
    cat::CatStatus Next() {
        const std::lock_guard lock(mutex);
        if (answers.empty()) {
            return Tuned(7050000);
        }
        cat::CatStatus next = answers.front();
        answers.pop_front();
        return next;
    }
};

class ScriptedSource final : public cat::CatSource {
public:
    explicit ScriptedSource(std::shared_ptr<ScriptedRadio> radio) : radio_(std::move(radio)) {}
    cat::CatStatus QueryStatus() override { return radio_->Next(); }

private:
    std::shared_ptr<ScriptedRadio> radio_;
};

// A window whose two links run no threads: the test ends their jobs and hands over their
// outcomes itself.
struct SteppedWindow {
    DeviceThread::HandSteps steps;
    LogCapture log;
    SettingsFolder folder;
    PortBench ports;
    BoxWatcher watcher;
    std::shared_ptr<ScriptedRadio> radio = std::make_shared<ScriptedRadio>();
    std::unique_ptr<TForm1> form;
    DeviceThread* synthesizer = nullptr;
    DeviceThread* cat = nullptr;
    // The control word the window held after each press, in order.
    std::vector<std::string> pressed;

    SteppedWindow(const QString& settings, AdapterTiming adapter,
                  std::vector<cat::CatStatus> answers) {
        radio->answers.assign(answers.begin(), answers.end());
        ports.synthesizerAdapter = adapter;
        folder.Write(settings);
        form = std::make_unique<TForm1>(folder.Path());
        form->SetPortOpener(ports.Opener());
        form->SetCatOpener([radio = radio](std::string_view) {
            return cat::CatOpenResult{std::make_unique<ScriptedSource>(radio), 0, {}, {}};
        });
        synthesizer = steps.Thread("varnok-synth");
        cat = steps.Thread("varnok-cat");
    }

    // One step of a row's script.
    void Step(char step) {
        TForm1& f = *form;
        switch (step) {
        case 'S':
            synthesizer->EndJob();
            break;
        case 's':
            synthesizer->HandOver();
            break;
        case 'C':
            cat->EndJob();
            break;
        case 'c':
            cat->HandOver();
            break;
        case 'U':
            f.FreqUpClick();
            pressed.push_back(f.ControlWord);
            break;
        case 'T':
            f.Timer1Timer();
            break;
        case 'G':
            f.StartClick();
            break;
        case 'P':
            f.StopTextClick();
            break;
        case 'O':
            f.OkSDRClick();
            break;
        default:
            QFAIL("no such step");
        }
    }

    // Ends every job and hands over every outcome, until both links are still.
    void Drain() {
        for (int round = 0; round < 100; ++round) {
            bool moved = false;
            for (DeviceThread* thread : {synthesizer, cat}) {
                if (thread->JobWaiting()) {
                    thread->EndJob();
                    moved = true;
                }
                moved = thread->HandOver() || moved;
            }
            if (!moved) {
                return;
            }
        }
        QFAIL("the links never came to rest");
    }

    long long Count(LineOperation operation) {
        const auto found = ports.recorders.find("COM1");
        if (found == ports.recorders.end()) {
            return 0;
        }
        const std::vector<LineOperation> operations = found->second->Operations();
        return std::count(operations.begin(), operations.end(), operation);
    }

    long long BoxesSaying(const QString& part) const {
        return std::count_if(watcher.boxes.begin(), watcher.boxes.end(),
                             [&](const BoxWatcher::Box& box) { return box.text.contains(part); });
    }
};

bool IsRed(const QLineEdit* edit) {
    return edit->palette().color(QPalette::Text) == kRed;
}

// Word A is on the lines and B waits; A ends, and C is asked for before A's outcome is handled:
// the board gets A and then C, the latest, and never B after C.
void CheckLatestLast(SteppedWindow& w) {
    QCOMPARE(w.pressed.size(), 3u);
    const std::vector<std::string> words = w.ports.Words();
    QVERIFY(words.size() >= 2);
    const std::vector<std::string> tail(words.end() - 2, words.end());
    QCOMPARE(tail, (std::vector<std::string>{w.pressed[0], w.pressed[2]}));
    QCOMPARE(std::count(words.begin(), words.end(), w.pressed[1]), 0);
}

// Two words refused by an adapter without break: one box, one log line, and no word tried
// after the first refusal.
void CheckOneRefusal(SteppedWindow& w) {
    QCOMPARE(w.BoxesSaying(QStringLiteral("break")), 1);
    QCOMPARE(w.log.Text().count(QStringLiteral("cannot send a break")), 1);
    QCOMPARE(w.Count(LineOperation::SETRTS), 1);
    QVERIFY(w.form->OutComSynt->text() == QStringLiteral("Порт?!"));
}

// A silent tick stops polling; an answer to the same round that comes after it shows nothing
// and sends nothing.
void CheckSilenceStops(SteppedWindow& w) {
    QCOMPARE(w.form->OutFrequency->text(), QStringLiteral("Нет связи с Pow.SDR"));
    QVERIFY(!w.form->Timer1->isActive());
    QVERIFY(w.ports.Words().empty());
}

// A tick still out at Stop finds the device gone: nothing of it shows.
void CheckNothingAfterStop(SteppedWindow& w) {
    QCOMPARE(w.form->OutComSDR->text(), QStringLiteral("COM2"));
    QVERIFY(!IsRed(w.form->OutComSDR));
    QVERIFY(!w.log.Text().contains(QStringLiteral("lost the CAT")));
    QVERIFY(w.ports.Words().empty());
}

// OK while a word is still on the lines: the port is opened again once the word is out, with
// no box and no red mark, and gets the window's word.
void CheckReopenedAfterWord(SteppedWindow& w) {
    QCOMPARE(w.BoxesSaying(QStringLiteral("отсутствует")), 0);
    QCOMPARE(w.form->OutComSynt->text(), QStringLiteral("COM1"));
    QVERIFY(w.form->IsSynthesizerPortOpen());
    const std::vector<std::string> words = w.ports.Words();
    QVERIFY(!words.empty());
    QCOMPARE(words.back(), w.form->ControlWord);
}

// Word A is on the lines and B waits; A goes out whole: its outcome, which would change nothing
// with no word behind it, is handed over, and B follows.
void CheckWaitingWordFollows(SteppedWindow& w) {
    QCOMPARE(w.pressed.size(), 2u);
    const std::vector<std::string> words = w.ports.Words();
    QVERIFY(words.size() >= 2);
    const std::vector<std::string> tail(words.end() - 2, words.end());
    QCOMPARE(tail, (std::vector<std::string>{w.pressed[0], w.pressed[1]}));
}

struct Row {
    const char* name;
    bool softRock;
    AdapterTiming adapter;
    std::vector<cat::CatStatus> answers;
    // S/C: the synthesizer's or the CAT link's job ends; s/c: its outcome is handed over;
    // U: FreqUp; T: a tick; G: Start; P: Stop; O: OK.
    const char* steps;
    void (*check)(SteppedWindow&);
};

const std::vector<Row>& Rows() {
    static const std::vector<Row> rows = {
        {"A, C, B", true, AdapterTiming::Uart(), {}, "SsUUSU", CheckLatestLast},
        {"a word waiting behind one out whole",
         true,
         AdapterTiming::Uart(),
         {},
         "SsUUS",
         CheckWaitingWordFollows},
        {"two refusals", true, AdapterTiming::RefusesBreak(), {}, "SUSss", CheckOneRefusal},
        {"a silent tick then an answer",
         false,
         AdapterTiming::Uart(),
         {Silence(), Tuned(7050000)},
         "GTCTCcc",
         CheckSilenceStops},
        {"a result after Stop",
         false,
         AdapterTiming::Uart(),
         {DeviceGone()},
         "GTPCc",
         CheckNothingAfterStop},
        {"a settle that runs out",
         true,
         AdapterTiming::Uart(),
         {},
         "SsUOSs",
         CheckReopenedAfterWord},
    };
    return rows;
}

} // namespace

class LinkOrdersTest : public QObject {
    Q_OBJECT

private slots:
    void orders_data() {
        QTest::addColumn<int>("row");
        for (std::size_t i = 0; i < Rows().size(); ++i) {
            QTest::newRow(Rows()[i].name) << static_cast<int>(i);
        }
    }

    void orders() {
        QFETCH(int, row);
        const Row& r = Rows()[static_cast<std::size_t>(row)];
        SteppedWindow w(r.softRock ? kSoftRockSetting : kSdrSetting, r.adapter, r.answers);
        QVERIFY(ShowAndStartUp(*w.form));
        QVERIFY(w.synthesizer != nullptr && w.cat != nullptr);
        for (const char* step = r.steps; *step != '\0'; ++step) {
            w.Step(*step);
            if (QTest::currentTestFailed()) {
                return;
            }
        }
        w.Drain();
        r.check(w);
    }

    // A second job handed over while the first is outstanding (returned, its outcome not yet
    // handled) is refused: the first one's outcome still comes, and the second never runs.
    void secondJobRefused() {
        DeviceThread::HandSteps steps;
        DeviceThread thread("orders-test");
        std::vector<int> ran;
        std::vector<int> handled;
        const auto job = [&](int n) {
            return [&ran, &handled, n]() -> DeviceThread::Outcome {
                ran.push_back(n);
                return [&handled, n] { handled.push_back(n); };
            };
        };
        QVERIFY(thread.Run(job(1)));
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("refused")));
        QVERIFY(!thread.Run(job(2)));
        thread.EndJob();
        QVERIFY(thread.Busy());
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("refused")));
        QVERIFY(!thread.Run(job(3)));
        QVERIFY(thread.HandOver());
        QVERIFY(!thread.Busy());
        QCOMPARE(ran, std::vector<int>{1});
        QCOMPARE(handled, std::vector<int>{1});
        QVERIFY(thread.Run(job(4)));
    }

    // A routine outcome ends its job where it returns, unheard, unless the window follows the
    // job; a followed one is kept for the window like any other, and a new job follows afresh.
    void routineOutcomeHeardOnlyWhenFollowed() {
        DeviceThread::HandSteps steps;
        DeviceThread thread("orders-test");
        int handled = 0;
        const auto job = [&handled]() -> DeviceThread::Outcome {
            return DeviceThread::Routine([&handled] { ++handled; });
        };
        QVERIFY(!thread.Follow());
        QVERIFY(thread.Run(job));
        thread.EndJob();
        QVERIFY(!thread.Busy());
        QVERIFY(!thread.HandOver());
        QCOMPARE(handled, 0);

        QVERIFY(thread.Run(job));
        QVERIFY(thread.Follow());
        thread.EndJob();
        QVERIFY(thread.Busy());
        QVERIFY(thread.HandOver());
        QCOMPARE(handled, 1);
        QVERIFY(!thread.Busy());

        QVERIFY(thread.Run(job));
        thread.EndJob();
        QVERIFY(!thread.Busy());
        QCOMPARE(handled, 1);
    }
};

QTEST_MAIN(LinkOrdersTest)
#include "test_link_orders.moc"
