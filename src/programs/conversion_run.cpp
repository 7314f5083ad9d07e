#include "programs/conversion_run.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <new>
#include <string>

#include "model/image/result_name.h"
#include "model/image/words.h"
#include "programs/errors.h"
#include "programs/exit_status.h"
#include "programs/image_hashing.h"
#include "programs/printable.h"
#include "version/trackfold_version.h"

namespace trackfold {

namespace {

constexpr const char* ArgumentsUsage = "[--hash] [--member NAME] [--] infile outfile";

bool OpenRunInput(ConversionRun& run, const Path& inputPath, const Path& outputPath)
{
    run.output.path = outputPath;
    run.output.name = DisplayPath(outputPath);
    if (NamesStandardStream(outputPath)) {
        run.output.name = "standard output";
        run.output.sequential = true;
        run.report = ReportSink{stderr};  // the image takes standard output
    }
    // Held whole before anything else: the output checks below then look
    // at what the input really is.
    if (NamesStandardStream(inputPath)) {
        run.input.name = "standard input";
        return (run.output.sequential || (!IsUnfollowedLink(run.output, outputPath) &&
                                          !IsAnotherDisk(run.output, outputPath, run.direction)));
    }
    // cmd hands `trackfold *.img out.full` over as typed: what the program
    // takes says more than "No such file or directory".
    std::error_code error;
    if (IsWildcard(inputPath) && !std::filesystem::exists(inputPath, error)) {
        ReportError(DisplayPath(inputPath).c_str(), "is a wildcard; %s takes one image and no wildcards: to convert "
                    "several, use for %%f in (*.img) do ..., as README.txt shows",
                    ProgramName(run.direction));
        return false;
    }
    if (!OpenInputImage(run.input, inputPath))
        return false;
    // `>> x.img`: the report, or the image, would go into the input, which then changes as it is read.
    if (IsStandardOutput(inputPath)) {
        ReportError(run.input.name.c_str(), run.output.sequential
                                                ? "is where the image would be written (standard output, - ): the "
                                                  "input would be overwritten as it is read; write it elsewhere"
                                                : "is where this program's report goes (its standard output); the "
                                                  "report would be written into the input image");
        return false;
    }
    // The link check first: the others look through the output path.
    if (!run.output.sequential && (IsUnfollowedLink(run.output, outputPath) || IsSameFile(run.input, outputPath) ||
                                   IsAnotherDisk(run.output, outputPath, run.direction)))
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
    if (!run.input.file.IsOpen()) {
        if (!TakeStandardInput(run.member, question, run.buffers.chunk, sizeof run.buffers.chunk, run.held,
                               judgement))
            return false;
        run.input.held = &run.held;
    } else {
        Judge(SourceOf(run.input.file, run.inputSize), question, run.buffers.chunk, sizeof run.buffers.chunk,
              judgement);
        // An archive is opened only when the file itself is no disk image.
        const ArchiveSignature* const archive =
            IsReadError(judgement.finding) ? nullptr : ArchiveIn(run.input.file, judgement);
        if (archive != nullptr) {
            ArchiveSource source;
            source.file = &run.input.file;
            source.size = run.inputSize;
            if (!TakeArchiveImage(source, *archive, run.input.path, run.input.name, run.member, question,
                                  run.buffers.chunk, sizeof run.buffers.chunk, run.held, judgement))
                return false;
            run.input.held = &run.held;
        } else if (run.member != nullptr && !IsReadError(judgement.finding)) {
            ReportError(run.input.name.c_str(), "is no archive; --member names an image inside one");
            return false;
        }
    }
    if (run.input.held != nullptr) {
        run.input.name = run.held.name;
        run.inputSize = run.held.held.size;
    }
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
    if (report.file == nullptr || (std::fflush(report.file) == 0 && !std::ferror(report.file)))
        return true;
    // A reader that stopped reading (`| head -3`) has all it wanted: the
    // image is made all the same, and the run succeeds.
    if (StandardOutputReaderGone())
        return true;
    errno = StandardOutputError();
    if (InterruptSignal() == 0)
        ReportSystemError("standard output", "cannot write the report");
    return false;
}

// The conversion with --hash: the image written is hashed from the
// conversion's own buffers as they pass, and the input, whose bytes the
// conversion takes in another order, on a thread beside it that reads it
// in its own order. Their lines follow the report.
bool ConvertHashing(ConversionRun& run)
{
    BesideHash beside;
    HashSet set;
    HashFailure failure;
    if (!BeginHashes(set, failure)) {
        ReportHashFailure(run.output.name.c_str(), failure);
        return false;
    }
    // An input held in memory is hashed there, as it costs no read.
    if (run.input.held != nullptr ? !HashHeldImage(*run.input.held, beside.values)
                                  : !StartHashBeside(beside, run.input, run.inputSize)) {
        DiscardHashes(set);
        return false;
    }
    const bool written = ConvertImageFiles(run.judgement.disk, run.direction, run.input, run.output, run.buffers,
                                           run.report, &set);
    const bool inputHashed = run.input.held != nullptr || FinishHashBeside(beside, run.input);
    HashValues output;
    if (!written || !inputHashed) {
        DiscardHashes(set);
        return false;
    }
    if (!FinishHashes(set, output, failure)) {
        ReportHashFailure(run.output.name.c_str(), failure);
        return false;
    }
    if (run.report.file != nullptr) {
        // Padded or cut, the input is of neither layout's size: hashed as it
        // is, as trackinfo says of it.
        const bool layoutSize = LayoutOfSize(run.judgement.size) == LayoutReadBy(run.direction);
        std::fprintf(run.report.file, "Input Hashes, %s: %s\n",
                     layoutSize ? LayoutWords(LayoutReadBy(run.direction)) : "as it is", HashWords(beside.values).c_str());
        std::fprintf(run.report.file, "Output Hashes, %s: %s\n", LayoutWords(LayoutMadeBy(run.direction)),
                     HashWords(output).c_str());
    }
    return true;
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

void PrintHelp(Direction direction)
{
    const bool fold = direction == Direction::Fold;
    const char* program = ProgramName(direction);
    const char* back = ProgramName(fold ? Direction::Unfold : Direction::Fold);
    std::printf("Usage: %s [--hash] [--member NAME] infile outfile\n", program);
    if (fold)
        std::printf("Converts a zoned-disk image from the stored-track layout (64,931,840 bytes)\n"
                    "into the full-track layout (70,627,520 bytes); %s converts it back.\n"
                    "A file of neither layout's size whose alt tracks, where a full-track image\n"
                    "keeps them, are blank is a full-track image padded or cut, and is refused.\n"
                    "An image whose alt-track rows do not ascend converts, with a warning: the\n"
                    "result cannot be converted back.\n",
                    back);
    else
        std::printf("Converts a zoned-disk image from the full-track layout (70,627,520 bytes)\n"
                    "back into the stored-track layout (64,931,840 bytes), as %s read it.\n"
                    "A stored-track image is refused: %s converts it.\n",
                    back, back);
    std::printf("The report goes to standard output, errors to standard error. The output file\n"
                "is replaced only by a complete image; on any failure it keeps what it held.\n"
                "An existing output that holds an image in the layout read here is another\n"
                "disk, and is not replaced.\n"
                "The input may be a zip, 7z, gzip or xz archive that holds the image; - as\n"
                "the input reads standard input (an image, or such an archive but 7z), and\n"
                "- as the output writes the image to standard output (the report then goes\n"
                "to standard error): nothing is replaced there, so a run that fails may\n"
                "have written part of an image; only its exit status says so.\n"
                "Exit status: 0 converted (or no arguments: the usage line), 1 failed,\n"
                "2 not two paths or an unknown option, %s.\n"
                "  --hash     after the report, the size, CRC32, MD5, SHA-1 and SHA-256 of\n"
                "             the input and of the image written, from the bytes as they\n"
                "             passed: the output is not read again\n"
                "  --member NAME  the image to convert, of an archive that holds several\n"
                "  --         what follows are the two paths, even if one begins with -\n"
                "  --help     show this and exit\n"
                "  --version  show the version and exit\n"
                "See %s.\n", InterruptedStatusWords(), ManualFor(program).c_str());
}

// Double-clicked in Explorer: how the program is used there, and in a prompt.
void ShowExplorerUse(Direction direction)
{
    const char* program = ProgramName(direction);
    const bool fold = direction == Direction::Fold;
    // disk.img becomes disk-full.img, and disk-full.img disk-stored.img, as the files dropped are named.
    const char* from = fold ? "disk.img" : "disk-full.img";
    const std::string into = ConvertedName(std::string(from), direction);
    std::printf("Usage: %s infile outfile\n", program);
    if (fold)
        std::printf("Drop stored-track images on %s.exe in Explorer: each is converted into\n"
                    "a new file beside it (%s into %s), and no file you drop is\n"
                    "changed. In a Command Prompt, name the image and the new file, as in\n"
                    "%s %s %s; %s /? says more.\n",
                    program, from, into.c_str(), program, from, into.c_str(), program);
    else
        std::printf("Drop full-track images on %s.exe in Explorer: each is converted into\n"
                    "a new file beside it (%s into %s), and no file you\n"
                    "drop is changed. In a Command Prompt, name the image and the new file, as in\n"
                    "%s %s %s; %s /? says more.\n",
                    program, from, into.c_str(), program, from, into.c_str(), program);
}

// A dropped file's run is a run of its own: nothing of the last one (its
// files, its judgement, its report's figures) may carry over. The buffers,
// only scratch, are made again with the rest.
void StartAfresh(ConversionRun& run)
{
    run.~ConversionRun();
    new (&run) ConversionRun;
}

// Whether something has the name: a file, a folder, a link to nothing.
// What cannot be looked at is not taken here; the image is put there only
// if the name is still free (ImageFile::freshName).
bool IsTaken(const Path& path)
{
    std::error_code error;
    const std::filesystem::file_type type = std::filesystem::symlink_status(path, error).type();
    return type != std::filesystem::file_type::not_found && type != std::filesystem::file_type::none;
}

// The name beside which nothing is: `name` in `folder`, or with " (1)",
// " (2)" ... where that is taken.
Path FreeName(const Path& folder, const Path::string_type& name)
{
    Path output = folder / name;
    for (unsigned number = 1; IsTaken(output); ++number)
        output = folder / NumberedName(name, number);
    return output;
}

// The window's line for an image converted from `from` into `output`,
// which was to be called `name`.
void SayConverted(const std::string& from, const Path& output, const Path::string_type& name)
{
    const std::string shown = PrintableName(from), into = PrintableName(DisplayPath(output.filename()));
    if (output.filename() == name)
        WriteText(stdout, shown + ": converted into " + into + ", beside it\n");
    else
        WriteText(stdout, shown + ": converted into " + into + ", beside it, as " + PrintableName(DisplayPath(name)) +
                              " was there already\n");
}

// The run of one image dropped, or of one image of an archive dropped:
// nothing of the last one carries over, the report is counted and not
// shown, an interrupt comes back here, and the new file takes its name
// only if that is still free when it is complete.
void StartDroppedRun(ConversionRun& run, const Path& dropped)
{
    StartAfresh(run);
    run.report = ReportSink{};
    run.exitOnInterrupt = false;
    run.output.freshName = true;
    run.output.droppedBeside = DisplayPath(dropped);
}

// A file dropped that is an archive: its first bytes are an archive's and
// the judge found no disk in it (an image whose first bytes spell a
// signature is an image). Opened into `file`, of `size` bytes. Null for
// anything else, a file that cannot be opened too, which the plain run
// then says as it would.
const ArchiveSignature* DroppedArchive(const Path& input, Question question, File& file, uint64_t& size,
                                       unsigned char* scratch, size_t scratchSize)
{
    unsigned char first[ArchiveSignatureBytes];
    size_t got = 0;
    if (!file.OpenForReading(input) || !file.Size(size) || !file.ReadAt(first, sizeof first, 0, got) ||
        ArchiveSignatureOf(first, got) == nullptr)
        return nullptr;
    Judgement judgement;
    Judge(SourceOf(file, size), question, scratch, scratchSize, judgement);
    return IsReadError(judgement.finding) ? nullptr : ArchiveIn(file, judgement);
}

// How far a drop has come: the images converted, those tried (a file, or
// an image of an archive, or an archive that gave none), those that did
// not convert, for the count, and the interrupt that stopped it.
struct DropCount {
    size_t converted = 0, tried = 0;
    std::vector<std::string> notConverted;
    int signal = 0;
};

// An archive dropped: each image in it of the layout the program reads is
// converted into a new file beside the archive, named after the member's
// last part as a dropped image of that name would be; every other image,
// and every member with a problem, gets its line of why not, and counts.
// A member with no disk in it (a readme) is passed over; an archive that
// gives no image at all, or cannot be read to its end, counts as one more
// that did not convert.
void ConvertDroppedArchive(ConversionRun& run, Direction direction, const Path& input, File& file, uint64_t size,
                           const ArchiveSignature& signature, DropCount& count)
{
    static HeldImage image;  // one member at a time, its buffer kept for the next
    std::unique_ptr<unsigned char[]> scratch(new unsigned char[ChunkLimit]);
    ArchiveSource source;
    source.file = &file;
    source.size = size;
    const std::string archive = PrintableName(DisplayPath(input.filename()));
    const Question question = direction == Direction::Fold ? Question::FoldFile : Question::Unfold;
    const bool whole = ForEachArchiveImage(
        source, signature, input, DisplayPath(input), question, scratch.get(), ChunkLimit, image,
        [&](HeldImage& member, const Judgement& judgement, MemberProblem problem) {
            ++count.tried;
            const Path::string_type name = ConvertedName(member.path.filename().native(), direction);
            Path output;
            bool done = false;
            if (problem == MemberProblem::None && judgement.finding == Finding::Converts) {
                output = FreeName(member.path.parent_path(), name);
                StartDroppedRun(run, input);
                run.direction = direction;
                run.output.path = output;
                run.output.name = DisplayPath(output);
                run.input.path = input;
                run.input.name = member.name;
                run.input.held = &member;
                run.inputSize = member.held.size;
                run.judgement = judgement;
                done = InterruptSignal() == 0 && WriteRunOutput(run, ProgramName(direction)) == ExitSuccess;
            } else if (problem == MemberProblem::None) {
                ReportRefusal(member.name.c_str(), WordsOf(judgement));  // the other layout's image, or a faulty one
            }
            count.signal = InterruptSignal();
            if (count.signal != 0 && count.signal != SIGINT)
                ExitForInterrupt(count.signal);
            if (!done) {
                count.notConverted.push_back(archive + ": " + PrintableName(member.member));
                return count.signal == 0;
            }
            ++count.converted;
            SayConverted(member.name, output, name);
            return count.signal == 0;
        });
    // Stopped within it, the archive is named too: what follows in it was not tried.
    if (!whole || count.signal != 0) {
        ++count.tried;
        count.notConverted.push_back(archive);
    }
}

// Files dropped on the program in Explorer: each is converted into a new
// file beside it, named as the page names what it converts, with " (1)",
// " (2)" ... where that name is taken, so that no file, dropped or not, is
// ever replaced. Each is judged as on a command line; the window gets one
// line for each, what became of it or the error that says why not, never
// the report, and at the end how many converted and which did not, above
// the key prompt. An archive dropped gives each image in it (ConvertDroppedArchive),
// each counted. Ctrl+C stops the file under way (its unfinished image
// removed) and says so there; any other interrupt ends the process at once.
// 0 when every file converted.
int ConvertDropped(ConversionRun& run, Direction direction, const std::vector<Path>& dropped)
{
    const bool fold = direction == Direction::Fold;
    const char* programName = ProgramName(direction);
    DropCount count;
    size_t next = 0;
    for (; next < dropped.size() && count.signal == 0; ++next) {
        // A long path may be handed over by its 8.3 short name: the new
        // file is named, and the dropped one shown, by its long name.
        const Path input = LongName(dropped[next]);
        StartDroppedRun(run, input);
        File file;
        uint64_t size = 0;
        if (const ArchiveSignature* archive = DroppedArchive(input, fold ? Question::FoldFile : Question::Unfold, file,
                                                             size, run.buffers.chunk, sizeof run.buffers.chunk)) {
            ConvertDroppedArchive(run, direction, input, file, size, *archive, count);
            continue;
        }
        file.Close();
        ++count.tried;
        const Path::string_type name = ConvertedName(input.filename().native(), direction);
        const Path output = FreeName(input.parent_path(), name);
        const bool done = (fold ? PrepareFold : PrepareUnfold)(run, input, output) && InterruptSignal() == 0 &&
                          WriteRunOutput(run, programName) == ExitSuccess;
        count.signal = InterruptSignal();
        if (count.signal != 0 && count.signal != SIGINT)
            ExitForInterrupt(count.signal);
        if (!done) {
            count.notConverted.push_back(PrintableName(DisplayPath(input.filename())));
            continue;
        }
        ++count.converted;
        SayConverted(run.input.name, output, name);
    }
    for (size_t i = next; i < dropped.size(); ++i) {
        ++count.tried;
        count.notConverted.push_back(PrintableName(DisplayPath(LongName(dropped[i]).filename())));
    }
    std::string words = std::to_string(count.converted) + " of " + std::to_string(count.tried) + " converted";
    if (count.signal != 0)
        words = "Stopped by Ctrl+C: " + words;
    for (size_t i = 0; i < count.notConverted.size(); ++i)
        words += (i == 0 ? "; not converted: " : ", ") + count.notConverted[i];
    WriteText(stdout, "\n" + words + "\n");
    std::fflush(stdout);
    if (count.signal != 0)
        return 128 + count.signal;
    return count.notConverted.empty() ? ExitSuccess : ExitFailure;
}

int Run(Direction direction, const std::vector<Path>& args)
{
    const bool fold = direction == Direction::Fold;
    const char* programName = ProgramName(direction);
    // What is printed must have reached standard output, as a script that
    // checks the status takes it to have.
    const auto printed = [] { return FlushedStandardOutput(true) ? ExitSuccess : ExitFailure; };
    if (args.size() == 1 && args[0] == "--version") {
        std::printf("%s %s\n", programName, TRACKFOLD_VERSION_STRING);
        return printed();
    }
    if (args.size() == 1 && IsHelpSwitch(args[0])) {
        PrintHelp(direction);
        return printed();
    }
    static ConversionRun run;  // static: its transfer buffers stay off the stack
    // From Explorer the arguments are files dropped on the program, or none
    // when it was double-clicked; a command line keeps its rules below.
    if (StartedFromExplorer()) {
        PrepareConsole();
        if (args.empty()) {
            ShowExplorerUse(direction);
            return ExitSuccess;
        }
        return ConvertDropped(run, direction, args);
    }
    // Asked with nothing at all, the program says how it is used; any other
    // count is a mistake (a name with spaces, unquoted), and a script that
    // goes on to delete the input must see it fail.
    if (args.empty()) {
        std::printf("Usage: %s infile outfile\n", programName);
        return printed();
    }
    // The options come first, in any order, before any "--".
    size_t first = 0;
    for (; first < args.size(); ++first) {
        if (args[first] == "--hash") {
            run.hash = true;
        } else if (args[first] == "--member" && first + 1 < args.size() && run.member == nullptr &&
                   !args[first + 1].empty()) {
            run.memberName = DisplayPath(args[++first]);
            run.member = &run.memberName;
        } else {
            break;
        }
    }
    const size_t options = first;
    if (first < args.size() && args[first] == "--")
        ++first;
    // Without "--", an argument that begins with - is an option, never a
    // path: "-x" is not a file that is missing, and --help or --version
    // with anything else is a mistake a script must see. `-` alone is
    // standard input or output.
    for (size_t i = options; first == options && i < args.size(); ++i) {
        const Path::string_type& arg = args[i].native();
        if (arg.size() < 2 || arg[0] != '-')
            continue;
        const std::string shown = PrintableName(DisplayPath(args[i]));
        if (IsHelpSwitch(args[i]) || args[i] == "--version")
            ReportProgramError("%s: takes no other argument; usage: %s %s", shown.c_str(), programName, ArgumentsUsage);
        else if (args[i] == "--member" && run.member != nullptr)
            ReportProgramError("--member names one image, and is given once; usage: %s %s", programName,
                               ArgumentsUsage);
        else if (args[i] == "--member")
            ReportProgramError("--member needs the name of an image inside the archive; usage: %s %s", programName,
                               ArgumentsUsage);
        else
            ReportProgramError("%s: unknown option; usage: %s %s", shown.c_str(), programName, ArgumentsUsage);
        return ExitUsage;
    }
    const size_t count = args.size() - first;
    if (count != 2) {
        ReportProgramError("%u argument%s given, but it takes two paths, infile and outfile (quote a name that "
                           "holds spaces); usage: %s %s",
                           static_cast<unsigned>(count), count == 1 ? "" : "s", programName, ArgumentsUsage);
        return ExitUsage;
    }
    PrepareConsole();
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
    SetProgramName(ProgramName(direction));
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
    bool written = false;
    if (!run.hash) {
        written = ConvertImageFiles(run.judgement.disk, run.direction, run.input, run.output, run.buffers,
                                    run.report);
    } else {
        written = ConvertHashing(run);
    }
    // The report is whole before the image is put in place: one that cannot
    // be written (a full disk) fails the run before the
    // rename, so that a status of 1 always leaves the output as it was.
    const bool reported = written && FlushReport(run.report);
    if (!reported || InterruptSignal() != 0 || !CommitOutputImage(run.output)) {
        DiscardOutputImage(run.output);
        if (const int signal = InterruptSignal(); signal != 0 && run.exitOnInterrupt)
            ExitForInterrupt(signal);
        return ExitFailure;
    }
    // Converted as callers have always had it, but not without loss, or
    // perhaps as the wrong layout: said, so that no one deletes the input
    // trusting the result.
    if (const Words warning = ConversionWarning(run.judgement); warning.text[0] != '\0')
        ReportError(run.input.name.c_str(), "%s", warning.text);
    return ExitSuccess;
}

}  // namespace trackfold
