// The radio programs serving their tuning on this computer, found in the system's table of
// listening TCP sockets (/proc/net/tcp and tcp6 on Linux, GetExtendedTcpTable on Windows) with
// the program that owns each one. Never by connecting: gqrx hands its one client slot to each new
// connection, so a look would cut off the link the operator already has.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace varnok::net {

// A port a radio program serves on by default, and the scheme of the address that reaches it.
struct ServerPort {
    std::uint16_t Port = 0;
    std::string_view Scheme; // "rigctl://" or "tcp://"
};

// rigctld, SDR++ and Quisk: 4532; gqrx: 7356 (all Hamlib's rigctl); Thetis' TCP CAT: 13013.
inline constexpr std::array<ServerPort, 3> kRadioServerPorts{
    ServerPort{4532, "rigctl://"}, ServerPort{7356, "rigctl://"}, ServerPort{13013, "tcp://"}};

// One listening socket as the system's table gives it.
struct ListeningSocket {
    bool V6 = false;
    // The local address in network order: IPv4 in the first four bytes.
    std::array<std::uint8_t, 16> Address{};
    std::uint16_t Port = 0;
    std::uint64_t Inode = 0; // Linux: what the owner's descriptor links to, "socket:[inode]"
    // An IPv6 socket that takes IPv4 connections too (IPV6_V6ONLY off: Linux's default, and Qt's
    // QHostAddress::Any): one on "::" is reached at 127.0.0.1 as well.
    bool DualStack = false;
    std::string Program; // the owner's name, empty when the system does not tell
};

// A server found, one for each port that has any.
struct LocalServer {
    std::uint16_t Port = 0;
    std::string Program; // empty when the system does not tell (another user's process)
    // Where to reach it from here: "rigctl://127.0.0.1:7356", "tcp://127.0.0.1:13013",
    // "rigctl://[::1]:4532" for a server that IPv4 cannot reach.
    std::string Address;
    // For the list: "gqrx — rigctl://127.0.0.1:7356", or the address alone.
    std::string Label;
};

// The listening sockets in the text of /proc/net/tcp (v6 false) or /proc/net/tcp6 (v6 true).
// Lines that are not a socket of that table's form (the heading, anything cut or malformed) are
// passed over. The kernel writes each 32-bit word of an address in host order, which is taken
// as little-endian here (x86-64, arm64).
std::vector<ListeningSocket> ParseProcNetTcp(std::string_view text, bool v6);

// One server for each of `ports` that a socket listens on, in the order of `ports`. Of several
// sockets at one port the one reachable at 127.0.0.1 is preferred (0.0.0.0, 127.0.0.1, the same
// as IPv4-mapped IPv6, or a dual-stack socket on "::"), since some servers admit that address
// alone; then one on IPv6 loopback or an IPv6-only "::" (reached at [::1]), then any other
// address as it is; IPv6 link-local addresses cannot be reached without their interface and are
// left out.
std::vector<LocalServer> ChooseServers(const std::vector<ListeningSocket>& sockets,
                                       std::span<const ServerPort> ports);

// The servers listening on this computer now at `ports`. Anything the system will not tell
// leaves that piece out; nothing here throws or connects.
std::vector<LocalServer> ListLocalServers(std::span<const ServerPort> ports = kRadioServerPorts);

#if !defined(_WIN32)
// The same over a tree laid out like a Linux system's root (proc/net/tcp, proc/net/tcp6,
// proc/<pid>/fd, proc/<pid>/comm, proc/sys/net/ipv6/bindv6only), so that a fixture can stand in
// for the real one. The tree cannot say which IPv6 sockets were made IPv6-only by their program:
// each takes the system's default. The real system's look asks the kernel's socket diagnostics.
std::vector<LocalServer> ListLocalServersUnder(const std::filesystem::path& root,
                                               std::span<const ServerPort> ports);
#endif

} // namespace varnok::net
