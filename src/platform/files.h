// The one place where the programs meet the operating system: paths as the
// system spells them, files opened by those paths, positioned and gathered
// transfers, and the console. POSIX and Windows each have their branch in
// files.cpp; everything above this layer is standard C++.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace trackfold {

// A path in the system's own representation, as it came from the command
// line: bytes on POSIX, UTF-16 on Windows. The same object is checked,
// compared and opened, so what is compared is what is opened.
using Path = std::filesystem::path;

// The command-line arguments after the program's name.
std::vector<Path> CommandLinePaths(int argc, char** argv);
#ifdef _WIN32
std::vector<Path> CommandLinePaths(int argc, wchar_t** argv);
#endif

// The path as the user typed it, for messages: its own bytes on POSIX,
// UTF-8 on Windows.
std::string DisplayPath(const Path& path);

// Lets the console show the UTF-8 that messages are written in (Windows);
// redirected output gets the bytes unchanged.
void PrepareConsole();

// One part of a gathered or scattered transfer.
struct IoSpan {
    unsigned char* data;
    size_t size;
};

// Where the system has no vectored I/O, a gathered transfer goes through a
// staging buffer as large as the transfer; elsewhere none is needed.
#ifdef _WIN32
constexpr bool HasVectoredIo = false;
#else
constexpr bool HasVectoredIo = true;
#endif
constexpr size_t StagingSize(size_t transfer) { return HasVectoredIo ? 1 : transfer; }

// An open file, closed by its destructor. Every operation returns false on
// failure with errno saying why (0 when the system gave no reason).
class File {
public:
    File() = default;
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool OpenForReading(const Path& path);
    // Creates the file, or empties it if it exists.
    bool Create(const Path& path);
    bool IsOpen() const { return handle_ >= 0; }

    bool Size(uint64_t& size) const;

    // Reads `size` bytes at `offset`; `got` is less only where the file ends.
    bool ReadAt(unsigned char* data, size_t size, uint64_t offset, size_t& got);
    // Reads one contiguous range at `offset` into `spans`, in order; `got`
    // is less than their total only where the file ends.
    bool ReadScattered(const IoSpan* spans, int count, uint64_t offset, size_t& got,
                       unsigned char* staging, size_t stagingSize);

    bool WriteAt(const unsigned char* data, size_t size, uint64_t offset);
    // Writes `spans`, in order, as one contiguous range at `offset`.
    bool WriteGathered(const IoSpan* spans, int count, uint64_t offset, unsigned char* staging,
                       size_t stagingSize);

    // Closes the file and says whether everything written reached it.
    bool Close();

private:
    int handle_ = -1;
};

}  // namespace trackfold
