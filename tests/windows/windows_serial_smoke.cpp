// The Windows check's smoke program. "core" prints the tuning cores' results, on any system, for
// comparison with another build's; "serial", on Windows or under wine, checks the serial layer's
// Windows backend, over a linked pair of ports when two are named (and the first again by a bare
// name other than COMn when a third is); "net" checks the TCP layer's
// Winsock backend over loopback.
#include "core_results.h"

#include <cstdio>
#include <string_view>

#ifdef _WIN32
#include "net_checks.h"
#include "serial_checks.h"
#endif

int main(int argc, char** argv) {
    const std::string_view mode = argc > 1 ? argv[1] : "";
    if (mode == "core" && argc == 2) {
        varnok::smoke::PrintCoreResults(stdout);
        return 0;
    }
#ifdef _WIN32
    if (mode == "serial" && argc >= 2 && argc <= 6 && argc != 3) {
        std::optional<varnok::smoke::PortPair> pair;
        if (argc >= 4) {
            pair = varnok::smoke::PortPair{argv[2], argv[3],
                                           argc >= 5 && std::string_view(argv[4]) == "wine",
                                           argc == 6 ? argv[5] : ""};
        }
        const bool passed = varnok::smoke::RunSerialChecks(pair);
        std::fprintf(stderr, "%s\n", passed ? "serial checks passed" : "serial checks FAILED");
        return passed ? 0 : 1;
    }
    if (mode == "net" && argc == 2) {
        const bool passed = varnok::smoke::RunNetChecks();
        std::fprintf(stderr, "%s\n", passed ? "net checks passed" : "net checks FAILED");
        return passed ? 0 : 1;
    }
#endif
    std::fprintf(stderr, "usage: %s core | serial [COMa COMb [wine|- [BARE]]] | net\n", argv[0]);
    return 2;
}
