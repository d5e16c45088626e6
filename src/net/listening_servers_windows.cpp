// The listening sockets of a Windows system from IP Helper's owner tables
// (GetExtendedTcpTable, TCP_TABLE_OWNER_PID_LISTENER, IPv4 and IPv6), and each owner's program
// from its image file. Processes that will not be queried are listed without a name.
#include "net/listening_servers.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <iphlpapi.h>
#include <windows.h>

#include <cstddef>
#include <cstring>
#include <iterator>
#include <map>
#include <type_traits>

namespace varnok::net {

namespace {

std::vector<unsigned char> OwnerTable(ULONG family) {
    std::vector<unsigned char> table;
    // The table can grow between asking its size and reading it: a few tries.
    for (int attempt = 0; attempt < 4; ++attempt) {
        DWORD size = static_cast<DWORD>(table.size());
        const DWORD result = ::GetExtendedTcpTable(table.empty() ? nullptr : table.data(), &size,
                                                   FALSE, family, TCP_TABLE_OWNER_PID_LISTENER, 0);
        if (result == NO_ERROR) {
            return table;
        }
        if (result != ERROR_INSUFFICIENT_BUFFER) {
            return {};
        }
        table.assign(size + 4096, 0);
    }
    return {};
}

std::uint16_t PortOf(DWORD networkOrderPort) {
    return ::ntohs(static_cast<u_short>(networkOrderPort & 0xffff));
}

// The file name of the process's image without ".exe": "Thetis", "gqrx".
std::string ProgramOf(DWORD pid) {
    if (pid == 0) {
        return {};
    }
    HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr) {
        return {};
    }
    wchar_t path[MAX_PATH * 4];
    DWORD length = static_cast<DWORD>(std::size(path));
    const BOOL got = ::QueryFullProcessImageNameW(process, 0, path, &length);
    ::CloseHandle(process);
    if (!got || length == 0) {
        return {};
    }
    std::wstring name(path, length);
    const auto slash = name.find_last_of(L"\\/");
    if (slash != std::wstring::npos) {
        name.erase(0, slash + 1);
    }
    if (name.size() > 4 && ::_wcsicmp(name.c_str() + name.size() - 4, L".exe") == 0) {
        name.resize(name.size() - 4);
    }
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, name.data(), static_cast<int>(name.size()),
                                           nullptr, 0, nullptr, nullptr);
    if (size <= 0) {
        return {};
    }
    std::string utf8(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), utf8.data(), size,
                          nullptr, nullptr);
    return utf8;
}

bool Wanted(std::uint16_t port, std::span<const ServerPort> ports) {
    for (const ServerPort& p : ports) {
        if (p.Port == port) {
            return true;
        }
    }
    return false;
}

// The rows of one family's owner table at the ports asked for, with their owners' ids.
template <typename Table, typename Row>
void AddRows(ULONG family, std::span<const ServerPort> ports, std::vector<ListeningSocket>& sockets,
             std::vector<DWORD>& owners) {
    const auto bytes = OwnerTable(family);
    if (bytes.size() < sizeof(Table)) {
        return;
    }
    const auto* table = reinterpret_cast<const Table*>(bytes.data());
    const std::size_t fits = (bytes.size() - offsetof(Table, table)) / sizeof(Row);
    for (DWORD i = 0; i < table->dwNumEntries && i < fits; ++i) {
        const Row& row = table->table[i];
        ListeningSocket s;
        s.Port = PortOf(row.dwLocalPort);
        if (!Wanted(s.Port, ports)) {
            continue;
        }
        // Both already in network order.
        if constexpr (std::is_same_v<Row, MIB_TCP6ROW_OWNER_PID>) {
            s.V6 = true;
            std::memcpy(s.Address.data(), row.ucLocalAddr, 16);
        } else {
            std::memcpy(s.Address.data(), &row.dwLocalAddr, 4);
        }
        sockets.push_back(s);
        owners.push_back(row.dwOwningPid);
    }
}

} // namespace

std::vector<LocalServer> ListLocalServers(std::span<const ServerPort> ports) {
    std::vector<ListeningSocket> sockets;
    std::vector<DWORD> owners;
    AddRows<MIB_TCPTABLE_OWNER_PID, MIB_TCPROW_OWNER_PID>(AF_INET, ports, sockets, owners);
    AddRows<MIB_TCP6TABLE_OWNER_PID, MIB_TCP6ROW_OWNER_PID>(AF_INET6, ports, sockets, owners);
    std::map<DWORD, std::string> programs;
    for (std::size_t i = 0; i < sockets.size(); ++i) {
        auto it = programs.find(owners[i]);
        if (it == programs.end()) {
            it = programs.emplace(owners[i], ProgramOf(owners[i])).first;
        }
        sockets[i].Program = it->second;
    }
    return ChooseServers(sockets, ports);
}

} // namespace varnok::net
