// The installed way of ending: the system's SIGTERM (shutdown, logout), SIGINT (Ctrl+C) and
// SIGHUP (the terminal gone) end the real program as closing its window does, with the settings
// written and exit status 0, even while a box waits for the operator; one the program was started
// with ignored (nohup, a background job) leaves it running.
#include "pseudo_terminal.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

// The program, copied into a folder of its own so that its settings file sits beside it there.
class Installed {
public:
    Installed() {
        program_ = dir_.filePath(QStringLiteral("varnok-cat-sr"));
        QFile::copy(QStringLiteral(VARNOK_PROGRAM), program_);
    }
    QString Settings() const { return dir_.filePath(QStringLiteral("varnok-cat-sr.INI")); }
    // The file's text, in the Windows Cyrillic code page it is kept in.
    void WriteSettings(const QString& text) const {
        QFile file(Settings());
        if (file.open(QIODevice::WriteOnly)) {
            QStringEncoder encoder("windows-1251");
            file.write(encoder.encode(text));
        }
    }
    QString ReadSettings() const {
        QFile file(Settings());
        QStringDecoder decoder("windows-1251");
        return file.open(QIODevice::ReadOnly) ? decoder.decode(file.readAll()) : QString();
    }

    // SoftRock on the 40 m band, the synthesizer on `synthesizer`: no box waits at start-up.
    void WriteSoftRockSettings(const varnok::testing::PseudoTerminal& synthesizer) const {
        WriteSettings(QStringLiteral("[setting]\r\nРежим=1\r\nComSynt=0\r\nКварц=0\r\n"
                                     "nBand=7\r\n[ports]\r\nCOM1=") +
                      QString::fromStdString(synthesizer.SlavePath()) + QStringLiteral("\r\n"));
    }

    // Starts the program with its log on, and with `ignored` ignored as nohup or a shell starts
    // a program (0: none); false if it did not start.
    bool Start(int ignored = 0) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("varnok.*=true"));
        process_.setProcessEnvironment(environment);
        if (ignored != 0) {
            // In the child between fork and exec, where only such plain calls are safe.
            process_.setChildProcessModifier([ignored] { ::signal(ignored, SIG_IGN); });
        }
        process_.start(program_, {});
        return process_.waitForStarted(10000);
    }
    // Waits until the log holds `text`.
    bool WaitForLog(const QString& text) {
        QElapsedTimer clock;
        clock.start();
        while (!log_.contains(text) && clock.elapsed() < 20000) {
            process_.waitForReadyRead(100);
            log_ += QString::fromLocal8Bit(process_.readAllStandardError());
        }
        return log_.contains(text);
    }
    void Signal(int number) const { ::kill(static_cast<pid_t>(process_.processId()), number); }
    // Whether the running program has the signal ignored, by the mask the system shows for it.
    bool Ignores(int number) const {
        QFile status(QStringLiteral("/proc/%1/status").arg(process_.processId()));
        if (!status.open(QIODevice::ReadOnly)) {
            return false;
        }
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("SigIgn:")) {
                bool read = false;
                const qulonglong mask = line.mid(7).trimmed().toULongLong(&read, 16);
                return read && (mask >> (number - 1) & 1U) != 0;
            }
        }
        return false;
    }
    bool WaitForExit() { return process_.waitForFinished(20000); }
    QProcess& Process() { return process_; }
    const QString& Log() const { return log_; }

private:
    QTemporaryDir dir_;
    QString program_;
    QProcess process_;
    QString log_;
};

} // namespace

class ShutdownTest : public QObject {
    Q_OBJECT

private slots:
    void endsTheNormalWay_data();
    void endsTheNormalWay();
    void endsWhileABoxIsOpen();
    void anIgnoredSignalStaysIgnored_data();
    void anIgnoredSignalStaysIgnored();
};

void ShutdownTest::endsTheNormalWay_data() {
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGHUP") << SIGHUP;
}

void ShutdownTest::endsTheNormalWay() {
    QFETCH(int, signalNumber);
    varnok::testing::PseudoTerminal synthesizer;
    QVERIFY(synthesizer.IsOpen());
    Installed installed;
    installed.WriteSoftRockSettings(synthesizer);
    QVERIFY(installed.Start());
    QVERIFY2(installed.WaitForLog(QStringLiteral("settings written to")),
             qPrintable(installed.Log()));
    // Whatever is in the file now was written at start-up; take it away to see the exit write it.
    QVERIFY(QFile::remove(installed.Settings()));

    installed.Signal(signalNumber);

    QVERIFY(installed.WaitForExit());
    QCOMPARE(installed.Process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(installed.Process().exitCode(), 0);
    const QString written = installed.ReadSettings();
    QVERIFY2(written.contains(QStringLiteral("Режим=1")) &&
                 written.contains(QStringLiteral("nBand=7")),
             qPrintable(written));
}

void ShutdownTest::endsWhileABoxIsOpen() {
    Installed installed;
    // Both ports missing: the first start-up box waits for the operator.
    installed.WriteSettings(
        QStringLiteral("[ports]\r\nCOM1=/nonexistent/synthesizer\r\nCOM2=/nonexistent/cat\r\n"));
    QVERIFY(installed.Start());
    QVERIFY2(installed.WaitForLog(QStringLiteral("cannot open port COM2")),
             qPrintable(installed.Log()));
    QTest::qWait(300);

    installed.Signal(SIGTERM);

    QVERIFY2(installed.WaitForExit(), qPrintable(installed.Log()));
    QCOMPARE(installed.Process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(installed.Process().exitCode(), 0);
    const QString written = installed.ReadSettings();
    QVERIFY2(written.contains(QStringLiteral("[setting]")) &&
                 written.contains(QStringLiteral("[ports]")),
             qPrintable(written));
}

void ShutdownTest::anIgnoredSignalStaysIgnored_data() {
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGHUP under nohup") << SIGHUP;
    QTest::newRow("SIGINT in a background job") << SIGINT;
}

void ShutdownTest::anIgnoredSignalStaysIgnored() {
    QFETCH(int, signalNumber);
    varnok::testing::PseudoTerminal synthesizer;
    QVERIFY(synthesizer.IsOpen());
    Installed installed;
    installed.WriteSoftRockSettings(synthesizer);
    QVERIFY(installed.Start(signalNumber));
    QVERIFY2(installed.WaitForLog(QStringLiteral("settings written to")),
             qPrintable(installed.Log()));

    // Started up, the program has left the signal ignored rather than put a handler on it, so the
    // system throws it away when it comes.
    QVERIFY2(installed.Ignores(signalNumber), qPrintable(installed.Log()));
    installed.Signal(signalNumber);

    QVERIFY2(!installed.Process().waitForFinished(1500), qPrintable(installed.Log()));
    // The signals it was not told to ignore still end it the normal way.
    installed.Signal(SIGTERM);
    QVERIFY(installed.WaitForExit());
    QCOMPARE(installed.Process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(installed.Process().exitCode(), 0);
}

QTEST_GUILESS_MAIN(ShutdownTest)
#include "test_shutdown.moc"
