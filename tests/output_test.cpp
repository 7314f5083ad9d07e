// The output path changes only when a complete image is there to take its
// place: a failed, interrupted or killed run leaves it as it was.
#include <gtest/gtest.h>

#include <memory>
#include <tuple>

#include "image_check.h"
#include "support.h"

#ifndef _WIN32
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <acl/libacl.h>
#include <linux/fs.h>
#include <linux/limits.h>
#include <sys/acl.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/xattr.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>
#endif

using namespace trackfold;

namespace {

const std::string Earlier = "an earlier image that only a complete one may replace\n";
const std::vector<unsigned char> EarlierBytes(Earlier.begin(), Earlier.end());

// A stored-track image in `dir`, with what trackfold must make of it.
struct Prepared {
    std::string in, out;
    const std::vector<unsigned char>& expected;
};

// One image of each disk type for the whole suite, made when first asked
// for; each test converts a copy of its own.
struct SharedSample {
    TempDir dir;
    fs::path path;
    std::vector<unsigned char> expected;
};

const SharedSample& Sample(int diskType)
{
    static std::unique_ptr<SharedSample> samples[DiskTypeCount];
    if (!samples[diskType]) {
        auto sample = std::make_unique<SharedSample>();
        sample->path = sample->dir / "disk.img";
        EXPECT_TRUE(WriteSampleImage(sample->path, SpreadSample(diskType)));
        sample->expected = ModelConversion(ReadBytes(sample->path), SpreadSample(diskType)).image;
        samples[diskType] = std::move(sample);
    }
    return *samples[diskType];
}

Prepared Prepare(const TempDir& dir, int diskType = 0, const std::string& name = "disk")
{
    const SharedSample& sample = Sample(diskType);
    Prepared p{(dir / (name + ".img")).string(), (dir / "disk.out").string(), sample.expected};
    fs::copy_file(sample.path, p.in);
    return p;
}

}  // namespace

TEST(Output, ReplacesAnEarlierFileAndLeavesNothingBehind)
{
    TempDir dir;
    const Prepared p = Prepare(dir);
    WriteBytes(p.out, {Earlier.begin(), Earlier.end()});
    const ToolResult result = RunTool(TRACKFOLD_EXE, {p.in, p.out}, dir);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(FirstDifference(ReadBytes(p.out), p.expected), "");
    EXPECT_EQ(TemporaryFiles(dir), "");

    const std::string back = (dir / "disk.back").string();
    WriteBytes(back, {Earlier.begin(), Earlier.end()});
    const ToolResult unfold = RunTool(TRACKUNFOLD_EXE, {p.out, back}, dir);
    EXPECT_EQ(unfold.exitCode, 0) << unfold.err;
    EXPECT_TRUE(ReadBytes(back) == ReadBytes(p.in));
    EXPECT_EQ(TemporaryFiles(dir), "");
}

#ifndef _WIN32

namespace {

struct Launch {
    std::vector<std::string> argv;
    int stdoutFd = -1;        // -1: /dev/null
    bool ignoreSigint = false;
    rlim_t fileSizeLimit = RLIM_INFINITY;
    std::vector<std::string> env = {};  // NAME=VALUE, added to the test's own
    uid_t user = 0;                     // run as this user and group, not root
    int stderrFd = -1;                  // -1: the test's own
    std::vector<int> closed = {};       // standard descriptors closed before the program starts
};

// A started program. Killed and waited for when the test ends before it
// does (an assertion that returns, an exception), so that no run outlives
// its test holding a pipe that ctest reads.
struct Child {
    pid_t pid = -1;
    mutable bool reaped = false;
    explicit Child(pid_t started) : pid(started) {}
    Child(Child&& other) noexcept : pid(other.pid), reaped(other.reaped) { other.pid = -1; }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child()
    {
        if (pid > 0 && !reaped) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    operator pid_t() const { return pid; }
};

Child Start(const Launch& launch)
{
    const pid_t child = fork();
    if (child == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(launch.stdoutFd >= 0 ? launch.stdoutFd : null, 1);
        if (launch.stderrFd >= 0)
            dup2(launch.stderrFd, 2);
        if (launch.ignoreSigint)
            signal(SIGINT, SIG_IGN);
        for (const std::string& variable : launch.env)
            putenv(const_cast<char*>(variable.c_str()));
        if (launch.user != 0 && (setgroups(0, nullptr) != 0 || setgid(launch.user) != 0 || setuid(launch.user) != 0))
            _exit(126);
        if (launch.fileSizeLimit != RLIM_INFINITY) {
            const rlimit limit{launch.fileSizeLimit, launch.fileSizeLimit};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        const rlimit noCore{0, 0};  // SIGQUIT and the faults dump core by default
        setrlimit(RLIMIT_CORE, &noCore);
        closefrom(3);  // nothing of the test's own, such as the other end of a pipe, is held
        for (const int fd : launch.closed)
            close(fd);
        std::vector<char*> argv;
        for (const std::string& arg : launch.argv)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return Child(child);
}

// Waits at most `seconds` for the child; false if it is still running, and
// then it is killed.
bool Finish(const Child& child, int& status, int seconds = 30)
{
    child.reaped = true;
    for (int i = 0; i < seconds * 100; ++i) {
        if (waitpid(child, &status, WNOHANG) == child)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return false;
}

// A pipe whose write end is already full: a run reporting into it stops at
// its first flush, in mid-conversion, with no timing involved.
struct FullPipe {
    int fds[2] = {-1, -1};
    FullPipe()
    {
        EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
        fcntl(fds[1], F_SETFL, O_NONBLOCK);
        const std::vector<char> filler(4096, 'x');
        while (write(fds[1], filler.data(), filler.size()) > 0) {
        }
        fcntl(fds[1], F_SETFL, 0);
    }
    ~FullPipe()
    {
        for (const int fd : fds)
            if (fd >= 0)
                close(fd);
    }
    void Drain()
    {
        close(fds[1]);
        fds[1] = -1;
        char chunk[4096];
        while (read(fds[0], chunk, sizeof chunk) > 0) {
        }
    }
};

// Waits until the run has begun its temporary file, so it is past every check.
bool Writing(const TempDir& dir)
{
    for (int i = 0; i < 3000; ++i) {
        if (!TemporaryFiles(dir).empty())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

fs::path TemporaryFile(const TempDir& dir)
{
    for (const fs::directory_entry& entry : fs::directory_iterator(dir.path()))
        if (IsTemporaryName(entry.path().filename().string()))
            return entry.path();
    return {};
}

unsigned ModeOf(const fs::path& path) { return static_cast<unsigned>(fs::status(path).permissions()); }

// Waits until `child` sits in a write that cannot go on: its report, into
// the full pipe. A signal must end it there, not only between chunks.
bool BlockedInWrite(pid_t child)
{
    const std::string file = "/proc/" + std::to_string(child) + "/syscall";
    for (int i = 0; i < 3000; ++i) {
        const std::string call = ReadText(file);
        if (call.rfind(std::to_string(SYS_write) + " ", 0) == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace

class Interrupt : public testing::TestWithParam<int> {};

// Whatever the run waits on (here its report), the signal ends it at once,
// by that signal, and the output path keeps the earlier file.
TEST_P(Interrupt, EndsTheRunAndKeepsTheEarlierFile)
{
    const int signal = GetParam();
    TempDir dir;
    const Prepared p = Prepare(dir);
    WriteBytes(p.out, {Earlier.begin(), Earlier.end()});
    const std::vector<unsigned char> input = ReadBytes(p.in);
    FullPipe report;
    const Child child = Start({{TRACKFOLD_EXE, p.in, p.out}, report.fds[1]});
    ASSERT_TRUE(Writing(dir));
    ASSERT_TRUE(BlockedInWrite(child));
    kill(child, signal);

    int status = 0;
    ASSERT_TRUE(Finish(child, status)) << "the run went on waiting after signal " << signal;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
    EXPECT_EQ(FirstDifference(ReadBytes(p.out), EarlierBytes), "");
    if (signal == SIGKILL) {  // nothing can clean up after that but the temporary file is all
        for (const fs::directory_entry& entry : fs::directory_iterator(dir.path()))
            if (IsTemporaryName(entry.path().filename().string()))
                fs::remove(entry.path());
    }
    EXPECT_EQ(TemporaryFiles(dir), "");
    EXPECT_TRUE(ReadBytes(p.in) == input);
}

// Every signal whose default ends the process; SIGSEGV, sent from outside,
// stands for the faults, which cannot wait for the run to notice them.
INSTANTIATE_TEST_SUITE_P(Output, Interrupt,
                         testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGSEGV, SIGKILL),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string("SIG") + sigabbrev_np(info.param);
                         });

// Started with SIGINT ignored (nohup, a script's background job), the run
// does not end by it.
TEST(Output, AnIgnoredInterruptStaysIgnored)
{
    TempDir dir;
    const Prepared p = Prepare(dir);
    FullPipe report;
    const Child child = Start({{TRACKFOLD_EXE, p.in, p.out}, report.fds[1], true});
    ASSERT_TRUE(Writing(dir));
    ASSERT_TRUE(BlockedInWrite(child));
    kill(child, SIGINT);
    report.Drain();
    int status = 0;
    ASSERT_TRUE(Finish(child, status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(FirstDifference(ReadBytes(p.out), p.expected), "");
}

namespace {

// A descriptor for a program's standard output that takes nothing: the
// full device, or a pipe whose reader has gone. -1 where neither opens.
int UnwritableOutput(bool fullDevice)
{
    if (fullDevice)
        return open("/dev/full", O_WRONLY | O_CLOEXEC);
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return -1;
    close(ends[0]);
    return ends[1];
}

}  // namespace

// `trackfold in out | true`, `> /dev/full`: the report cannot be written,
// whether its first line is written at the start of the run (stdbuf -oL,
// line by line) or all of it at the end. A full disk fails the run before
// the rename, and the output keeps what it held; a reader that went away
// wanted no more, and the image is made all the same, status 0. The same
// for trackunfold.
TEST(Output, AReportThatCannotBeWrittenFailsOnlyWhereTheOutputIsKept)
{
    enum class Reader { Gone, GoneLineBuffered, FullDevice };
    for (const bool fold : {true, false}) {
        for (const Reader reader : {Reader::Gone, Reader::GoneLineBuffered, Reader::FullDevice}) {
            const bool lineBuffered = reader == Reader::GoneLineBuffered;
            if (lineBuffered && !fs::exists("/usr/bin/stdbuf"))
                continue;
            SCOPED_TRACE(std::string(fold ? "trackfold" : "trackunfold") + " reader " +
                         std::to_string(static_cast<int>(reader)));
            TempDir dir;
            Prepared p = Prepare(dir);
            const std::string stored = p.in;
            if (!fold) {  // the full-track image goes back
                const std::string full = (dir / "disk.full").string();
                WriteBytes(full, p.expected);
                p.in = full;
            }
            WriteBytes(p.out, EarlierBytes);
            const int report = UnwritableOutput(reader == Reader::FullDevice);
            ASSERT_GE(report, 0);
            const int err = open((dir / "err").string().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const char* program = fold ? "trackfold" : "trackunfold";
            std::vector<std::string> argv = {fold ? TRACKFOLD_EXE : TRACKUNFOLD_EXE, p.in, p.out};
            if (lineBuffered)
                argv.insert(argv.begin(), {"/usr/bin/stdbuf", "-oL"});
            // stdbuf preloads a library of its own, which a sanitized build must let come first.
            const Child child =
                Start({argv, report, false, RLIM_INFINITY, {"ASAN_OPTIONS=verify_asan_link_order=0"}, 0, err});
            close(report);
            close(err);
            int status = 0;
            ASSERT_TRUE(Finish(child, status));
            EXPECT_EQ(TemporaryFiles(dir), "");
            if (reader != Reader::FullDevice) {
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
                EXPECT_EQ(ReadText(dir / "err"), "");
                EXPECT_EQ(FirstDifference(ReadBytes(p.out), fold ? p.expected : ReadBytes(stored)), "");
                continue;
            }
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
            EXPECT_NE(ReadText(dir / "err").find(std::string(program) + ": standard output: cannot write the report"),
                      std::string::npos) << ReadText(dir / "err");
            EXPECT_EQ(FirstDifference(ReadBytes(p.out), EarlierBytes), "") << "the earlier output was replaced";
        }
    }
}

// --version and --help to a full disk fail, as the text went nowhere; to a
// pipe whose reader left (`| head -1`), they did their part (trackinfo,
// which catches no signal, ends by SIGPIPE there, as a filter does).
TEST(Output, HelpAndVersionFailWhereTheyCannotBeWritten)
{
    TempDir dir;
    for (const auto& [exe, program] : {std::pair<const char*, std::string>{TRACKFOLD_EXE, "trackfold"},
                                       {TRACKUNFOLD_EXE, "trackunfold"}, {TRACKINFO_EXE, "trackinfo"}}) {
        for (const std::string option : {"--version", "--help"}) {
            for (const bool full : {true, false}) {
                SCOPED_TRACE(program + " " + option + (full ? " > /dev/full" : " | true"));
                const int out = UnwritableOutput(full);
                ASSERT_GE(out, 0);
                const int err = open((dir / "err").string().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                const Child child = Start({{exe, option}, out, false, RLIM_INFINITY, {}, 0, err});
                close(out);
                close(err);
                int status = 0;
                ASSERT_TRUE(Finish(child, status));
                const bool piped = (WIFEXITED(status) && WEXITSTATUS(status) == 0) ||
                                   (WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE);
                EXPECT_TRUE(full ? WIFEXITED(status) && WEXITSTATUS(status) == 1 : piped) << "status " << status;
                EXPECT_EQ(ReadText(dir / "err"),
                          full ? program + ": standard output: cannot write: No space left on device\n" : "");
            }
        }
    }
}

// Started with standard descriptors closed (a daemon, cron, a careless
// launcher), neither program lets an image take one: the report and any
// error line go nowhere, and the image is exact.
TEST(Output, ClosedStandardDescriptorsNeverReachAnImage)
{
    TempDir dir;
    const Prepared p = Prepare(dir);
    const std::string full = (dir / "disk.full").string(), back = (dir / "disk.back").string();
    for (const std::vector<int>& closed : {std::vector<int>{0, 1}, {1, 2}, {0, 1, 2}}) {
        for (const std::string& out : {full, back})
            WriteBytes(out, {Earlier.begin(), Earlier.end()});
        int status = 0;
        ASSERT_TRUE(Finish(Start({{TRACKFOLD_EXE, p.in, full}, -1, false, RLIM_INFINITY, {}, 0, -1, closed}), status));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        EXPECT_EQ(FirstDifference(ReadBytes(full), p.expected), "") << "closed " << closed.size();
        ASSERT_TRUE(Finish(Start({{TRACKUNFOLD_EXE, full, back}, -1, false, RLIM_INFINITY, {}, 0, -1, closed}), status));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        EXPECT_TRUE(ReadBytes(back) == ReadBytes(p.in)) << "closed " << closed.size();
        EXPECT_EQ(TemporaryFiles(dir), "");
    }
}

// A write that fails mid-run (a full disk, here a file-size limit) leaves
// the earlier file as it was, for both programs.
TEST(Output, AWriteThatFailsKeepsTheEarlierFile)
{
    TempDir dir;
    const Prepared p = Prepare(dir);
    const std::string full = (dir / "disk.full").string();
    ASSERT_EQ(RunTool(TRACKFOLD_EXE, {p.in, full}, dir).exitCode, 0);
    for (const auto& [exe, in] : {std::pair<const char*, std::string>{TRACKFOLD_EXE, p.in}, {TRACKUNFOLD_EXE, full}}) {
        WriteBytes(p.out, {Earlier.begin(), Earlier.end()});
        // Past the limit the system sends SIGXFSZ, which the run turns into an error.
        const int err = open((dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const Child child = Start({{exe, in, p.out}, -1, false, 8 << 20, {}, 0, err});
        close(err);
        int status = 0;
        ASSERT_TRUE(Finish(child, status));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << exe << " status " << status;
        EXPECT_NE(ReadText(dir / "err").find(": cannot write: File too large"), std::string::npos)
            << ReadText(dir / "err");
        EXPECT_EQ(FirstDifference(ReadBytes(p.out), EarlierBytes), "") << exe;
        EXPECT_EQ(TemporaryFiles(dir), "") << exe;
    }
}

// A link stays a link, with the new image in its target; the permission bits
// of a replaced file stay; another hard link keeps the earlier bytes.
TEST(Output, LinksAndPermissionsOfTheReplacedFile)
{
    TempDir dir;
    const Prepared p = Prepare(dir);
    fs::create_directory(dir / "elsewhere");
    const fs::path target = dir / "elsewhere" / "target.img";
    WriteBytes(target, {Earlier.begin(), Earlier.end()});
    fs::permissions(target, fs::perms(0640));
    fs::create_hard_link(target, dir / "other-link.img");
    fs::create_symlink(fs::path("elsewhere") / "target.img", dir / "link.img");

    const ToolResult result = RunTool(TRACKFOLD_EXE, {p.in, (dir / "link.img").string()}, dir);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "link.img")));
    EXPECT_EQ(FirstDifference(ReadBytes(target), p.expected), "");
    EXPECT_EQ(fs::status(target).permissions(), fs::perms(0640));
    EXPECT_EQ(FirstDifference(ReadBytes(dir / "other-link.img"), EarlierBytes), "");
    EXPECT_EQ(TemporaryFiles(dir), "");

    // A new file gets the usual bits for the umask.
    const mode_t mask = umask(022);
    umask(mask);
    ASSERT_EQ(RunTool(TRACKFOLD_EXE, {p.in, p.out}, dir).exitCode, 0);
    EXPECT_EQ(static_cast<unsigned>(fs::status(p.out).permissions()), 0666u & ~mask);
}

// Several runs onto one path each finish, and one complete image is left.
TEST(Output, RunsAtOnceLeaveOneCompleteImage)
{
    TempDir dir;
    std::vector<Prepared> runs;
    for (int type = 0; type < 3; ++type)
        runs.push_back(Prepare(dir, type, "disk" + std::to_string(type)));
    std::vector<Child> children;
    for (const Prepared& p : runs)
        children.push_back(Start({{TRACKFOLD_EXE, p.in, runs[0].out}}));
    for (const Child& child : children) {
        int status = 0;
        ASSERT_TRUE(Finish(child, status));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
    const std::vector<unsigned char> left = ReadBytes(runs[0].out);
    EXPECT_TRUE(left == runs[0].expected || left == runs[1].expected || left == runs[2].expected)
        << "the image left is none of the three";
    EXPECT_EQ(TemporaryFiles(dir), "");
}

#endif

#ifndef _WIN32

// Nobody else can read the new image while it is written, even when the
// file it replaces is readable by all; it takes that file's mode at the end.
TEST(Output, TheUnfinishedImageIsPrivateUntilComplete)
{
    TempDir dir;
    const Prepared p = Prepare(dir);
    WriteBytes(p.out, {Earlier.begin(), Earlier.end()});
    fs::permissions(p.out, fs::perms(0644));
    FullPipe report;
    const Child child = Start({{TRACKFOLD_EXE, p.in, p.out}, report.fds[1]});
    ASSERT_TRUE(Writing(dir));
    ASSERT_TRUE(BlockedInWrite(child));
    EXPECT_EQ(ModeOf(TemporaryFile(dir)), 0600u);
    report.Drain();
    int status = 0;
    ASSERT_TRUE(Finish(child, status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(ModeOf(p.out), 0644u);
    EXPECT_EQ(FirstDifference(ReadBytes(p.out), p.expected), "");
}

// The last waits of a run, the sync and the report's last bytes, come
// before the rename: a signal in either keeps the earlier file.
TEST(Output, ASignalInTheSyncKeepsTheEarlierFile)
{
    TempDir dir;
    const Prepared p = Prepare(dir);
    WriteBytes(p.out, {Earlier.begin(), Earlier.end()});
    const Child child = Start({{TRACKFOLD_EXE, p.in, p.out}, -1, false, RLIM_INFINITY,
                               {std::string("LD_PRELOAD=") + TRACKFOLD_FAULT_SHIM, "TRACKFOLD_SIGNAL_IN_FSYNC=15",
                                "ASAN_OPTIONS=verify_asan_link_order=0"}});
    int status = 0;
    ASSERT_TRUE(Finish(child, status));
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
    EXPECT_EQ(FirstDifference(ReadBytes(p.out), EarlierBytes), "");
    EXPECT_EQ(TemporaryFiles(dir), "");
}

TEST(Output, ASignalWhileTheLastReportBytesWaitKeepsTheEarlierFile)
{
    TempDir dir;
    const Prepared p = Prepare(dir);
    WriteBytes(p.out, {Earlier.begin(), Earlier.end()});
    // Room for the report's first buffer, written mid-run, but not its last.
    FullPipe report;
    char page[4096];
    ASSERT_EQ(read(report.fds[0], page, sizeof page), static_cast<ssize_t>(sizeof page));
    const Child child = Start({{TRACKFOLD_EXE, p.in, p.out}, report.fds[1]});
    ASSERT_TRUE(Writing(dir));
    ASSERT_TRUE(BlockedInWrite(child));
    EXPECT_EQ(fs::file_size(TemporaryFile(dir)), FullImageSize) << "not yet at the report's end";
    kill(child, SIGTERM);
    int status = 0;
    ASSERT_TRUE(Finish(child, status));
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
    EXPECT_EQ(FirstDifference(ReadBytes(p.out), EarlierBytes), "");
    EXPECT_EQ(TemporaryFiles(dir), "");
}

namespace {

// The access ACL of `path` (or, with `type`, its default ACL) in short text
// form, or "" where the file system keeps none.
std::string AclText(const fs::path& path, acl_type_t type = ACL_TYPE_ACCESS)
{
    acl_t acl = acl_get_file(path.c_str(), type);
    if (!acl)
        return "";
    char* text = acl_to_any_text(acl, nullptr, ',', 0);
    const std::string result = text ? text : "";
    acl_free(text);
    acl_free(acl);
    return result;
}

bool SetAcl(const fs::path& path, const char* text, acl_type_t type = ACL_TYPE_ACCESS)
{
    acl_t acl = acl_from_text(text);
    const bool set = acl && acl_set_file(path.c_str(), type, acl) == 0;
    acl_free(acl);
    return set;
}

}  // namespace

// An ordinary user replaces only what a shell's redirection would let them
// write, and needs a folder they can write in; root keeps the owner, group
// and mode of the file it replaces. What cannot be kept is not handed on:
// a group the user is not in gets no group bits, another owner's
// set-user-ID bit goes. Nobody replaces another user's file in a shared
// sticky folder, root included.
constexpr uid_t Nobody = 65534;
constexpr unsigned Same = ~0u;

struct UserCase {
    const char* name;
    uid_t runAs;        // 0: root
    uid_t owner;        // of the earlier output
    unsigned mode;      // of the earlier output
    unsigned folderMode;   // of the output's folder, owned by root
    const char* stderrIs;  // after "trackfold: ", DIR the output's folder; empty when it converts
    // Where the earlier output's group is not its owner's, or the output has
    // another owner, group or mode after the run than before:
    unsigned group = Same;
    unsigned ownerAfter = Same, groupAfter = Same, modeAfter = Same;
    const char* acl = "";       // of the earlier output, set after its mode
    const char* aclAfter = "";  // as AclText gives it
};

void PrintTo(const UserCase& c, std::ostream* os) { *os << c.name; }

class Users : public testing::TestWithParam<UserCase> {};

TEST_P(Users, ReplaceOnlyWhatCouldBeWrittenInPlace)
{
    const UserCase& c = GetParam();
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to play both users";
    TempDir dir;
    const Prepared p = Prepare(dir);
    const fs::path folder = dir / "images";
    fs::create_directory(folder);
    const fs::path out = folder / "disk.out";
    WriteBytes(out, {Earlier.begin(), Earlier.end()});
    const gid_t group = c.group == Same ? c.owner : c.group;
    ASSERT_EQ(chown(out.c_str(), c.owner, group), 0);
    ASSERT_EQ(chmod(out.c_str(), c.mode), 0);  // after chown, which clears the set-id bits
    if (*c.acl != '\0' && !SetAcl(out, c.acl))
        GTEST_SKIP() << "the temporary folder's file system keeps no ACLs";
    fs::permissions(dir.path(), fs::perms(0755));
    fs::permissions(folder, fs::perms(c.folderMode));
    fs::permissions(p.in, fs::perms(0644));
    // The other user may not reach the build tree (a clone in a home folder):
    // the program runs from a copy beside the images.
    const fs::path program = dir / "trackfold";
    fs::copy_file(TRACKFOLD_EXE, program);
    fs::permissions(program, fs::perms(0755));

    const int err = open((dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const Child child = Start({{program.string(), p.in, out.string()}, -1, false, RLIM_INFINITY, {}, c.runAs, err});
    close(err);
    int status = 0;
    ASSERT_TRUE(Finish(child, status));
    struct stat after;
    ASSERT_EQ(stat(out.c_str(), &after), 0);
    if (*c.stderrIs != '\0') {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
        std::string expected = std::string("trackfold: ") + c.stderrIs + "\n";
        expected.replace(expected.find("DIR"), 3, folder.string());
        EXPECT_EQ(ReadText(dir / "err"), expected);
        EXPECT_EQ(FirstDifference(ReadBytes(out), EarlierBytes), "");
    } else {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << ReadText(dir / "err");
        EXPECT_EQ(FirstDifference(ReadBytes(out), p.expected), "");
    }
    EXPECT_EQ(after.st_uid, c.ownerAfter == Same ? c.owner : c.ownerAfter);
    EXPECT_EQ(after.st_gid, c.groupAfter == Same ? group : c.groupAfter);
    EXPECT_EQ(after.st_mode & 07777, c.modeAfter == Same ? c.mode : c.modeAfter);
    if (*c.aclAfter != '\0') {
        EXPECT_EQ(AclText(out), c.aclAfter);
    }
    EXPECT_EQ(TemporaryFiles(dir), "");
}

INSTANTIATE_TEST_SUITE_P(
    Output, Users,
    testing::Values(
        UserCase{"ReadOnlyFile", Nobody, Nobody, 0444, 0777, "DIR/disk.out: Permission denied"},
        UserCase{"AnotherUsersFile", Nobody, 0, 0644, 0777, "DIR/disk.out: Permission denied"},
        UserCase{"OwnFileInAFolderNotTheirs", Nobody, Nobody, 0600, 0755,
                 "DIR: cannot create the new image here: Permission denied"},
        // Like /tmp: writable by all, but only a file's or the folder's owner may replace a file.
        UserCase{"AnotherUsersWritableFileInAStickyFolder", Nobody, 0, 0666, 01777,
                 "DIR/disk.out: cannot put the new image in place: Operation not permitted (the folder is sticky, "
                 "and neither the file nor the folder is yours)"},
        UserCase{"OwnFileInAStickyFolder", Nobody, Nobody, 0600, 01777, ""},
        UserCase{"OwnFile", Nobody, Nobody, 0640, 0777, ""},
        UserCase{"RootReplacesAUsersFile", 0, Nobody, 0604, 0777, ""},
        // The set-user-ID bit survives the change of owner, which clears it.
        UserCase{"RootKeepsAUsersSetUidFile", 0, Nobody, 04755, 0777, ""},
        // Planted in /tmp by another user: replaced, it would stay theirs.
        UserCase{"RootAndAnotherUsersFileInAStickyFolder", 0, Nobody, 0644, 01777,
                 "DIR/disk.out: is another user's file in a shared sticky folder (such as /tmp), and is not replaced: "
                 "the new image would keep who may read it from that user's file; remove it first, or name another "
                 "output"},
        // Group 5555 could read it; the user's own group may not.
        UserCase{"OwnFileOfAGroupNotTheirs", Nobody, Nobody, 0640, 0777, "", 5555, Same, Nobody, 0600},
        UserCase{"OwnFileOfAGroupNotTheirsWithAnAcl", Nobody, Nobody, 0660, 0777, "", 5555, Same, Nobody, 0640,
                 "u::rw-,u:4242:r--,g::rw-,m::rw-,o::---", "user::rw-,user:4242:r--,group::---,mask::r--,other::---"},
        UserCase{"AnotherUsersSetUidFileWritableByAll", Nobody, 0, 04766, 0777, "", Same, Nobody, Nobody, 0706}),
    [](const testing::TestParamInfo<UserCase>& info) { return std::string(info.param.name); });

// A symbolic link named as the output is followed as the kernel's
// protected_symlinks would follow it, whatever that switch says: in a
// shared sticky folder, another user's link (to a file of root's, or to
// nothing yet) is not, as it would let that user choose which file root
// writes; root's own link, one of the folder's owner and one in a folder
// that is not sticky are. The program follows links itself, so a link of
// root's that leads to the other user's is refused alike.
struct LinkCase {
    const char* name;
    uid_t linkOwner;    // of SHARED/disk.full, which points at DIR/root.full
    uid_t folderOwner;  // of SHARED
    unsigned folderMode;
    bool dangling;  // DIR/root.full does not exist
    bool throughOwnLink;  // the output named is DIR/mine.full, root's link to SHARED/disk.full
    bool unfold;
    std::string stderrIs;  // after "PROGRAM: "; empty when it converts
};

void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

class Links : public testing::TestWithParam<LinkCase> {};

TEST_P(Links, AreFollowedAsTheKernelWouldInASharedFolder)
{
    const LinkCase& c = GetParam();
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to own links as another user";
    TempDir dir;
    const Prepared p = Prepare(dir);
    std::string in = p.in;
    if (c.unfold) {
        in = (dir / "disk.full").string();
        WriteBytes(in, p.expected);
    }
    const fs::path shared = dir / "shared", target = dir / "root.full", link = shared / "disk.full";
    fs::create_directory(shared);
    ASSERT_EQ(chown(shared.c_str(), c.folderOwner, c.folderOwner), 0);
    fs::permissions(shared, fs::perms(c.folderMode));
    if (!c.dangling)
        WriteBytes(target, EarlierBytes);
    fs::create_symlink(target, link);
    ASSERT_EQ(lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);
    fs::path out = link;
    if (c.throughOwnLink) {
        out = dir / "mine.full";
        fs::create_symlink(link, out);
    }

    const ToolResult result = RunTool(c.unfold ? TRACKUNFOLD_EXE : TRACKFOLD_EXE, {in, out.string()}, dir);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
    EXPECT_EQ(fs::read_symlink(link), target);
    EXPECT_EQ(TemporaryFiles(dir), "");
    if (!c.stderrIs.empty()) {
        EXPECT_EQ(result.exitCode, 1);
        std::string expected = std::string(c.unfold ? "trackunfold: " : "trackfold: ") + c.stderrIs + "\n";
        for (size_t at; (at = expected.find("DIR")) != std::string::npos;)
            expected.replace(at, 3, dir.path().string());
        EXPECT_EQ(result.err, expected);
        EXPECT_EQ(result.out, "");
        if (c.dangling)
            EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
        else
            EXPECT_EQ(FirstDifference(ReadBytes(target), EarlierBytes), "");
    } else {
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(FirstDifference(ReadBytes(target), c.unfold ? ReadBytes(p.in) : p.expected), "");
    }
}

constexpr const char* NotFollowed =
    "another user's symbolic link in a shared sticky folder (such as /tmp), which is not followed, as it could "
    "point at any of your files; name the file the link points to, or an output outside that folder";

INSTANTIATE_TEST_SUITE_P(
    Output, Links,
    testing::Values(
        LinkCase{"AnotherUsersLinkToARootFile", Nobody, 0, 01777, false, false, false,
                 std::string("DIR/shared/disk.full: is ") + NotFollowed},
        LinkCase{"AnotherUsersLinkToNothing", Nobody, 0, 01777, true, false, false,
                 std::string("DIR/shared/disk.full: is ") + NotFollowed},
        LinkCase{"AnotherUsersLinkUnfolded", Nobody, 0, 01777, false, false, true,
                 std::string("DIR/shared/disk.full: is ") + NotFollowed},
        LinkCase{"OwnLinkToAnotherUsersLink", Nobody, 0, 01777, false, true, false,
                 std::string("DIR/mine.full: leads through DIR/shared/disk.full, ") + NotFollowed},
        LinkCase{"OwnLink", 0, 0, 01777, false, false, false, ""},
        LinkCase{"OwnLinkToNothing", 0, 0, 01777, true, false, false, ""},
        LinkCase{"TheFolderOwnersLink", Nobody, Nobody, 01777, false, false, false, ""},
        LinkCase{"AnotherUsersLinkInAFolderNotSticky", Nobody, 0, 0777, false, false, false, ""}),
    [](const testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.name); });

// A file its owner made read-only is not replaced, though the folder would
// allow the rename: a shell's redirection onto it fails too. Root may write
// any file, so a run as root hands the folder to an ordinary user and plays
// that user; any other runs as itself.
TEST(Output, AReadOnlyFileIsNotReplacedByItsOwner)
{
    TempDir dir;
    const Prepared p = Prepare(dir);
    const fs::path out = dir / "disk.out";
    WriteBytes(out, EarlierBytes);
    fs::permissions(out, fs::perms(0444));
    std::string program = TRACKFOLD_EXE;
    uid_t user = 0;
    if (geteuid() == 0) {
        user = Nobody;
        program = (dir / "trackfold").string();
        fs::copy_file(TRACKFOLD_EXE, program);  // the build tree may be out of that user's reach
        for (const fs::path& path : {dir.path(), fs::path(p.in), out, fs::path(program)})
            ASSERT_EQ(chown(path.c_str(), Nobody, Nobody), 0) << path;
        fs::permissions(program, fs::perms(0755));
    }
    const int err = open((dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const Child child = Start({{program, p.in, out.string()}, -1, false, RLIM_INFINITY, {}, user, err});
    close(err);
    int status = 0;
    ASSERT_TRUE(Finish(child, status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
    EXPECT_EQ(ReadText(dir / "err"), "trackfold: " + out.string() + ": Permission denied\n");
    EXPECT_EQ(FirstDifference(ReadBytes(out), EarlierBytes), "");
    EXPECT_EQ(ModeOf(out), 0444u);
    EXPECT_EQ(TemporaryFiles(dir), "");
}

// A user's write-only file that could hold another disk cannot be judged,
// so it is not replaced.
TEST(Output, AnOutputThatCannotBeReadIsNotReplaced)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to play another user";
    TempDir dir;
    const Prepared p = Prepare(dir);
    const fs::path out = dir / "other.img";
    fs::copy_file(p.in, out);
    fs::resize_file(out, StoredImageSize + 391680);  // a padded disk
    const std::vector<unsigned char> before = ReadBytes(out);
    ASSERT_EQ(chown(out.c_str(), Nobody, Nobody), 0);
    ASSERT_EQ(chmod(out.c_str(), 0222), 0);
    fs::permissions(dir.path(), fs::perms(0777));
    fs::permissions(p.in, fs::perms(0644));
    const fs::path program = dir / "trackfold";
    fs::copy_file(TRACKFOLD_EXE, program);
    fs::permissions(program, fs::perms(0755));
    const int err = open((dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const Child child = Start({{program.string(), p.in, out.string()}, -1, false, RLIM_INFINITY, {}, Nobody, err});
    close(err);
    int status = 0;
    ASSERT_TRUE(Finish(child, status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
    EXPECT_EQ(ReadText(dir / "err"), "trackfold: " + out.string() + ": cannot be read (Permission denied) to tell "
              "whether it holds another disk; not replacing it (remove it first, or name another output)\n");
    EXPECT_EQ(FirstDifference(ReadBytes(out), before), "");
}

namespace {

std::string Attribute(const fs::path& path, const char* name)
{
    char value[256];
    const ssize_t size = getxattr(path.c_str(), name, value, sizeof value);
    return size < 0 ? "" : std::string(value, static_cast<size_t>(size));
}

}  // namespace

// A replaced file keeps its ACL and extended attributes, as cp onto it
// would; the ACL's mask stays in the group bits, so no one gains access.
TEST(Output, AReplacedFileKeepsItsAclAndAttributes)
{
    TempDir dir;
    const Prepared p = Prepare(dir);
    WriteBytes(p.out, {Earlier.begin(), Earlier.end()});
    fs::permissions(p.out, fs::perms(0600));
    if (!SetAcl(p.out, "u::rw-,u:nobody:rw-,g::---,m::rw-,o::---"))
        GTEST_SKIP() << "the temporary folder's file system keeps no ACLs";
    std::vector<const char*> names = {"user.note"};
    if (geteuid() == 0)
        names.push_back("trusted.note");  // only root may write this namespace
    for (const char* name : names)
        ASSERT_EQ(setxattr(p.out.c_str(), name, "kept", 4, 0), 0) << name;
    const std::string acl = AclText(p.out);
    const unsigned mode = ModeOf(p.out);

    const ToolResult result = RunTool(TRACKFOLD_EXE, {p.in, p.out}, dir);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(FirstDifference(ReadBytes(p.out), p.expected), "");
    EXPECT_EQ(AclText(p.out), acl);
    EXPECT_EQ(ModeOf(p.out), mode);
    for (const char* name : names)
        EXPECT_EQ(Attribute(p.out, name), "kept") << name;
    EXPECT_EQ(TemporaryFiles(dir), "");
}

// A new file gets what its folder's default ACL gives a file created there,
// not the umask's bits over it: others may not read it if the folder says so.
TEST(Output, ANewFileGetsItsFoldersDefaultAcl)
{
    TempDir dir;
    const Prepared p = Prepare(dir);
    const fs::path folder = dir / "shared";
    fs::create_directory(folder);
    if (!SetAcl(folder, "u::rwx,u:nobody:rwx,g::r-x,m::rwx,o::---", ACL_TYPE_DEFAULT))
        GTEST_SKIP() << "the temporary folder's file system keeps no ACLs";
    const int made = open((folder / "made-in-place").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    ASSERT_GE(made, 0);
    close(made);

    const fs::path out = folder / "disk.full";
    const ToolResult result = RunTool(TRACKFOLD_EXE, {p.in, out.string()}, dir);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(FirstDifference(ReadBytes(out), p.expected), "");
    EXPECT_EQ(AclText(out), AclText(folder / "made-in-place"));
    EXPECT_EQ(ModeOf(out), ModeOf(folder / "made-in-place"));
    EXPECT_EQ(ModeOf(out) & 07, 0u) << "readable by others";
}

// An input cut short mid-run is named with the size it now has, whichever
// track first found it missing; the earlier file stays. Both directions.
TEST(Output, AnInputCutMidRunIsToldWhereItNowEnds)
{
    TempDir dir;
    const Prepared p = Prepare(dir);
    const std::string full = (dir / "disk.full").string();
    for (const auto& [exe, program, in] : {std::tuple<const char*, std::string, std::string>{TRACKFOLD_EXE, "trackfold", p.in},
                                          {TRACKUNFOLD_EXE, "trackunfold", full}}) {
        WriteBytes(full, p.expected);
        WriteBytes(p.out, {Earlier.begin(), Earlier.end()});
        FullPipe report;
        const int err = open((dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const Child child = Start({{exe, in, p.out}, report.fds[1], false, RLIM_INFINITY, {}, 0, err});
        close(err);
        ASSERT_TRUE(Writing(dir)) << program;
        ASSERT_TRUE(BlockedInWrite(child)) << program;
        fs::resize_file(in, 1000000);
        report.Drain();
        int status = 0;
        ASSERT_TRUE(Finish(child, status));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << program << " status " << status;
        EXPECT_EQ(ReadText(dir / "err"), program + ": " + in + ": now ends at byte 1,000,000, inside the tracks being "
                  "converted; did it change during the run?\n");
        EXPECT_EQ(FirstDifference(ReadBytes(p.out), EarlierBytes), "") << program;
        EXPECT_EQ(TemporaryFiles(dir), "") << program;
    }
}

// Where the temporary file cannot be made for a reason that is not the
// folder's, the message names that reason, and the folder is not blamed.
TEST(Output, ACauseThatIsNotTheFoldersIsNamed)
{
    TempDir dir;
    const Prepared p = Prepare(dir);
    // A path that fits, in folders deep enough that the temporary name beside it does not.
    fs::path deep = dir.path();
    while (deep.native().size() + 201 < 4080)
        deep /= std::string(200, 'd');
    deep /= std::string(4080 - deep.native().size() - 1, 'd');
    ASSERT_TRUE(fs::create_directories(deep));
    const fs::path longName = deep / "disk.out";
    struct Case {
        const char* name;
        std::string out;
        std::vector<std::string> env;
        const char* stderrEnds;
    } cases[] = {
        {"TooManyOpenFiles", p.out,
         {std::string("LD_PRELOAD=") + TRACKFOLD_FAULT_SHIM, "TRACKFOLD_CREATE_FAILS=" + std::to_string(EMFILE),
          "ASAN_OPTIONS=verify_asan_link_order=0"},
         ": cannot create the new image: Too many open files\n"},
        {"TemporaryNameTooLong", longName.string(), {},
         ": cannot create the new image beside it, as the temporary name it is written under makes the path too "
         "long: File name too long\n"},
    };
    for (const Case& c : cases) {
        const int err = open((dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        Launch launch{{TRACKFOLD_EXE, p.in, c.out}, -1, false, RLIM_INFINITY, c.env, 0, err};
        int status = 0;
        ASSERT_TRUE(Finish(Start(launch), status));
        close(err);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << c.name << " status " << status;
        EXPECT_EQ(ReadText(dir / "err"), "trackfold: " + c.out + c.stderrEnds) << c.name;
        EXPECT_FALSE(fs::exists(c.out)) << c.name;
    }
    EXPECT_EQ(TemporaryFiles(dir), "");
}

namespace {

// Undoes what a test changed outside the program's reach (a mount, an
// attribute, a loop device), however the test ends.
struct Undo {
    std::function<void()> undo;
    ~Undo()
    {
        if (undo)
            undo();
    }
};

// Sets or clears an inode flag, as chattr does; false (errno) where the
// file system or the process cannot.
bool SetInodeFlag(const fs::path& path, int flag, bool on)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool set = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | flag : flags & ~flag;
    set = set && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    const int reason = errno;
    close(fd);
    errno = reason;
    return set;
}

std::string Losetup()
{
    for (const char* path : {"/usr/sbin/losetup", "/sbin/losetup"})
        if (fs::exists(path))
            return path;
    return "";
}

}  // namespace

// A block device is never written, neither another disk's nor, through a
// loop device, the input's own, which the same-file check cannot see; as
// an input it is named for what it is. Refused before any track is
// converted: nothing of the alt tracks is reported. The programs are given
// nodes of the loop devices made in the test's folder, so that a program
// that took one for a file to replace could only replace that node.
TEST(Output, ABlockDeviceIsNeverWritten)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to make loop devices";
    const std::string losetup = Losetup();
    if (losetup.empty())
        GTEST_SKIP() << "no losetup";
    TempDir dir;
    const Prepared p = Prepare(dir);
    WriteBytes(p.out, EarlierBytes);
    const fs::path other = dir / "other.img";
    WriteBytes(other, std::vector<unsigned char>(1 << 20, 0x5A));
    std::string loop[2], device[2];
    Undo detach{[&] {
        for (const std::string& attached : loop)
            if (!attached.empty())
                RunTool(losetup, {"--detach", attached}, dir);
    }};
    for (int i = 0; i < 2; ++i) {
        const ToolResult made = RunTool(losetup, {"--find", "--show", (i == 0 ? other : fs::path(p.in)).string()}, dir);
        if (made.exitCode != 0 || made.out.rfind("/dev/", 0) != 0)
            GTEST_SKIP() << "no loop device can be made here: " << made.err;
        loop[i] = made.out.substr(0, made.out.find('\n'));
        device[i] = (dir / ("loop" + std::to_string(i))).string();
        struct stat node;
        if (stat(loop[i].c_str(), &node) != 0 || mknod(device[i].c_str(), S_IFBLK | 0600, node.st_rdev) != 0)
            GTEST_SKIP() << "cannot make a device node in the test's folder: " << std::strerror(errno);
    }
    const std::vector<unsigned char> input = ReadBytes(p.in), otherDisk = ReadBytes(other);
    const std::string asOutput = ": is a block device; the image is written only to a file: name a file (and copy it "
                                 "onto the device yourself if that is what you want)\n";
    const struct {
        const char* name;
        std::string in, out, named, words;
    } cases[] = {
        {"AnotherDisk", p.in, device[0], device[0], asOutput},
        {"TheInputItself", p.in, device[1], device[1], asOutput},
        {"AsInput", device[1], p.out, device[1],
         ": is a block device (a disk or partition); the programs read image files: copy it into a file first\n"},
    };
    for (const auto& c : cases) {
        const ToolResult result = RunTool(TRACKFOLD_EXE, {c.in, c.out}, dir);
        EXPECT_EQ(result.exitCode, 1) << c.name;
        EXPECT_EQ(result.err, "trackfold: " + c.named + c.words) << c.name;
        EXPECT_EQ(result.out.find("Alt Track"), std::string::npos) << c.name << ": refused only after converting";
        EXPECT_EQ(FirstDifference(ReadBytes(other), otherDisk), "") << c.name;
        EXPECT_EQ(FirstDifference(ReadBytes(p.in), input), "") << c.name;
        EXPECT_EQ(FirstDifference(ReadBytes(p.out), EarlierBytes), "") << c.name;
        EXPECT_EQ(TemporaryFiles(dir), "") << c.name;
    }
    // trackinfo reads no device either, but gives its size and the reason.
    const ToolResult info = RunTool(TRACKINFO_EXE, {"--json", device[0]}, dir);
    EXPECT_EQ(info.exitCode, 1);
    EXPECT_NE(info.out.find("\"size\": 1048576,"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("\"reason\": \"is a block device (a disk or partition)"), std::string::npos) << info.out;
}

// Refused before anything is written: a terminal, which cannot be written
// at any place (the run failed halfway with "Illegal seek"); /dev/fd/N of
// a file removed, whose link names "NAME (deleted)", a file the rename
// would make; and standard output appended to the input (`>> disk.img`),
// which would put the report into the image being read.
TEST(Output, AnOutputThatCannotTakeTheImageIsRefusedFirst)
{
    TempDir dir;
    const Prepared p = Prepare(dir);
    const std::vector<unsigned char> input = ReadBytes(p.in);
    const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
    Undo closeTerminal{[&] { if (terminal >= 0) close(terminal); }};
    const bool haveTerminal = terminal >= 0 && grantpt(terminal) == 0 && unlockpt(terminal) == 0;
    // Not close-on-exec: the program is handed it as /dev/fd/N.
    const int gone = open((dir / "gone.full").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(gone, 0);
    Undo closeGone{[&] { close(gone); }};
    fs::remove(dir / "gone.full");
    const std::string script = "exec \"$0\" \"$1\" \"$2\" >> \"$1\"";
    const struct {
        const char* name;
        std::vector<std::string> command;
        std::string err;
    } cases[] = {
        {"Terminal", {TRACKFOLD_EXE, p.in, haveTerminal ? ptsname(terminal) : ""},
         "is a terminal; the image is written only to a file"},
        {"DeletedFile", {TRACKFOLD_EXE, p.in, "/dev/fd/" + std::to_string(gone)}, "is a file that was deleted"},
        {"ReportIntoTheInput", {"/bin/sh", "-c", script, TRACKFOLD_EXE, p.in, p.out},
         p.in + ": is where this program's report goes (its standard output); the report would be written into "
                "the input image"},
        {"ReportIntoTheInputUnfolding", {"/bin/sh", "-c", script, TRACKUNFOLD_EXE, p.in, p.out},
         p.in + ": is where this program's report goes"},
    };
    for (const auto& c : cases) {
        if (c.command[2].empty())
            continue;  // no terminal can be made here
        const ToolResult result = RunTool(c.command[0], {c.command.begin() + 1, c.command.end()}, dir);
        EXPECT_EQ(result.exitCode, 1) << c.name;
        EXPECT_NE(result.err.find(c.err), std::string::npos) << c.name << ": " << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << c.name << ": " << result.err;
        EXPECT_EQ(FirstDifference(ReadBytes(p.in), input), "") << c.name;
        EXPECT_FALSE(fs::exists(p.out)) << c.name;
        EXPECT_FALSE(fs::exists(dir / "gone.full (deleted)")) << c.name;
        EXPECT_EQ(TemporaryFiles(dir), "") << c.name;
    }
}

// What the rename would refuse after the whole image is written and
// synced is told before the temporary file is made: an append-only or
// immutable file, a file mounted onto its name, and such a folder (an
// append-only one would keep a temporary file that no one can remove).
enum class Held { AppendOnlyFile, ImmutableFile, AppendOnlyFolder, ImmutableFolder, MountedFile };

struct HeldCase {
    const char* name;
    Held held;
    const char* words;  // after "trackfold: OUT: "
};

void PrintTo(const HeldCase& c, std::ostream* os) { *os << c.name; }

class HeldOutput : public testing::TestWithParam<HeldCase> {};

TEST_P(HeldOutput, IsRefusedBeforeConverting)
{
    const HeldCase& c = GetParam();
    TempDir dir;
    const Prepared p = Prepare(dir);
    const fs::path folder = dir / "images", out = folder / "disk.out";
    fs::create_directory(folder);
    WriteBytes(out, EarlierBytes);
    Undo undo;
    if (c.held == Held::MountedFile) {
        const fs::path source = dir / "handed-in.img";
        WriteBytes(source, EarlierBytes);
        WriteBytes(out, {});
        if (mount(source.c_str(), out.c_str(), nullptr, MS_BIND, nullptr) != 0)
            GTEST_SKIP() << "cannot bind-mount a file here: " << std::strerror(errno);
        undo.undo = [out] { umount2(out.c_str(), 0); };
    } else {
        const bool ofFolder = c.held == Held::AppendOnlyFolder || c.held == Held::ImmutableFolder;
        const fs::path held = ofFolder ? folder : out;
        const int flag = c.held == Held::ImmutableFile || c.held == Held::ImmutableFolder ? FS_IMMUTABLE_FL : FS_APPEND_FL;
        if (!SetInodeFlag(held, flag, true))
            GTEST_SKIP() << "cannot set the attribute here (chattr): " << std::strerror(errno);
        undo.undo = [held, flag] { SetInodeFlag(held, flag, false); };
    }
    const ToolResult result = RunTool(TRACKFOLD_EXE, {p.in, out.string()}, dir);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "trackfold: " + out.string() + ": " + c.words + "\n");
    EXPECT_EQ(FirstDifference(ReadBytes(out), EarlierBytes), "");
    EXPECT_EQ(TemporaryFiles(dir), "");
}

INSTANTIATE_TEST_SUITE_P(
    Output, HeldOutput,
    testing::Values(
        HeldCase{"AppendOnlyFile", Held::AppendOnlyFile,
                 "is append-only (chattr +a), so it cannot be replaced; remove the attribute with chattr -a, or name "
                 "another output"},
        HeldCase{"ImmutableFile", Held::ImmutableFile,
                 "is immutable (chattr +i), so it cannot be replaced; remove the attribute with chattr -i, or name "
                 "another output"},
        HeldCase{"AppendOnlyFolder", Held::AppendOnlyFolder,
                 "is in an append-only folder (chattr +a), where the new image could be written but never put in "
                 "place or removed; remove the attribute from the folder with chattr -a, or name an output in "
                 "another folder"},
        HeldCase{"ImmutableFolder", Held::ImmutableFolder,
                 "is in an immutable folder (chattr +i), where nothing can be made; remove the attribute from the "
                 "folder with chattr -i, or name an output in another folder"},
        HeldCase{"MountedFile", Held::MountedFile,
                 "is a mount point (a file mounted onto this name, as containers hand files in), so it cannot be "
                 "replaced; name a file inside a mounted folder instead"}),
    [](const testing::TestParamInfo<HeldCase>& info) { return std::string(info.param.name); });

// A replaced file's extended attributes are kept up to the longest list of
// names and the largest value that the kernel lists to any program. A
// longer list is listed to no one, so none of it can be kept, and the image
// still replaces the file. On a tmpfs of the test's own, which takes that
// many user attributes.
TEST(Output, TheLongestAttributeListIsKept)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to mount a tmpfs";
    TempDir dir;
    const Prepared p = Prepare(dir);
    const fs::path folder = dir / "tmpfs", out = folder / "disk.out";
    fs::create_directory(folder);
    if (mount("tmpfs", folder.c_str(), "tmpfs", 0, nullptr) != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    const Undo unmount{[folder] { umount2(folder.c_str(), MNT_DETACH); }};
    WriteBytes(out, EarlierBytes);
    // Names of the longest kind, one shorter where that fills the list to
    // the byte; the first holds the largest value.
    const ssize_t listed = listxattr(out.c_str(), nullptr, 0);
    ASSERT_GE(listed, 0);
    std::vector<std::string> names;
    for (size_t room = XATTR_LIST_MAX - static_cast<size_t>(listed); room > 0;) {
        std::string name = "user." + std::to_string(names.size()) + ".";
        const size_t length = std::min<size_t>(room - 1, XATTR_NAME_MAX);
        if (length < name.size())
            break;
        name.resize(length, 'n');
        names.push_back(name);
        room -= length + 1;
    }
    const std::string largest(XATTR_SIZE_MAX, 'v');
    for (const std::string& name : names) {
        const std::string& value = &name == &names[0] ? largest : name;
        if (setxattr(out.c_str(), name.c_str(), value.data(), value.size(), 0) != 0)
            GTEST_SKIP() << "this tmpfs does not take " << names.size() << " user attributes: " << std::strerror(errno);
    }
    ASSERT_EQ(listxattr(out.c_str(), nullptr, 0), XATTR_LIST_MAX);

    ToolResult result = RunTool(TRACKFOLD_EXE, {p.in, out.string()}, dir);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(FirstDifference(ReadBytes(out), p.expected), "");
    std::vector<char> value(XATTR_SIZE_MAX);
    for (const std::string& name : names) {
        const ssize_t size = getxattr(out.c_str(), name.c_str(), value.data(), value.size());
        ASSERT_GE(size, 0) << name << " was not kept: " << std::strerror(errno);
        EXPECT_TRUE(std::string(value.data(), static_cast<size_t>(size)) == (&name == &names[0] ? largest : name))
            << name << " has another value";
    }

    // One name more, and the list is given to no one.
    WriteBytes(out, EarlierBytes);
    ASSERT_EQ(setxattr(out.c_str(), "user.more", "", 0, 0), 0);
    std::vector<char> list(XATTR_LIST_MAX);
    ASSERT_EQ(listxattr(out.c_str(), list.data(), list.size()), -1);
    ASSERT_EQ(errno, E2BIG);
    result = RunTool(TRACKFOLD_EXE, {p.in, out.string()}, dir);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(FirstDifference(ReadBytes(out), p.expected), "");
    EXPECT_EQ(TemporaryFiles(dir), "");
}

// The rename is made durable too, by syncing the folder after it: a run
// that exits 0 leaves an image that survives a power cut. A folder that
// cannot be synced is an error, told with the image already in place.
TEST(Output, TheFolderIsSyncedAfterTheRename)
{
    TempDir dir;
    const Prepared p = Prepare(dir);
    WriteBytes(p.out, EarlierBytes);
    const fs::path calls = dir / "calls";
    const int err = open((dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const Child child = Start({{TRACKFOLD_EXE, p.in, p.out}, -1, false, RLIM_INFINITY,
                               {std::string("LD_PRELOAD=") + TRACKFOLD_FAULT_SHIM, "TRACKFOLD_CALL_LOG=" + calls.string(),
                                "TRACKFOLD_FOLDER_SYNC_FAILS=" + std::to_string(EIO),
                                "ASAN_OPTIONS=verify_asan_link_order=0"},
                               0, err});
    close(err);
    int status = 0;
    ASSERT_TRUE(Finish(child, status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
    EXPECT_EQ(ReadText(dir / "err"), "trackfold: " + p.out + ": cannot sync the folder: Input/output error (the new "
              "image is in place but may not survive a power cut)\n");
    EXPECT_EQ(ReadText(calls), "sync file\nrename\nsync folder\n");
    EXPECT_EQ(FirstDifference(ReadBytes(p.out), p.expected), "");
    EXPECT_EQ(TemporaryFiles(dir), "");
}

// A sync of the image that fails is a failed write: the image may never
// reach the disk, so it is not put in place, and the earlier file stays.
TEST(Output, AFailedSyncKeepsTheEarlierFile)
{
    TempDir dir;
    const Prepared p = Prepare(dir);
    WriteBytes(p.out, EarlierBytes);
    const fs::path calls = dir / "calls";
    const int err = open((dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const Child child = Start({{TRACKFOLD_EXE, p.in, p.out}, -1, false, RLIM_INFINITY,
                               {std::string("LD_PRELOAD=") + TRACKFOLD_FAULT_SHIM, "TRACKFOLD_CALL_LOG=" + calls.string(),
                                "TRACKFOLD_FILE_SYNC_FAILS=" + std::to_string(EIO),
                                "ASAN_OPTIONS=verify_asan_link_order=0"},
                               0, err});
    close(err);
    int status = 0;
    ASSERT_TRUE(Finish(child, status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
    EXPECT_EQ(ReadText(dir / "err"), "trackfold: " + p.out + ": cannot write: Input/output error\n");
    EXPECT_EQ(FirstDifference(ReadBytes(p.out), EarlierBytes), "");
    EXPECT_EQ(ReadText(calls), "sync file\n");
    EXPECT_EQ(TemporaryFiles(dir), "");
}

// The new image is made under a name nothing else holds: a link that
// another user of a shared folder put there first is not followed, and the
// file it points at keeps its bytes.
TEST(Output, ALinkAtTheTemporaryNameIsNotFollowed)
{
    TempDir dir;
    const Prepared p = Prepare(dir);
    const fs::path other = dir / "someone-elses.img";
    WriteBytes(other, EarlierBytes);
    const fs::path calls = dir / "calls";
    const Child child = Start({{TRACKFOLD_EXE, p.in, p.out}, -1, false, RLIM_INFINITY,
                               {std::string("LD_PRELOAD=") + TRACKFOLD_FAULT_SHIM, "TRACKFOLD_CALL_LOG=" + calls.string(),
                                "TRACKFOLD_LINK_AT_TEMPORARY=" + other.string(),
                                "ASAN_OPTIONS=verify_asan_link_order=0"}});
    int status = 0;
    ASSERT_TRUE(Finish(child, status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(ReadText(calls).rfind("link at temporary\n", 0), 0u) << "no link was put in the run's way";
    EXPECT_EQ(FirstDifference(ReadBytes(other), EarlierBytes), "");
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(p.out)));
    EXPECT_EQ(FirstDifference(ReadBytes(p.out), p.expected), "");
    EXPECT_EQ(TemporaryFiles(dir), "");
}

// A link put at the output's name after its checks, as another user of a
// shared folder could, is not followed for the owner and mode the new image
// takes: the run fails, and the link and the file it names stay as they were.
TEST(Output, ALinkPutAtTheOutputDuringTheRunIsNotFollowed)
{
    TempDir dir;
    const Prepared p = Prepare(dir);
    const fs::path other = dir / "someone-elses.img";
    WriteBytes(other, EarlierBytes);
    const fs::path calls = dir / "calls";
    const int err = open((dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const Child child = Start({{TRACKFOLD_EXE, p.in, p.out}, -1, false, RLIM_INFINITY,
                               {std::string("LD_PRELOAD=") + TRACKFOLD_FAULT_SHIM, "TRACKFOLD_CALL_LOG=" + calls.string(),
                                "TRACKFOLD_LINK_AFTER_CREATE=" + p.out + ">" + other.string(),
                                "ASAN_OPTIONS=verify_asan_link_order=0"},
                               0, err});
    close(err);
    int status = 0;
    ASSERT_TRUE(Finish(child, status));
    EXPECT_EQ(ReadText(calls).rfind("link after create\n", 0), 0u) << "no link was put in the run's way";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
    EXPECT_EQ(ReadText(dir / "err"), "trackfold: " + p.out + ": became a symbolic link while the image was "
              "written; not following it: convert again, or name another output\n");
    EXPECT_EQ(fs::read_symlink(p.out), other);
    EXPECT_EQ(FirstDifference(ReadBytes(other), EarlierBytes), "");
    EXPECT_EQ(TemporaryFiles(dir), "");
}

namespace {

// Runs `argv` with the fault shim preloaded and set as `setting` says, its
// standard error into the folder's "err"; false if it did not end in time.
bool RunWithShim(const std::vector<std::string>& argv, const std::string& setting, const TempDir& dir, int& status)
{
    const int err = open((dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const Child child = Start({argv, -1, false, RLIM_INFINITY,
                               {std::string("LD_PRELOAD=") + TRACKFOLD_FAULT_SHIM, setting,
                                "ASAN_OPTIONS=verify_asan_link_order=0"},
                               0, err});
    close(err);
    return Finish(child, status);
}

}  // namespace

// An input that another program writes in place while it is read keeps its
// size, so that every read finds its bytes: the run is failed all the same
// once it has read the last one, as for an input that shrinks, and the
// earlier output stays. The write comes as trackfold converts, and as
// trackunfold judges the alt tracks, before converting.
TEST(Output, AnInputRewrittenMidRunIsCaught)
{
    TempDir dir;
    const Prepared p = Prepare(dir);
    const std::string full = (dir / "disk.full").string();
    for (const auto& [exe, program, in] : {std::tuple<const char*, std::string, std::string>{TRACKFOLD_EXE, "trackfold", p.in},
                                          {TRACKUNFOLD_EXE, "trackunfold", full}}) {
        WriteBytes(full, p.expected);
        WriteBytes(p.out, EarlierBytes);
        // Long ago, so the write's own time differs whatever the clock's grain.
        const timespec longAgo[2] = {{946684800, 0}, {946684800, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, in.c_str(), longAgo, 0), 0);
        const std::vector<unsigned char> before = ReadBytes(in);
        int status = 0;
        ASSERT_TRUE(RunWithShim({exe, in, p.out}, "TRACKFOLD_REWRITE_AT_READ=3", dir, status));
        EXPECT_FALSE(ReadBytes(in) == before) << program << ": the input was not rewritten";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << program << " status " << status;
        EXPECT_EQ(ReadText(dir / "err"), program + ": " + in + ": changed while it was being read (another program "
                  "wrote it); the output is left as it was: convert it again once nothing writes it\n");
        EXPECT_EQ(FirstDifference(ReadBytes(p.out), EarlierBytes), "") << program;
        EXPECT_EQ(TemporaryFiles(dir), "") << program;
    }
}

// A read that fails as trackunfold converts (a bad sector) fails the run
// in the system's words, and the earlier output stays.
TEST(Output, AReadThatFailsMidRunIsSaid)
{
    TempDir dir;
    const Prepared p = Prepare(dir);
    const std::string full = (dir / "disk.full").string();
    WriteBytes(full, p.expected);
    WriteBytes(p.out, EarlierBytes);
    int status = 0;
    ASSERT_TRUE(RunWithShim({TRACKUNFOLD_EXE, full, p.out}, "TRACKFOLD_SCATTERED_READ_FAILS=3", dir, status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
    EXPECT_EQ(ReadText(dir / "err"), "trackunfold: " + full + ": cannot read: Input/output error\n");
    EXPECT_EQ(FirstDifference(ReadBytes(p.out), EarlierBytes), "");
    EXPECT_EQ(TemporaryFiles(dir), "");
}

#endif

#ifdef _WIN32
#include <windows.h>

// A file that another program holds open (an emulator with the image
// loaded, a tool writing it) is told so before converting, not by what
// the failed open or rename says: an output held without letting it be
// deleted, an input held without letting it be read. The output keeps what
// it held, or stays absent.
TEST(Output, AFileInUseIsToldBeforeConverting)
{
    TempDir dir;
    const Prepared p = Prepare(dir);
    const struct {
        const std::string& held;
        DWORD access, sharing;
    } cases[] = {{p.out, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE},
                 {p.out, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE},
                 {p.in, GENERIC_READ | GENERIC_WRITE, 0}};
    for (const auto& [held, access, sharing] : cases) {
        const bool input = held == p.in;
        fs::remove(p.out);
        if (!input)
            WriteBytes(p.out, {Earlier.begin(), Earlier.end()});
        const HANDLE holder = CreateFileW(fs::u8path(held).wstring().c_str(), access, sharing, nullptr, OPEN_EXISTING,
                                          0, nullptr);
        ASSERT_NE(holder, INVALID_HANDLE_VALUE);
        const ToolResult result = RunTool(TRACKFOLD_EXE, {p.in, p.out}, dir);
        CloseHandle(holder);
        EXPECT_EQ(result.exitCode, 1) << held << " " << access;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(WithoutCarriageReturns(result.err),
                  "trackfold: " + held + ": is in use by another program; close it and try again\n");
        if (input)
            EXPECT_FALSE(fs::exists(p.out));
        else
            EXPECT_EQ(FirstDifference(ReadBytes(p.out), EarlierBytes), "");
        EXPECT_EQ(TemporaryFiles(dir), "");
    }
}

// The image is hidden only while it is unfinished: the file put in place,
// new or replacing one that was not hidden, is in sight. (Wine shows every
// name that begins with a dot as hidden, so the unfinished file's own
// attribute is Windows' to show.)
TEST(Output, TheNewImageIsNotLeftHidden)
{
    TempDir dir;
    const Prepared p = Prepare(dir);
    for (const bool replacing : {false, true}) {
        fs::remove(p.out);
        if (replacing)
            WriteBytes(p.out, {Earlier.begin(), Earlier.end()});
        const ToolResult result = RunTool(TRACKFOLD_EXE, {p.in, p.out}, dir);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(FirstDifference(ReadBytes(p.out), p.expected), "");
        EXPECT_EQ(GetFileAttributesW(fs::u8path(p.out).wstring().c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u)
            << (replacing ? "replacing" : "new");
    }
}

// A replaced file that was hidden, system or not content-indexed stays so.
TEST(Output, AReplacedFileKeepsItsAttributes)
{
    TempDir dir;
    const Prepared p = Prepare(dir);
    WriteBytes(p.out, {Earlier.begin(), Earlier.end()});
    const std::wstring out = fs::u8path(p.out).wstring();
    constexpr DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    ASSERT_TRUE(SetFileAttributesW(out.c_str(), kept));
    // Wine's file system keeps hidden and system, not the indexing bit.
    const DWORD before = GetFileAttributesW(out.c_str()) & kept;
    ASSERT_EQ(before & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM), DWORD{FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM});
    const ToolResult result = RunTool(TRACKFOLD_EXE, {p.in, p.out}, dir);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(FirstDifference(ReadBytes(p.out), p.expected), "");
    EXPECT_EQ(GetFileAttributesW(out.c_str()) & kept, before);
    EXPECT_EQ(TemporaryFiles(dir), "");
    SetFileAttributesW(out.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A path past 260 characters, written the way every Windows version takes
// it (\\?\); the manifest lets Windows 10 and later take it plain too,
// which Wine, enforcing no limit, cannot show.
TEST(Output, APathPast260CharactersThroughItsLongForm)
{
    TempDir dir;
    const Prepared p = Prepare(dir);
    const std::wstring folder = L"\\\\?\\" + (dir.path() / std::string(120, 'a') / std::string(120, 'b')).wstring();
    ASSERT_TRUE(fs::create_directories(folder));
    const std::wstring out = folder + L"\\disk.full";
    ASSERT_GT(out.size(), 264u);
    const ToolResult result = RunTool(TRACKFOLD_EXE, {p.in, fs::path(out).u8string()}, dir);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(FirstDifference(ReadBytes(out), p.expected), "");
    std::vector<std::string> left;  // listed by the system: the runtime's iterator mistakes the long form
    WIN32_FIND_DATAW found;
    const HANDLE listing = FindFirstFileW((folder + L"\\*").c_str(), &found);
    for (BOOL more = listing != INVALID_HANDLE_VALUE; more; more = FindNextFileW(listing, &found))
        if (std::wstring(found.cFileName) != L"." && std::wstring(found.cFileName) != L"..")
            left.push_back(fs::path(found.cFileName).u8string());
    if (listing != INVALID_HANDLE_VALUE)
        FindClose(listing);
    EXPECT_EQ(left, std::vector<std::string>{"disk.full"}) << "no unfinished image beside it";
    // Removed one by one through the long form, which the suite's own cleanup does not use.
    for (const std::wstring& path : {out, folder, L"\\\\?\\" + (dir.path() / std::string(120, 'a')).wstring()})
        EXPECT_TRUE(fs::remove(path)) << fs::path(path).u8string();
}
#endif

