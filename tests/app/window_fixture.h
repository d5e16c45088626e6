// Shared pieces of the window tests: pseudo-terminals standing in for the serial ports, a
// watcher that reads and closes the program's modal boxes, and settings files written as bytes.
#pragma once

#include "app/main_window.h"
#include "serial/recording_port.h"
#include "serial/serial_port.h"

#include <QApplication>
#include <QMessageBox>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace varnok::test {

// The far end of a serial port: the master side of a pseudo-terminal.
class Pty {
public:
    Pty() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0) {
            slavePath_ = ptsname(master_);
        }
        // The slave stays open on our side too, so the master never sees a hang-up between
        // openings.
        if (!slavePath_.empty()) {
            keeper_ = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        }
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    }
    ~Pty() {
        if (keeper_ >= 0) {
            ::close(keeper_);
        }
        if (master_ >= 0) {
            ::close(master_);
        }
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    const std::string& SlavePath() const { return slavePath_; }
    int Master() const { return master_; }

    void Send(const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
            if (n <= 0) {
                break;
            }
            done += static_cast<std::size_t>(n);
        }
    }
    // Everything the program has written so far.
    std::string Drain() {
        std::string all;
        char buffer[256];
        for (;;) {
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            all.append(buffer, static_cast<std::size_t>(n));
        }
        return all;
    }

private:
    int master_ = -1;
    int keeper_ = -1;
    std::string slavePath_;
};

// Reads every modal box the program opens and closes it after a short while, as an operator would.
class BoxWatcher {
public:
    struct Box {
        QString title;
        QString text;
        std::chrono::steady_clock::time_point seenAt;
        std::chrono::steady_clock::time_point closedAt;
        // Whether the window the box belongs to was on the screen when the box was seen.
        bool ownerExposed = false;
    };
    explicit BoxWatcher(int closeAfterMs = 0) : closeAfterMs_(closeAfterMs) {
        QObject::connect(&timer_, &QTimer::timeout, [this] { Look(); });
        timer_.start(5);
    }
    std::vector<Box> boxes;
    int closeAfterMs_ = 0;

private:
    void Look() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // Boxes live on the stack, so a new one may sit where the last one did: mark, not compare.
        if (box == nullptr || box->property("seenByWatcher").toBool()) {
            return;
        }
        box->setProperty("seenByWatcher", true);
        const QWidget* owner = box->parentWidget() ? box->parentWidget()->window() : nullptr;
        const bool ownerExposed = owner != nullptr && owner->isVisible() &&
                                  owner->windowHandle() != nullptr &&
                                  owner->windowHandle()->isExposed();
        boxes.push_back(
            {box->windowTitle(), box->text(), std::chrono::steady_clock::now(), {}, ownerExposed});
        const std::size_t index = boxes.size() - 1;
        QTimer::singleShot(closeAfterMs_, box, [this, box, index] {
            boxes[index].closedAt = std::chrono::steady_clock::now();
            box->done(QMessageBox::Ok);
        });
    }
    QTimer timer_;
};

// A settings file in a temporary folder, written in the Windows Cyrillic code page.
class SettingsFolder {
public:
    QString Path() const { return dir_.filePath(QStringLiteral("varnok-cat-sr.INI")); }
    void Write(const QString& text) const {
        QStringEncoder encoder("windows-1251");
        const QByteArray bytes = encoder.encode(text);
        QFile file(Path());
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
    }
    QString Read() const {
        QFile file(Path());
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        QStringDecoder decoder("windows-1251");
        return decoder.decode(file.readAll());
    }

private:
    QTemporaryDir dir_;
};

// Port openings go to pseudo-terminals; every opened port is wrapped in a recorder so the tests
// can read the words clocked out on the modem lines.
class PortBench {
public:
    PortBench() {
        names_["COM1"] = synthesizer.SlavePath();
        names_["COM2"] = cat.SlavePath();
    }
    Pty synthesizer; // COM1
    Pty cat;         // COM2
    std::vector<std::string> opened;
    // The recorder of the port most recently opened under each name.
    std::map<std::string, serial::RecordingPort*> recorders;

    TForm1::PortOpener Opener() {
        return [this](std::string_view name) {
            opened.emplace_back(name);
            serial::OpenResult result = serial::OpenSerialPort(name, names_);
            if (result.port) {
                auto recorder = std::make_unique<serial::RecordingPort>(std::move(result.port));
                recorders[std::string(name)] = recorder.get();
                result.port = std::move(recorder);
            }
            return result;
        };
    }

private:
    serial::PortNameMap names_;
};

// Shows the window and waits until it is on the screen and its start-up has run.
inline bool ShowAndStartUp(TForm1& form) {
    form.show();
    return QTest::qWaitForWindowExposed(&form) &&
           QTest::qWaitFor([&form] { return form.IsStartedUp(); }, 5000);
}

// A shown window on pseudo-terminal ports, with the given settings file text (none if empty). Its
// box watcher closes every box after `boxCloseAfterMs`.
struct ShownWindow {
    SettingsFolder folder;
    PortBench ports;
    BoxWatcher watcher;
    std::unique_ptr<TForm1> form;

    explicit ShownWindow(const QString& settings = {}, int boxCloseAfterMs = 0)
        : watcher(boxCloseAfterMs) {
        if (!settings.isEmpty()) {
            folder.Write(settings);
        }
        form = std::make_unique<TForm1>(folder.Path());
        form->SetPortOpener(ports.Opener());
        if (!ShowAndStartUp(*form)) {
            qWarning("window not exposed, or its start-up did not run");
        }
    }
    // The words clocked out so far on the synthesizer port (COM1) as it is open now.
    std::vector<std::string> Words() {
        return serial::DecodeControlWords(ports.recorders["COM1"]->Operations());
    }
    void Close() {
        form->close();
        form.reset();
    }
};

} // namespace varnok::test
