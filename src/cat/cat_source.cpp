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
    CatQueryResult query = QueryCatStatus(port_.get());
    CatFields fields = CutCatAnswer(query.Received);
    // A digit pushed into the frequency field can read as another frequency in the same band,
    // whose word would tune the board off for a tick; the record's length and its ends are all
    // that shows it. A shorter answer stopped early and is judged by its fields.
    if (query.Outcome == CatOutcome::Answered && query.Received.size() == kCatAnswerLength &&
        !IsIfRecord(query.Received)) {
        query.Outcome = CatOutcome::NoTransmitState;
        fields.CatFreqText.clear();
        fields.TxFlagText.clear();
        return CatStatus{std::move(query), std::move(fields), false};
    }
    const bool gone = query.CallFailed() && serial::IsDeviceGone(query.Error);
    return CatStatus{std::move(query), std::move(fields), gone};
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
        return result;
    }
    result.Setup = serial::ConfigurePort(*opened.port, serial::kCatPortProfile, state, timeouts);
    result.Source = std::make_unique<SerialCatSource>(std::move(opened.port));
    return result;
}

} // namespace varnok::cat
