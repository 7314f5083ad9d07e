// POSIX: positioned reads and writes, vectored where a transfer has several
// spans, so that each block goes from the one buffer it was read into
// straight to the file. A call cut short by an interrupt (EINTR) fails, so
// that the run can end.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <acl/libacl.h>
#include <fcntl.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "programs/platform/interrupt.h"
#include "programs/platform/system.h"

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

Path FolderOf(const Path& path) { return path.parent_path().empty() ? Path(".") : path.parent_path(); }

mode_t CurrentUmask()
{
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

}  // namespace

std::string DisplayPath(const Path& path) { return path.native(); }

bool OpenStandardStreams()
{
    // open() takes the lowest free descriptor: each closed one is filled in turn.
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        const int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null < 0)
            return false;
        if (null != fd) {
            dup2(null, fd);
            close(null);
        }
    }
    return true;
}

void PrepareConsole() {}

void HoldConsoleIfOwn() {}

bool IsHelpSwitch(const Path& arg) { return arg == "--help"; }

std::string ManualFor(const char* program) { return std::string(program) + "(1)"; }

int StandardOutputError() { return errno; }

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

std::string OutputNameRefusal(const Path&) { return ""; }

std::string ReplaceRefusal(const Path& target)
{
    struct stat file, folder;
    // Root passes the sticky rule; what cannot be looked at is left to the rename.
    if (geteuid() == 0 || lstat(target.c_str(), &file) != 0 || stat(FolderOf(target).c_str(), &folder) != 0)
        return "";
    if (!(folder.st_mode & S_ISVTX) || file.st_uid == geteuid() || folder.st_uid == geteuid())
        return "";
    return std::string("cannot put the new image in place: ") + std::strerror(EPERM) +
           " (the folder is sticky, and neither the file nor the folder is yours)";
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

namespace {

// The folder's default ACL, as the kernel gives it to a file created there
// with mode 0666: no entry keeps an execute bit that the mode lacks. Null
// when the folder has none (or the file system knows no ACLs).
acl_t DefaultAclForNewFile(const Path& folder)
{
    acl_t acl = acl_get_file(folder.c_str(), ACL_TYPE_DEFAULT);
    if (!acl)
        return nullptr;
    if (acl_entries(acl) <= 0) {
        acl_free(acl);
        return nullptr;
    }
    bool hasMask = false;
    acl_entry_t entry;
    for (int which = ACL_FIRST_ENTRY; acl_get_entry(acl, which, &entry) == 1; which = ACL_NEXT_ENTRY) {
        acl_tag_t tag;
        hasMask = hasMask || (acl_get_tag_type(entry, &tag) == 0 && tag == ACL_MASK);
    }
    for (int which = ACL_FIRST_ENTRY; acl_get_entry(acl, which, &entry) == 1; which = ACL_NEXT_ENTRY) {
        acl_tag_t tag;
        acl_permset_t permissions;
        if (acl_get_tag_type(entry, &tag) != 0 || acl_get_permset(entry, &permissions) != 0)
            continue;
        if (tag == ACL_USER_OBJ || tag == ACL_OTHER || tag == (hasMask ? ACL_MASK : ACL_GROUP_OBJ))
            acl_delete_perm(permissions, ACL_EXECUTE);
    }
    return acl;
}

// Gives the open file `to` the ACL `acl`, which it frees; errno says why not.
bool SetAcl(int to, acl_t acl)
{
    const bool set = acl_set_fd(to, acl) == 0;
    const int reason = errno;
    acl_free(acl);
    errno = reason;
    return set;
}

// The replaced file's access ACL, when it has more than its mode says.
bool CopyAccessAcl(const Path& from, int to)
{
    if (acl_extended_file(from.c_str()) != 1)
        return true;  // none, or a file system without ACLs: the mode says it all
    acl_t acl = acl_get_file(from.c_str(), ACL_TYPE_ACCESS);
    return acl && SetAcl(to, acl);
}

// Every extended attribute of the replaced file that this process may read
// and write; the ACLs among them are CopyAccessAcl's. What the system will
// not let it copy (trusted.* for an ordinary user, a security label the
// policy sets itself) is left as the new file has it.
void CopyExtendedAttributes(const Path& from, int to)
{
    static char names[65536];
    const ssize_t length = listxattr(from.c_str(), names, sizeof names);
    for (ssize_t at = 0; at < length; at += static_cast<ssize_t>(std::strlen(names + at)) + 1) {
        const char* name = names + at;
        if (std::strncmp(name, "system.posix_acl_", 17) == 0)
            continue;
        static char value[65536];
        const ssize_t size = getxattr(from.c_str(), name, value, sizeof value);
        if (size >= 0)
            (void)!fsetxattr(to, name, value, static_cast<size_t>(size), 0);
    }
}

}  // namespace

bool File::SetFinalMode(const Path& target, bool replacing)
{
    errno = 0;
    if (!replacing) {
        // A folder's default ACL decides what a new file there gets, the
        // umask nothing; without one, the umask does.
        if (acl_t acl = DefaultAclForNewFile(FolderOf(target)))
            return SetAcl(handle_, acl);
        errno = 0;
        return fchmod(handle_, 0666 & ~CurrentUmask()) == 0;
    }
    struct stat status;
    if (stat(target.c_str(), &status) != 0)
        return false;
    // Only root may give a file away; anyone may keep a group of their own.
    // Where neither is allowed the new file stays the caller's. The mode
    // comes after, as a change of owner clears the set-id bits; the ACL
    // after that, as it sets the group bits of the mode to its mask.
    if (fchown(handle_, status.st_uid, status.st_gid) != 0)
        (void)!fchown(handle_, static_cast<uid_t>(-1), status.st_gid);
    errno = 0;
    if (fchmod(handle_, status.st_mode & 07777) != 0 || !CopyAccessAcl(target, handle_))
        return false;
    CopyExtendedAttributes(target, handle_);
    return true;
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

namespace {

// The unfinished image, for a fault: the run cannot go on to remove it.
char watchedTemporary[4096];

extern "C" void OnFault(int signal)
{
    if (watchedTemporary[0] != '\0')
        unlink(watchedTemporary);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// A signal ignored when the program started stays ignored.
void CatchUnlessIgnored(int signal, const struct sigaction& action)
{
    struct sigaction previous = {};
    if (sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN)
        sigaction(signal, &action, nullptr);
}

}  // namespace

void WatchTemporary(const Path* path)
{
    if (!path || path->native().size() >= sizeof watchedTemporary) {
        watchedTemporary[0] = '\0';
        return;
    }
    std::memcpy(watchedTemporary, path->c_str(), path->native().size() + 1);
}

void CatchInterrupts()
{
    // No SA_RESTART: a read or write that waits (a full pipe) returns EINTR.
    // Every signal whose default is to end the process, bar the faults,
    // only raises the flag.
    struct sigaction interrupt = {};
    interrupt.sa_handler = OnInterrupt;
    sigfillset(&interrupt.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
                             SIGIO})
        CatchUnlessIgnored(signal, interrupt);
#ifdef SIGPWR
    CatchUnlessIgnored(SIGPWR, interrupt);
#endif
#ifdef SIGSTKFLT
    CatchUnlessIgnored(SIGSTKFLT, interrupt);
#endif
#ifdef SIGRTMIN
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
        CatchUnlessIgnored(signal, interrupt);
#endif
    // A fault cannot be returned from: it removes the unfinished image and
    // ends the process at once.
    struct sigaction fault = {};
    fault.sa_handler = OnFault;
    sigfillset(&fault.sa_mask);
    fault.sa_flags = SA_RESETHAND;
    for (const int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS, SIGTRAP})
        CatchUnlessIgnored(signal, fault);
    // A reader of the report that goes away, or a file past the size limit
    // (ulimit -f), is a failed write, which the run reports and cleans up.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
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
