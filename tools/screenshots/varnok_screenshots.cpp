// Pictures of the real window for the documentation: SDR-1000 mode following a radio on the air,
// SoftRock mode after a few presses, and the setup panel. Each scene gets its own settings file
// and pseudo-terminal ports; a scripted radio answers the polls. Building and running under a
// virtual X server is scripts/screenshots' job.
#include "app/window/main_window.h"
#include "cat_answer.h"
#include "radio_peer.h"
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

#include <cstdio>
#include <functional>
#include <string>

using namespace varnok;
using namespace varnok::testing;

namespace {

// One window on its own settings and pseudo-terminal ports, whose watcher closes any box it opens.
struct Scene : ShownWindow {
    using ShownWindow::ShownWindow;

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
        for (const BoxWatcher::Box& box : watcher.boxes) {
            std::fprintf(stderr, "%s: unexpected box \"%s\"\n", what, qPrintable(box.text));
        }
        if (!watcher.boxes.empty()) {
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
    RadioPeer radio(scene.ports.cat);
    radio.SetRecord(IfAnswer(14'200'000, '1'));
    QTest::mouseClick(f.Start, Qt::LeftButton);
    const bool saved =
        scene.Save(out.filePath(QStringLiteral("screenshot-sdr1000.png")), "SDR-1000", [&] {
            return f.LabLedTx->text() == QStringLiteral("Tx") && !f.OutTxRx->text().isEmpty() &&
                   scene.Words().size() >= 2;
        });
    f.StopTextClick();
    return saved;
}

bool SoftRock(const QDir& out) {
    Scene scene(QStringLiteral("[setting]\r\nРежим=1\r\nnBand=7\r\n"));
    TForm1& f = *scene.form;
    // The first setting goes out on showing; then band up to 20 m and two steps up. Each press
    // waits for the word before it: a newer word takes the place of one still waiting for the
    // lines, so presses made at once would put fewer words on them than there were presses.
    const auto wordsSent = [&](std::size_t count) {
        return QTest::qWaitFor([&] { return scene.Words().size() >= count; }, 5000);
    };
    std::size_t words = 1;
    bool pressed = wordsSent(words);
    for (QPushButton* button : {f.BandUp, f.FreqUp, f.FreqUp}) {
        if (pressed) {
            QTest::mouseClick(button, Qt::LeftButton);
            pressed = wordsSent(++words);
        }
    }
    if (!pressed) {
        std::fprintf(stderr, "SoftRock: word %zu never reached the lines\n", words);
        return false;
    }
    return scene.Save(out.filePath(QStringLiteral("screenshot-softrock.png")), "SoftRock", [&] {
        return f.SrBand == 14 && scene.Words().size() == 4 && !f.OutFrequency->text().isEmpty();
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
