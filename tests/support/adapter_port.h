// A stand-in for the USB serial adapter in front of a port: each modem-line change and each break
// edge takes the time a control transfer takes, an adapter without a break refuses it or fakes it
// slowly, one may refuse the line settings or be pulled out, and a test may hold every change until
// it lets go. It wraps the real port (a pseudo-terminal, usually behind a recorder), which sees
// only the changes that went through.
#pragma once

#include "serial/serial_port.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace varnok::testing {

struct AdapterTiming {
    std::chrono::microseconds lineChange{0}; // SETRTS, CLRRTS, SETDTR, CLRDTR
    std::chrono::microseconds breakOn{0};
    std::chrono::microseconds breakOff{0};
    int refuseBreak = 0; // a system code: break on and off fail with it, and never reach the port
    // A system code: setting the line settings (SetCommState) fails with it, so the port's set-up
    // fails halfway, as a driver that will not take two stop bits makes it.
    int refuseLineSettings = 0;

    static AdapterTiming Uart() { return {}; }
    // One control transfer of about a millisecond per change (FTDI, CP210x, PL2303).
    static AdapterTiming OneMillisecond();
    // The ch341 driver: one transfer per modem-line change, two per break edge.
    static AdapterTiming Ch341();
    // A chip without break whose driver answers ENOTTY (PL2303 clones, CP2105's second port).
    static AdapterTiming RefusesBreak();
    // A chip without break whose driver fakes one with a NUL byte at 46 baud: break off waits
    // for the byte to go, some 200 ms.
    static AdapterTiming FakesBreak();
};

// Lets a test stop every change where it is, or only the first change of each word (RTS raised),
// and let the changes go on.
class AdapterGate {
public:
    void Hold();
    // Holds the next word before its first change, and lets every other change through: the
    // port watch's look and the rest of a word already begun.
    void HoldWordStarts();
    void Release();
    // Whether a change is waiting at the gate now.
    bool SomeoneWaiting() const;
    // The adapter is pulled out: every change fails with `error` (ENODEV, as the system says of a
    // USB adapter gone) until it is put back.
    void Pull(int error);
    void PutBack() { Pull(0); }
    // The error a change fails with now; 0 while the adapter is in.
    int PulledError() const;
    // Waits while held; `wordStart` says the change is a word's first.
    void Pass(bool wordStart);

private:
    mutable std::mutex mutex_;
    std::condition_variable released_;
    bool held_ = false;
    bool onlyWordStarts_ = false;
    int waiting_ = 0;
    int pulled_ = 0;
};

class AdapterPort final : public serial::SerialPort {
public:
    AdapterPort(std::unique_ptr<serial::SerialPort> inner, AdapterTiming timing,
                std::shared_ptr<AdapterGate> gate = nullptr);

    bool GetCommState(serial::LineSettings& s) override { return inner_->GetCommState(s); }
    bool SetCommState(const serial::LineSettings& s) override;
    bool GetCommTimeouts(serial::PortTimeouts& t) override { return inner_->GetCommTimeouts(t); }
    bool SetCommTimeouts(const serial::PortTimeouts& t) override {
        return inner_->SetCommTimeouts(t);
    }
    bool WriteFile(const void* data, std::size_t count, std::size_t& written) override {
        return inner_->WriteFile(data, count, written);
    }
    bool ReadFile(void* buffer, std::size_t count, std::size_t& received) override {
        return inner_->ReadFile(buffer, count, received);
    }
    bool PurgeComm() override { return inner_->PurgeComm(); }
    bool EscapeCommFunction(serial::LineFunction f) override;
    bool SetCommBreak() override;
    bool ClearCommBreak() override;
    int GetLastError() const override { return refused_ != 0 ? refused_ : inner_->GetLastError(); }

private:
    // Passes the gate and takes the change's time; false when the adapter has been pulled out.
    bool Take(std::chrono::microseconds span, bool wordStart = false);

    std::unique_ptr<serial::SerialPort> inner_;
    AdapterTiming timing_;
    std::shared_ptr<AdapterGate> gate_;
    int refused_ = 0; // the system code the last call was refused with
};

} // namespace varnok::testing
