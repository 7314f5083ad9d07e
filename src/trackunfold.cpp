// trackunfold: converts a zoned-disk image from the full-track layout back
// into the stored-track layout, so that trackfold gives back the same image.
#include <cstdio>

#include "conversion/conversion_run.h"
#include "conversion/disk_header.h"
#include "conversion/unfold_passes.h"
#include "exit_status.h"

namespace {

// Everything that can refuse the input happens here, before the output is
// touched: a bad input never creates, empties or changes the output path.
bool PrepareRun(ConversionRun& run, const char* inputPath, const char* outputPath)
{
    if (!OpenRunInput(run, inputPath, outputPath) ||
        !HasImageSize(run.input, OutputImageSize, "full-track image"))
        return false;
    ComputeOutputOffsets(run.outputOffset, nullptr);
    if (!FindFullImageHeader(run) || !CheckAltTracksBlank(run))
        return false;
    // The same report that trackfold prints for the image written here.
    PrintDiskType(run.header, run.report);
    ComputeOffsets(run);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::puts("Usage: trackunfold infile outfile");
        return ExitSuccess;
    }
    SetProgramName("trackunfold");
    static ConversionRun run;  // static: its two block buffers stay off the stack
    if (!PrepareRun(run, argv[1], argv[2])) {
        CloseInputImage(run.input);
        return ExitFailure;
    }
    return WriteRunOutput(run, argv[2], UnfoldForwardZone, UnfoldReverseZone);
}
