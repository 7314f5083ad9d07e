// Preloaded into a program under test (LD_PRELOAD) to make a system call
// misbehave at a chosen moment. The unfinished image is known by its name
// (.trackfold-* or .trackunfold-*), not by how it is opened, and a sync by
// fsync or fdatasync alike, so that a test fails because an output changed
// rather than because a changed call went past the shim.
// TRACKFOLD_SIGNAL_IN_FSYNC=N sends the process signal N as it syncs its
// image, the last wait before the rename.
// TRACKFOLD_CREATE_FAILS=N makes creating the unfinished image fail with
// errno N, as when the process has no descriptor left.
// TRACKFOLD_LINK_AT_TEMPORARY=PATH puts a symbolic link to PATH at the name
// of the first unfinished image just before the program creates it, as
// another user of a shared folder could; the link is removed again when the
// create fails.
// TRACKFOLD_LINK_AFTER_CREATE=LINK>TARGET puts a symbolic link to TARGET
// at LINK (the output's name) right after the unfinished image is created,
// after every check of the output path.
// TRACKFOLD_FILE_SYNC_FAILS=N makes syncing a file fail with errno N, as a
// disk that could not write the image back does.
// TRACKFOLD_FOLDER_SYNC_FAILS=N makes syncing a folder fail with errno N.
// TRACKFOLD_CALL_LOG=PATH appends a line to PATH for each sync of a file or
// of a folder and each rename, in the order they are made.
// TRACKFOLD_REWRITE_AT_READ=N: right after the Nth positioned read from a
// descriptor opened read-only (the input), another writer inverts the
// bytes just read, in place, as a program saving over the input would.
// TRACKFOLD_SCATTERED_READ_FAILS=N makes the Nth scattered read (preadv)
// fail with EIO, as a disk with a bad sector does.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

void Log(const char* call)
{
    const char* path = getenv("TRACKFOLD_CALL_LOG");
    if (!path)
        return;
    const int log = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (log < 0)
        return;
    (void)!write(log, call, strlen(call));
    (void)!write(log, "\n", 1);
    close(log);
}

// Counts the reads of read-only descriptors and, at the chosen one, writes
// the `got` bytes at `offset` back inverted, through a descriptor of its own.
void AfterRead(int fd, off_t offset, ssize_t got)
{
    static long reads = 0;
    const char* at = getenv("TRACKFOLD_REWRITE_AT_READ");
    if (!at || got <= 0 || (fcntl(fd, F_GETFL) & O_ACCMODE) != O_RDONLY || ++reads != atol(at))
        return;
    using Pread = ssize_t (*)(int, void*, size_t, off_t);
    static const Pread realPread = reinterpret_cast<Pread>(dlsym(RTLD_NEXT, "pread"));
    unsigned char bytes[4096];
    const ssize_t size = realPread(fd, bytes, got < 4096 ? static_cast<size_t>(got) : sizeof bytes, offset);
    for (ssize_t i = 0; i < size; ++i)
        bytes[i] = static_cast<unsigned char>(~bytes[i]);
    char self[64];
    snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    const int writer = open(self, O_WRONLY | O_CLOEXEC);
    if (writer < 0)
        return;
    if (size > 0)
        (void)!pwrite(writer, bytes, static_cast<size_t>(size), offset);
    close(writer);
}

int Sync(int fd, const char* call)
{
    using SyncCall = int (*)(int);
    const SyncCall real = reinterpret_cast<SyncCall>(dlsym(RTLD_NEXT, call));
    if (const char* signal = getenv("TRACKFOLD_SIGNAL_IN_FSYNC"))
        kill(getpid(), atoi(signal));
    struct stat status;
    const bool folder = fstat(fd, &status) == 0 && S_ISDIR(status.st_mode);
    Log(folder ? "sync folder" : "sync file");
    if (const char* fails = getenv(folder ? "TRACKFOLD_FOLDER_SYNC_FAILS" : "TRACKFOLD_FILE_SYNC_FAILS")) {
        errno = atoi(fails);
        return -1;
    }
    return real(fd);
}

}  // namespace

extern "C" int fsync(int fd) { return Sync(fd, "fsync"); }

extern "C" int fdatasync(int fd) { return Sync(fd, "fdatasync"); }

extern "C" int rename(const char* from, const char* to)
{
    using Rename = int (*)(const char*, const char*);
    static const Rename real = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "rename"));
    const int result = real(from, to);
    Log("rename");
    return result;
}

extern "C" ssize_t pread(int fd, void* data, size_t size, off_t offset)
{
    using Pread = ssize_t (*)(int, void*, size_t, off_t);
    static const Pread real = reinterpret_cast<Pread>(dlsym(RTLD_NEXT, "pread"));
    const ssize_t got = real(fd, data, size, offset);
    AfterRead(fd, offset, got);
    return got;
}

extern "C" ssize_t preadv(int fd, const struct iovec* vectors, int count, off_t offset)
{
    using Preadv = ssize_t (*)(int, const struct iovec*, int, off_t);
    static const Preadv real = reinterpret_cast<Preadv>(dlsym(RTLD_NEXT, "preadv"));
    static long scattered = 0;
    const char* fails = getenv("TRACKFOLD_SCATTERED_READ_FAILS");
    if (fails && ++scattered == atol(fails)) {
        errno = EIO;
        return -1;
    }
    const ssize_t got = real(fd, vectors, count, offset);
    AfterRead(fd, offset, got);
    return got;
}

namespace {

bool IsTemporary(const char* path)
{
    const char* slash = strrchr(path, '/');
    const char* name = slash ? slash + 1 : path;
    return strncmp(name, ".trackfold-", 11) == 0 || strncmp(name, ".trackunfold-", 13) == 0;
}

// What TRACKFOLD_LINK_AFTER_CREATE asks, once the image was made as `fd`.
int PlantAfter(int fd)
{
    const char* asked = getenv("TRACKFOLD_LINK_AFTER_CREATE");
    const char* split = asked ? strchr(asked, '>') : nullptr;
    if (fd < 0 || !split)
        return fd;
    char link[4096];
    snprintf(link, sizeof link, "%.*s", static_cast<int>(split - asked), asked);
    if (symlink(split + 1, link) == 0)
        Log("link after create");
    return fd;
}

// Creating the unfinished image, through `create`, as the variables ask.
template <typename Create>
int CreateTemporary(const char* path, Create create)
{
    if (const char* fails = getenv("TRACKFOLD_CREATE_FAILS")) {
        errno = atoi(fails);
        return -1;
    }
    static bool planted = false;
    const char* target = getenv("TRACKFOLD_LINK_AT_TEMPORARY");
    if (!target || planted)
        return PlantAfter(create());
    planted = true;
    if (symlink(target, path) != 0)
        return create();
    Log("link at temporary");
    const int fd = create();
    const int reason = errno;
    if (fd < 0)
        unlink(path);
    errno = reason;
    return fd;
}

}  // namespace

extern "C" int open(const char* path, int flags, ...)
{
    using Open = int (*)(const char*, int, ...);
    static const Open real = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "open"));
    va_list args;
    va_start(args, flags);
    const mode_t mode = (flags & O_CREAT) ? static_cast<mode_t>(va_arg(args, int)) : 0;
    va_end(args);
    const auto create = [&] { return real(path, flags, mode); };
    return (flags & O_CREAT) && IsTemporary(path) ? CreateTemporary(path, create) : create();
}

extern "C" int openat(int folder, const char* path, int flags, ...)
{
    using Openat = int (*)(int, const char*, int, ...);
    static const Openat real = reinterpret_cast<Openat>(dlsym(RTLD_NEXT, "openat"));
    va_list args;
    va_start(args, flags);
    const mode_t mode = (flags & O_CREAT) ? static_cast<mode_t>(va_arg(args, int)) : 0;
    va_end(args);
    const auto create = [&] { return real(folder, path, flags, mode); };
    // A link planted by a path relative to another folder would land elsewhere.
    return (flags & O_CREAT) && IsTemporary(path) && (folder == AT_FDCWD || path[0] == '/')
               ? CreateTemporary(path, create)
               : create();
}
