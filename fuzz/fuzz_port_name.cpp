// Fuzzes port-name resolution with any text, against the rule the serial module documents:
// map first (upper case), then "COM<n>", then the text itself as a path. Opening is not tried.
#include "fuzz_check.h"
#include "serial/serial_port.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace {

using varnok::fuzz::Require;
using varnok::serial::PortNameMap;

std::string AsciiUpper(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return upper;
}

// What the name should resolve to, worked out independently of the module.
std::optional<std::string> Expected(std::string_view name, const PortNameMap& map) {
    if (name.empty() || name.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    const std::string upper = AsciiUpper(name);
    if (const auto mapped = map.find(upper); mapped != map.end()) {
        return mapped->second;
    }
    const std::string_view digits = std::string_view(upper).substr(upper.size() < 3 ? 0 : 3);
    const bool comForm = upper.size() > 3 && upper.starts_with("COM") &&
                         digits.find_first_not_of("0123456789") == std::string_view::npos;
    if (!comForm) {
        return std::string(name);
    }
    // More than three digits without a leading zero is above the highest port in any case.
    if (digits.front() == '0' || digits.size() > 3) {
        return std::nullopt;
    }
    const unsigned number = static_cast<unsigned>(std::stoul(std::string(digits)));
    if (number > varnok::serial::kHighestComNumber) {
        return std::nullopt;
    }
    return "/dev/ttyS" + std::to_string(number - 1);
}

void Check(std::string_view name, const PortNameMap& map) {
    const std::optional<std::string> resolved = varnok::serial::ResolvePortName(name, map);
    Require(resolved == Expected(name, map));
    // Whatever comes out is handed to open(): it must be a whole C string.
    Require(!resolved || (!resolved->empty() && resolved->find('\0') == std::string::npos));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // "COM300" is out of the COM range but mapped, so the map must win over the number rule.
    static const PortNameMap kMap{
        {"COM3", "/dev/ttyUSB0"},
        {"COM300", "/dev/pts/7"},
        {"MODEM", "/dev/ttyACM0"},
    };
    static const PortNameMap kNoMap;
    const std::string_view name(reinterpret_cast<const char*>(data), size);
    Check(name, kMap);
    Check(name, kNoMap);
    return 0;
}
