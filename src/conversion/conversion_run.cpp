/*
 * Drives one conversion from opening the input to the exit status, with the direction supplied as
 * two zone passes. The calls share a ConversionRun: the input is opened first, diskType must be
 * set before the offset tables are computed from it, and the output is written last. Passes count
 * what the input could not supply in missingBytes, which turns into messages and a failing status
 * once the output is closed.
 */
#include "conversion_run.h"

#include "../exit_status.h"

namespace {

// A short image still converts in full, with zeros where its bytes ran out;
// the run says so and fails, so that nobody takes the result for a whole disk.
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

bool RunZonePasses(ConversionRun& run, ZonePass forward, ZonePass reverse)
{
    for (int zone = 0; zone < ZoneCount; ++zone)
        if (!(IsForwardZone(zone) ? forward : reverse)(run, zone))
            return false;
    return true;
}

bool FlushReport(std::FILE* report)
{
    if (std::fflush(report) == 0 && !std::ferror(report))
        return true;
    ReportSystemError("standard output", "cannot write the report");
    return false;
}

}  // namespace

bool OpenRunInput(ConversionRun& run, const char* inputPath, const char* outputPath)
{
    return OpenInputImage(run.input, inputPath) && !IsSameFile(run.input, outputPath);
}

void ComputeOffsets(ConversionRun& run)
{
    ComputeInputOffsets(run.diskType, run.inputOffset, run.report);
    ComputeOutputOffsets(run.outputOffset, run.report);
}

int WriteRunOutput(ConversionRun& run, const char* outputPath, ZonePass forward, ZonePass reverse)
{
    // The handlers go in before the output exists, so a signal from here on sets a flag instead of
    // ending the process with a partial image on disk.
    CatchInterrupts();
    if (!OpenOutputImage(run.output, outputPath)) {
        CloseInputImage(run.input);
        return ExitFailure;
    }
    const bool written = RunZonePasses(run, forward, reverse);
    CloseInputImage(run.input);
    if (!written || !CloseOutputImage(run.output)) {
        DiscardOutputImage(run.output);
        // Checked after the discard because ExitForInterrupt does not return.
        if (const int signal = InterruptSignal())
            ExitForInterrupt(signal);
        return ExitFailure;
    }
    const bool complete = ReportMissingBytes(run);
    // FlushReport stands first so that it runs even when bytes were missing.
    return FlushReport(run.report) && complete ? ExitSuccess : ExitFailure;
}
