// Helpers for tests that run the built programs on images in a private folder.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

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
// in files inside `scratch`.
ToolResult RunTool(const std::string& program, const std::vector<std::string>& args,
                   const TempDir& scratch);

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
