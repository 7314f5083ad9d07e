/*
 * Opens, checks, closes and cleans up the image files, and puts failures into words where they
 * occur. OpenInputImage records the path and name that later checks and messages use;
 * OpenOutputImage expects them set already and decides whether the output may be removed.
 * DiscardOutputImage acts on that decision after a failure. Signals are only noted in a flag, so
 * that the code doing the conversion can stop, discard the output and then end the process through
 * ExitForInterrupt.
 */
#include "image_files.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "report.h"

namespace fs = std::filesystem;

namespace trackfold {

namespace {

// The handler and the ordinary code share this; volatile sig_atomic_t is a type that C++ lets a
// signal handler write.
volatile std::sig_atomic_t caughtSignal = 0;

extern "C" void OnInterrupt(int signal) { caughtSignal = signal; }

}  // namespace

bool OpenInputImage(ImageFile& input, const Path& path)
{
    input.path = path;
    input.name = DisplayPath(path);
    std::error_code error;
    // This call follows links, so a link to a regular file is accepted.
    const fs::file_status status = fs::status(path, error);
    if (error) {
        ReportError(input.name.c_str(), "%s", error.message().c_str());
        return false;
    }
    if (!fs::is_regular_file(status)) {
        ReportError(input.name.c_str(), "%s", fs::is_directory(status) ? "is a directory, not a disk image"
                                                                      : "not a regular file");
        return false;
    }
    if (!input.file.OpenForReading(path)) {
        ReportSystemError(input.name.c_str(), "cannot open");
        return false;
    }
    return true;
}

bool HasImageSize(const ImageFile& input, uint32_t size, const char* kind)
{
    uint64_t length = 0;
    if (!input.file.Size(length)) {
        ReportSystemError(input.name.c_str(), "cannot read its size");
        return false;
    }
    // A longer image passes; just the lower bound is checked.
    if (length >= size)
        return true;
    ReportError(input.name.c_str(), "too short to be a %s: %llu of %u bytes", kind,
                static_cast<unsigned long long>(length), static_cast<unsigned>(size));
    return false;
}

bool IsSameFile(const ImageFile& input, const Path& outputPath)
{
    std::error_code error;
    // A missing output (or one that cannot be looked at) cannot be the input.
    if (!fs::equivalent(input.path, outputPath, error) || error)
        return false;
    ReportError(DisplayPath(outputPath).c_str(), "is the input image itself; refusing to overwrite it");
    return true;
}

bool ReadDiskHeader(ImageFile& input, uint64_t offset, DiskHeader& header)
{
    size_t got = 0;
    if (!input.file.ReadAt(header.bytes, HeaderSize, offset, got)) {
        ReportSystemError(input.name.c_str(), "cannot read the disk header");
        return false;
    }
    if (got == HeaderSize)
        return true;
    ReportError(input.name.c_str(), "too short to be a disk image: %u of the %u header bytes",
                static_cast<unsigned>(got), static_cast<unsigned>(HeaderSize));
    return false;
}

bool OpenOutputImage(ImageFile& output)
{
    if (!output.file.Create(output.path)) {
        ReportSystemError(output.name.c_str(), "cannot create");
        return false;
    }
    // Only a plain file that was just created or emptied is ours to remove;
    // never a device such as /dev/null, nor a link's target.
    std::error_code error;
    output.removable = fs::is_regular_file(fs::symlink_status(output.path, error)) && !error;
    return true;
}

bool CloseOutputImage(ImageFile& output)
{
    if (output.file.Close())
        return true;
    ReportSystemError(output.name.c_str(), "cannot close");
    return false;
}

void DiscardOutputImage(ImageFile& output)
{
    // The file may be closed already, when it was CloseOutputImage that failed.
    if (output.file.IsOpen())
        output.file.Close();
    if (!output.removable)
        return;
    // Cleared first, so a second call removes nothing.
    output.removable = false;
    std::error_code error;
    // The path is looked at again, since it may name something else by now.
    if (fs::is_regular_file(fs::symlink_status(output.path, error)) && !error)
        fs::remove(output.path, error);
    if (error)
        ReportError(output.name.c_str(), "cannot remove the unfinished image: %s", error.message().c_str());
}

void CatchInterrupts()
{
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
}

int InterruptSignal() { return caughtSignal; }

void ExitForInterrupt(int signal)
{
    // Neither a signal's default action nor _Exit flushes stdio, so buffered report text would be
    // lost.
    std::fflush(stdout);
#ifndef _WIN32
    // Raising it again lets the caller see the signal itself. The Windows
    // runtime would turn it into an abort (status 3) instead.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
#endif
    // On POSIX this is reached only if the raised signal did not end the process, for instance
    // because it is blocked. SIGINT, number 2, gives 130.
    std::_Exit(128 + signal);
}

}  // namespace trackfold
