// Pictures of the real window for the documentation: SDR-1000 mode following a radio on the air,
// SoftRock mode after a few presses, and the setup panel. Each scene gets its own settings file
// and pseudo-terminal ports; a scripted radio answers the polls. Building and running under a
// virtual X server is scripts/screenshots' job.
#include "app/main_window.h"
#include "window_fixture.h"

#include <QApplication>
#include <QDir>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyleFactory>
#include <QTest>

#include <poll.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

using namespace varnok;
using namespace varnok::test;

namespace {

// The control software at the far end of the CAT port: answers each "IF;" with one fixed status
// record, from its own thread, while the window waits in its read.
class ScriptedRadio {
public:
    ScriptedRadio(Pty& cat, long long hz, char txFlag) : cat_(cat) {
        char record[48];
        std::snprintf(record, sizeof record, "IF%011lld%015d%c%08d;", hz, 0, txFlag, 0);
        record_ = record;
        thread_ = std::thread([this] { Serve(); });
    }
    ~ScriptedRadio() {
        stop_ = true;
        thread_.join();
    }
    ScriptedRadio(const ScriptedRadio&) = delete;
    ScriptedRadio& operator=(const ScriptedRadio&) = delete;

private:
    void Serve() {
        std::string heard;
        while (!stop_) {
            pollfd watched{cat_.Master(), POLLIN, 0};
            if (::poll(&watched, 1, 10) <= 0) {
                continue;
            }
            heard += cat_.Drain();
            for (std::size_t at; (at = heard.find("IF;")) != std::string::npos;) {
                heard.erase(0, at + 3);
                cat_.Send(record_);
            }
        }
    }

    Pty& cat_;
    std::string record_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// One window on its own settings and ports, with a watcher that closes any box it opens.
struct Scene {
    SettingsFolder folder;
    PortBench ports;
    BoxWatcher boxes;
    std::unique_ptr<TForm1> form;
    bool exposed = false;

    explicit Scene(const QString& settings) {
        folder.Write(settings);
        form = std::make_unique<TForm1>(folder.Path());
        form->SetPortOpener(ports.Opener());
        form->show();
        exposed = QTest::qWaitForWindowExposed(form.get());
    }
    std::size_t Words() {
        serial::RecordingPort* synthesizer = ports.recorders["COM1"];
        return synthesizer ? serial::DecodeControlWords(synthesizer->Operations()).size() : 0;
    }
    // A picture only of the state it is meant to show: nothing is saved when the window does not
    // get there, or when it opened a box along the way.
    bool Save(const QString& file, const char* what, const std::function<bool()>& ready) {
        if (!exposed) {
            std::fprintf(stderr, "%s: the window never came on screen\n", what);
            return false;
        }
        if (!QTest::qWaitFor(ready, 5000)) {
            std::fprintf(stderr, "%s: the window did not reach the state to show\n", what);
            return false;
        }
        QTest::qWait(200); // let the last repaint land
        for (const BoxWatcher::Box& box : boxes.boxes) {
            std::fprintf(stderr, "%s: unexpected box \"%s\"\n", what, qPrintable(box.text));
        }
        if (!boxes.boxes.empty()) {
            return false;
        }
        if (!form->grab().save(file)) {
            std::fprintf(stderr, "%s: cannot write %s\n", what, qPrintable(file));
            return false;
        }
        // Where Tahoma is missing a stand-in draws the captions, and the pictures differ.
        std::printf("%s (font %s)\n", qPrintable(file),
                    qPrintable(QFontInfo(form->font()).family()));
        return true;
    }
};

const QString kSdr1000Settings = QStringLiteral("[setting]\r\nРежим=0\r\nКварц=1\r\n");

bool Sdr1000(const QDir& out) {
    Scene scene(kSdr1000Settings);
    TForm1& f = *scene.form;
    // 14.2 MHz on the air: the lamp turns to Tx and the difference patch takes its colour.
    ScriptedRadio radio(scene.ports.cat, 14'200'000, '1');
    QTest::mouseClick(f.Start, Qt::LeftButton);
    const bool saved =
        scene.Save(out.filePath(QStringLiteral("screenshot-sdr1000.png")), "SDR-1000", [&] {
            return f.LabLedTx->text() == QStringLiteral("Tx") && !f.OutTxRx->text().isEmpty() &&
                   scene.Words() >= 2;
        });
    f.StopTextClick();
    return saved;
}

bool SoftRock(const QDir& out) {
    Scene scene(QStringLiteral("[setting]\r\nРежим=1\r\nnBand=7\r\n"));
    TForm1& f = *scene.form;
    // The first setting goes out on showing; then band up to 20 m and two steps up.
    QTest::mouseClick(f.BandUp, Qt::LeftButton);
    QTest::mouseClick(f.FreqUp, Qt::LeftButton);
    QTest::mouseClick(f.FreqUp, Qt::LeftButton);
    return scene.Save(out.filePath(QStringLiteral("screenshot-softrock.png")), "SoftRock", [&] {
        return f.SrBand == 14 && scene.Words() == 4 && !f.OutFrequency->text().isEmpty();
    });
}

bool Setup(const QDir& out) {
    Scene scene(kSdr1000Settings);
    TForm1& f = *scene.form;
    QTest::mouseClick(f.Setup, Qt::LeftButton);
    return scene.Save(out.filePath(QStringLiteral("screenshot-setup.png")), "setup",
                      [&] { return f.PanelSet->isVisible() && !f.PanBut->isVisible(); });
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("varnok-cat-sr"));
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    // The program's own look, so the pictures show what the operator sees.
    if (QStyle* style = QStyleFactory::create(QStringLiteral("Fusion"))) {
        QApplication::setStyle(style);
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!out.exists()) {
        std::fprintf(stderr, "no folder %s\n", argv[1]);
        return 2;
    }
    const bool sdr1000 = Sdr1000(out);
    const bool softRock = SoftRock(out);
    const bool setup = Setup(out);
    return sdr1000 && softRock && setup ? 0 : 1;
}
