/*
 * Carries out a File's operations through system calls, with one set of bodies for Windows and one
 * for POSIX behind the same interface. Opening leaves a descriptor in handle_; transfers take
 * their offset from the caller and loop until the block is done, the file ends or a call fails;
 * Close gives the descriptor up. errno is zeroed ahead of the calls, so that a failure is not
 * explained by an older one's reason. Signals are only noted by a handler: the program asks
 * InterruptSignal, cleans up, and then leaves through ExitForInterrupt.
 */
#include "system.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#endif

namespace trackfold {

namespace {

// The type the language lets a signal handler write; volatile makes each look at it a fresh read.
// 0 stands for no signal, and nothing here sets it back.
volatile std::sig_atomic_t caughtSignal = 0;

// Does no cleaning up itself, as little may be called from a handler. A later signal overwrites
// the number of an earlier one.
extern "C" void OnInterrupt(int signal) { caughtSignal = signal; }

}  // namespace

int InterruptSignal() { return caughtSignal; }

File::~File()
{
    // The result of Close is lost here, so code that must know whether its writes succeeded calls
    // Close itself first.
    if (IsOpen())
        Close();
}

#ifdef _WIN32

// Windows: wide-character paths from wmain to _wopen, so that a name in any
// script reaches the file system as typed. The C runtime's low-level calls
// set errno, so messages read as they do on POSIX. Nothing here gathers, so
// transfers of several spans go through the caller's staging buffer.

std::string DisplayPath(const Path& path) { return path.u8string(); }

void PrepareConsole() { SetConsoleOutputCP(CP_UTF8); }

bool File::OpenForReading(const Path& path)
{
    errno = 0;
    // Without _O_BINARY the runtime would translate line ends and take a Ctrl+Z byte as the end of
    // the file, and offsets would no longer match. _O_NOINHERIT keeps the descriptor from child
    // processes.
    handle_ = _wopen(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    return IsOpen();
}

bool File::Create(const Path& path)
{
    errno = 0;
    handle_ = _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT,
                     _S_IREAD | _S_IWRITE);
    return IsOpen();
}

bool File::CreateNew(const Path& path)
{
    errno = 0;
    // _O_EXCL makes the look and the creation one step: a name already taken fails with EEXIST,
    // and that file is left untouched.
    handle_ = _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                     _S_IREAD | _S_IWRITE);
    return IsOpen();
}

bool File::Sync()
{
    errno = 0;
    return _commit(handle_) == 0;
}

// Nothing is carried over on Windows and the path is not looked at, so this cannot fail.
bool File::CopyPermissions(const Path&) { return true; }

bool File::Size(uint64_t& size) const
{
    struct _stat64 status;
    errno = 0;
    if (_fstat64(handle_, &status) != 0)
        return false;
    size = static_cast<uint64_t>(status.st_size);
    return true;
}

bool File::ReadAt(unsigned char* data, size_t size, uint64_t offset, size_t& got)
{
    got = 0;
    errno = 0;
    // Seeks once; each _read then moves the position on itself. The position belongs to the
    // descriptor, so two transfers on one File must not overlap in time, even at different
    // offsets.
    if (_lseeki64(handle_, static_cast<__int64>(offset), SEEK_SET) < 0)
        return false;
    while (got < size) {
        // _read takes an unsigned count but returns an int, so a request is held to 1 GiB: 2.5 GiB
        // goes as 1, 1 and 0.5.
        const int n = _read(handle_, data + got, static_cast<unsigned>(std::min<size_t>(size - got, 1u << 30)));
        if (n < 0)
            return false;
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    return true;
}

bool File::WriteAt(const unsigned char* data, size_t size, uint64_t offset)
{
    errno = 0;
    if (_lseeki64(handle_, static_cast<__int64>(offset), SEEK_SET) < 0)
        return false;
    for (size_t done = 0; done < size;) {
        const int n = _write(handle_, data + done, static_cast<unsigned>(std::min<size_t>(size - done, 1u << 30)));
        // A write that moves nothing counts as a failure; going on would loop without end.
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool File::ReadScattered(const IoSpan* spans, int count, uint64_t offset, size_t& got,
                         unsigned char* staging, size_t stagingSize)
{
    size_t total = 0;
    for (int i = 0; i < count; ++i)
        total += spans[i].size;
    got = 0;
    // One read into staging when the whole transfer fits, otherwise one read for each span
    // straight into its buffer.
    if (total <= stagingSize) {
        if (!ReadAt(staging, total, offset, got))
            return false;
        size_t at = 0;
        // Stopping at `got` keeps `got - at` from wrapping below zero. With two spans of 4 bytes
        // and 6 read, the second gets 2 bytes and its last 2 keep what they held.
        for (int i = 0; i < count && at < got; ++i) {
            const size_t part = std::min(spans[i].size, got - at);
            std::memcpy(spans[i].data, staging + at, part);
            at += spans[i].size;
        }
        return true;
    }
    for (int i = 0; i < count; ++i) {
        size_t part = 0;
        if (!ReadAt(spans[i].data, spans[i].size, offset + got, part))
            return false;
        got += part;
        // A span left short means the file ended, so later spans are not tried.
        if (part < spans[i].size)
            break;
    }
    return true;
}

bool File::WriteGathered(const IoSpan* spans, int count, uint64_t offset, unsigned char* staging,
                         size_t stagingSize)
{
    size_t total = 0;
    for (int i = 0; i < count; ++i)
        total += spans[i].size;
    if (total <= stagingSize) {
        size_t at = 0;
        for (int i = 0; i < count; ++i) {
            std::memcpy(staging + at, spans[i].data, spans[i].size);
            at += spans[i].size;
        }
        return WriteAt(staging, total, offset);
    }
    for (int i = 0; i < count; ++i) {
        // Spans already written stay in the file if a later one fails.
        if (!WriteAt(spans[i].data, spans[i].size, offset))
            return false;
        offset += spans[i].size;
    }
    return true;
}

bool File::Close()
{
    errno = 0;
    const bool closed = _close(handle_) == 0;
    // Cleared even when closing failed, so that the destructor does not close the same number
    // again.
    handle_ = -1;
    return closed;
}

bool RenameOver(const Path& from, const Path& to)
{
    errno = 0;
    // MoveFileExW reports through GetLastError, not errno, so the switch below translates for
    // callers that read errno. Copying is not allowed for, so a move to another volume fails
    // (EXDEV).
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        errno = ENOENT;
        break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        errno = EACCES;
        break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        errno = ENOSPC;
        break;
    case ERROR_NOT_SAME_DEVICE:
        errno = EXDEV;
        break;
    default:
        errno = EIO;
    }
    return false;
}

void CatchInterrupts()
{
    // signal() tells the earlier setting only by replacing it, so a signal that was being ignored
    // is put back to ignored afterwards.
    for (const int signal : {SIGINT, SIGTERM, SIGBREAK})
        if (std::signal(signal, OnInterrupt) == SIG_IGN)
            std::signal(signal, SIG_IGN);
}

void ExitForInterrupt(int signal)
{
    // The runtime would turn a raised signal into an abort (status 3).
    std::_Exit(128 + signal);
}

#else

// POSIX: positioned reads and writes, vectored where a transfer has several
// spans, so that each block goes from the one buffer it was read into
// straight to the file. A call cut short by an interrupt (EINTR) fails, so
// that the run can end.

namespace {

constexpr int MaxVectors = 1024;  // the smallest IOV_MAX POSIX allows

// Moves `vectors` on past `done` bytes; returns how many vectors remain.
int Advance(iovec*& vectors, int count, size_t done)
{
    // With vectors of 100, 200 and 300 bytes and 250 done, the first is dropped, the second moves
    // on by 150 and keeps 50, and 2 remain. The `>=` also drops a vector that was filled exactly.
    while (count > 0 && done >= vectors->iov_len) {
        done -= vectors->iov_len;
        ++vectors;
        --count;
    }
    if (count > 0) {
        vectors->iov_base = static_cast<unsigned char*>(vectors->iov_base) + done;
        vectors->iov_len -= done;
    }
    return count;
}

int ToVectors(const IoSpan* spans, int count, iovec* vectors)
{
    for (int i = 0; i < count; ++i)
        vectors[i] = iovec{spans[i].data, spans[i].size};
    return count;
}

}  // namespace

std::string DisplayPath(const Path& path) { return path.string(); }

void PrepareConsole() {}

bool File::OpenForReading(const Path& path)
{
    errno = 0;
    handle_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    return IsOpen();
}

bool File::Create(const Path& path)
{
    errno = 0;
    handle_ = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    return IsOpen();
}

bool File::CreateNew(const Path& path)
{
    errno = 0;
    // The umask still takes bits from 0666: under 022 the file gets 0644.
    handle_ = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    return IsOpen();
}

bool File::Sync()
{
    errno = 0;
    return fsync(handle_) == 0;
}

bool File::CopyPermissions(const Path& path)
{
    struct stat status;
    errno = 0;
    // The mask drops the file type and keeps the permission, set-id and sticky bits: 0100644 gives
    // 0644. fchmod is not subject to the umask.
    return stat(path.c_str(), &status) == 0 && fchmod(handle_, status.st_mode & 07777) == 0;
}

bool File::Size(uint64_t& size) const
{
    struct stat status;
    errno = 0;
    if (fstat(handle_, &status) != 0)
        return false;
    size = static_cast<uint64_t>(status.st_size);
    return true;
}

bool File::ReadAt(unsigned char* data, size_t size, uint64_t offset, size_t& got)
{
    got = 0;
    while (got < size) {
        errno = 0;
        // pread leaves the descriptor's position alone and may return less than asked, so the next
        // round asks for the rest, further on.
        const ssize_t n = pread(handle_, data + got, size - got, static_cast<off_t>(offset + got));
        if (n < 0)
            return false;
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    return true;
}

bool File::WriteAt(const unsigned char* data, size_t size, uint64_t offset)
{
    for (size_t done = 0; done < size;) {
        errno = 0;
        const ssize_t n = pwrite(handle_, data + done, size - done, static_cast<off_t>(offset + done));
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool File::ReadScattered(const IoSpan* spans, int count, uint64_t offset, size_t& got,
                         unsigned char*, size_t)
{
    got = 0;
    // The array below has room for MaxVectors entries, so a longer list is refused before anything
    // is copied or read.
    if (count > MaxVectors) {
        errno = EINVAL;
        return false;
    }
    iovec storage[MaxVectors];
    iovec* vectors = storage;
    for (int left = ToVectors(spans, count, vectors); left > 0;) {
        errno = 0;
        const ssize_t n = preadv(handle_, vectors, left, static_cast<off_t>(offset + got));
        if (n < 0)
            return false;
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
        // Advance edits the local iovec copies; the caller's spans stay as they were.
        left = Advance(vectors, left, static_cast<size_t>(n));
    }
    return true;
}

bool File::WriteGathered(const IoSpan* spans, int count, uint64_t offset, unsigned char*, size_t)
{
    if (count > MaxVectors) {
        errno = EINVAL;
        return false;
    }
    iovec storage[MaxVectors];
    iovec* vectors = storage;
    size_t done = 0;
    for (int left = ToVectors(spans, count, vectors); left > 0;) {
        errno = 0;
        const ssize_t n = pwritev(handle_, vectors, left, static_cast<off_t>(offset + done));
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
        left = Advance(vectors, left, static_cast<size_t>(n));
    }
    return true;
}

bool File::Close()
{
    errno = 0;
    const bool closed = close(handle_) == 0;
    // The descriptor is given up whatever close returned: its number may soon belong to another
    // file, which a second close would hit.
    handle_ = -1;
    return closed;
}

bool RenameOver(const Path& from, const Path& to)
{
    errno = 0;
    return rename(from.c_str(), to.c_str()) == 0;
}

void CatchInterrupts()
{
    // No SA_RESTART: a read or write that waits (a full pipe) returns EINTR.
    struct sigaction action = {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction previous = {};
        // Looks before it sets, so that a signal ignored from the start, as under nohup, stays
        // ignored.
        if (sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN)
            sigaction(signal, &action, nullptr);
    }
    // Writing to a pipe whose reader has gone then fails with EPIPE instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
}

void ExitForInterrupt(int signal)
{
    // Raising it again lets the caller see the signal itself. Standard
    // output is not flushed: its reader may be the very thing that waits.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    // Reached only if the raised signal did not end the process, as when it is blocked. SIGINT, 2,
    // gives 130.
    std::_Exit(128 + signal);
}

#endif

}  // namespace trackfold
