// Helpers for tests that run the built programs on images in a private folder.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// What the suites run, where the build put it.
extern const char kTrackfoldExe[];
extern const char kTrackunfoldExe[];
extern const char kTrackinfoExe[];
extern const char kHashAnswers[];  // the table of known answers
extern const char kArchiveTests[];  // tests/archives: make-archives and the table of what each archive holds
#define TRACKFOLD_EXE kTrackfoldExe
#define TRACKUNFOLD_EXE kTrackunfoldExe
#define TRACKINFO_EXE kTrackinfoExe
#define TRACKFOLD_HASH_ANSWERS kHashAnswers
#define TRACKFOLD_ARCHIVE_TESTS kArchiveTests
#ifdef _WIN32
extern const char kTrackfoldDll[];
extern const char kExplorerExe[];  // Explorer's stand-in
// The archives of tests/archives/cases.txt, made on the host by the test
// archives_made (tests/CMakeLists.txt), in archives/ beside disk.img and
// disk-full.img, the images they were made of.
extern const char kArchivesMade[];
#define TRACKFOLD_DLL kTrackfoldDll
#define EXPLORER_EXE kExplorerExe
#else
extern const char kFaultShim[];  // preloaded to make a system call fail or wait
#define TRACKFOLD_FAULT_SHIM kFaultShim
#endif

// A folder of its own for one test, removed with everything in it at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    fs::path operator/(const std::string& name) const { return path_ / name; }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

struct ToolResult {
    int exitCode = -1;  // -1 when ended by a signal
    int signal = 0;
    std::string out;
    std::string err;
};

// Runs `program` with `args` (UTF-8), standard input empty, capturing both outputs
// in files inside `scratch`. A process that could not be started at all (a
// busy machine, Wine above all) is no result of the program's: it is started
// again, up to `kStartAttempts` times, each retry said on standard error.
ToolResult RunTool(const std::string& program, const std::vector<std::string>& args,
                   const TempDir& scratch);

constexpr int kStartAttempts = 5;

// Says on standard error that `program` could not be started, and why, and
// waits a little longer after each attempt; false once the attempts are spent.
bool StartAgain(const std::string& program, int attempt, const std::string& why);

#ifdef _WIN32
// The same with arguments as Windows holds them, UTF-16, which may carry
// what UTF-8 cannot (a lone surrogate).
ToolResult RunToolWide(const std::string& program, const std::vector<std::wstring>& args,
                       const TempDir& scratch);
#endif

// The name a program gives the output while it writes it: a dot, the
// program's name, a hyphen and random letters, beside the output.
bool IsTemporaryName(const std::string& name);

// The names of the programs' temporary files left anywhere under `dir`, or "".
std::string TemporaryFiles(const TempDir& dir);

std::vector<unsigned char> ReadBytes(const fs::path& path);
std::string ReadText(const fs::path& path);
void WriteBytes(const fs::path& path, const std::vector<unsigned char>& bytes);

// A Windows console program ends its lines with CR LF; that and nothing else
// is accepted as a line end.
std::string WithoutCarriageReturns(const std::string& text);

// A row of tests/archives/cases.txt, the table every door's tests read: a
// file of an archive, or the archive itself (member "-"); `words` is "" for
// none.
struct ArchiveCase {
    std::string archive, member, kind, converted, words;
};
inline bool IsImageCase(const ArchiveCase& row) { return row.kind == "stored" || row.kind == "full"; }
std::vector<ArchiveCase> ReadArchiveCases();
