// The listening sockets of a Linux system from /proc/net/tcp and tcp6, their owners from the
// descriptors under /proc/<pid>/fd that link to "socket:[inode]", and which IPv6 ones take IPv4
// too from the kernel's socket diagnostics (what ss reads). Processes of other users hide their
// descriptors; their servers are listed without a program's name.
#include "net/listening_servers.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <system_error>

#include <cerrno>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace varnok::net {

namespace fs = std::filesystem;

namespace {

// /proc/net/tcp grows with every socket of the system; a few megabytes is far beyond a desktop's.
constexpr std::streamsize kMaxTable = 16 << 20;

std::string ReadText(const fs::path& file, std::streamsize limit) {
    std::ifstream in(file, std::ios::binary);
    std::string text;
    char chunk[65536];
    while (in && static_cast<std::streamsize>(text.size()) < limit) {
        in.read(chunk, std::min<std::streamsize>(
                           sizeof chunk, limit - static_cast<std::streamsize>(text.size())));
        text.append(chunk, static_cast<std::size_t>(in.gcount()));
    }
    return text;
}

bool IsNumber(const std::string& name) {
    return !name.empty() && name.find_first_not_of("0123456789") == std::string::npos;
}

// Names each socket's owner, looking only for the inodes asked for.
void NameOwners(const fs::path& proc, std::vector<ListeningSocket>& sockets) {
    std::map<std::uint64_t, std::string> wanted;
    for (const auto& s : sockets) {
        wanted.emplace(s.Inode, std::string());
    }
    std::size_t left = wanted.size();
    std::error_code ec;
    fs::directory_iterator processes(proc, ec);
    for (; !ec && left > 0 && processes != fs::directory_iterator(); processes.increment(ec)) {
        if (!IsNumber(processes->path().filename().string())) {
            continue;
        }
        std::error_code fdError;
        fs::directory_iterator fds(processes->path() / "fd", fdError);
        std::string program;
        for (; !fdError && fds != fs::directory_iterator(); fds.increment(fdError)) {
            std::error_code linkError;
            const std::string target = fs::read_symlink(fds->path(), linkError).string();
            constexpr std::string_view kPrefix = "socket:[";
            if (linkError || target.size() <= kPrefix.size() + 1 ||
                target.compare(0, kPrefix.size(), kPrefix) != 0 || target.back() != ']') {
                continue;
            }
            std::uint64_t inode = 0;
            const char* first = target.data() + kPrefix.size();
            const char* last = target.data() + target.size() - 1;
            const auto [end, error] = std::from_chars(first, last, inode);
            const auto it = wanted.find(inode);
            if (error != std::errc() || end != last || it == wanted.end() || !it->second.empty()) {
                continue;
            }
            if (program.empty()) {
                program = ReadText(processes->path() / "comm", 256);
                program = program.substr(0, program.find('\n'));
            }
            if (!program.empty()) {
                it->second = program;
                --left;
            }
        }
    }
    for (auto& s : sockets) {
        s.Program = wanted[s.Inode];
    }
}

// Whether an IPv6 socket takes IPv4 when its program did not say: net.ipv6.bindv6only, 0 unless
// the system was set otherwise.
bool DualStackByDefault(const fs::path& proc) {
    const std::string value = ReadText(proc / "sys/net/ipv6/bindv6only", 16);
    return value.empty() || value.front() != '1';
}

constexpr std::size_t Align4(std::size_t size) {
    return (size + 3) & ~std::size_t{3};
}

using V6OnlyFlags = std::map<std::uint64_t, bool>;

// Reads one answer of a dump into `flags`; false when the dump has ended, or failed.
bool ReadDiagnostics(const std::vector<char>& answer, std::size_t size, V6OnlyFlags& flags,
                     bool& failed) {
    std::size_t at = 0;
    while (at + sizeof(nlmsghdr) <= size) {
        nlmsghdr header;
        std::memcpy(&header, answer.data() + at, sizeof header);
        if (header.nlmsg_len < sizeof header || header.nlmsg_len > size - at) {
            failed = true;
            return false;
        }
        if (header.nlmsg_type == NLMSG_DONE) {
            return false;
        }
        if (header.nlmsg_type == NLMSG_ERROR) {
            failed = true;
            return false;
        }
        const std::size_t body = at + Align4(sizeof header);
        const std::size_t end = at + header.nlmsg_len;
        if (header.nlmsg_type == SOCK_DIAG_BY_FAMILY && body + sizeof(inet_diag_msg) <= end) {
            inet_diag_msg socket;
            std::memcpy(&socket, answer.data() + body, sizeof socket);
            for (std::size_t attribute = body + Align4(sizeof socket);
                 attribute + sizeof(rtattr) <= end;) {
                rtattr field;
                std::memcpy(&field, answer.data() + attribute, sizeof field);
                if (field.rta_len < sizeof field || field.rta_len > end - attribute) {
                    break;
                }
                if (field.rta_type == INET_DIAG_SKV6ONLY && field.rta_len > sizeof field) {
                    flags[socket.idiag_inode] = answer[attribute + Align4(sizeof field)] != 0;
                }
                attribute += Align4(field.rta_len);
            }
        }
        at += Align4(header.nlmsg_len);
    }
    return true;
}

// The IPV6_V6ONLY flag of every listening TCP socket on IPv6, by inode; nothing when the kernel
// will not tell (no socket diagnostics, a sandbox that refuses netlink).
std::optional<V6OnlyFlags> AskV6OnlyFlags() {
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0) {
        return std::nullopt;
    }
    struct {
        nlmsghdr Header;
        inet_diag_req_v2 Body;
    } request{};
    request.Header.nlmsg_len = sizeof request;
    request.Header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    request.Header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.Body.sdiag_family = AF_INET6;
    request.Body.sdiag_protocol = IPPROTO_TCP;
    request.Body.idiag_states = 1U << 10; // TCP_LISTEN
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    V6OnlyFlags flags;
    bool failed = ::sendto(fd, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel),
                           sizeof kernel) != static_cast<ssize_t>(sizeof request);
    std::vector<char> answer(1 << 16);
    // A dump of a few thousand sockets comes in a few answers; more is no desktop's.
    for (int answers = 0; !failed && answers < 4096; ++answers) {
        ssize_t got = -1;
        do {
            got = ::recv(fd, answer.data(), answer.size(), 0);
        } while (got < 0 && errno == EINTR);
        if (got <= 0) {
            failed = true;
            break;
        }
        if (!ReadDiagnostics(answer, static_cast<std::size_t>(got), flags, failed)) {
            break;
        }
    }
    ::close(fd);
    if (failed) {
        return std::nullopt;
    }
    return flags;
}

std::vector<LocalServer> ListFrom(const fs::path& root, std::span<const ServerPort> ports,
                                  const std::optional<V6OnlyFlags>& v6Only) {
    auto sockets = ParseProcNetTcp(ReadText(root / "proc/net/tcp", kMaxTable), false);
    auto v6 = ParseProcNetTcp(ReadText(root / "proc/net/tcp6", kMaxTable), true);
    sockets.insert(sockets.end(), std::make_move_iterator(v6.begin()),
                   std::make_move_iterator(v6.end()));
    // Only the sockets at the ports asked for are worth a walk through every process.
    std::erase_if(sockets, [&](const ListeningSocket& s) {
        return std::none_of(ports.begin(), ports.end(),
                            [&](const ServerPort& p) { return p.Port == s.Port; });
    });
    if (sockets.empty()) {
        return {};
    }
    NameOwners(root / "proc", sockets);
    const bool byDefault = DualStackByDefault(root / "proc");
    for (ListeningSocket& s : sockets) {
        const auto flag = v6Only ? v6Only->find(s.Inode) : V6OnlyFlags::const_iterator();
        s.DualStack = s.V6 && (v6Only && flag != v6Only->end() ? !flag->second : byDefault);
    }
    return ChooseServers(sockets, ports);
}

} // namespace

std::vector<LocalServer> ListLocalServersUnder(const fs::path& root,
                                               std::span<const ServerPort> ports) {
    return ListFrom(root, ports, std::nullopt);
}

std::vector<LocalServer> ListLocalServers(std::span<const ServerPort> ports) {
    return ListFrom("/", ports, AskV6OnlyFlags());
}

} // namespace varnok::net
