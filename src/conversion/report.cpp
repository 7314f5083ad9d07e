/*
 * Formats the report lines into the stream the caller passes, and the error lines onto standard
 * error behind a program name shared by the whole process. SetProgramName has to come before the
 * first error for that name to replace the default "trackfold".
 */
#include "report.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>

namespace trackfold {

namespace {

const char* programName = "trackfold";

}  // namespace

// Keeps the pointer, not a copy, so the string must outlive every later error line.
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

// errno is read before anything is printed, since stdio calls may change it; callers must likewise
// call this straight after the failure.
void ReportSystemError(const char* path, const char* what)
{
    // Some calls fail without setting errno; say so rather than print "Success".
    const int error = errno;
    const char* reason = error != 0 ? std::strerror(error) : "input/output error";
    std::fprintf(stderr, "%s: %s: %s: %s\n", programName, path, what, reason);
}

void PrintDiskType(int diskType, std::FILE* report) { std::fprintf(report, "Disk Type = %d\n", diskType); }

void PrintOffsets(const DiskLayout& layout, std::FILE* report)
{
    // Starts at 1 because the first offset is zero in both layouts. `p` is a place in the stored
    // image, while `z` below is a zone number.
    for (int p = 1; p < ZoneCount; ++p)
        std::fprintf(report, "Input Offset %d: %x\n", p, static_cast<unsigned>(layout.inputOffset[p]));
    for (int z = 1; z < ZoneCount; ++z)
        std::fprintf(report, "Output Offset %d: %x\n", z, static_cast<unsigned>(layout.outputOffset[z]));
}

void PrintAltRun(const TrackRun& run, std::FILE* report)
{
    for (uint32_t i = 0; i < run.trackCount; ++i)
        std::fprintf(report, "Alt Track, Zone %d Track %x\n", run.zone, static_cast<unsigned>(RunTrack(run, i)));
}

}  // namespace trackfold
