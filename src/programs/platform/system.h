// The one place where the programs meet the operating system: paths as the
// system spells them, files opened by those paths, positioned and gathered
// transfers, replacing a file in one step, interrupts and the console.
// Everything above this layer is standard C++. What both systems share is in
// system.cpp; each system has a file of its own, posix.cpp or windows.cpp,
// and the build takes one of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace trackfold {

// A path in the system's own representation, as it came from the command
// line: bytes on POSIX, UTF-16 on Windows. The same object is checked,
// compared and opened, so what is compared is what is opened.
using Path = std::filesystem::path;

// The command-line arguments after the program's name: from main on POSIX,
// from wmain (UTF-16) on Windows.
template <typename Char>
std::vector<Path> CommandLinePaths(int argc, Char** argv)
{
    return argc > 1 ? std::vector<Path>(argv + 1, argv + argc) : std::vector<Path>();
}

// The path as the user typed it, for messages: its own bytes on POSIX,
// UTF-8 on Windows, where what UTF-8 cannot hold (a lone surrogate, which
// NTFS allows in a name) shows as U+FFFD. Never fails.
std::string DisplayPath(const Path& path);

// A name held as text (a member of an archive, in UTF-8 where the archive
// said so) as a path the system opens: its bytes as they are on POSIX;
// UTF-16 on Windows, where what is not UTF-8 becomes U+FFFD. Never fails.
Path PathOfName(const std::string& name);

// True when `path` names a device that is written in place and never
// replaced: a character device on POSIX; on Windows a path that begins
// with \\.\ and whatever name the system opens as a character device
// (NUL, CON, COM1 ...).
bool IsDevice(const Path& path);

// True when `path` names a block device (a disk, a partition, a loop
// device), which may hold another disk's data or the input itself, and is
// never written. Always false on Windows, whose \\.\ paths are IsDevice's.
bool IsBlockDevice(const Path& path);

// True when the existing file at `path` could be opened for writing by this
// process, as a shell's redirection would; false with errno (EACCES) when it
// could not, such as a read-only file or another user's.
bool MayWriteInPlace(const Path& path);

// True when descriptor `fd` (0, 1 or 2) was closed when the program
// started, and OpenStandardStreams put the null device there: an image
// written to a standard output that was closed (>&-) would go nowhere.
bool StandardStreamWasClosed(int fd);

// True when standard output is a terminal, where an image written to it
// would only garble the screen.
bool StandardOutputIsTerminal();
// The same of standard input, where no image can come from but keystrokes.
bool StandardInputIsTerminal();

// True when `path` is the regular file that this process's standard output
// is written to.
bool IsStandardOutput(const Path& path);

// Makes sure descriptors 0, 1 and 2 are open, onto the null device where
// they were closed, so that no file the program opens takes one of them and
// gets the report or an error line. False when that cannot be done.
bool OpenStandardStreams();

// Why the system would refuse an output at `path` whatever it holds, in
// words after "PROGRAM: NAME: ", or "" when it would not: on Windows a name
// it rejects (a character such as " * ? < > |), or the name of a device
// other than NUL, or a last part longer than the file system of its folder
// takes (255 characters on NTFS, FAT and exFAT). A name Windows keeps for a device (CON, PRN, AUX, COM1-9,
// LPT1-9) is one with any extension and trailing dots or spaces (lpt1.full,
// "com5.img."), told by the name alone, before anything opens it; any other
// name is asked of the system by opening it. On POSIX a terminal, which
// cannot be written at any place, and a file that was deleted but is still
// reached by its descriptor's link (/dev/fd/3), whose link names no file.
// Before converting.
std::string OutputNameRefusal(const Path& path);

// Why the system refused to open the existing file at `path` for reading,
// in words after "PROGRAM: NAME: ", where errno would mislead, or "": on
// Windows another program holding it open without letting others read it,
// which the runtime reports as "Permission denied". Asked after the open
// failed; "" on POSIX.
std::string ReadRefusal(const Path& path);

// True when `path` ends in a wildcard that no one expanded: on Windows,
// where cmd hands a program * and ? as typed and no file's name holds
// them. Always false on POSIX, where the shell expands them and a name may
// hold either.
bool IsWildcard(const Path& path);

// Why the system would refuse to put the new image at `target` once it is
// complete (or would put it where it should not go), in words after
// "PROGRAM: NAME: ", or "". Asked before the temporary file is created,
// whether `target` exists or not. On POSIX: a folder that is append-only or
// immutable (chattr +a, +i); a file that is, or that is a mount point (a
// file bound onto the name); in a sticky folder (like /tmp), another
// user's file, which only the owner of the file or of the folder may
// replace, and which root does not replace in a world-writable one, as it
// would hand that user the image. On Windows a file another program holds
// open without letting it be deleted (an emulator with the image loaded).
std::string ReplaceRefusal(const Path& target);

// Why the symbolic link `link` is not followed to the file it names, in
// words that follow "is " (or a name and ", "), or "" when it is followed
// (or is no link). On POSIX, the kernel's protected_symlinks rule, applied
// whatever that switch is set to: in a sticky folder that everyone may
// write in (like /tmp), a link owned by neither the caller nor the folder's
// owner. Always "" on Windows.
std::string FollowRefusal(const Path& link);

// The path with each part by its long name, where the system gave some
// part by its 8.3 short name (DISK~F3A.IMG), as it may hand over a long
// path; as given where there is none, or on POSIX.
Path LongName(const Path& path);

// Writes UTF-8 `text` to `stream`: on Windows, where the stream is a
// console, as UTF-16 through the console itself (WriteConsoleW), so that a
// name in any script shows as itself; elsewhere its bytes unchanged.
void WriteText(std::FILE* stream, const std::string& text);

// Lets the console show the UTF-8 that messages are written in (Windows);
// redirected output gets the bytes unchanged. The console's own code page
// comes back when the process ends, however it ends.
void PrepareConsole();

// True when the program was started from Explorer (double-clicked, or
// files dropped on it, its shortcut or a Send to entry): the process that
// started it is explorer.exe, and its standard input and output are its
// console. Then every argument is a file the user dropped. False in a
// prompt, a pipe or a script, under cmd's start, a scheduled task or a
// front end (with a console window or none), under a launcher that keeps
// its output, and always on POSIX.
bool StartedFromExplorer();

// Started from Explorer, a program's window closes as it exits: this waits
// for a key after the last line ("Press any key to close this window."), so
// that what it said can be read. Anywhere else it returns at once, as
// nobody could press a key there or needs to.
void HoldConsoleIfOwn();

// True for the switch that asks for help: --help, and on Windows also /?.
bool IsHelpSwitch(const Path& arg);

// Where the program's manual is, for the last line of its help: a man page
// on POSIX; on Windows the README.txt and doc folder the .zip carries.
std::string ManualFor(const char* program);

// What the help says of the statuses a run ended early exits with: "128 + N
// ended by signal N" on POSIX; on Windows the keys and the window that end
// it, with the numbers ExitForInterrupt gives them.
const char* InterruptedStatusWords();

// The reason to report for a failed write to standard output: on Windows a
// reader that went away (a pipe closed early) says so rather than "Invalid
// argument". Reads errno.
int StandardOutputError();

// Standard output is a pipe whose reader has closed its end (`| head -3`):
// it wanted no more. Windows: never said, so such a report fails the run.
bool StandardOutputReaderGone();

// One part of a gathered or scattered transfer.
struct IoSpan {
    unsigned char* data;
    size_t size;
};

size_t TotalSize(const IoSpan* spans, int count);

// Where the system has no vectored I/O, a gathered transfer goes through a
// staging buffer as large as the transfer; elsewhere none is needed.
#ifdef _WIN32
constexpr bool HasVectoredIo = false;
#else
constexpr bool HasVectoredIo = true;
#endif
constexpr size_t StagingSize(size_t transfer) { return HasVectoredIo ? 1 : transfer; }

// What the system says of a file's contents: its size and when it was last
// written and last changed, to the nanosecond on POSIX, to 100 ns on
// Windows. Another program that writes the file changes its stamp, even
// where the bytes it wrote leave the size as it was.
struct FileStamp {
    uint64_t size = 0;
    int64_t written = 0, writtenNanoseconds = 0;
    int64_t changed = 0, changedNanoseconds = 0;
};

inline bool operator==(const FileStamp& a, const FileStamp& b)
{
    return a.size == b.size && a.written == b.written && a.writtenNanoseconds == b.writtenNanoseconds &&
           a.changed == b.changed && a.changedNanoseconds == b.changedNanoseconds;
}

// An open file, closed by its destructor. Every operation returns false on
// failure with errno saying why (0 when the system gave no reason).
class File {
public:
    File() = default;
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool OpenForReading(const Path& path);
    // Creates the file, or empties it if it exists (a device stays as it is).
    bool Create(const Path& path);
    // Creates a new file that only its owner can read or write, failing
    // (EEXIST) if the path exists in any form.
    bool CreateNew(const Path& path);
    // The program's standard input or output, named `-` on its command
    // line: read or written from where it stands, front to back, as a pipe
    // allows (a write at any other offset fails with ESPIPE). Closing it
    // leaves the stream itself open.
    bool OpenStandardInput() { return OpenStandardStream(0); }
    bool OpenStandardOutput() { return OpenStandardStream(1); }
    bool IsOpen() const { return handle_ >= 0; }

    bool Size(uint64_t& size) const;
    bool Stamp(FileStamp& stamp) const;

    // Reads `size` bytes at `offset`; `got` is less only where the file ends.
    bool ReadAt(unsigned char* data, size_t size, uint64_t offset, size_t& got);
    // Reads `size` bytes from where the file stands; `got` is less only where it ends.
    bool Read(unsigned char* data, size_t size, size_t& got);
    // Reads one contiguous range at `offset` into `spans`, in order; `got`
    // is less than their total only where the file ends.
    bool ReadScattered(const IoSpan* spans, int count, uint64_t offset, size_t& got,
                       unsigned char* staging, size_t stagingSize);

    bool WriteAt(const unsigned char* data, size_t size, uint64_t offset);
    // Writes `spans`, in order, as one contiguous range at `offset`.
    bool WriteGathered(const IoSpan* spans, int count, uint64_t offset, unsigned char* staging,
                       size_t stagingSize);

    // Makes what was written durable: it survives a power cut.
    bool Sync();
    // Gives a file made by CreateNew, beside `target`, what it is to keep.
    // When `replacing`, that of the file at `target`: its mode, owner and
    // group where the system allows, its access ACL, and the extended
    // attributes the process may copy. Otherwise what a new file at `target`
    // gets: its folder's default ACL, or 0666 less the umask (POSIX).
    bool SetFinalMode(const Path& target, bool replacing);

    // Closes the file and says whether everything written reached it.
    bool Close();

private:
    // Takes descriptor `fd` (0 or 1) as a sequential stream of its own.
    bool OpenStandardStream(int fd);
    // Where a sequential stream stands: the bytes written so far.
    bool WritesHere(uint64_t offset);
    int handle_ = -1;
    bool sequential_ = false;
    uint64_t position_ = 0;
};

// Puts the file at `from` in the place of `to` in one step, replacing what
// `to` held: anyone who opens `to` finds either the old file or the new one.
bool RenameOver(const Path& from, const Path& to);

// Puts the file at `from` at `to` in one step, only where `to` names
// nothing: false with EEXIST, changing nothing, when something is there.
bool RenameToNew(const Path& from, const Path& to);

// Makes the rename that put a file at `target` durable, so that after a
// power cut `target` is the new file: on POSIX its folder is synced (a
// folder the process may not read, or a file system that cannot sync one,
// is no error, as there is nothing more to ask). On Windows a plain rename
// is written through already (MOVEFILE_WRITE_THROUGH); ReplaceFileW takes
// no such flag, so the file now at `target` is flushed.
bool SyncRename(const Path& target);

// Every signal whose default is to end the process (on Windows Ctrl+C,
// Ctrl+Break, and the console's window closed, log-off and shut-down, which
// end the run as SIGTERM would) only raises a flag, which the conversion checks between
// chunks; a call that waits when one arrives gives up (EINTR), so a run
// never hangs past an interrupt. A signal ignored when the program started
// stays ignored. A fault (SIGSEGV and its kind) removes the file named by
// WatchTemporary and ends the process at once. A reader of the report that
// goes away (SIGPIPE) and a file past the size limit (SIGXFSZ) become write
// errors, not the run's end.
void CatchInterrupts();
// The unfinished image that a fault removes, or none (null).
void WatchTemporary(const Path* path);
int InterruptSignal();  // the signal caught, or 0
// Ends the process the way the caught signal would have: by the signal on
// POSIX, with status 128 + the signal's number on Windows.
[[noreturn]] void ExitForInterrupt(int signal);

}  // namespace trackfold
