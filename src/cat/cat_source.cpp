// The serial CAT source and the opening of a CAT source by name, serial or network (the network
// sources are net_cat_source's). The query itself and the cutting of its answer are cat_poll's; the
// set-up of the port is port_profile's.
#include "cat/cat_source.h"

#include "cat/net_cat_source.h"

#include <utility>

namespace varnok::cat {

CatSource::~CatSource() = default;

SerialCatSource::SerialCatSource(std::unique_ptr<serial::SerialPort> port)
    : port_(std::move(port)) {}

CatStatus SerialCatSource::QueryStatus() {
    CatStatus status{QueryCatStatus(port_.get()), {}};
    status.LinkGone = status.CallFailed() && serial::IsDeviceGone(status.Error);
    // Whatever came is judged, after a failed write too: those bytes would tune the board alike.
    CutIfAnswer(status);
    return status;
}

void CutIfAnswer(CatStatus& status) {
    status.Fields = CutCatAnswer(status.Received);
    // A whole record's length that is not one record: a digit pushed into the frequency field can
    // read as another frequency in the same band, whose word would tune the board off for a tick;
    // the record's ends are all that show it. A shorter answer stopped early and is judged by its
    // fields.
    if (status.Received.size() == kCatAnswerLength && !IsIfRecord(status.Received)) {
        status.Outcome = CatOutcome::NoFrequency;
        return;
    }
    if (const CatOutcome stated = JudgeIfAnswer(status.Fields); stated != CatOutcome::Answered) {
        status.Outcome = stated;
    }
}

std::optional<std::string> NetworkAddressOf(std::string_view name, const serial::PortNameMap& map) {
    std::optional<std::string> resolved = serial::ResolvePortName(name, map);
    if (resolved && IsCatAddress(*resolved)) {
        return resolved;
    }
    return std::nullopt;
}

CatOpenResult OpenCatSource(std::string_view name, const serial::PortNameMap& map,
                            const SerialPortOpener& openSerial) {
    serial::LineSettings state{};
    serial::PortTimeouts timeouts{};
    return OpenCatSource(name, map, openSerial, state, timeouts);
}

CatOpenResult OpenCatSource(std::string_view name, const serial::PortNameMap& map,
                            const SerialPortOpener& openSerial, serial::LineSettings& state,
                            serial::PortTimeouts& timeouts) {
    // A network address, typed or given to a COM name in the map, is never a device path; a
    // malformed one fails here too, rather than being tried as a file.
    if (const std::optional<std::string> address = NetworkAddressOf(name, map)) {
        return OpenNetworkCatSource(*address);
    }
    serial::OpenResult opened = openSerial ? openSerial(name) : serial::OpenSerialPort(name, map);
    CatOpenResult result;
    if (!opened.port) {
        result.Error = opened.error;
        result.Cause = std::move(opened.cause);
        return result;
    }
    result.Setup = serial::ConfigurePort(*opened.port, serial::kCatPortProfile, state, timeouts);
    result.Source = std::make_unique<SerialCatSource>(std::move(opened.port));
    return result;
}

CatSetResult CatSource::Apply(const rigctl::RadioSet&) {
    return {};
}

rigctl::RigState StatedState(const CatStatus& status) {
    rigctl::RigState state;
    const std::optional<std::int32_t> frequency = StatedFrequency(status.Fields);
    if (status.StatesNoTuning() || status.Fields.CatFreqText.empty() || !frequency) {
        return state;
    }
    state.Current = true;
    state.FrequencyHz = static_cast<std::uint64_t>(*frequency);
    state.Transmitting = status.Fields.TxFlagText == "1";
    return state;
}

} // namespace varnok::cat
