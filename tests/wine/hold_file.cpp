// A Windows program for the installer check under wine: holds one file open, letting others read
// it but neither write nor delete it, as a program that has a DLL loaded or a virus scanner does,
// until it is ended. Built by scripts/check-windows-installer with the MinGW-w64 compiler alone.
//
//   hold_file.exe FILE      prints "holding" once the file is held
#include <windows.h>

#include <cstdio>

int wmain(int argc, wchar_t* argv[]) {
    if (argc != 2) {
        std::fputs("usage: hold_file FILE\n", stderr);
        return 2;
    }
    const HANDLE file =
        ::CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "cannot open the file: error %lu\n", ::GetLastError());
        return 1;
    }
    std::puts("holding");
    std::fflush(stdout);
    for (;;) {
        ::Sleep(INFINITE);
    }
}
