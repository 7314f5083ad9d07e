// POSIX: positioned reads and writes, vectored where a transfer has several
// spans, so that each block goes from the one buffer it was read into
// straight to the file. A call cut short by an interrupt (EINTR) fails, so
// that the run can end.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <acl/libacl.h>
#include <fcntl.h>
#include <linux/limits.h>
#include <poll.h>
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

Path PathOfName(const std::string& name) { return Path(name); }

namespace {

bool closedAtStart[3] = {};

}  // namespace

bool StandardStreamWasClosed(int fd) { return fd >= 0 && fd <= 2 && closedAtStart[fd]; }

bool OpenStandardStreams()
{
    // open() takes the lowest free descriptor: each closed one is filled in turn.
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        closedAtStart[fd] = true;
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

bool StartedFromExplorer() { return false; }

void HoldConsoleIfOwn() {}

bool IsHelpSwitch(const Path& arg) { return arg == "--help"; }

std::string ManualFor(const char* program) { return std::string(program) + "(1)"; }

const char* InterruptedStatusWords() { return "128 + N ended by signal N"; }

int StandardOutputError() { return errno; }

bool StandardOutputReaderGone()
{
    // A pipe or socket whose reader has closed its end polls as an error.
    pollfd out = {STDOUT_FILENO, POLLOUT, 0};
    return poll(&out, 1, 0) == 1 && (out.revents & POLLERR) != 0;
}

bool IsDevice(const Path& path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISCHR(status.st_mode);
}

bool IsBlockDevice(const Path& path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISBLK(status.st_mode);
}

bool MayWriteInPlace(const Path& path)
{
    errno = 0;
    // The effective ids, as open() would use them: root may, as a shell's
    // redirection may.
    return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

std::string OutputNameRefusal(const Path& path)
{
    struct stat status;
    if (stat(path.c_str(), &status) != 0)
        return "";
    // A terminal (/dev/stdout of an interactive shell) cannot be written at
    // any place: the run would fail halfway with "Illegal seek".
    if (S_ISCHR(status.st_mode)) {
        const int device = open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        const bool terminal = device >= 0 && isatty(device);
        if (device >= 0)
            close(device);
        if (terminal)
            return "is a terminal; the image is written only to a file or a device that can be written at any "
                   "place: name a file";
    }
    // /dev/fd/N of a file that was removed: its link names "NAME (deleted)",
    // which the rename would make as a new file of that name.
    if (S_ISREG(status.st_mode) && status.st_nlink == 0)
        return "is a file that was deleted (its name is gone, as for /dev/fd/N of a removed file): name a file";
    return "";
}

std::string ReadRefusal(const Path&) { return ""; }

Path LongName(const Path& path) { return path; }

void WriteText(std::FILE* stream, const std::string& text) { std::fwrite(text.data(), 1, text.size(), stream); }

bool IsWildcard(const Path&) { return false; }

namespace {

// statx, for what stat does not say: the attributes chattr sets, where the
// file system reports them (ext4, XFS, Btrfs, tmpfs ...), and the mount a
// file is reached through. A system without them reports neither, and the
// checks below then leave the matter to the rename, as before.
bool Examine(const Path& path, int flags, struct statx& status)
{
    return statx(AT_FDCWD, path.c_str(), flags, STATX_BASIC_STATS | STATX_MNT_ID, &status) == 0;
}

}  // namespace

std::string ReplaceRefusal(const Path& target)
{
    // Each of these would let the whole image be written and synced, and
    // then fail the rename (EPERM, EBUSY); what cannot be looked at is left
    // to creating the temporary file and to the rename.
    struct statx folder, file;
    if (!Examine(FolderOf(target), 0, folder))
        return "";
    if (folder.stx_attributes & STATX_ATTR_IMMUTABLE)
        return "is in an immutable folder (chattr +i), where nothing can be made; remove the attribute from the "
               "folder with chattr -i, or name an output in another folder";
    // The image could be made there, but neither renamed away nor removed:
    // every run would leave one more temporary file no one can delete.
    if (folder.stx_attributes & STATX_ATTR_APPEND)
        return "is in an append-only folder (chattr +a), where the new image could be written but never put in "
               "place or removed; remove the attribute from the folder with chattr -a, or name an output in "
               "another folder";
    if (!Examine(target, AT_SYMLINK_NOFOLLOW, file))
        return "";  // nothing there to replace
    if (file.stx_attributes & STATX_ATTR_IMMUTABLE)
        return "is immutable (chattr +i), so it cannot be replaced; remove the attribute with chattr -i, or name "
               "another output";
    if (file.stx_attributes & STATX_ATTR_APPEND)
        return "is append-only (chattr +a), so it cannot be replaced; remove the attribute with chattr -a, or name "
               "another output";
    // A bind mount stays on its file system, so only the mount says so.
    if ((file.stx_mask & folder.stx_mask & STATX_MNT_ID) && file.stx_mnt_id != folder.stx_mnt_id)
        return "is a mount point (a file mounted onto this name, as containers hand files in), so it cannot be "
               "replaced; name a file inside a mounted folder instead";
    // In a sticky folder only the file's owner, the folder's or root may
    // rename over a file.
    const uid_t caller = geteuid();
    const bool sticky = folder.stx_mode & S_ISVTX;
    if (sticky && caller != 0 && file.stx_uid != caller && folder.stx_uid != caller)
        return std::string("cannot put the new image in place: ") + std::strerror(EPERM) +
               " (the folder is sticky, and neither the file nor the folder is yours)";
    // What a user left in a folder everyone writes in is not replaced by
    // anyone else, root included (the kernel's protected_regular refuses to
    // open such files alike): the new image would keep that user's owner,
    // group or mode, and so who may read it.
    if (sticky && (folder.stx_mode & S_IWOTH) && file.stx_uid != caller && file.stx_uid != folder.stx_uid)
        return "is another user's file in a shared sticky folder (such as /tmp), and is not replaced: the new "
               "image would keep who may read it from that user's file; remove it first, or name another output";
    return "";
}

std::string FollowRefusal(const Path& link)
{
    // The kernel's own rule (protected_symlinks), whatever that switch says:
    // in a folder everyone writes in, a link someone else planted would let
    // them choose which file of the caller's is written.
    struct statx folder, file;
    if (!Examine(FolderOf(link), 0, folder) || !Examine(link, AT_SYMLINK_NOFOLLOW, file) ||
        !S_ISLNK(file.stx_mode))
        return "";
    const bool shared = (folder.stx_mode & S_ISVTX) && (folder.stx_mode & S_IWOTH);
    if (!shared || file.stx_uid == geteuid() || file.stx_uid == folder.stx_uid)
        return "";
    return "another user's symbolic link in a shared sticky folder (such as /tmp), which is not followed, as it "
           "could point at any of your files";
}

bool IsStandardOutput(const Path& path)
{
    struct stat output, file;
    return fstat(STDOUT_FILENO, &output) == 0 && S_ISREG(output.st_mode) && stat(path.c_str(), &file) == 0 &&
           output.st_dev == file.st_dev && output.st_ino == file.st_ino;
}

bool StandardOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

bool StandardInputIsTerminal() { return isatty(STDIN_FILENO) == 1; }

bool File::OpenStandardStream(int fd)
{
    errno = 0;
    handle_ = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    sequential_ = true;
    return IsOpen();
}

bool File::Read(unsigned char* data, size_t size, size_t& got)
{
    got = 0;
    while (got < size) {
        errno = 0;
        const ssize_t n = read(handle_, data + got, size - got);
        if (n < 0)
            return false;
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    position_ += got;
    return true;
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

bool SyncRename(const Path& target)
{
    // As SQLite, git and PostgreSQL do; like PostgreSQL, a folder that
    // cannot be opened for reading, or a file system that cannot sync a
    // folder (EINVAL), leaves nothing more to ask.
    errno = 0;
    const int folder = open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return errno == EACCES;
    const bool synced = fsync(folder) == 0 || errno == EINVAL;
    const int reason = errno;
    close(folder);
    errno = reason;
    return synced;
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

// For a file whose group could not be kept: its owning group's entry
// granted that group, not the one the file now has, and is emptied. The
// mask narrows to what the named entries still use, so that the mode's
// group bits, which show the mask, promise the new group nothing either;
// no named entry loses what it had.
void ClearOwningGroup(acl_t acl)
{
    acl_permset_t mask = nullptr;
    bool named[3] = {};
    const acl_perm_t perms[3] = {ACL_READ, ACL_WRITE, ACL_EXECUTE};
    acl_entry_t entry;
    for (int which = ACL_FIRST_ENTRY; acl_get_entry(acl, which, &entry) == 1; which = ACL_NEXT_ENTRY) {
        acl_tag_t tag;
        acl_permset_t permissions;
        if (acl_get_tag_type(entry, &tag) != 0 || acl_get_permset(entry, &permissions) != 0)
            continue;
        if (tag == ACL_GROUP_OBJ)
            acl_clear_perms(permissions);
        else if (tag == ACL_MASK)
            mask = permissions;
        else if (tag == ACL_USER || tag == ACL_GROUP)
            for (int i = 0; i < 3; ++i)
                named[i] = named[i] || acl_get_perm(permissions, perms[i]) == 1;
    }
    for (int i = 0; mask && i < 3; ++i)
        if (!named[i])
            acl_delete_perm(mask, perms[i]);
}

// The replaced file's access ACL, when it has more than its mode says.
bool CopyAccessAcl(const Path& from, int to, bool groupKept)
{
    if (acl_extended_file(from.c_str()) != 1)
        return true;  // none, or a file system without ACLs: the mode says it all
    acl_t acl = acl_get_file(from.c_str(), ACL_TYPE_ACCESS);
    if (acl && !groupKept)
        ClearOwningGroup(acl);
    return acl && SetAcl(to, acl);
}

// Every extended attribute of the replaced file that this process may read
// and write; the ACLs among them are CopyAccessAcl's. What the system will
// not let it copy (trusted.* for an ordinary user, a security label the
// policy sets itself) is left as the new file has it.
// The buffers hold the longest list of names and the largest value that
// the kernel hands to any program, so neither call fails for want of room
// (ERANGE). A file can carry a longer list (tmpfs, XFS and Btrfs keep one),
// but the kernel lists it to no one (E2BIG, whatever the buffer): none of
// it can be copied, by this program or by cp, and the new file has none.
void CopyExtendedAttributes(const Path& from, int to)
{
    static char names[65536];
    static_assert(sizeof names == XATTR_LIST_MAX, "the longest list of names the kernel gives");
    const ssize_t length = listxattr(from.c_str(), names, sizeof names);
    for (ssize_t at = 0; at < length; at += static_cast<ssize_t>(std::strlen(names + at)) + 1) {
        const char* name = names + at;
        if (std::strncmp(name, "system.posix_acl_", 17) == 0)
            continue;
        static char value[65536];
        static_assert(sizeof value == XATTR_SIZE_MAX, "the largest value the kernel gives");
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
    struct stat status, now;
    if (stat(target.c_str(), &status) != 0)
        return false;
    // Only root may give a file away; anyone may keep a group of their own.
    // Where neither is allowed the new file stays the caller's. The mode
    // comes after, as a change of owner clears the set-id bits; the ACL
    // after that, as it sets the group bits of the mode to its mask.
    if (fchown(handle_, status.st_uid, status.st_gid) != 0)
        (void)!fchown(handle_, static_cast<uid_t>(-1), status.st_gid);
    errno = 0;
    if (fstat(handle_, &now) != 0)
        return false;
    // What was granted to an owner or group the new file does not have is
    // not handed on to the one it has, as cp -p does: the set-user-ID bit
    // of another owner, the group bits and set-group-ID bit of a group the
    // caller is not in.
    const bool groupKept = now.st_gid == status.st_gid;
    mode_t mode = status.st_mode & 07777;
    if (now.st_uid != status.st_uid)
        mode &= ~S_ISUID;
    if (!groupKept)
        mode &= ~(S_ISGID | S_IRWXG);
    if (fchmod(handle_, mode) != 0 || !CopyAccessAcl(target, handle_, groupKept))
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
    // A disk's stat says 0: its end says how long it is.
    if (S_ISBLK(status.st_mode)) {
        const off_t end = lseek(handle_, 0, SEEK_END);
        if (end < 0)
            return false;
        size = static_cast<uint64_t>(end);
    }
    return true;
}

bool File::Stamp(FileStamp& stamp) const
{
    struct stat status;
    errno = 0;
    if (fstat(handle_, &status) != 0)
        return false;
    stamp.size = static_cast<uint64_t>(status.st_size);
    stamp.written = status.st_mtim.tv_sec;
    stamp.writtenNanoseconds = status.st_mtim.tv_nsec;
    stamp.changed = status.st_ctim.tv_sec;
    stamp.changedNanoseconds = status.st_ctim.tv_nsec;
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
    if (!WritesHere(offset))
        return false;
    for (size_t done = 0; done < size;) {
        errno = 0;
        const ssize_t n = sequential_ ? write(handle_, data + done, size - done)
                                      : pwrite(handle_, data + done, size - done, static_cast<off_t>(offset + done));
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    position_ += size;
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
    if (!WritesHere(offset))
        return false;
    if (count > MaxVectors) {
        errno = EINVAL;
        return false;
    }
    iovec storage[MaxVectors];
    iovec* vectors = storage;
    size_t done = 0;
    for (int left = ToVectors(spans, count, vectors); left > 0;) {
        errno = 0;
        const ssize_t n = sequential_ ? writev(handle_, vectors, left)
                                      : pwritev(handle_, vectors, left, static_cast<off_t>(offset + done));
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
        left = Advance(vectors, left, static_cast<size_t>(n));
    }
    position_ += done;
    return true;
}

bool File::Close()
{
    errno = 0;
    const bool closed = close(handle_) == 0;
    handle_ = -1;
    sequential_ = false;
    position_ = 0;
    return closed;
}

bool RenameOver(const Path& from, const Path& to)
{
    errno = 0;
    return rename(from.c_str(), to.c_str()) == 0;
}

bool RenameToNew(const Path& from, const Path& to)
{
    errno = 0;
    return renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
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
