// Preloaded into a program under test (LD_PRELOAD) to make a system call
// misbehave at a chosen moment. TRACKFOLD_SIGNAL_IN_FSYNC=N sends the
// process signal N as it syncs its image, the last wait before the rename.
#include <dlfcn.h>
#include <signal.h>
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
