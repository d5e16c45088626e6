// The listening sockets of a Linux system from /proc/net/tcp and tcp6, and their owners from the
// descriptors under /proc/<pid>/fd that link to "socket:[inode]". Processes of other users hide
// their descriptors; their servers are listed without a program's name.
#include "net/listening_servers.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <map>
#include <system_error>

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

} // namespace

std::vector<LocalServer> ListLocalServersUnder(const fs::path& root,
                                               std::span<const ServerPort> ports) {
    auto sockets = ParseProcNetTcp(ReadText(root / "proc/net/tcp", kMaxTable), false);
    auto v6 = ParseProcNetTcp(ReadText(root / "proc/net/tcp6", kMaxTable), true);
    sockets.insert(sockets.end(), std::make_move_iterator(v6.begin()),
                   std::make_move_iterator(v6.end()));
    // Only the sockets at the ports asked for are worth a walk through every process.
    std::erase_if(sockets, [&](const ListeningSocket& s) {
        return std::none_of(ports.begin(), ports.end(),
                            [&](const ServerPort& p) { return p.Port == s.Port; });
    });
    if (!sockets.empty()) {
        NameOwners(root / "proc", sockets);
    }
    return ChooseServers(sockets, ports);
}

std::vector<LocalServer> ListLocalServers(std::span<const ServerPort> ports) {
    return ListLocalServersUnder("/", ports);
}

} // namespace varnok::net
