// Preloaded into a program under test (LD_PRELOAD) to make a system call
// misbehave at a chosen moment. TRACKFOLD_SIGNAL_IN_FSYNC=N sends the
// process signal N as it syncs its image, the last wait before the rename.
// TRACKFOLD_CREATE_FAILS=N makes creating a new file (O_EXCL) fail with
// errno N, as when the process has no descriptor left.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdlib.h>
#include <unistd.h>

extern "C" int fsync(int fd)
{
    using Fsync = int (*)(int);
    static const Fsync real = reinterpret_cast<Fsync>(dlsym(RTLD_NEXT, "fsync"));
    if (const char* signal = getenv("TRACKFOLD_SIGNAL_IN_FSYNC"))
        kill(getpid(), atoi(signal));
    return real(fd);
}

extern "C" int open(const char* path, int flags, ...)
{
    using Open = int (*)(const char*, int, ...);
    static const Open real = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "open"));
    va_list args;
    va_start(args, flags);
    const mode_t mode = (flags & O_CREAT) ? static_cast<mode_t>(va_arg(args, int)) : 0;
    va_end(args);
    const char* fails = getenv("TRACKFOLD_CREATE_FAILS");
    if (fails && (flags & O_EXCL)) {
        errno = atoi(fails);
        return -1;
    }
    return real(path, flags, mode);
}
