// Recording of line operations and their decoding into words; the real line changes, if any, are
// made by the inner port.
#include "recording_port.h"

#include <cerrno>

namespace varnok::testing {

namespace {

// Translates the port's line functions into the recording's own enumeration, which also has
// entries for setting and clearing a break.
LineOperation OperationOf(serial::LineFunction f) {
    switch (f) {
    case serial::LineFunction::SETRTS:
        return LineOperation::SETRTS;
    case serial::LineFunction::CLRRTS:
        return LineOperation::CLRRTS;
    case serial::LineFunction::SETDTR:
        return LineOperation::SETDTR;
    case serial::LineFunction::CLRDTR:
        return LineOperation::CLRDTR;
    }
    return LineOperation::CLRDTR; // only for a value outside the enumeration
}

} // namespace

// The inner port may be null. Line operations are then recorded as successful, while settings,
// time-outs, data and purge calls fail with ENODEV.
RecordingPort::RecordingPort(std::unique_ptr<serial::SerialPort> inner)
    : inner_(std::move(inner)) {}

void LineRecording::Append(const RecordedLineOperation& entry) {
    const std::lock_guard lock(mutex_);
    entries_.push_back(entry);
}

std::vector<RecordedLineOperation> LineRecording::Entries() const {
    const std::lock_guard lock(mutex_);
    // A copy made under the lock, so the caller can go through it while further operations are
    // being appended.
    return entries_;
}

// Keeps only the order of the operations. Failed ones are included, so a caller who cares about
// success needs Entries.
std::vector<LineOperation> LineRecording::Operations() const {
    const std::lock_guard lock(mutex_);
    std::vector<LineOperation> operations;
    operations.reserve(entries_.size());
    for (const auto& entry : entries_) {
        operations.push_back(entry.operation);
    }
    return operations;
}

void LineRecording::Clear() {
    const std::lock_guard lock(mutex_);
    entries_.clear();
}

// The inner call is evaluated as an argument, so it has finished by the time the clock is read:
// the time marks the end of the operation. The result is passed through for the caller to return.
bool RecordingPort::Record(LineOperation operation, bool succeeded) {
    recorded_->Append({operation, succeeded, std::chrono::steady_clock::now()});
    return succeeded;
}

bool RecordingPort::NoInner() {
    lastError_ = ENODEV;
    return false;
}

bool RecordingPort::GetCommState(serial::LineSettings& s) {
    return inner_ ? inner_->GetCommState(s) : NoInner();
}

bool RecordingPort::SetCommState(const serial::LineSettings& s) {
    return inner_ ? inner_->SetCommState(s) : NoInner();
}

bool RecordingPort::GetCommTimeouts(serial::PortTimeouts& t) {
    return inner_ ? inner_->GetCommTimeouts(t) : NoInner();
}

bool RecordingPort::SetCommTimeouts(const serial::PortTimeouts& t) {
    return inner_ ? inner_->SetCommTimeouts(t) : NoInner();
}

bool RecordingPort::WriteFile(const void* data, std::size_t count, std::size_t& written) {
    // Cleared first, so that without an inner port the caller sees zero bytes and not a leftover
    // value.
    written = 0;
    return inner_ ? inner_->WriteFile(data, count, written) : NoInner();
}

bool RecordingPort::ReadFile(void* buffer, std::size_t count, std::size_t& received) {
    received = 0;
    return inner_ ? inner_->ReadFile(buffer, count, received) : NoInner();
}

bool RecordingPort::PurgeComm() {
    return inner_ ? inner_->PurgeComm() : NoInner();
}

bool RecordingPort::EscapeCommFunction(serial::LineFunction f) {
    // With no inner port the operation still succeeds, which lets a keying sequence be recorded
    // without a device.
    return Record(OperationOf(f), inner_ ? inner_->EscapeCommFunction(f) : true);
}

bool RecordingPort::SetCommBreak() {
    return Record(LineOperation::SETBREAK, inner_ ? inner_->SetCommBreak() : true);
}

bool RecordingPort::ClearCommBreak() {
    return Record(LineOperation::CLRBREAK, inner_ ? inner_->ClearCommBreak() : true);
}

int RecordingPort::GetLastError() const {
    // An inner port's own error takes precedence; lastError_ matters only when there is none.
    return inner_ ? inner_->GetLastError() : lastError_;
}

// Reads a word as the bits sent while RTS is set, each break sampling DTR as one bit. SETRTS,
// SETDTR, SETBREAK, CLRBREAK, CLRDTR, SETBREAK, CLRBREAK, CLRRTS gives "10". Both lines are taken
// to start cleared.
std::vector<std::string> DecodeControlWords(std::span<const LineOperation> operations) {
    std::vector<std::string> words;
    std::string word;
    bool rts = false;
    bool dtr = false;
    for (const LineOperation operation : operations) {
        switch (operation) {
        case LineOperation::SETRTS:
            // Only a change from cleared to set starts a new word; a repeated SETRTS keeps the
            // bits gathered so far.
            if (!rts) {
                word.clear();
            }
            rts = true;
            break;
        case LineOperation::CLRRTS:
            // Clearing RTS when it is already clear adds no word, but a set and clear with no
            // break between adds an empty one.
            if (rts) {
                words.push_back(word);
            }
            rts = false;
            break;
        case LineOperation::SETDTR:
            // Followed outside words too, so a level set before RTS counts for the first bit.
            dtr = true;
            break;
        case LineOperation::CLRDTR:
            dtr = false;
            break;
        case LineOperation::SETBREAK:
            // A break outside a word is no bit.
            if (rts) {
                word.push_back(dtr ? '1' : '0');
            }
            break;
        case LineOperation::CLRBREAK:
            break;
        }
    }
    // A word whose RTS was never cleared is left out.
    return words;
}

} // namespace varnok::testing
