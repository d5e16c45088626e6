// Setting up an open port by its profile: which calls are made in which order, what they are
// given, and where a failing call stops the setup. A small fake port fails one chosen call.
#include "serial/port_profile.h"

#include <QtTest>

#include <cerrno>
#include <string>
#include <vector>

using namespace varnok::serial;

namespace {

// Logs every call by name; the call named `failing` fails with `error`.
class FakePort final : public SerialPort {
public:
    // A `failing` that matches no logged name lets every logged call succeed.
    FakePort(std::string failing, int error) : failing_(std::move(failing)), error_(error) {}

    std::vector<std::string> calls;
    // These two keep what the setup passed in, stored before the call's outcome is decided, so a
    // failing write is recorded as well.
    LineSettings stateWritten{};
    PortTimeouts timeoutsWritten{};

    // Each value differs from what the profiles write (8 bits, no parity, two stop bits), so a
    // field that the setup forgets to overwrite shows up in the written record. The record is
    // filled even when the call is set to fail.
    bool GetCommState(LineSettings& s) override {
        s.BaudRate = 1200;
        s.ByteSize = 7;
        s.Parity = EVENPARITY;
        s.StopBits = ONESTOPBIT;
        return Call("GetCommState");
    }
    bool SetCommState(const LineSettings& s) override {
        stateWritten = s;
        return Call("SetCommState");
    }
    // The profiles want 0 in both multipliers, so a 77 carried over from this read would fail the
    // comparison.
    bool GetCommTimeouts(PortTimeouts& t) override {
        t.ReadTotalTimeoutMultiplier = 77;
        t.WriteTotalTimeoutMultiplier = 77;
        return Call("GetCommTimeouts");
    }
    bool SetCommTimeouts(const PortTimeouts& t) override {
        timeoutsWritten = t;
        return Call("SetCommTimeouts");
    }
    // Success with no bytes moved. The setup is not expected to read or write data, and a stray
    // call would show in the log.
    bool WriteFile(const void*, std::size_t, std::size_t& written) override {
        written = 0;
        return Call("WriteFile");
    }
    bool ReadFile(void*, std::size_t, std::size_t& received) override {
        received = 0;
        return Call("ReadFile");
    }
    bool PurgeComm() override { return Call("PurgeComm"); }
    // Each function is logged under its own name rather than the method's, which lets a test check
    // that RTS is released before DTR.
    bool EscapeCommFunction(LineFunction f) override {
        switch (f) {
        case LineFunction::SETRTS:
            return Call("SETRTS");
        case LineFunction::CLRRTS:
            return Call("CLRRTS");
        case LineFunction::SETDTR:
            return Call("SETDTR");
        case LineFunction::CLRDTR:
            return Call("CLRDTR");
        }
        return false;
    }
    bool SetCommBreak() override { return Call("SetCommBreak"); }
    bool ClearCommBreak() override { return Call("ClearCommBreak"); }
    // A later success does not clear the error, so it can still be read after the modem lines have
    // been released.
    int GetLastError() const override { return lastError_; }

private:
    // The name is logged before the outcome is decided, so the failing call itself is the last
    // setup step in the log.
    bool Call(const std::string& name) {
        calls.push_back(name);
        if (name == failing_) {
            lastError_ = error_;
            return false;
        }
        return true;
    }

    std::string failing_;
    int error_;
    int lastError_ = 0;
};

// The full setup in its required order; the test compares the sequence, not just the set of calls.
const QStringList kAllSteps{"GetCommState", "SetCommState", "GetCommTimeouts", "SetCommTimeouts"};

} // namespace

class PortProfileTest : public QObject {
    Q_OBJECT

private slots:
    void failingStep_data();
    void failingStep();
    void profilesSetTheLineAndTimeouts_data();
    void profilesSetTheLineAndTimeouts();
};

void PortProfileTest::failingStep_data() {
    QTest::addColumn<QString>("failing");
    QTest::addColumn<bool>("succeeded");
    QTest::addColumn<int>("failedStep");
    // 1 for a setup that succeeded, 0 for one that failed.
    QTest::addColumn<int>("comResult");
    QTest::addColumn<QStringList>("stepsMade");

    // Carrying the step as an int spares the enum a meta-type declaration.
    const auto step = [](ConfigureStep s) { return static_cast<int>(s); };
    QTest::newRow("nothing fails") << QString() << true << 0 << 1 << kAllSteps;
    // Nothing is written once the first read fails.
    QTest::newRow("reading the line settings")
        << "GetCommState" << false << step(ConfigureStep::GetCommState) << 0
        << QStringList{"GetCommState"};
    // The time-outs are left alone when the line settings cannot be written.
    QTest::newRow("writing the line settings")
        << "SetCommState" << false << step(ConfigureStep::SetCommState) << 0
        << QStringList{"GetCommState", "SetCommState"};
    // The time-outs written are complete whatever was read, so a failed read goes unreported.
    QTest::newRow("reading the time-outs") << "GetCommTimeouts" << true << 0 << 1 << kAllSteps;
    // The last step fails, so the log is as long as on success and the result alone tells the two
    // apart.
    QTest::newRow("writing the time-outs")
        << "SetCommTimeouts" << false << step(ConfigureStep::SetCommTimeouts) << 0 << kAllSteps;
}

void PortProfileTest::failingStep() {
    QFETCH(QString, failing);
    QFETCH(bool, succeeded);
    QFETCH(int, failedStep);
    QFETCH(int, comResult);
    QFETCH(QStringList, stepsMade);

    // Both profiles go through each row, with a new fake each time so that no log runs into the
    // next.
    for (const PortProfile& profile : {kCatPortProfile, kSynthesizerPortProfile}) {
        FakePort port(failing.toStdString(), EACCES);
        LineSettings state;
        PortTimeouts timeouts;
        const ConfigureResult result = ConfigurePort(port, profile, state, timeouts);

        QCOMPARE(result.Succeeded, succeeded);
        QCOMPARE(result.ComResult, comResult);
        // The failed step and the error are compared for failures alone; in the other rows the 0
        // in `failedStep` is a filler.
        if (!succeeded) {
            QCOMPARE(static_cast<int>(result.FailedStep), failedStep);
            QCOMPARE(result.Error, EACCES);
        }
        // The setup calls, then the release of the modem lines when the profile wants it, on
        // every path.
        QStringList expected = stepsMade;
        // With such a profile, a failing SetCommState gives GetCommState, SetCommState, CLRRTS,
        // CLRDTR.
        if (profile.ReleaseModemLines) {
            expected << "CLRRTS"
                     << "CLRDTR";
        }
        QStringList made;
        for (const std::string& call : port.calls) {
            made << QString::fromStdString(call);
        }
        QCOMPARE(made, expected);
    }
}

void PortProfileTest::profilesSetTheLineAndTimeouts_data() {
    QTest::addColumn<int>("which");
    QTest::addColumn<uint>("baudRate");
    QTest::addColumn<uint>("readTotal");
    // The profiles differ here in the baud rate and the total read time; the other values are the
    // same for both and stand in the test itself.
    QTest::newRow("CAT") << 0 << 57600u << 500u;
    QTest::newRow("synthesizer") << 1 << 9600u << 2000u;
}

void PortProfileTest::profilesSetTheLineAndTimeouts() {
    QFETCH(int, which);
    QFETCH(uint, baudRate);
    QFETCH(uint, readTotal);

    // 0 picks the CAT profile, any other number the synthesizer's.
    const PortProfile& profile = which == 0 ? kCatPortProfile : kSynthesizerPortProfile;
    FakePort port({}, 0);
    LineSettings state;
    PortTimeouts timeouts;
    QVERIFY(ConfigurePort(port, profile, state, timeouts).Succeeded);

    QCOMPARE(port.stateWritten.BaudRate, baudRate);
    // QCOMPARE wants the same type on both sides, hence the explicit std::uint8_t.
    QCOMPARE(port.stateWritten.ByteSize, std::uint8_t{8});
    QCOMPARE(port.stateWritten.Parity, NOPARITY);
    QCOMPARE(port.stateWritten.StopBits, TWOSTOPBITS);
    QCOMPARE(port.timeoutsWritten.ReadIntervalTimeout, 4u);
    // As with Windows' own time-outs, a multiplier of 0 makes the limit independent of the number
    // of bytes asked for, leaving the constant below as the whole limit.
    QCOMPARE(port.timeoutsWritten.ReadTotalTimeoutMultiplier, 0u);
    QCOMPARE(port.timeoutsWritten.ReadTotalTimeoutConstant, readTotal);
    QCOMPARE(port.timeoutsWritten.WriteTotalTimeoutMultiplier, 0u);
    QCOMPARE(port.timeoutsWritten.WriteTotalTimeoutConstant, 5000u);
    // The caller's records hold what was written, as the window keeps them.
    QCOMPARE(state.BaudRate, baudRate);
    QCOMPARE(timeouts.ReadTotalTimeoutConstant, readTotal);
}

QTEST_APPLESS_MAIN(PortProfileTest)
#include "test_port_profile.moc"
