// A port decorator that records every modem-line and break change in order, with its time and
// result, and hands each call on to an optional inner port (a pseudo-terminal carries no modem
// lines, so tests wrap one to see both the bytes and the lines). Also decodes a recording back
// into the control words it carried. Recording only: it keeps no line state of its own.
#pragma once

#include "serial/serial_port.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace varnok::testing {

// The four modem-line functions plus the two break changes, named as Windows names them.
enum class LineOperation { SETRTS, CLRRTS, SETDTR, CLRDTR, SETBREAK, CLRBREAK };

struct RecordedLineOperation {
    LineOperation operation;
    bool succeeded;
    std::chrono::steady_clock::time_point at;
};

// The operations recorded so far. The program makes them on its synthesizer thread while a test
// reads them on its own, so every access takes the lock and reading gives a copy.
class LineRecording {
public:
    void Append(const RecordedLineOperation& entry);
    std::vector<RecordedLineOperation> Entries() const;
    std::vector<LineOperation> Operations() const;
    void Clear();

private:
    mutable std::mutex mutex_;
    std::vector<RecordedLineOperation> entries_;
};

class RecordingPort final : public serial::SerialPort {
public:
    // Without an inner port every line operation succeeds and the data and settings operations
    // fail with ENODEV.
    explicit RecordingPort(std::unique_ptr<serial::SerialPort> inner = nullptr);

    std::vector<RecordedLineOperation> Recorded() const { return recorded_->Entries(); }
    // The same recording, kept for whoever holds it after the port is gone (the program drops
    // the handle of a device that went away).
    std::shared_ptr<const LineRecording> SharedRecording() const { return recorded_; }
    std::vector<LineOperation> Operations() const { return recorded_->Operations(); }
    void ClearRecording() { recorded_->Clear(); }
    serial::SerialPort* Inner() const { return inner_.get(); }

    bool GetCommState(serial::LineSettings& s) override;
    bool SetCommState(const serial::LineSettings& s) override;
    bool GetCommTimeouts(serial::PortTimeouts& t) override;
    bool SetCommTimeouts(const serial::PortTimeouts& t) override;
    bool WriteFile(const void* data, std::size_t count, std::size_t& written) override;
    bool ReadFile(void* buffer, std::size_t count, std::size_t& received) override;
    bool PurgeComm() override;
    bool EscapeCommFunction(serial::LineFunction f) override;
    bool SetCommBreak() override;
    bool ClearCommBreak() override;
    int GetLastError() const override;

private:
    bool Record(LineOperation operation, bool succeeded);
    bool NoInner();

    std::unique_ptr<serial::SerialPort> inner_;
    std::shared_ptr<LineRecording> recorded_ = std::make_shared<LineRecording>();
    int lastError_ = 0;
};

// The words a line recording carried, as the board would latch them: each frame from RTS rising
// to RTS falling gives one word, one character per break pulse ('1' when DTR was set as the
// break began). Pulses outside a frame, and a frame never closed, give nothing.
std::vector<std::string> DecodeControlWords(std::span<const LineOperation> operations);

} // namespace varnok::testing
