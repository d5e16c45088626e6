// The Windows side of MarkProgramRunning: the mutex's name comes from the build (CMake gives the
// installer the same one), once in the session's namespace and once in the machine's.
#include "app/program/running_mark.h"

#ifdef _WIN32

#include "app/log.h"

#include <QString>

#include <string>

// Last: nothing after it uses the min and max it defines.
#include <windows.h>

void varnok::MarkProgramRunning() {
    // The session's name serves an installer in the same session whatever the machine's rules;
    // the machine's reaches one run by another user, whose program would lose its files just as
    // well. The handles are never closed: the system drops them with the process.
    for (const wchar_t* space : {L"Local\\", L"Global\\"}) {
        const std::wstring name = std::wstring(space) + VARNOK_RUNNING_MUTEX;
        if (::CreateMutexW(nullptr, FALSE, name.c_str()) != nullptr) {
            qCInfo(LogWindow).noquote() << "running mark held:" << QString::fromStdWString(name);
        } else {
            const int error = static_cast<int>(::GetLastError());
            qCWarning(LogWindow).noquote()
                << "running mark" << QString::fromStdWString(name)
                << "not taken, so an installer may not see the program running:"
                << SystemErrorText(error);
        }
    }
}

#else

void varnok::MarkProgramRunning() {}

#endif
