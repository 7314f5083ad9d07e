/*
 * Formats report lines through PrintLine, which appends to the sink's stream or buffer and adds to
 * its running length. PrintReport passes one sink through the other printers, so each line starts
 * where the last ended.
 */
#include "model/image/report.h"

#include <cstdarg>

namespace trackfold {

namespace {

void PrintLine(ReportSink& report, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

void PrintLine(ReportSink& report, const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    int written = 0;
    if (report.file) {
        written = std::vfprintf(report.file, format, args);
    } else {
        // Once length reaches capacity no room is left, and vsnprintf only counts. With capacity
        // 40 and length 30, a 15-byte line stores 9 bytes and a NUL, and length becomes 45.
        const size_t room = report.length < report.capacity ? report.capacity - report.length : 0;
        char* const at = room > 0 ? report.text + report.length : nullptr;
        written = std::vsnprintf(at, room, format, args);
    }
    va_end(args);
    // A failed write gives a negative number, which would wrap as a size_t.
    if (written > 0)
        report.length += static_cast<size_t>(written);
}

}  // namespace

void PrintDiskType(int diskType, ReportSink& report) { PrintLine(report, "Disk Type = %d\n", diskType); }

void PrintOffsets(const DiskLayout& layout, ReportSink& report)
{
    for (int p = 1; p < ZoneCount; ++p)
        PrintLine(report, "Input Offset %d: %x\n", p, static_cast<unsigned>(layout.storedOffset[p]));
    for (int z = 1; z < ZoneCount; ++z)
        PrintLine(report, "Output Offset %d: %x\n", z, static_cast<unsigned>(layout.fullOffset[z]));
}

void PrintAltRun(const TrackRun& run, ReportSink& report)
{
    for (uint32_t i = 0; i < run.trackCount; ++i)
        PrintLine(report, "Alt Track, Zone %d Track %x\n", run.zone, static_cast<unsigned>(RunTrack(run, i)));
}

void PrintReport(const DiskLayout& layout, ReportSink& report)
{
    PrintDiskType(layout.diskType, report);
    PrintOffsets(layout, report);
    for (int r = 0; r < layout.runCount; ++r)
        if (layout.runs[r].alt)
            PrintAltRun(layout.runs[r], report);
}

}  // namespace trackfold
