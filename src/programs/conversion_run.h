// One run of either program: the checks that come before the output is
// touched, and the output phase both directions share.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "model/image/judge.h"
#include "model/image/report.h"
#include "programs/file_conversion.h"
#include "programs/image_files.h"

namespace trackfold {

// Everything a run owns, lent to its phases. One instance lives for the run.
struct ConversionRun {
    Direction direction = Direction::Fold;
    ImageFile input;
    ImageFile output;
    Judgement judgement;  // of the input, before anything is converted; its layout is what runs
    ReportSink report{stdout};
    uint64_t inputSize = 0;  // taken once, before anything is converted
    // A dropped file's run only returns on an interrupt, which ends the
    // process at once anywhere else: the window then says what was done.
    bool exitOnInterrupt = true;
    // --hash: after the report, the hashes of the input and of the image
    // written, from the bytes as they passed.
    bool hash = false;
    // --member NAME: the image to take from an archive that holds several.
    const std::string* member = nullptr;
    std::string memberName;
    HeldImage held;  // the input, where it is read into memory (held_images.h)
    TransferBuffers buffers;
};

// Everything that can refuse the input happens here, before the output is
// touched: a bad input never creates, empties or changes the output path.
// Nothing is printed but a refusal; the report waits for the output to open.
bool PrepareFold(ConversionRun& run, const Path& inputPath, const Path& outputPath);
bool PrepareUnfold(ConversionRun& run, const Path& inputPath, const Path& outputPath);

// The whole program: `trackfold infile outfile` (Fold) or `trackunfold
// infile outfile` (Unfold), the arguments after the program's name. Returns
// the exit status.
int RunProgram(Direction direction, const std::vector<Path>& args);

// Writes the whole image, flushes the report and only then puts the image at
// the output path, as the run's last step: an unfinished image is removed,
// leaving the output path as it was, and an interrupt up to the rename ends
// the process by its signal (or fails the run, for a dropped file). Returns
// the exit status.
int WriteRunOutput(ConversionRun& run, const char* programName);

}  // namespace trackfold
