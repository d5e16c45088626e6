// The Windows side of UseParentConsole; the C++ streams write through the C library's, so
// reopening those is enough.
#include "app/program/parent_console.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#endif

namespace varnok {

#ifdef _WIN32

namespace {

bool LeadsNowhere(DWORD stream) {
    const HANDLE handle = ::GetStdHandle(stream);
    return handle == nullptr || handle == INVALID_HANDLE_VALUE ||
           ::GetFileType(handle) == FILE_TYPE_UNKNOWN;
}

} // namespace

void UseParentConsole() {
    const bool output = LeadsNowhere(STD_OUTPUT_HANDLE);
    const bool error = LeadsNowhere(STD_ERROR_HANDLE);
    if ((!output && !error) || !::AttachConsole(ATTACH_PARENT_PROCESS)) {
        return;
    }
    if (output) {
        [[maybe_unused]] FILE* reopened = std::freopen("CONOUT$", "w", stdout);
    }
    if (error) {
        [[maybe_unused]] FILE* reopened = std::freopen("CONOUT$", "w", stderr);
    }
}

#else

void UseParentConsole() {}

#endif

} // namespace varnok
