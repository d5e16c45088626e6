// A port where every call succeeds and nothing happens: writes take everything, reads bring
// nothing. Fakes derive from it and override only the calls they make behave otherwise.
#pragma once

#include "serial/serial_port.h"

#include <cstddef>

namespace varnok::testing {

class QuietPort : public serial::SerialPort {
public:
    bool GetCommState(serial::LineSettings&) override { return true; }
    bool SetCommState(const serial::LineSettings&) override { return true; }
    bool GetCommTimeouts(serial::PortTimeouts&) override { return true; }
    bool SetCommTimeouts(const serial::PortTimeouts&) override { return true; }
    bool WriteFile(const void*, std::size_t count, std::size_t& written) override {
        written = count;
        return true;
    }
    bool ReadFile(void*, std::size_t, std::size_t& received) override {
        received = 0;
        return true;
    }
    bool PurgeComm() override { return true; }
    bool EscapeCommFunction(serial::LineFunction) override { return true; }
    bool SetCommBreak() override { return true; }
    bool ClearCommBreak() override { return true; }
    int GetLastError() const override { return 0; }
};

} // namespace varnok::testing
