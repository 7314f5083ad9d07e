#include "programs/conversion_run.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>

#include "model/image/words.h"
#include "programs/errors.h"
#include "programs/exit_status.h"
#include "version/trackfold_version.h"

namespace trackfold {

namespace {

// trackfold only ever writes full-track images and trackunfold stored-track
// ones: an existing output that holds an image in the layout the program
// reads is another disk (two images dropped on the program, a slip of the
// keyboard), never an earlier result, and is not replaced. One padded or
// cut short is a disk all the same; the judge says what would be read as one.
bool IsAnotherDisk(const ConversionRun& run, const Path& outputPath)
{
    std::error_code error;  // set for anything but a regular file (none, a folder, a device)
    if (!std::filesystem::is_regular_file(outputPath, error) || error)
        return false;
    const uint64_t size = std::filesystem::file_size(outputPath, error);
    if (error)
        return false;
    const bool fold = run.direction == Direction::Fold;
    File existing;
    if (size != (fold ? StoredImageSize : FullImageSize) && size >= HeaderSize &&
        !existing.OpenForReading(outputPath)) {
        // Write-only: what it holds cannot be told, so it is not replaced.
        ReportError(run.output.name.c_str(), "cannot be read (%s) to tell whether it holds another disk; not "
                    "replacing it (remove it first, or name another output)",
                    std::strerror(errno != 0 ? errno : EACCES));
        return true;
    }
    const bool held = size == (fold ? StoredImageSize : FullImageSize) ||
                      HoldsDiskToRead(SourceOf(existing, size), run.direction);
    if (held)
        ReportRefusal(run.output.name.c_str(), RefuseAnotherDisk(fold));
    return held;
}

bool OpenRunInput(ConversionRun& run, const Path& inputPath, const Path& outputPath)
{
    run.output.path = outputPath;
    run.output.name = DisplayPath(outputPath);
    if (!OpenInputImage(run.input, inputPath) || IsSameFile(run.input, outputPath) ||
        IsAnotherDisk(run, outputPath))
        return false;
    if (run.input.file.Size(run.inputSize))
        return true;
    ReportSystemError(run.input.name.c_str(), "cannot read its size");
    return false;
}

// Judges the input for `question`, reading through the run's buffer. A
// refusal or a read error is reported; nothing of the report is printed
// yet, as it belongs to a run that converts.
bool JudgeRunInput(ConversionRun& run, Question question)
{
    Judgement& judgement = run.judgement;
    Judge(SourceOf(run.input.file, run.inputSize), question, run.buffers.chunk, sizeof run.buffers.chunk,
          judgement);
    if (judgement.finding == Finding::Converts)
        return true;
    if (IsReadError(judgement.finding))
        ReportSystemError(run.input.name.c_str(), WordsOf(judgement).text);
    else
        ReportRefusal(run.input.name.c_str(), WordsOf(judgement));
    return false;
}

// The report's last bytes may wait on a slow reader; that wait comes before
// the rename, so that an interrupt during it still keeps the earlier file.
bool FlushReport(const ReportSink& report)
{
    if (std::fflush(report.file) == 0 && !std::ferror(report.file))
        return true;
    errno = StandardOutputError();
    if (InterruptSignal() == 0)
        ReportSystemError("standard output", "cannot write the report");
    return false;
}

}  // namespace

bool PrepareFold(ConversionRun& run, const Path& inputPath, const Path& outputPath)
{
    run.direction = Direction::Fold;
    return OpenRunInput(run, inputPath, outputPath) && JudgeRunInput(run, Question::FoldFile);
}

bool PrepareUnfold(ConversionRun& run, const Path& inputPath, const Path& outputPath)
{
    run.direction = Direction::Unfold;
    return OpenRunInput(run, inputPath, outputPath) && JudgeRunInput(run, Question::Unfold);
}

namespace {

void PrintHelp(bool fold)
{
    std::printf("%s\n", fold ? "Usage: trackfold infile outfile" : "Usage: trackunfold infile outfile");
    std::printf("%s",
                fold ? "Converts a zoned-disk image from the stored-track layout (64,931,840 bytes)\n"
                       "into the full-track layout (70,627,520 bytes); trackunfold converts it back.\n"
                     : "Converts a zoned-disk image from the full-track layout (70,627,520 bytes)\n"
                       "back into the stored-track layout (64,931,840 bytes), as trackfold read it.\n");
    std::printf("The report goes to standard output, errors to standard error. The output file\n"
                "is replaced only by a complete image; on any failure it keeps what it held.\n"
                "An existing output that holds an image in the layout read here is another\n"
                "disk, and is not replaced.\n"
                "Exit status: 0 converted (or no arguments: the usage line), 1 failed,\n"
                "2 not two paths, 128 + N ended by signal N.\n"
                "  --         what follows are the two paths, even if one begins with -\n"
                "  --help     show this and exit\n"
                "  --version  show the version and exit\n"
                "See %s.\n", ManualFor(fold ? "trackfold" : "trackunfold").c_str());
}

int Run(Direction direction, const std::vector<Path>& args)
{
    const bool fold = direction == Direction::Fold;
    const char* programName = fold ? "trackfold" : "trackunfold";
    if (args.size() == 1 && args[0] == "--version") {
        std::printf("%s %s\n", programName, TRACKFOLD_VERSION_STRING);
        return ExitSuccess;
    }
    if (args.size() == 1 && IsHelpSwitch(args[0])) {
        PrintHelp(fold);
        return ExitSuccess;
    }
    // Asked with nothing at all, the program says how it is used; any other
    // count is a mistake (a name with spaces, unquoted), and a script that
    // goes on to delete the input must see it fail.
    if (args.empty()) {
        std::puts(fold ? "Usage: trackfold infile outfile" : "Usage: trackunfold infile outfile");
        return ExitSuccess;
    }
    const size_t first = args[0] == "--" ? 1 : 0;  // what follows are paths, even if they begin with -
    const size_t count = args.size() - first;
    if (count != 2) {
        ReportProgramError("%u argument%s given, but it takes two paths, infile and outfile (quote a name that "
                           "holds spaces); usage: %s [--] infile outfile",
                           static_cast<unsigned>(count), count == 1 ? "" : "s", programName);
        return ExitUsage;
    }
    PrepareConsole();
    static ConversionRun run;  // static: its transfer buffers stay off the stack
    if (!(fold ? PrepareFold : PrepareUnfold)(run, args[first], args[first + 1]) || InterruptSignal() != 0) {
        if (const int signal = InterruptSignal())
            ExitForInterrupt(signal);
        return ExitFailure;
    }
    return WriteRunOutput(run, programName);
}

}  // namespace

int RunProgram(Direction direction, const std::vector<Path>& args)
{
    SetProgramName(direction == Direction::Fold ? "trackfold" : "trackunfold");
    // Before anything is opened or printed: no image may take descriptor 0,
    // 1 or 2, and no signal may end the run before it can clean up.
    if (!OpenStandardStreams()) {
        ReportProgramError("cannot open the null device for a closed standard input, output or error");
        return ExitFailure;
    }
    CatchInterrupts();
    int status = ExitFailure;
    // The last guard: whatever the standard library throws becomes one line.
    try {
        status = Run(direction, args);
    } catch (const std::exception& error) {
        ReportProgramError("%s", error.what());
    } catch (...) {
        ReportProgramError("unexpected error");
    }
    HoldConsoleIfOwn();
    return status;
}

int WriteRunOutput(ConversionRun& run, const char* programName)
{
    if (!OpenOutputImage(run.output, programName))
        return ExitFailure;
    // Every refusal, of the input and of the output, comes before the
    // report; both programs print the same one, of the stored-track image.
    PrintDiskType(run.judgement.diskType, run.report);
    PrintOffsets(run.judgement.disk, run.report);
    const bool written = ConvertImageFiles(run.judgement.disk, run.direction, run.input, run.output, run.buffers,
                                           run.report);
    // A reader that went away (EPIPE) costs the report, not the image.
    const bool reported = written && FlushReport(run.report);
    if (!written || InterruptSignal() != 0 || !CommitOutputImage(run.output)) {
        DiscardOutputImage(run.output);
        if (const int signal = InterruptSignal())
            ExitForInterrupt(signal);
        return ExitFailure;
    }
    return reported ? ExitSuccess : ExitFailure;
}

}  // namespace trackfold
