// Programs started as Explorer starts them, and their console windows read:
// for the suites that drop files on the Windows programs (explorer_run.h).
#include "explorer_run.h"

#include <tlhelp32.h>

// The process running `exe` that `ancestor` started, itself or through a
// process of its own (cmd's start), or 0.
DWORD StartedBy(DWORD ancestor, const std::string& exe)
{
    const std::wstring name = fs::u8path(exe).filename().wstring();
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    std::map<DWORD, std::pair<DWORD, std::wstring>> processes;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        processes[entry.th32ProcessID] = {entry.th32ParentProcessID, entry.szExeFile};
    CloseHandle(snapshot);
    for (const auto& [id, process] : processes) {
        if (_wcsicmp(fs::path(process.second).filename().c_str(), name.c_str()) != 0)
            continue;
        DWORD parent = process.first;
        for (int depth = 0; depth < 3 && parent != 0; ++depth) {
            if (parent == ancestor)
                return id;
            const auto up = processes.find(parent);
            parent = up == processes.end() ? 0 : up->second.first;
        }
    }
    return 0;
}

// With `interrupt`, Ctrl+C is pressed in its window once it shows that a
// file was converted.
ExplorerRun StartAsExplorerDoes(const std::string& exe, const std::vector<std::string>& args,
                                HANDLE kept, Launch launch, bool interrupt)
{
    ExplorerRun run;
    // With backslashes: start takes a name that begins with / for a switch.
    std::wstring command = L"\"" + fs::u8path(exe).make_preferred().wstring() + L"\"";
    for (const std::string& arg : args)
        command += L" \"" + fs::u8path(arg).wstring() + L"\"";
    if (launch == Launch::Explorer)
        command = L"\"" + fs::u8path(EXPLORER_EXE).wstring() + L"\" " + command;
    else if (launch == Launch::Start)
        command = L"cmd /c start \"\" /wait " + command;
    STARTUPINFOW info = {};
    info.cb = sizeof info;
    if (kept) {  // a launcher that keeps what the program says
        info.dwFlags = STARTF_USESTDHANDLES;
        info.hStdOutput = info.hStdError = kept;
    }
    if (launch == Launch::HiddenWindow) {
        info.dwFlags |= STARTF_USESHOWWINDOW;
        info.wShowWindow = SW_HIDE;
    }
    const DWORD flags = launch == Launch::Explorer ? DETACHED_PROCESS
                        : launch == Launch::NoWindow ? CREATE_NO_WINDOW
                                                     : CREATE_NEW_CONSOLE;
    PROCESS_INFORMATION process = {};
    for (int attempt = 1; !CreateProcessW(nullptr, &command[0], nullptr, nullptr, kept != nullptr, flags, nullptr,
                                          nullptr, &info, &process);
         ++attempt)
        if (!StartAgain(exe, attempt, "error " + std::to_string(GetLastError())))
            return run;
    // The program itself, for its console: to read the window and press a
    // key in it. A launcher returns its status.
    DWORD program = process.dwProcessId;
    for (int i = 0; i < 200 && (launch == Launch::Explorer || launch == Launch::Start) &&
                    (program = StartedBy(process.dwProcessId, exe)) == 0 &&
                    WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT;
         ++i)
        Sleep(50);
    const HANDLE programHandle = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, program);
    FreeConsole();
    for (int i = 0; i < 200 && WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT && !AttachConsole(program);
         ++i)
        Sleep(50);
    const HANDLE output = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    const HANDLE input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
    run.windowRead = output != INVALID_HANDLE_VALUE;
    for (int i = 0; i < 400 && run.screen.find("Press any key") == std::string::npos &&
                    WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT;
         ++i) {
        Sleep(50);
        CONSOLE_SCREEN_BUFFER_INFO buffer = {};
        GetConsoleScreenBufferInfo(output, &buffer);
        std::wstring text(static_cast<size_t>(buffer.dwSize.X) * static_cast<size_t>(buffer.dwSize.Y), L' ');
        DWORD got = 0;
        ReadConsoleOutputCharacterW(output, &text[0], static_cast<DWORD>(text.size()), COORD{0, 0}, &got);
        run.screen = fs::path(text.substr(0, got)).u8string();
        if (interrupt && run.screen.find("converted into") != std::string::npos) {
            SetConsoleCtrlHandler(nullptr, TRUE);  // not this process's own end
            GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
            interrupt = false;
        }
    }
    run.waited = WaitForSingleObject(process.hProcess, 300) == WAIT_TIMEOUT;
    INPUT_RECORD key[2] = {};
    for (INPUT_RECORD& record : key) {
        record.EventType = KEY_EVENT;
        record.Event.KeyEvent.wRepeatCount = 1;
        record.Event.KeyEvent.wVirtualKeyCode = VK_SPACE;
        record.Event.KeyEvent.uChar.UnicodeChar = L' ';
    }
    key[0].Event.KeyEvent.bKeyDown = TRUE;
    DWORD written = 0;
    WriteConsoleInputW(input, key, 2, &written);
    CloseHandle(input);
    CloseHandle(output);
    FreeConsole();
    SetConsoleCtrlHandler(nullptr, FALSE);
    if (WaitForSingleObject(process.hProcess, 20000) == WAIT_TIMEOUT) {
        if (programHandle != nullptr)
            TerminateProcess(programHandle, 99);
        TerminateProcess(process.hProcess, 99);
        WaitForSingleObject(process.hProcess, 20000);
    }
    GetExitCodeProcess(process.hProcess, &run.exitCode);
    if (programHandle != nullptr)
        CloseHandle(programHandle);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return run;
}

// Collapses the runs of spaces that pad each line of a console window.
std::string OneLine(const std::string& screen)
{
    std::string line;
    for (const char c : screen)
        if (c != ' ' || (!line.empty() && line.back() != ' '))
            line += c;
    return line;
}

// A folder's files and what each holds.
std::map<std::string, Bytes> FolderFiles(const fs::path& folder)
{
    std::map<std::string, Bytes> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        files[entry.path().filename().u8string()] = ReadBytes(entry.path());
    return files;
}
