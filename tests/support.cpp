#include "support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <new>
#include <random>
#include <sstream>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#if defined(__linux__) || defined(_WIN32)
#if defined(__SANITIZE_ADDRESS__)
#define TRACKFOLD_TEST_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TRACKFOLD_TEST_ADDRESS_SANITIZER 1
#endif
#endif
#ifdef TRACKFOLD_TEST_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#else
#define ASAN_POISON_MEMORY_REGION(start, size) ((void)(start), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(start, size) ((void)(start), (void)(size))
#endif

// The suites hold many images of 65-70 MB, one after another. The allocator
// (glibc's, AddressSanitizer's, Wine's) maps each afresh and unmaps it when freed,
// so that every image paid for faulting in all its pages again (some 10 us
// each on a virtual machine), most of a suite's time, and after a fork (a
// program started with another user's rights) every page written again was
// copied. So the suites' large blocks come from a few regions mapped once
// and kept: in huge pages, not handed to a forked child. Under
// AddressSanitizer the part of a region not lent out is poisoned, so that an
// overrun or a use after free is still caught. On Windows the regions are
// shared memory of the system's paging file: Wine starts every program by
// forking the suite, and private memory kept would be copied after each start.
namespace {
constexpr size_t kRegionFrom = 16u << 20;
constexpr size_t kRegionSize = 80u << 20;  // past the full-track image's 70,627,520 bytes
constexpr int kRegions = 16;
struct Region {
    void* start;
    bool lent;
};
std::mutex regionsLock;
Region regions[kRegions];

void* MapRegion()
{
#ifdef _WIN32
    const HANDLE section = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kRegionSize, nullptr);
    return section != nullptr ? MapViewOfFile(section, FILE_MAP_ALL_ACCESS, 0, 0, kRegionSize) : nullptr;
#else
    void* start = mmap(nullptr, kRegionSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (start == MAP_FAILED)
        return nullptr;
    madvise(start, kRegionSize, MADV_HUGEPAGE);
    madvise(start, kRegionSize, MADV_DONTFORK);
    return start;
#endif
}

void* Allocate(size_t size)
{
    if (size >= kRegionFrom && size <= kRegionSize) {
        std::lock_guard<std::mutex> lock(regionsLock);
        for (Region& region : regions) {
            if (region.start == nullptr) {
                if ((region.start = MapRegion()) == nullptr)
                    break;
            } else if (region.lent) {
                continue;
            }
            region.lent = true;
            ASAN_UNPOISON_MEMORY_REGION(region.start, size);
            ASAN_POISON_MEMORY_REGION(static_cast<char*>(region.start) + size, kRegionSize - size);
            return region.start;
        }
    }
    return std::malloc(size == 0 ? 1 : size);
}

void Release(void* block)
{
    if (block == nullptr)
        return;
    {
        std::lock_guard<std::mutex> lock(regionsLock);
        for (Region& region : regions)
            if (region.start == block) {
                region.lent = false;
                ASAN_POISON_MEMORY_REGION(block, kRegionSize);
                return;
            }
    }
    std::free(block);
}
}  // namespace

void* operator new(size_t size)
{
    if (void* block = Allocate(size))
        return block;
    throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* block) noexcept { Release(block); }
void operator delete[](void* block) noexcept { Release(block); }
void operator delete(void* block, size_t) noexcept { Release(block); }
void operator delete[](void* block, size_t) noexcept { Release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { Release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { Release(block); }
#endif  // __linux__ || _WIN32

TempDir::TempDir()
{
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    for (;;) {
        const fs::path candidate = fs::temp_directory_path() /
            ("trackfold-test-" + std::to_string(random()) + "-" + std::to_string(counter++));
        if (fs::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
}

TempDir::~TempDir()
{
    std::error_code error;
#ifdef _WIN32
    // A read-only file cannot be removed there.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(path_, error))
        fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add, error);
#endif
    fs::remove_all(path_, error);
}

bool IsTemporaryName(const std::string& name)
{
    return name.rfind(".trackfold-", 0) == 0 || name.rfind(".trackunfold-", 0) == 0;
}

std::string TemporaryFiles(const TempDir& dir)
{
    std::string names;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().u8string();
        if (IsTemporaryName(name))
            names += name + " ";
    }
    return names;
}

std::vector<unsigned char> ReadBytes(const fs::path& path)
{
    // In one read: byte by byte, a 70 MB image took a good part of a second.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return {};
    std::vector<unsigned char> bytes(static_cast<size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<size_t>(in.gcount()));
    return bytes;
}

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteBytes(const fs::path& path, const std::vector<unsigned char>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string WithoutCarriageReturns(const std::string& text)
{
    std::string plain;
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            plain += text[i];
    return plain;
}

bool StartAgain(const std::string& program, int attempt, const std::string& why)
{
    if (attempt >= kStartAttempts) {
        std::cerr << "could not start " << program << " (" << why << ") in " << kStartAttempts << " attempts\n";
        return false;
    }
    std::cerr << "could not start " << program << " (" << why << "); starting it again, attempt " << attempt + 1
              << " of " << kStartAttempts << "\n";
    std::this_thread::sleep_for(std::chrono::milliseconds(200 * attempt));
    return true;
}

#ifdef _WIN32

// With a wide command line, so that arguments in any script arrive as typed.
ToolResult RunTool(const std::string& program, const std::vector<std::string>& args,
                   const TempDir& scratch)
{
    std::vector<std::wstring> wide;
    for (const std::string& arg : args)
        wide.push_back(fs::u8path(arg).wstring());
    return RunToolWide(program, wide, scratch);
}

namespace {

// An argument as the programs' C runtime splits the command line back
// (CommandLineToArgvW's rules): in quotes, a quote escaped, and the
// backslashes before a quote or the end doubled.
std::wstring Quoted(const std::wstring& arg)
{
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(2 * backslashes, L'\\');
    return quoted + L'"';
}

HANDLE Inherited(const fs::path& path, DWORD access, DWORD disposition)
{
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileW(path.wstring().c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                       disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

// Started directly, not through cmd.exe: a start through the shell is two
// under Wine, each a fork of the suite.
ToolResult RunToolWide(const std::string& program, const std::vector<std::wstring>& args,
                       const TempDir& scratch)
{
    const fs::path out = scratch / "tool.out";
    const fs::path err = scratch / "tool.err";
    const std::wstring path = fs::u8path(program).make_preferred().wstring();
    std::wstring command = Quoted(path);
    for (const std::wstring& arg : args)
        command += L" " + Quoted(arg);
    const HANDLE input = Inherited(L"NUL", GENERIC_READ, OPEN_EXISTING);
    const HANDLE output = Inherited(out, GENERIC_WRITE, CREATE_ALWAYS);
    const HANDLE error = Inherited(err, GENERIC_WRITE, CREATE_ALWAYS);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = error;
    PROCESS_INFORMATION process{};
    ToolResult result;
    bool started = false;
    // A program that is missing or no program stays so; any other failure
    // to start (Wine on a busy machine, now and then) is tried again.
    for (int attempt = 1;; ++attempt) {
        std::vector<wchar_t> line(command.begin(), command.end());
        line.push_back(L'\0');
        started = CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                                 &process) != 0;
        const DWORD why = started ? 0 : GetLastError();
        if (started || why == ERROR_FILE_NOT_FOUND || why == ERROR_PATH_NOT_FOUND || why == ERROR_BAD_EXE_FORMAT ||
            !StartAgain(program, attempt, "error " + std::to_string(why)))
            break;
    }
    CloseHandle(input);
    CloseHandle(output);
    CloseHandle(error);
    if (!started) {
        result.err = "could not be started: error " + std::to_string(GetLastError()) + "\n";
        return result;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    result.exitCode = static_cast<int>(code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    result.out = ReadText(out);
    result.err = ReadText(err);
    return result;
}

#else

// posix_spawn rather than fork: a suite holds several images in memory,
// and after a fork every page of them that the suite writes again would be
// copied first.
ToolResult RunTool(const std::string& program, const std::vector<std::string>& args,
                   const TempDir& scratch)
{
    const std::string out = (scratch / "tool.out").string();
    const std::string err = (scratch / "tool.err").string();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t child = 0;
    int spawned = 0;
    for (int attempt = 1;; ++attempt) {
        spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
        // Only a lack of resources passes; a missing or unusable program stays as it is.
        if ((spawned != EAGAIN && spawned != ENOMEM) || !StartAgain(program, attempt, std::strerror(spawned)))
            break;
    }
    posix_spawn_file_actions_destroy(&actions);
    ToolResult result;
    if (spawned != 0) {
        result.err = "could not be started: " + std::string(std::strerror(spawned)) + "\n";
        return result;
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    result.out = ReadText(out);
    result.err = ReadText(err);
    return result;
}

#endif

std::vector<ArchiveCase> ReadArchiveCases()
{
    std::vector<ArchiveCase> rows;
    std::ifstream in(fs::u8path(std::string(TRACKFOLD_ARCHIVE_TESTS) + "/cases.txt"));
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> fields;
        std::stringstream split(line);
        for (std::string field; std::getline(split, field, '\t');)
            fields.push_back(field);
        if (fields.size() == 5)
            rows.push_back(ArchiveCase{fields[0], fields[1], fields[2], fields[3], fields[4] == "-" ? "" : fields[4]});
    }
    return rows;
}
