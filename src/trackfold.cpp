// trackfold: converts a zoned-disk image from the stored-track layout into the
// full-track layout.
#include <cstdio>

#include "conversion/disk_header.h"
#include "conversion/image_files.h"
#include "conversion/zone_passes.h"
#include "exit_status.h"
#include "geometry/geometry.h"

namespace {

// The checks before the output is touched: a bad input never creates, empties
// or changes the output path.
bool PrepareRun(ConversionRun& run, const char* inputPath, const char* outputPath)
{
    if (!OpenInputImage(run.input, inputPath) || IsSameFile(run.input, outputPath) ||
        !ReadDiskHeader(run.input, run.header))
        return false;
    run.diskType = DiskType(run.header);
    PrintDiskType(run.header, run.report);
    if (run.diskType >= DiskTypeCount) {
        ReportError(inputPath, "unknown disk type %d (byte %u of the header); known types are 0 to %d",
                    run.diskType, static_cast<unsigned>(DiskTypeByte), DiskTypeCount - 1);
        return false;
    }
    ComputeInputOffsets(run.diskType, run.inputOffset, run.report);
    ComputeOutputOffsets(run.outputOffset, run.report);
    return true;
}

bool ConvertZones(ConversionRun& run)
{
    for (int zone = 0; zone < ForwardZoneCount; ++zone)
        if (!ConvertForwardZone(run, zone))
            return false;
    for (int zone = ForwardZoneCount; zone < ZoneCount; ++zone)
        if (!ConvertReverseZone(run, zone))
            return false;
    return true;
}

// A short image still converts in full, with zeros where its bytes ran out;
// the run says so and fails so that nobody takes the result for a whole disk.
bool ReportMissingBytes(const ConversionRun& run)
{
    bool complete = true;
    for (int zone = 0; zone < ZoneCount; ++zone) {
        if (run.missingBytes[zone] == 0)
            continue;
        ReportError(run.input.path, "image ends early: zone %d lacks %u bytes, written as zeros",
                    zone, static_cast<unsigned>(run.missingBytes[zone]));
        complete = false;
    }
    return complete;
}

bool FlushReport(std::FILE* report)
{
    if (std::fflush(report) == 0 && !std::ferror(report))
        return true;
    ReportSystemError("standard output", "cannot write the report");
    return false;
}

int Convert(ConversionRun& run, const char* inputPath, const char* outputPath)
{
    if (!PrepareRun(run, inputPath, outputPath)) {
        CloseInputImage(run.input);
        return ExitFailure;
    }
    CatchInterrupts();
    if (!OpenOutputImage(run.output, outputPath)) {
        CloseInputImage(run.input);
        return ExitFailure;
    }
    const bool converted = ConvertZones(run);
    CloseInputImage(run.input);
    if (!converted || !CloseOutputImage(run.output)) {
        DiscardOutputImage(run.output);
        if (const int signal = InterruptSignal())
            ExitForInterrupt(signal);
        return ExitFailure;
    }
    const bool complete = ReportMissingBytes(run);
    return FlushReport(run.report) && complete ? ExitSuccess : ExitFailure;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::puts("Usage: trackfold infile outfile");
        return ExitSuccess;
    }
    SetProgramName("trackfold");
    static ConversionRun run;  // static: its two block buffers stay off the stack
    return Convert(run, argv[1], argv[2]);
}
