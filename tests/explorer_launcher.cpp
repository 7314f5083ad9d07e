// A stand-in for Explorer, named explorer.exe: starts the program it is
// given, with the rest of its arguments, in a console of its own, as
// Explorer starts a program that files were dropped on; it has none itself
// when it is started detached. Unlike Explorer it waits, and exits with the
// program's status, so that a test reads the outcome from it.
#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2)
        return 2;
    std::wstring command;
    for (int i = 1; i < argc; ++i)
        command += (i > 1 ? L" \"" : L"\"") + std::wstring(argv[i]) + L"\"";
    STARTUPINFOW info = {};
    info.cb = sizeof info;
    PROCESS_INFORMATION process = {};
    // A busy machine (Wine) now and then cannot start a process at all: a few
    // more attempts before that is taken as the outcome.
    for (int attempt = 1; !CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE, nullptr,
                                          nullptr, &info, &process);
         ++attempt) {
        if (attempt == 5)
            return 3;
        Sleep(200 * attempt);
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 4;
    GetExitCodeProcess(process.hProcess, &status);
    return static_cast<int>(status);
}
