// Programs started as Explorer starts them (by a stand-in named
// explorer.exe), as a batch file's `start /wait` does, or as a front end
// runs a tool, and what their console windows show: for the suites that
// drop files on the Windows programs. Windows only.
#pragma once

#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "support.h"

// A program started as Explorer starts it, as a batch file's `start /wait`
// does, each in a console of its own, or as a front end runs a tool: a
// console with no window, or with a hidden one.
enum class Launch { Explorer, Start, NoWindow, HiddenWindow };

struct ExplorerRun {
    std::string screen;  // what its window showed when it began to wait, or ended
    bool waited = false; // still running, waiting, once it had shown that
    DWORD exitCode = 0;  // after a key was pressed
    bool windowRead = false; // its console was reached: Wine under load now and then opens none
};

// The process running `exe` that `ancestor` started, itself or through a
// process of its own (cmd's start), or 0.
DWORD StartedBy(DWORD ancestor, const std::string& exe);

// With `interrupt`, Ctrl+C is pressed in its window once it shows that a
// file was converted.
ExplorerRun StartAsExplorerDoes(const std::string& exe, const std::vector<std::string>& args,
                                HANDLE kept = nullptr, Launch launch = Launch::Explorer, bool interrupt = false);

// Collapses the runs of spaces that pad each line of a console window.
std::string OneLine(const std::string& screen);

using Bytes = std::vector<unsigned char>;

// A folder's files and what each holds.
std::map<std::string, Bytes> FolderFiles(const fs::path& folder);
