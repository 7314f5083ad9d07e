// POSIX: positioned reads and writes, vectored where a transfer has several
// spans, so that each block goes from the one buffer it was read into
// straight to the file. A call cut short by an interrupt (EINTR) fails, so
// that the run can end.
#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "platform/interrupt.h"
#include "platform/system.h"

namespace trackfold {

namespace {

constexpr int MaxVectors = 1024;  // the smallest IOV_MAX POSIX allows

// Moves `vectors` on past `done` bytes; returns how many vectors remain.
int Advance(iovec*& vectors, int count, size_t done)
{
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

mode_t CurrentUmask()
{
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

}  // namespace

std::string DisplayPath(const Path& path) { return path.native(); }

void PrepareConsole() {}

bool IsDevice(const Path& path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0 && (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode));
}

bool MayWriteInPlace(const Path& path)
{
    errno = 0;
    // The effective ids, as open() would use them: root may, as a shell's
    // redirection may.
    return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

bool IsStandardOutput(const Path& path)
{
    struct stat output, file;
    return fstat(STDOUT_FILENO, &output) == 0 && S_ISREG(output.st_mode) && stat(path.c_str(), &file) == 0 &&
           output.st_dev == file.st_dev && output.st_ino == file.st_ino;
}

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
    handle_ = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    return IsOpen();
}

bool File::Sync()
{
    errno = 0;
    return fsync(handle_) == 0;
}

bool File::SetFinalMode(const Path* replaced)
{
    errno = 0;
    if (!replaced)
        return fchmod(handle_, 0666 & ~CurrentUmask()) == 0;
    struct stat status;
    if (stat(replaced->c_str(), &status) != 0)
        return false;
    // Only root may give a file away; anyone may keep a group of their own.
    // Where neither is allowed the new file stays the caller's. The mode
    // comes after, as a change of owner clears the set-id bits.
    if (fchown(handle_, status.st_uid, status.st_gid) != 0)
        (void)!fchown(handle_, static_cast<uid_t>(-1), status.st_gid);
    errno = 0;
    return fchmod(handle_, status.st_mode & 07777) == 0;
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

bool File::ReadScattered(const IoSpan* spans, int count, uint64_t offset, size_t& got, unsigned char*, size_t)
{
    got = 0;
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
        if (sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN)
            sigaction(signal, &action, nullptr);
    }
    std::signal(SIGPIPE, SIG_IGN);
}

void ExitForInterrupt(int signal)
{
    // Raising it again lets the caller see the signal itself. Standard
    // output is not flushed: its reader may be the very thing that waits.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    std::_Exit(128 + signal);
}

}  // namespace trackfold
