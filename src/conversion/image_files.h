// The two image files of a run: opening them safely, checked block I/O,
// and cleaning up an output that cannot be finished.
#pragma once

#include <cstdint>
#include <cstdio>

struct ImageFile {
    std::FILE* stream = nullptr;
    const char* path = "";
    bool removable = false;  // output only: a regular file this run created or truncated
};

// Error lines read "<program>: <path>: <message>" on standard error.
void SetProgramName(const char* name);
void ReportError(const char* path, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;
// Like ReportError, followed by ": " and the system's reason for the last failure.
void ReportSystemError(const char* path, const char* what);

// Opens an existing regular file for reading. Directories, FIFOs and devices
// are refused before they are opened, so nothing can block on them.
bool OpenInputImage(ImageFile& input, const char* path);

// True when the open input holds at least `size` bytes; otherwise says so,
// calling the image by `kind`.
bool HasImageSize(const ImageFile& input, uint32_t size, const char* kind);

// True (after a message) when `outputPath` names the same file as the open
// input, through any spelling or link.
bool IsSameFile(const ImageFile& input, const char* outputPath);

// Creates or truncates the output.
bool OpenOutputImage(ImageFile& output, const char* path);

bool SeekImage(ImageFile& image, int32_t offset);

// Reads `size` bytes. Bytes past the end of the input are zero-filled and
// added to `missing`; only a read error fails.
bool ReadImageBlock(ImageFile& input, unsigned char* buffer, uint32_t size, uint32_t& missing);

bool WriteImageBlock(ImageFile& output, const unsigned char* buffer, uint32_t size);

void CloseInputImage(ImageFile& input);

// Flushes and closes the output; a failure here (a full disk) is reported.
bool CloseOutputImage(ImageFile& output);

// Closes an unfinished output and removes it when it is a regular file that
// this run created or truncated; devices and other files are left alone.
void DiscardOutputImage(ImageFile& output);

// SIGINT and SIGTERM only raise a flag, which the passes check between tracks
// so that an interrupted run can remove its unfinished output.
void CatchInterrupts();
int InterruptSignal();  // the signal caught, or 0
// Ends the process the way the caught signal would have.
[[noreturn]] void ExitForInterrupt(int signal);
