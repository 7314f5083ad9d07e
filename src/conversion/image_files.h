// The two image files of a run: opening them safely, and cleaning up an
// output that cannot be finished.
#pragma once

#include <cstdint>
#include <string>

#include "layout/disk_header.h"
#include "platform/files.h"

namespace trackfold {

struct ImageFile {
    File file;
    Path path;
    std::string name;        // the path as typed, for messages
    bool removable = false;  // output only: a regular file this run created or truncated
};

// Opens an existing regular file for reading. Directories, FIFOs and devices
// are refused before they are opened, so nothing can block on them.
bool OpenInputImage(ImageFile& input, const Path& path);

// True when the open input holds at least `size` bytes; otherwise says so,
// calling the image by `kind`.
bool HasImageSize(const ImageFile& input, uint32_t size, const char* kind);

// True (after a message) when `outputPath` names the same file as the open
// input, through any spelling or link.
bool IsSameFile(const ImageFile& input, const Path& outputPath);

// Reads the HeaderSize bytes at `offset`. An image too short to hold them is
// refused with a message; nothing is printed on success.
bool ReadDiskHeader(ImageFile& input, uint64_t offset, DiskHeader& header);

// Creates or truncates the output at its path.
bool OpenOutputImage(ImageFile& output);

// Closes the output; a failure here (a full disk) is reported.
bool CloseOutputImage(ImageFile& output);

// Closes an unfinished output and removes it when it is a regular file that
// this run created or truncated; devices and other files are left alone.
void DiscardOutputImage(ImageFile& output);

// SIGINT and SIGTERM only raise a flag, which the conversion checks between
// chunks so that an interrupted run can remove its unfinished output.
void CatchInterrupts();
int InterruptSignal();  // the signal caught, or 0
// Ends the process the way the caught signal would have: by the signal on
// POSIX, with status 128 + the signal's number on Windows.
[[noreturn]] void ExitForInterrupt(int signal);

}  // namespace trackfold
