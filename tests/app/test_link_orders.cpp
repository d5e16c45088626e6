// The orders in which a link's job, its outcome and the window's own events can come, stepped by
// hand: each row lets jobs end and hands their outcomes to the window in one order that wall-clock
// waits cannot reach, and checks that the board, the boxes and the displays come out right.
#include "app/controls/form_look.h"
#include "app/links/cat_link.h"
#include "app/links/device_thread.h"
#include "app/links/synthesizer_link.h"
#include "app/window/main_window.h"
#include "cat_answer.h"
#include "net/tcp_connection.h"
#include "tuning/frequency_plan.h"
#include "window_fixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <utility>
#include <variant>

using namespace varnok;
using namespace varnok::testing;

namespace {

const QString kSoftRockSetting =
    QStringLiteral("[setting]\r\nРежим=1\r\nComSynt=0\r\nКварц=0\r\nnBand=7\r\n");
const QString kSdrSetting =
    QStringLiteral("[setting]\r\nРежим=0\r\nComSynt=0\r\nComSDR=1\r\nКварц=0\r\n");
// The radio followed over the network, at an address where nothing listens: each connection is
// refused at once.
const QString kNetworkSetting = QStringLiteral(
    "[setting]\r\nРежим=0\r\nComSynt=0\r\nComSDR=-1\r\nComSDRName=rigctl://127.0.0.1:1\r\n"
    "Кварц=0\r\n");
// SDR-1000 mode with the rigctl server listening on a port of the system's choice.
const QString kServedSetting = kSdrSetting + QStringLiteral("RigctlServer=127.0.0.1:0\r\n");
// What a client sets in every row: far enough from the tunings answered for a word of its own.
constexpr std::int32_t kSetHz = 7150000;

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

// The radio answers what the row scripts, in order, and then a steady tuning: where a client's
// set left it, if one came.
struct ScriptedRadio {
    std::mutex mutex;
    std::deque<cat::CatStatus> answers;
    std::int32_t steadyHz = 7050000;
    // Questions asked, and the sets carried out, in order.
    int questions = 0;
    std::vector<rigctl::RadioSet> sets;
    // Called as a set is carried out, on the thread that carries it out: the test's own, as the
    // links are stepped by hand.
    std::function<void()> onSet;
    cat::CatStatus Next() {
        const std::lock_guard lock(mutex);
        ++questions;
        if (answers.empty()) {
            return Tuned(steadyHz);
        }
        cat::CatStatus next = answers.front();
        answers.pop_front();
        return next;
    }
    // A frequency set tunes the radio there; any other set leaves the tuning as it is. The radio
    // read back states the tuning it has now.
    cat::CatSetResult Apply(const rigctl::RadioSet& set) {
        std::function<void()> noted;
        cat::CatStatus readBack;
        {
            const std::lock_guard lock(mutex);
            sets.push_back(set);
            if (const auto* frequency = std::get_if<rigctl::FrequencySet>(&set)) {
                steadyHz = static_cast<std::int32_t>(frequency->FrequencyHz);
            }
            readBack = Tuned(steadyHz);
            noted = onSet;
        }
        if (noted) {
            noted();
        }
        return {cat::SetReport(set, cat::kSetConfirmed, readBack), readBack};
    }
};

class ScriptedSource final : public cat::CatSource {
public:
    explicit ScriptedSource(std::shared_ptr<ScriptedRadio> radio) : radio_(std::move(radio)) {}
    cat::CatStatus QueryStatus() override { return radio_->Next(); }
    cat::CatSetResult Apply(const rigctl::RadioSet& set) override { return radio_->Apply(set); }

private:
    std::shared_ptr<ScriptedRadio> radio_;
};

enum class Settings { SoftRock, Sdr, Network, SoftRockUnsaved, SdrServed };

// Counts the times the window refreshed what it shows of the rigctl server's clients: it does so
// each time it takes what the server has for it, a client's set among it.
class ServerDeliveries final : public QObject {
public:
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ToolTipChange) {
            ++count;
        }
        return QObject::eventFilter(watched, event);
    }
};

// Runs `before` as the window's thread is about to take the rigctl server's next event: the one
// user event in these rows sent to no widget, as the links' threads are stepped by hand and post
// none.
class ServerEventGate final : public QObject {
public:
    std::function<void()> before;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (before && event->type() >= QEvent::User && event->type() <= QEvent::MaxUser &&
            !watched->isWidgetType()) {
            std::exchange(before, nullptr)();
        }
        return QObject::eventFilter(watched, event);
    }
};

struct SteppedWindow;

struct Row {
    const char* name;
    Settings settings;
    AdapterTiming adapter;
    std::vector<cat::CatStatus> answers;
    // S/C: the synthesizer's or the CAT link's job ends; s/c: its outcome is handed over;
    // U: FreqUp; T: a tick; G: Start; P: Stop; O: OK; W: the port watch comes round;
    // K: the system asks the program to end; X: the window is closed; Y: the window shows and
    // starts up (done before the steps when they have no Y);
    // F: the synthesizer port's set-up fails from its next opening on; A: the synthesizer's
    // adapter is a UART from its next opening on; D / E: the adapter is pulled out / put back;
    // N: the CAT port cannot be opened from now on; R: a rigctl client sets the radio to kSetHz,
    // over a real connection to the window's server, and the step returns once the window has
    // taken the set, or the server has answered it itself (the client's report is read by the
    // check); Q: as R, with Stop pressed between the server's taking the set and the window's
    // hearing of it.
    // Openings are jobs like any other; those of the start-up are run and handed over before the
    // steps, except with the network settings.
    // "x[yz]": x returns with a box of its own open, and y and z run before it is answered; the
    // row fails if x opens none, or is still running while its box is open. "x{yz}": x waits
    // inside the box it opens, and y and z run from there.
    const char* steps;
    void (*check)(SteppedWindow&);
};

// A window whose two links run no threads: the test ends their jobs and hands over their
// outcomes itself. Its timers run only when a row steps them.
struct SteppedWindow {
    DeviceThread::HandSteps steps;
    LogCapture log;
    SettingsFolder folder;
    PortBench ports;
    BoxWatcher watcher;
    std::shared_ptr<ScriptedRadio> radio = std::make_shared<ScriptedRadio>();
    std::shared_ptr<std::atomic<bool>> catRefused = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<TForm1> form;
    DeviceThread* synthesizer = nullptr;
    DeviceThread* cat = nullptr;
    // The control word the window held after each press, in order.
    std::vector<std::string> pressed;
    // The ports opened and the boxes seen when the program was asked to end, or the window
    // was closed.
    std::size_t openedAtEnd = 0;
    std::size_t boxesAtEnd = 0;
    // The system asked the program to end.
    bool ended = false;
    // The rigctl client the R steps set the radio through, connected at the first of them.
    std::unique_ptr<net::TcpConnection> client;
    // What the client has heard and not yet read as a report.
    std::string heard;
    ServerDeliveries deliveries;
    // As each set was carried out: whether a word was on the synthesizer's lines or waiting for
    // them, and the tuning the window had taken from the radio.
    struct AtSet {
        bool wordOut;
        std::int32_t tunedHz;
    };
    std::vector<AtSet> atSets;

    explicit SteppedWindow(const Row& row) {
        radio->answers.assign(row.answers.begin(), row.answers.end());
        ports.synthesizerAdapter = row.adapter;
        folder.Write(row.settings == Settings::SoftRock || row.settings == Settings::SoftRockUnsaved
                         ? kSoftRockSetting
                     : row.settings == Settings::Sdr       ? kSdrSetting
                     : row.settings == Settings::SdrServed ? kServedSetting
                                                           : kNetworkSetting);
        // Read from the folder, written where no file can be made.
        const QString save = row.settings == Settings::SoftRockUnsaved
                                 ? QStringLiteral("/dev/null/varnok-cat-sr.INI")
                                 : folder.Path();
        form = std::make_unique<TForm1>(SettingsFiles(folder.Path(), save));
        form->SetPortOpener(ports.Opener());
        if (row.settings != Settings::Network) {
            form->SetCatOpener([radio = radio, refused = catRefused](std::string_view) {
                if (*refused) {
                    return cat::CatOpenResult{nullptr, ENOENT, {}, {}};
                }
                return cat::CatOpenResult{std::make_unique<ScriptedSource>(radio), 0, {}, {}};
            });
        }
        // Ticks come only as a row's steps.
        form->Timer1->setInterval(std::numeric_limits<int>::max());
        synthesizer = steps.Thread("varnok-synth");
        cat = steps.Thread("varnok-cat");
        form->CheckRigctl->installEventFilter(&deliveries);
        radio->onSet = [this] {
            if (form) {
                atSets.push_back({form->IsSynthesizerSending(), form->TuneFreqHz});
            }
        };
    }

    ~SteppedWindow() {
        radio->onSet = nullptr;
        if (form) {
            form->CheckRigctl->removeEventFilter(&deliveries);
        }
    }

    // The client connects at the first set, and the window hears of it.
    void Connect() {
        using namespace std::chrono_literals;
        if (client) {
            return;
        }
        const QString address = form->RigctlServerAddress();
        QVERIFY2(!address.isEmpty(), "the rigctl server does not listen");
        net::ConnectResult connected =
            net::ConnectTcp("127.0.0.1", address.section(':', -1).toUShort(), 2000ms);
        QVERIFY2(connected.Connection, connected.Cause.c_str());
        client = std::move(connected.Connection);
        // The window hears of the client first, so that what it hears next is the set.
        QVERIFY(QTest::qWaitFor(
            [this] { return form->CheckRigctl->toolTip().endsWith(QStringLiteral(" 1")); }, 2000));
    }

    // R: a client's set, sent over the client's connection; returns once the window has taken it
    // from the server, or the client has its answer.
    void AskSet() {
        using namespace std::chrono_literals;
        Connect();
        if (QTest::currentTestFailed()) {
            return;
        }
        const int before = deliveries.count;
        const std::size_t answered = heard.size();
        const std::string line = "F " + std::to_string(kSetHz) + "\n";
        QCOMPARE(client->Send(line, net::NetClock::now() + 2s).Status, net::NetStatus::Done);
        QVERIFY2(QTest::qWaitFor(
                     [this, before, answered] {
                         Hear(net::NetClock::now());
                         return deliveries.count != before || heard.size() != answered;
                     },
                     2000),
                 "the set reached neither the window nor an answer");
    }

    // Q: Stop is pressed as the window is about to take the set from the server.
    void AskSetStoppedMeanwhile() {
        Connect();
        if (QTest::currentTestFailed()) {
            return;
        }
        ServerEventGate gate;
        gate.before = [this] { form->StopTextClick(); };
        QApplication::instance()->installEventFilter(&gate);
        AskSet();
        QApplication::instance()->removeEventFilter(&gate);
        QVERIFY2(!gate.before, "Stop never ran");
    }

    // Adds what the client has been sent to `heard`, waiting until `deadline` at most.
    void Hear(net::NetClock::time_point deadline) {
        char buffer[64];
        const net::NetResult got = client->Receive(buffer, sizeof buffer, deadline);
        heard.append(buffer, got.Count);
    }

    // The answer the client got to its set, waited for a while: "RPRT 0" when the radio
    // confirmed it.
    std::string Report() {
        const net::NetClock::time_point deadline = net::NetClock::now() + std::chrono::seconds(3);
        while (client && heard.find('\n') == std::string::npos && net::NetClock::now() < deadline) {
            Hear(deadline);
        }
        return heard.substr(0, heard.find('\n'));
    }

    QTimer* PortWatch() const { return form->findChild<QTimer*>(QStringLiteral("PortWatch")); }

    // Shows the window and lets its start-up run; the openings it hands the links run and are
    // handed over too, the CAT link's first, unless `openings` is false.
    void StartUp(bool openings) {
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        QVERIFY(QTest::qWaitFor([this] { return form->IsStartedUp(); }, 5000));
        if (openings) {
            for (DeviceThread* thread : {cat, synthesizer}) {
                thread->EndJob();
                thread->HandOver();
            }
            QVERIFY(!form->ArePortsOpening());
        }
        // The watch comes round only as a row's step.
        QVERIFY(PortWatch() != nullptr);
        PortWatch()->stop();
    }

    void NoteEnd() {
        openedAtEnd = ports.opened.size();
        boxesAtEnd = watcher.boxes.size();
    }

    // One step of a row's script.
    void Step(char step) {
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
            form->FreqUpClick();
            pressed.push_back(form->ControlWord);
            break;
        case 'T':
            form->Timer1Timer();
            break;
        case 'G':
            form->StartClick();
            break;
        case 'P':
            form->StopTextClick();
            break;
        case 'O':
            form->OkSDRClick();
            break;
        case 'W':
            QVERIFY(QMetaObject::invokeMethod(PortWatch(), "timeout", Qt::DirectConnection));
            break;
        case 'K':
            form->EndOnSystemRequest();
            NoteEnd();
            ended = true;
            break;
        case 'X':
            NoteEnd();
            form.reset();
            synthesizer = cat = nullptr;
            break;
        case 'Y':
            StartUp(true);
            break;
        case 'F':
            ports.synthesizerAdapter.refuseLineSettings = EIO;
            break;
        case 'A':
            ports.synthesizerAdapter = AdapterTiming::Uart();
            break;
        case 'D':
            ports.synthesizerGate->Pull(ENODEV);
            break;
        case 'E':
            ports.synthesizerGate->PutBack();
            break;
        case 'N':
            *catRefused = true;
            break;
        case 'R':
            AskSet();
            break;
        case 'Q':
            AskSetStoppedMeanwhile();
            break;
        default:
            QFAIL("no such step");
        }
    }

    // Runs the steps from `step` to the end or to the closing bracket; a step followed by a
    // bracket runs with the bracketed ones armed for the box it opens.
    void Run(const char*& step) {
        for (; *step != '\0' && *step != ']' && *step != '}'; ++step) {
            const char bracket = step[1];
            if (bracket != '[' && bracket != '{') {
                Step(*step);
            } else {
                const char* inside = step + 2;
                const char* after = inside;
                for (int depth = 1; depth > 0; ++after) {
                    depth += *after == '[' || *after == '{'   ? 1
                             : *after == ']' || *after == '}' ? -1
                                                              : 0;
                }
                if (bracket == '[') {
                    StepWithBoxOpen(*step, inside);
                } else {
                    StepWaitingInBox(*step, inside);
                }
                step = after - 1;
            }
            if (QTest::currentTestFailed()) {
                return;
            }
        }
    }

    // The box open now, if any.
    static QMessageBox* OpenBox() {
        return qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    }

    QString Failure(const QString& what) const {
        return what + QStringLiteral("; the log:\n") + log.Text();
    }

    // "x[yz]": x returns with a box of its own open, not yet answered, and y and z run while it
    // stays open, as events come in while the operator reads it.
    void StepWithBoxOpen(char step, const char* inside) {
        const QPointer<QMessageBox> before = OpenBox();
        const std::size_t seen = watcher.boxes.size();
        Step(step);
        if (QTest::currentTestFailed()) {
            return;
        }
        // The watcher looks only from an event loop: a box it saw meanwhile was open while the
        // step was still running, as when a handler waits inside its box.
        if (watcher.boxes.size() != seen) {
            QFAIL(qPrintable(Failure(QStringLiteral("a box was open and answered before step %1 "
                                                    "returned: \"%2\"")
                                         .arg(step)
                                         .arg(watcher.boxes.back().text))));
        }
        QMessageBox* box = OpenBox();
        if (box == nullptr || box == before.data()) {
            QFAIL(qPrintable(
                Failure(QStringLiteral("step %1 returned with no box of its own open").arg(step))));
        }
        QVERIFY(watcher.WhileBoxOpen(box, [this, inside] {
            const char* at = inside;
            Run(at);
        }));
        QVERIFY2(QTest::qWaitFor([this] { return watcher.ArmedBoxDone(); }, 2000),
                 "the box's events did not run");
    }

    // "x{yz}": x opens a box and waits inside until it is answered (the last word as the window is
    // destroyed), and y and z run from that box's event loop.
    void StepWaitingInBox(char step, const char* inside) {
        const QPointer<QMessageBox> before = OpenBox();
        watcher.WhileNextBoxOpen([this, step, inside, &before] {
            if (OpenBox() == before.data()) {
                QFAIL(qPrintable(Failure(
                    QStringLiteral("the box seen in step %1 was open before it").arg(step))));
            }
            const char* at = inside;
            Run(at);
        });
        Step(step);
        // Armed only while the step runs.
        const bool done = watcher.ArmedBoxDone();
        watcher.WhileNextBoxOpen(nullptr);
        if (!done && !QTest::currentTestFailed()) {
            QFAIL(qPrintable(
                Failure(QStringLiteral("step %1 returned without waiting in a box").arg(step))));
        }
    }

    // Ends every job and hands over every outcome, until both links are still, and lets every
    // box raised meanwhile open and be answered.
    void Drain() {
        for (int round = 0; round < 100; ++round) {
            bool moved = false;
            for (DeviceThread* thread : {synthesizer, cat}) {
                if (thread == nullptr) {
                    continue;
                }
                if (thread->JobWaiting()) {
                    thread->EndJob();
                    moved = true;
                }
                moved = thread->HandOver() || moved;
            }
            if (!moved) {
                QVERIFY(WaitForBoxesAnswered());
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

    long long Openings(const std::string& name) const {
        return std::count(ports.opened.begin(), ports.opened.end(), name);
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

// The board ends on the word the window shows, and nothing is left to send.
void CheckBoardOnShownWord(SteppedWindow& w) {
    const std::vector<std::string> words = w.ports.Words();
    QVERIFY(!words.empty());
    QCOMPARE(words.back(), w.form->ControlWord);
    QVERIFY(!w.form->IsSynthesizerSending());
}

// Three answers, three tunings: the board ends on the last one, shown, and the older word that
// waited never goes out after it.
void CheckNewestWordLast(SteppedWindow& w) {
    CheckBoardOnShownWord(w);
    QVERIFY(w.form->OutFrequency->text().trimmed().startsWith(QStringLiteral("7.15")));
    QCOMPARE(w.BoxesSaying(QStringLiteral("SetCommState failed")), 1);
}

// OK's word reaches the board on the port opened again, whose set-up failed once.
void CheckOkWordSent(SteppedWindow& w) {
    CheckBoardOnShownWord(w);
    QCOMPARE(w.BoxesSaying(QStringLiteral("SetCommState failed")), 1);
}

// Neither status box still says a port is being opened once the program has left its links.
void CheckNoOpeningShown(SteppedWindow& w) {
    for (const QLineEdit* status : {w.form->OutComSynt, w.form->OutComSDR}) {
        QVERIFY2(!status->toolTip().contains(QStringLiteral("открывается")),
                 qPrintable(status->toolTip()));
    }
    QVERIFY(!w.form->ArePortsOpening());
}

// After the window began to close, nothing is opened and the only box says the settings were not
// written.
void CheckNothingAfterClose(SteppedWindow& w) {
    QCOMPARE(w.ports.opened.size(), w.openedAtEnd);
    QCOMPARE(w.watcher.boxes.size(), w.boxesAtEnd + 1);
    QVERIFY(w.watcher.boxes.back().text.startsWith(QStringLiteral("Unable to write to ")));
}

// After the system asked the program to end: no port opened, no box, no polling, and no opening
// shown as going on.
void CheckNothingAfterEnd(SteppedWindow& w) {
    QCOMPARE(w.ports.opened.size(), w.openedAtEnd);
    QCOMPARE(w.watcher.boxes.size(), w.boxesAtEnd);
    QVERIFY(!w.form->Timer1->isActive());
    QVERIFY(!w.form->isVisible());
    CheckNoOpeningShown(w);
}

// A silent tick stops polling; Start asks again, and the answer, a tuning the radio gives only
// when asked the second time, is shown and sent.
void CheckAnswerAfterSilence(SteppedWindow& w) {
    QVERIFY(w.log.Text().contains(QStringLiteral("lost the link")));
    QVERIFY(w.form->Timer1->isActive());
    QVERIFY(w.form->OutFrequency->text().trimmed().startsWith(QStringLiteral("7.10")));
    QCOMPARE(w.ports.Words(), std::vector<std::string>{w.form->ControlWord});
}

// A tick still out at Stop finds the device gone: nothing of it shows.
void CheckNothingAfterStop(SteppedWindow& w) {
    QCOMPARE(w.form->OutComSDR->text(), QStringLiteral("COM2"));
    QVERIFY(!IsRed(w.form->OutComSDR));
    QVERIFY(!w.log.Text().contains(QStringLiteral("lost the CAT")));
    QVERIFY(w.ports.Words().empty());
}

// A tick out when OK lets the radio go: its answer, though it comes after OK, is neither shown nor
// sent, and the radio is opened again.
void CheckAnswerOfRadioLetGoOfDropped(SteppedWindow& w) {
    QVERIFY(w.form->IsCatPortOpen());
    QVERIFY(!w.form->OutFrequency->text().contains(QStringLiteral("7.15")));
    QVERIFY(w.ports.Words().empty());
}

// OK while a word is still on the lines: the port is opened again once the word is out, with
// no box and no red mark, and gets the window's word.
void CheckReopenedAfterWord(SteppedWindow& w) {
    QCOMPARE(w.BoxesSaying(QStringLiteral("отсутствует")), 0);
    QCOMPARE(w.form->OutComSynt->text(), QStringLiteral("COM1"));
    QVERIFY(w.form->IsSynthesizerPortOpen());
    QCOMPARE(w.Openings("COM1"), 2);
    CheckBoardOnShownWord(w);
}

// A press while OK's opening runs: its word takes the place of OK's, and is the only word the
// port opened gets.
void CheckOnlyLatestAfterOpening(SteppedWindow& w) {
    QCOMPARE(w.Openings("COM1"), 2);
    QCOMPARE(w.ports.Words(), std::vector<std::string>{w.form->ControlWord});
    QCOMPARE(w.pressed.back(), w.form->ControlWord);
}

// What a word or a line check found on a port let go of since says nothing of the port opened
// again: no box, no red mark, and the window's word goes out there.
void CheckOldPortForgotten(SteppedWindow& w) {
    QCOMPARE(w.watcher.boxes.size(), 0u);
    QCOMPARE(w.form->OutComSynt->text(), QStringLiteral("COM1"));
    QVERIFY(!IsRed(w.form->OutComSynt));
    QCOMPARE(w.Openings("COM1"), 2);
    CheckBoardOnShownWord(w);
}

// A connection made for an address let go of since is not reported: one box, for the attempt
// that counts.
void CheckOneRefusedConnection(SteppedWindow& w) {
    QCOMPARE(w.BoxesSaying(QStringLiteral("отсутствует")), 1);
    QVERIFY(IsRed(w.form->OutComSDR));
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

// The radio carried out the client's one set, which the client heard confirmed, and the window
// shows what the radio was read back with; the board ends on its word, after the word `before`.
void CheckSetShownAndSent(SteppedWindow& w, const std::string& before) {
    QCOMPARE(w.radio->sets, std::vector<rigctl::RadioSet>{rigctl::FrequencySet{kSetHz}});
    QCOMPARE(w.Report(), std::string("RPRT 0"));
    QCOMPARE(w.form->TuneFreqHz, kSetHz);
    QVERIFY(w.form->OutFrequency->text().trimmed().startsWith(QStringLiteral("7.15")));
    CheckBoardOnShownWord(w);
    const std::vector<std::string> words = w.ports.Words();
    QVERIFY(words.size() >= 2);
    QCOMPARE(words[words.size() - 2], before);
    QVERIFY(words.back() != before);
}

// The word for the radio receiving on `hz`, with the window's quartz.
std::string WordFor(const SteppedWindow& w, std::int32_t hz) {
    return ComputeFrequencyPlan(w.form->EdQuartz->currentText().toStdString(), hz, "0", ".")
        .ControlWord;
}

// A set that came while the tick's question was out waited for it: the tick after the set was
// skipped (the radio was asked twice: by the first tick and by the one out), the set ran only
// once the answer had been taken, and its read-back is shown and sent after the answer's word.
void CheckSetAfterPoll(SteppedWindow& w) {
    QCOMPARE(w.radio->questions, 2);
    QCOMPARE(w.atSets.size(), 1u);
    QCOMPARE(w.atSets[0].tunedHz, 7100000);
    CheckSetShownAndSent(w, WordFor(w, 7100000));
}

// A set that came while a word was out on the synthesizer went to the radio at once, the word
// still out; the board got the set's word after the one on the lines.
void CheckSetBesideWord(SteppedWindow& w) {
    QCOMPARE(w.atSets.size(), 1u);
    QVERIFY(w.atSets[0].wordOut);
    CheckSetShownAndSent(w, WordFor(w, 7050000));
}

// A set after Stop, or taken by the server before it and heard by the window after it, is
// refused: the client hears so, and the radio, the window and the board hear nothing of it.
void CheckSetRefusedAfterStop(SteppedWindow& w) {
    QCOMPARE(w.Report(), std::string("RPRT -9"));
    QVERIFY(w.radio->sets.empty());
    QCOMPARE(w.form->TuneFreqHz, 7050000);
    QVERIFY(w.form->OutFrequency->text().isEmpty());
    QCOMPARE(w.ports.Words(), std::vector<std::string>{WordFor(w, 7050000)});
}

// A set while a box is open is carried out there: the radio, the client, the window and the
// board all end on it, and the box's own fault was told once.
void CheckSetInBox(SteppedWindow& w) {
    QCOMPARE(w.BoxesSaying(QStringLiteral("SetCommState failed")), 1);
    CheckSetShownAndSent(w, WordFor(w, 7100000));
}

const std::vector<Row>& Rows() {
    const AdapterTiming uart = AdapterTiming::Uart();
    static const std::vector<Row> rows = {
        {"A, C, B", Settings::SoftRock, uart, {}, "SsUUSU", CheckLatestLast},
        {"a word waiting behind one out whole",
         Settings::SoftRock,
         uart,
         {},
         "SsUUS",
         CheckWaitingWordFollows},
        {"two refusals",
         Settings::SoftRock,
         AdapterTiming::RefusesBreak(),
         {},
         "SUSss",
         CheckOneRefusal},
        {"a silent tick, then Start and an answer",
         Settings::Sdr,
         uart,
         {Silence(), Tuned(7100000)},
         "GTCcGTCc",
         CheckAnswerAfterSilence},
        {"a result after Stop",
         Settings::Sdr,
         uart,
         {DeviceGone()},
         "GTPCc",
         CheckNothingAfterStop},
        {"an answer from a radio let go of",
         Settings::Sdr,
         uart,
         {Tuned(7150000)},
         "GTOCcCc",
         CheckAnswerOfRadioLetGoOfDropped},
        {"a settle that runs out", Settings::SoftRock, uart, {}, "SsUOSs", CheckReopenedAfterWord},
        // OK reopens the synthesizer while a word is out; the word's outcome opens it, and the
        // next word goes there.
        {"OK while a word is out, SDR-1000",
         Settings::Sdr,
         uart,
         {Tuned(7050000), Tuned(7100000)},
         "GTCcPOCcSsSsGTCc",
         CheckReopenedAfterWord},
        {"a press while the port opens",
         Settings::SoftRock,
         uart,
         {},
         "SOUSs",
         CheckOnlyLatestAfterOpening},
        {"a refusal from a port let go of",
         Settings::SoftRock,
         AdapterTiming::RefusesBreak(),
         {},
         "AOSs",
         CheckOldPortForgotten},
        {"a line check on a port let go of",
         Settings::SoftRock,
         uart,
         {},
         "SWDOSEs",
         CheckOldPortForgotten},
        {"a connection let go of", Settings::Network, uart, {}, "OCcCc", CheckOneRefusedConnection},
        // The three orders a box's own event loop let in.
        {"an older word after a newer one",
         Settings::Sdr,
         uart,
         {Tuned(7050000), Tuned(7100000), Tuned(7150000)},
         "GTCcPFOCcGTCcSsSs[TCcS]",
         CheckNewestWordLast},
        {"OK's word with a line check in the box",
         Settings::SoftRock,
         uart,
         {},
         "SUFOSsSs[W]",
         CheckOkWordSent},
        {"closing while OK's opening waits",
         Settings::SoftRockUnsaved,
         uart,
         {},
         "SUFOSX{s}",
         CheckNothingAfterClose},
        // The system asks the program to end while a box is open.
        {"an end during the start-up's box",
         Settings::Sdr,
         uart,
         {},
         "NY[K]",
         CheckNothingAfterEnd},
        {"an end during OK's box", Settings::Sdr, uart, {}, "NOCc[K]", CheckNothingAfterEnd},
        {"an end during Start's box",
         Settings::Sdr,
         uart,
         {DeviceGone()},
         "GTCcPNGCc[K]",
         CheckNothingAfterEnd},
        // A client's set among the links' jobs.
        {"a set while a poll is out",
         Settings::SdrServed,
         uart,
         {Tuned(7050000), Tuned(7100000)},
         "GTCcSsTRTCcCc",
         CheckSetAfterPoll},
        {"a set while a word is out",
         Settings::SdrServed,
         uart,
         {Tuned(7050000)},
         "GTCcRCc",
         CheckSetBesideWord},
        {"a set after Stop",
         Settings::SdrServed,
         uart,
         {Tuned(7050000)},
         "GTCcPR",
         CheckSetRefusedAfterStop},
        {"a set heard after Stop",
         Settings::SdrServed,
         uart,
         {Tuned(7050000)},
         "GTCcQ",
         CheckSetRefusedAfterStop},
        {"a set inside a box",
         Settings::SdrServed,
         uart,
         {Tuned(7050000), Tuned(7100000)},
         "GTCcPFOCcGTCcSsSs[RCcS]",
         CheckSetInBox},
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
        SteppedWindow w(r);
        QVERIFY(w.synthesizer != nullptr && w.cat != nullptr);
        if (std::strchr(r.steps, 'Y') == nullptr) {
            w.StartUp(r.settings != Settings::Network);
        }
        const char* step = r.steps;
        w.Run(step);
        if (QTest::currentTestFailed()) {
            return;
        }
        if (w.ended) {
            // The end told the event loops to quit, and every loop would quit at once from then
            // on: one run and left again, outside any other, lets the next rows' loops run.
            QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
            QCoreApplication::exec();
        }
        w.Drain();
        if (QTest::currentTestFailed()) {
            return;
        }
        // Every answer the row scripted was asked for: the row heard what it names.
        QVERIFY2(w.radio->answers.empty(), "the radio's script was not used up");
        // No job was handed to a link busy with another: it would have been dropped unheard.
        QVERIFY2(!w.log.Text().contains(QStringLiteral("while another is outstanding")),
                 qPrintable(w.log.Text()));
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

    // An answer from a device the link has let go of since says nothing of the one it holds now,
    // even within one round of polling; the opening that waited for it goes, and is asked.
    void answerFromADeviceLetGoOf() {
        DeviceThread::HandSteps steps;
        CatLink link([](const LinkStatus&) {}, [](const QString&) {});
        auto radio = std::make_shared<ScriptedRadio>();
        link.SetOpener([radio](std::string_view) {
            return cat::CatOpenResult{std::make_unique<ScriptedSource>(radio), 0, {}, {}};
        });
        DeviceThread* thread = steps.Thread("varnok-cat");
        QVERIFY(thread != nullptr);
        const auto opened = [&link, thread] {
            thread->EndJob();
            return thread->HandOver() && link.IsOpen();
        };
        link.Open(QStringLiteral("COM2"), {});
        QVERIFY(opened());
        int answers = 0;
        const auto answered = [&answers](const cat::CatStatus&) { ++answers; };
        link.Ask(answered);
        thread->EndJob();
        link.Open(QStringLiteral("COM2"), {});
        QVERIFY(thread->HandOver());
        QCOMPARE(answers, 0);
        QVERIFY(opened());
        link.Ask(answered);
        thread->EndJob();
        QVERIFY(thread->HandOver());
        QCOMPARE(answers, 1);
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
