// trackfold: converts a zoned-disk image from the stored-track layout into the
// full-track layout.
#include <cstdio>

#include "conversion/conversion_run.h"
#include "conversion/disk_header.h"
#include "conversion/zone_passes.h"
#include "exit_status.h"

namespace {

// Everything that can refuse the input happens here, before the output is
// touched: a bad input never creates, empties or changes the output path.
bool PrepareRun(ConversionRun& run, const char* inputPath, const char* outputPath)
{
    if (!OpenRunInput(run, inputPath, outputPath) || !ReadDiskHeader(run.input, run.header))
        return false;
    run.diskType = DiskType(run.header);
    PrintDiskType(run.header, run.report);
    if (run.diskType >= DiskTypeCount) {
        ReportError(inputPath, "unknown disk type %d (byte %u of the header); known types are 0 to %d",
                    run.diskType, static_cast<unsigned>(DiskTypeByte), DiskTypeCount - 1);
        return false;
    }
    ComputeOffsets(run);
    return true;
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
    if (!PrepareRun(run, argv[1], argv[2])) {
        CloseInputImage(run.input);
        return ExitFailure;
    }
    return WriteRunOutput(run, argv[2], ConvertForwardZone, ConvertReverseZone);
}
