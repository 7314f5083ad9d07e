#include "image_files.h"

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

const char* programName = "trackfold";

// Stream buffers several blocks deep: the input is read in large sequential
// runs and each output track leaves in one write, a sixth of the system calls
// and half the CPU time of the default buffering, within a few MiB. A run
// opens one image of each kind, so the buffers can be fixed.
constexpr size_t StreamBufferSize = 128 * 1024;
char inputStreamBuffer[StreamBufferSize];
char outputStreamBuffer[StreamBufferSize];
volatile std::sig_atomic_t caughtSignal = 0;

extern "C" void OnInterrupt(int signal) { caughtSignal = signal; }

}  // namespace

void SetProgramName(const char* name) { programName = name; }

void ReportError(const char* path, const char* format, ...)
{
    std::fprintf(stderr, "%s: %s: ", programName, path);
    std::va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
}

void ReportSystemError(const char* path, const char* what)
{
    // Some streams fail without setting errno; say so rather than print "Success".
    const int error = errno;
    const char* reason = error != 0 ? std::strerror(error) : "input/output error";
    std::fprintf(stderr, "%s: %s: %s: %s\n", programName, path, what, reason);
}

bool OpenInputImage(ImageFile& input, const char* path)
{
    input.path = path;
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (error) {
        ReportError(path, "%s", error.message().c_str());
        return false;
    }
    if (!fs::is_regular_file(status)) {
        ReportError(path, "%s", fs::is_directory(status) ? "is a directory, not a disk image"
                                                         : "not a regular file");
        return false;
    }
    errno = 0;
    input.stream = std::fopen(path, "rb");
    if (!input.stream) {
        ReportSystemError(path, "cannot open");
        return false;
    }
    std::setvbuf(input.stream, inputStreamBuffer, _IOFBF, StreamBufferSize);
    return true;
}

bool HasImageSize(const ImageFile& input, uint32_t size, const char* kind)
{
    std::error_code error;
    const uintmax_t length = fs::file_size(input.path, error);
    if (error) {
        ReportError(input.path, "%s", error.message().c_str());
        return false;
    }
    if (length >= size)
        return true;
    ReportError(input.path, "too short to be a %s: %llu of %u bytes", kind,
                static_cast<unsigned long long>(length), static_cast<unsigned>(size));
    return false;
}

bool IsSameFile(const ImageFile& input, const char* outputPath)
{
    std::error_code error;
    // A missing output (or one that cannot be looked at) cannot be the input.
    if (!fs::equivalent(input.path, outputPath, error) || error)
        return false;
    ReportError(outputPath, "is the input image itself; refusing to overwrite it");
    return true;
}

bool OpenOutputImage(ImageFile& output, const char* path)
{
    output.path = path;
    errno = 0;
    output.stream = std::fopen(path, "wb");
    if (!output.stream) {
        ReportSystemError(path, "cannot create");
        return false;
    }
    std::setvbuf(output.stream, outputStreamBuffer, _IOFBF, StreamBufferSize);
    // Only a plain file that fopen just created or emptied is ours to remove;
    // never a device such as /dev/null, nor a link's target.
    std::error_code error;
    output.removable = fs::is_regular_file(fs::symlink_status(path, error)) && !error;
    return true;
}

bool SeekImage(ImageFile& image, int32_t offset)
{
    errno = 0;
    if (std::fseek(image.stream, offset, SEEK_SET) == 0)
        return true;
    ReportSystemError(image.path, "cannot seek");
    return false;
}

bool ReadImageBlock(ImageFile& input, unsigned char* buffer, uint32_t size, uint32_t& missing)
{
    errno = 0;
    const size_t got = std::fread(buffer, 1, size, input.stream);
    if (got == size)
        return true;
    if (std::ferror(input.stream)) {
        ReportSystemError(input.path, "cannot read");
        return false;
    }
    // The image ended early: what it could not supply becomes zeros, never
    // bytes left over from another track.
    std::memset(buffer + got, 0, size - got);
    missing += static_cast<uint32_t>(size - got);
    return true;
}

bool WriteImageBlock(ImageFile& output, const unsigned char* buffer, uint32_t size)
{
    errno = 0;
    if (std::fwrite(buffer, size, 1, output.stream) == 1)
        return true;
    ReportSystemError(output.path, "cannot write");
    return false;
}

void CloseInputImage(ImageFile& input)
{
    if (input.stream)
        std::fclose(input.stream);
    input.stream = nullptr;
}

bool CloseOutputImage(ImageFile& output)
{
    errno = 0;
    const bool flushed = std::fflush(output.stream) == 0;
    if (!flushed)
        ReportSystemError(output.path, "cannot write");
    errno = 0;
    const bool closed = std::fclose(output.stream) == 0;
    output.stream = nullptr;
    if (flushed && !closed)
        ReportSystemError(output.path, "cannot close");
    return flushed && closed;
}

void DiscardOutputImage(ImageFile& output)
{
    if (output.stream) {
        std::fclose(output.stream);
        output.stream = nullptr;
    }
    if (!output.removable)
        return;
    output.removable = false;
    std::error_code error;
    if (fs::is_regular_file(fs::symlink_status(output.path, error)) && !error)
        fs::remove(output.path, error);
    if (error)
        ReportError(output.path, "cannot remove the unfinished image: %s", error.message().c_str());
}

void CatchInterrupts()
{
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
}

int InterruptSignal() { return caughtSignal; }

void ExitForInterrupt(int signal)
{
    std::fflush(stdout);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    std::_Exit(128 + signal);  // where raising does not end the process
}
