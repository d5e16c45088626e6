// The window-test fixture's workings: box watching by polling the active modal widget, settings
// files in cp1251, and port openings routed to recorded pseudo-terminals.
#include "window_fixture.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QHelpEvent>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPointer>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTest>
#include <QToolTip>
#include <QWindow>

#include <limits>
#include <utility>

namespace varnok::testing {

namespace {
// The handler LogCapture installs is a plain function pointer and can carry no object, so its
// lines go to this one process-wide list. Each use of it is made under CapturedLinesLock().
QStringList& CapturedLines() {
    static QStringList lines;
    return lines;
}
// The program logs from its own threads too (the rigctl server's).
std::mutex& CapturedLinesLock() {
    static std::mutex lock;
    return lock;
}
} // namespace

LogCapture::LogCapture() {
    {
        // Emptied before the handler goes in, so that lines of an earlier capture cannot show up
        // in this one.
        const std::lock_guard lock(CapturedLinesLock());
        CapturedLines().clear();
    }
    QLoggingCategory::setFilterRules(QStringLiteral("varnok.*=true"));
    previous_ = qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context,
                                          const QString& text) {
        // The line is put together before the lock is taken, so logging threads wait on each other
        // only for the append. Nothing is passed on to the previous handler while the capture
        // lives.
        const QString line = QString::fromLatin1(context.category) + QStringLiteral(": ") + text;
        const std::lock_guard lock(CapturedLinesLock());
        CapturedLines() << line;
    });
}

LogCapture::~LogCapture() {
    qInstallMessageHandler(previous_);
    QLoggingCategory::setFilterRules(QString());
}

QString LogCapture::Text() const {
    const std::lock_guard lock(CapturedLinesLock());
    return CapturedLines().join(QLatin1Char('\n'));
}

BoxWatcher::BoxWatcher(int closeAfterMs) : closeAfterMs_(closeAfterMs) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Look(); });
    timer_.start(5);
}

// The timer also fires inside a modal box's own event loop, which is how a box is seen while the
// call that raised it is still waiting.
void BoxWatcher::Look() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // Boxes live on the stack, so a new one may sit where the last one did: mark, not compare.
    if (box == nullptr || box->property("seenByWatcher").toBool()) {
        return;
    }
    // An index, not a reference: later boxes may make the vector reallocate before this one is
    // closed.
    const std::size_t index = Note(box);
    if (whileOpen_) {
        // The callback is taken out before it runs, so a box that it raises itself is answered the
        // usual way.
        RunWhileOpen(box, index, std::exchange(whileOpen_, nullptr));
        return;
    }
    // With the box as context object, the call is dropped if the box is destroyed first; its
    // closedAt then keeps its default value.
    QTimer::singleShot(closeAfterMs_, box, [this, box, index] {
        boxes[index].closedAt = std::chrono::steady_clock::now();
        box->done(QMessageBox::Ok);
    });
}

std::size_t BoxWatcher::Note(QMessageBox* box) {
    box->setProperty("seenByWatcher", true);
    const QWidget* owner = box->parentWidget() ? box->parentWidget()->window() : nullptr;
    const bool ownerExposed = owner != nullptr && owner->isVisible() &&
                              owner->windowHandle() != nullptr &&
                              owner->windowHandle()->isExposed();
    boxes.push_back(
        {box->windowTitle(), box->text(), std::chrono::steady_clock::now(), {}, ownerExposed});
    return boxes.size() - 1;
}

// The callback may close the box itself. The QPointer is then null, closedAt stays unset, and the
// armed box still counts as done.
void BoxWatcher::RunWhileOpen(QMessageBox* box, std::size_t index,
                              std::function<void()> whileOpen) {
    // Run from a timer of its own, so that the looks go on seeing the boxes they raise.
    QTimer::singleShot(
        0, [this, open = QPointer<QMessageBox>(box), index, whileOpen = std::move(whileOpen)] {
            whileOpen();
            if (open) {
                boxes[index].closedAt = std::chrono::steady_clock::now();
                open->done(QMessageBox::Ok);
            }
            armedBoxDone_ = true;
        });
}

bool BoxWatcher::WhileBoxOpen(QMessageBox* box, std::function<void()> whileOpen) {
    armedBoxDone_ = false;
    if (box->property("seenByWatcher").toBool()) {
        return false;
    }
    // Note() marks the box, so Look() passes over it and does not close it before the callback has
    // run.
    RunWhileOpen(box, Note(box), std::move(whileOpen));
    return true;
}

void BoxWatcher::WhileNextBoxOpen(std::function<void()> whileOpen) {
    whileOpen_ = std::move(whileOpen);
    armedBoxDone_ = false;
}

QString SettingsFolder::Path() const {
    return dir_.filePath(QStringLiteral("varnok-cat-sr.INI"));
}

void SettingsFolder::Write(const QString& text) const {
    QStringEncoder encoder("windows-1251");
    const QByteArray bytes = encoder.encode(text);
    QFile file(Path());
    // A short write counts as a failure too; either one only logs a warning, and the test goes on.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        qWarning("cannot write %s", qPrintable(Path()));
    }
}

QString SettingsFolder::Read() const {
    QFile file(Path());
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QStringDecoder decoder("windows-1251");
    return decoder.decode(file.readAll());
}

PortBench::PortBench() {
    // The slaves stay open on our side too, so the far ends never see a hang-up between openings.
    synthesizer.KeepSlaveOpen();
    cat.KeepSlaveOpen();
    names_["COM1"] = synthesizer.SlavePath();
    names_["COM2"] = cat.SlavePath();
}

// The returned opener holds a pointer to this bench, so the bench must outlive the window using
// it; ShownWindow declares `ports` before `form` for that order.
TForm1::PortOpener PortBench::Opener() {
    // Called on the links' threads.
    return [this](std::string_view name) {
        const std::lock_guard lock(mutex_);
        // Noted before the attempt, so failed openings are listed as well.
        opened.emplace_back(name);
        serial::OpenResult result = serial::OpenSerialPort(name, names_);
        if (result.port) {
            auto recorder = std::make_unique<RecordingPort>(std::move(result.port));
            // The raw pointer is taken before ownership moves into the result. Opening the same
            // name again replaces the entry.
            recorders[std::string(name)] = recorder.get();
            result.port = std::move(recorder);
            if (name == "COM1") {
                // The adapter wraps the recorder, so the window talks to the adapter and the
                // recorder sits between it and the pseudo-terminal.
                result.port = std::make_unique<AdapterPort>(std::move(result.port),
                                                            synthesizerAdapter, synthesizerGate);
            }
        }
        return result;
    };
}

// Decodes the current recorder's whole list of operations on each call, so callers wanting only
// new words compare sizes.
std::vector<std::string> PortBench::Words() {
    const std::lock_guard lock(mutex_);
    const auto synthesizerPort = recorders.find("COM1");
    if (synthesizerPort == recorders.end()) {
        return {};
    }
    return DecodeControlWords(synthesizerPort->second->Operations());
}

bool WaitForBoxesAnswered() {
    // A box raised and not yet answered is open: the watcher looks every 5 ms.
    QTest::qWait(20);
    // Any modal widget counts here, while the watcher answers message boxes only; another kind
    // left open makes this false after 5 s.
    return QTest::qWaitFor([] { return QApplication::activeModalWidget() == nullptr; }, 5000);
}

bool NoBoxRaised(const BoxWatcher& watcher) {
    return WaitForBoxesAnswered() && watcher.boxes.empty();
}

bool WaitForOpenings(const TForm1& form) {
    return QTest::qWaitFor([&form] { return !form.ArePortsOpening(); }, 5000);
}

bool ShowAndStartUp(TForm1& form) {
    form.show();
    return QTest::qWaitForWindowExposed(&form) &&
           QTest::qWaitFor([&form] { return form.IsStartedUp() && !form.ArePortsOpening(); }, 5000);
}

ShownWindow::ShownWindow(const QString& settings, int boxCloseAfterMs, AdapterTiming adapter)
    : watcher(boxCloseAfterMs) {
    // Set before Restart(), because the opener reads it when the start-up opens COM1.
    ports.synthesizerAdapter = adapter;
    if (!settings.isEmpty()) {
        folder.Write(settings);
    }
    Restart();
}

void ShownWindow::Close() {
    form->close();
    form.reset();
}

void ShownWindow::Restart() {
    if (form) {
        Close();
    }
    // The old window is gone by now, so two never share the settings file and ports. The opener is
    // set before the window is shown, since start-up opens the ports.
    form = std::make_unique<TForm1>(folder.Path());
    form->SetPortOpener(ports.Opener());
    exposed = ShowAndStartUp(*form);
    if (!exposed) {
        qWarning("window not exposed, or its start-up did not run");
    }
}

// The box must be editable, as otherwise it has no line edit. The event is sent directly, so its
// handling is over before the tooltip is read.
QString ToolTipOver(QComboBox* box) {
    QToolTip::hideText();
    QWidget* text = box->lineEdit();
    const QPoint at = text->rect().center();
    QHelpEvent rest(QEvent::ToolTip, at, text->mapToGlobal(at));
    QApplication::sendEvent(text, &rest);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

bool WaitForQueries(const QueryCount& queries, long long more) {
    // The goal is fixed before waiting: with 10 questions heard and `more` at 4, the wait ends at
    // 14 or above.
    const long long until = queries() + more;
    return QTest::qWaitFor([&] { return queries() >= until; }, 5000);
}

// With 7 words before and 9 after, the result is 2. COM1 must not be reopened in between, since
// Words() reads only the latest opening's recorder.
std::size_t WordsInNextTicks(ShownWindow& rig, const QueryCount& queries) {
    const std::size_t before = rig.Words().size();
    if (!WaitForQueries(queries, 4)) {
        // Zero would pass for a window that rightly sent nothing, so a timeout gives the largest
        // value instead.
        return std::numeric_limits<std::size_t>::max();
    }
    return rig.Words().size() - before;
}

} // namespace varnok::testing
