// The setup of an open port by its profile, step by step, stopping at the first failure.
#include "serial/port_profile.h"

namespace varnok::serial {

// Works through two local lambdas: run makes the port calls in order, and step records each
// checked outcome in result. The caller's state and timeouts are filled in place, so they hold the
// values last set even when a write fails.
ConfigureResult ConfigurePort(SerialPort& port, const PortProfile& profile, LineSettings& state,
                              PortTimeouts& timeouts) {
    ConfigureResult result;
    const auto step = [&](ConfigureStep which, bool ok) {
        result.ComResult = ok ? 1 : 0;
        if (!ok) {
            result.Succeeded = false;
            result.FailedStep = which;
            // Fetched at once, because a later failing call, such as a modem line release below,
            // would replace the port's code.
            result.Error = port.GetLastError();
        }
        return ok;
    };
    // A lambda, so that its early returns skip only the remaining steps and still reach the modem
    // lines below.
    const auto run = [&] {
        if (!step(ConfigureStep::GetCommState, port.GetCommState(state))) {
            return;
        }
        state.BaudRate = profile.BaudRate;
        state.ByteSize = kByteSize;
        state.Parity = NOPARITY;
        state.StopBits = TWOSTOPBITS;
        if (!step(ConfigureStep::SetCommState, port.SetCommState(state))) {
            return;
        }
        result.ComResult = port.GetCommTimeouts(timeouts) ? 1 : 0;
        timeouts.ReadIntervalTimeout = kReadIntervalTimeout;
        // With a zero multiplier the read total ignores the byte count: a constant of 500 gives
        // 500 ms for 1 byte or 100.
        timeouts.ReadTotalTimeoutMultiplier = 0;
        timeouts.ReadTotalTimeoutConstant = profile.ReadTotalTimeoutConstant;
        timeouts.WriteTotalTimeoutMultiplier = 0;
        timeouts.WriteTotalTimeoutConstant = kWriteTotalTimeoutConstant;
        step(ConfigureStep::SetCommTimeouts, port.SetCommTimeouts(timeouts));
    };
    run();
    if (profile.ReleaseModemLines) {
        port.EscapeCommFunction(LineFunction::CLRRTS);
        port.EscapeCommFunction(LineFunction::CLRDTR);
    }
    return result;
}

const char* StepName(ConfigureStep step) {
    switch (step) {
    case ConfigureStep::GetCommState:
        return "GetCommState";
    case ConfigureStep::SetCommState:
        return "SetCommState";
    case ConfigureStep::SetCommTimeouts:
        return "SetCommTimeouts";
    }
    // Reached only by a value outside the enumerators.
    return "?";
}

} // namespace varnok::serial
