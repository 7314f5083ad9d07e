// Images as collectors keep them: in zip, 7z, gzip and xz archives, and
// through pipes. The archives are made once by tests/archives/make-archives
// with Debian's own tools, and what each holds is the table every door's
// tests read, tests/archives/cases.txt.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <utility>
#include <sstream>

#include "image_check.h"
#include "sample_image.h"
#include "support.h"
#include "model/geometry/geometry.h"

namespace {

using Row = ArchiveCase;

bool IsImage(const Row& row) { return IsImageCase(row); }

// Single quotes keep the shell from splitting or expanding the text, but a single quote inside it
// would end the quoting, so the paths passed here must hold none.
std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// Holds what all the tests of this fixture share: one sample disk in both layouts, the archives
// made of the two files, and the rows saying what each archive holds. The full image comes from
// trackfold itself, so the tests compare an archived image with the program's own conversion of
// the plain file.
struct Suite {
    TempDir dir;
    // These initialisers read `dir`, and members are initialised in the order they are declared,
    // so `dir` has to stay above them, as `archives` does too.
    std::string stored = (dir / "disk.img").string(), full = (dir / "disk-full.img").string();
    fs::path archives = dir / "archives";
    std::vector<Row> rows;
    std::vector<unsigned char> storedBytes, fullBytes;

    // Each step feeds the next: the stored image is folded into the full one, and the script packs
    // both. A constructor cannot use the ASSERT macros, which return from the function, so a
    // failed step is recorded and the later ones still run.
    Suite()
    {
        // Disk type 4 is chosen here, and the last check of the pipe test expects a report that
        // begins with that number.
        EXPECT_TRUE(WriteSampleImage(stored, SpreadSample(4)));
        EXPECT_EQ(RunTool(TRACKFOLD_EXE, {stored, full}, dir).exitCode, 0);
        storedBytes = ReadBytes(stored);
        fullBytes = ReadBytes(full);
        fs::create_directory(archives);
        const std::string make = "bash " + Quoted(std::string(TRACKFOLD_ARCHIVE_TESTS) + "/make-archives") + " " +
                                 Quoted(archives.string()) + " " + Quoted(stored) + " " + Quoted(full);
        EXPECT_EQ(std::system(make.c_str()), 0) << make;
        rows = ReadArchiveCases();
        // Most checks loop over the table, so an empty one would let them pass without testing an
        // archive.
        EXPECT_GT(rows.size(), 0u);
    }

    std::string Archive(const std::string& name) const { return (archives / name).string(); }

    // The table's rows of one archive, in its order.
    std::vector<Row> RowsOf(const std::string& archive) const
    {
        std::vector<Row> of;
        for (const Row& row : rows)
            if (row.archive == archive)
                of.push_back(row);
        return of;
    }

    std::vector<std::string> ArchiveNames() const
    {
        // A name is compared only with the one before it, so the rows of an archive must stand
        // together in the table. Rows a, a, b give a, b; rows a, b, a would give a twice, and
        // RowsOf would return both of its rows each time.
        std::vector<std::string> names;
        for (const Row& row : rows)
            if (names.empty() || names.back() != row.archive)
                names.push_back(row.archive);
        return names;
    }
};

// Set only between SetUpTestSuite and TearDownTestSuite. Shown reads it too, so that helper can be
// called only from inside a test of this fixture.
Suite* suite = nullptr;

// Making the archives once saves repeating the conversion and the packing for each test. In return
// the tests share one directory, so none may change the two images or the archives; each writes to
// files of its own.
class Archives : public ::testing::Test {
protected:
    static void SetUpTestSuite() { suite = new Suite; }
    static void TearDownTestSuite()
    {
        delete suite;
        suite = nullptr;
    }
};

// A line of standard error is the table's words for the row: exactly, or
// followed by the archive library's own words in parentheses.
bool SaysWords(const std::string& err, const std::string& start, const std::string& words)
{
    // The comparison covers whole lines, so words that merely begin a longer sentence do not
    // count. For the words "is damaged", a line ending there passes, as does "is damaged (bad
    // data)", but "is damaged badly" does not.
    std::stringstream lines(err);
    for (std::string line; std::getline(lines, line);)
        if (line == start + words || line.rfind(start + words + " (", 0) == 0)
            return true;
    return false;
}

// How a program names the row on standard error, the archive as it was typed.
std::string Shown(const Row& row)
{
    // A member of "-" marks a row about the archive as a whole, so the message has no file name
    // between the archive and the words.
    const std::string archive = suite->Archive(row.archive);
    return row.member == "-" ? archive + ": " : archive + ": " + row.member + ": ";
}

// The refusal a program gives the plain image, less its name: what it
// must say of the same image inside an archive.
std::string RefusalOfPlain(const std::string& program, const std::string& image, const TempDir& dir)
{
    // The program is given an image it must refuse, and the "program: path: " start is cut from
    // its message, leaving the reason with its line end. If the message starts differently, the
    // result begins with "unexpected: ", so the later comparison fails and shows what was said.
    const ToolResult plain = RunTool(program, {image, (dir / "plain.out").string()}, dir);
    const std::string prefix = fs::path(program).filename().string() + ": " + image + ": ";
    return plain.err.rfind(prefix, 0) == 0 ? plain.err.substr(prefix.size()) : "unexpected: " + plain.err;
}

}  // namespace

TEST_F(Archives, TrackfoldAndTrackunfoldConvertTheOneImageOrSayWhyNot)
{
    // Each program refuses the layout it produces: trackunfold the stored image, trackfold the
    // full one. The reasons do not depend on the archive, so they are fetched once before the
    // loop.
    const std::string storedRefusal = RefusalOfPlain(TRACKUNFOLD_EXE, suite->stored, suite->dir);
    const std::string fullRefusal = RefusalOfPlain(TRACKFOLD_EXE, suite->full, suite->dir);
    for (const std::string& name : suite->ArchiveNames()) {
        const std::vector<Row> rows = suite->RowsOf(name);
        std::vector<Row> images, problems;
        for (const Row& row : rows)
            (IsImage(row) ? images : problems).push_back(row);
        // Both programs run on each archive. Where it holds one image and no trouble, one
        // direction must convert it and the other must refuse it.
        for (const bool fold : {true, false}) {
            SCOPED_TRACE(name + (fold ? " folded" : " unfolded"));
            const std::string program = fold ? TRACKFOLD_EXE : TRACKUNFOLD_EXE;
            const std::string programName = fold ? "trackfold: " : "trackunfold: ";
            // An earlier output that no failure may touch.
            const fs::path out = suite->dir / "out.img";
            const std::vector<unsigned char> earlier(4096, 0xEE);
            // Written anew for each run, since a successful conversion replaces it and the next
            // refusal needs a known file to leave alone.
            WriteBytes(out, earlier);
            const ToolResult run = RunTool(program, {suite->Archive(name), out.string()}, suite->dir);
            const bool oneImage = images.size() == 1 && (rows.size() == 1 || problems.size() == rows.size() - 1);
            // Rows of kind "none" do not stop a conversion: one image beside such files still
            // converts. A row of any other kind that is no image makes the run fail, even if the
            // image itself could be read.
            const bool noProblem = std::all_of(rows.begin(), rows.end(),
                                               [](const Row& row) { return IsImage(row) || row.kind == "none"; });
            // Folding needs a stored image and gives the full one; unfolding goes the other way.
            // `images[0]` is reached only once `oneImage` has shown that it exists.
            if (oneImage && noProblem && images[0].kind == (fold ? "stored" : "full")) {
                EXPECT_EQ(run.exitCode, 0) << run.err;
                const std::vector<unsigned char> written = ReadBytes(out);
                EXPECT_EQ(FirstDifference(written, fold ? suite->fullBytes : suite->storedBytes), "");
                continue;
            }
            // Whatever gets this far has to be refused. The three checks here hold for every
            // refusal, and the branches below differ only in the message they expect.
            EXPECT_EQ(run.exitCode, 1) << run.out;
            EXPECT_EQ(FirstDifference(ReadBytes(out), earlier), "") << "the earlier output was touched";
            EXPECT_EQ(TemporaryFiles(suite->dir), "");
            if (oneImage && noProblem) {
                // The image of the other layout: refused in the words of the plain file.
                EXPECT_EQ(run.err, programName + Shown(images[0]) + (fold ? fullRefusal : storedRefusal));
            } else if (images.size() > 1) {
                std::string names;
                for (const Row& image : images)
                    names += (names.empty() ? "" : ", ") + image.member;
                // Having several images is reported ahead of any problem row in the same archive.
                // For two.zip the list reads "(a.img, b-full.img)", so the program must name the
                // images in the table's order.
                EXPECT_EQ(run.err, programName + suite->Archive(name) + ": holds " + std::to_string(images.size()) +
                                       " disk images (" + names + "); name the one to convert with --member NAME\n");
            } else if (images.empty() && problems.size() == 1 && problems[0].kind == "none") {
                EXPECT_EQ(run.err.rfind(programName + Shown(problems[0]), 0), 0u) << run.err;
            } else {
                // Here a file or the archive itself is at fault, perhaps beside a good image. Each
                // such row must have its own line on standard error, so a program that stopped at
                // the first of several would fail.
                for (const Row& problem : problems) {
                    if (problem.kind != "none") {
                        EXPECT_TRUE(SaysWords(run.err, programName + Shown(problem), problem.words)) << run.err;
                    }
                }
            }
        }
    }
}

TEST_F(Archives, TrackinfoSaysEachFileOfAnArchiveWithItsHashes)
{
    // Both files go into one run, the stored one first, because the cuts below use the full
    // image's path as the boundary between the two blocks.
    const ToolResult plain = RunTool(TRACKINFO_EXE, {"--hash", suite->stored, suite->full}, suite->dir);
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    // The lines after the name of each plain image: what its copy in any archive must say too.
    const std::string storedLines = plain.out.substr(plain.out.find('\n') + 1, plain.out.find(suite->full) -
                                                                                   plain.out.find('\n') - 1);
    // The stored block runs from after the first line end up to this path: with the line end at 20
    // and the path at 300, it takes 279 characters, 21 to 299. The full block skips the path and
    // its line end, hence the 1.
    const std::string fullLines = plain.out.substr(plain.out.find(suite->full) + suite->full.size() + 1);
    for (const std::string& name : suite->ArchiveNames()) {
        SCOPED_TRACE(name);
        const std::vector<Row> rows = suite->RowsOf(name);
        const std::string archive = suite->Archive(name);
        const ToolResult run = RunTool(TRACKINFO_EXE, {"--hash", archive}, suite->dir);
        // One row that is no image, even of kind "none", is enough for exit status 1.
        const bool allImages = std::all_of(rows.begin(), rows.end(), IsImage);
        EXPECT_EQ(run.exitCode, allImages ? 0 : 1) << run.err;
        // The search position only moves forward, so the files must be printed in the table's
        // order, and a title already matched cannot be found again.
        size_t at = 0;
        for (const Row& row : rows) {
            if (row.member == "-") {
                EXPECT_TRUE(SaysWords(run.err, "trackinfo: " + archive + ": ", row.words)) << run.err;
                continue;
            }
            const std::string title = archive + ": " + row.member + "\n";
            const size_t found = run.out.find(title, at);
            // Stops the test instead of going on, because the position worked out next would be
            // meaningless without a title.
            ASSERT_NE(found, std::string::npos) << row.member << " in\n" << run.out;
            at = found + title.size();
            // The full lines are also picked for rows that are no image, but they are used only in
            // the branch for images.
            const std::string& lines = row.kind == "stored" ? storedLines : fullLines;
            if (IsImage(row)) {
                EXPECT_EQ(run.out.compare(at, lines.size(), lines), 0) << run.out.substr(at, 400);
            } else if (row.kind != "none") {
                // A member that cannot be read still has its title on standard output, checked
                // above, and its reason goes to standard error. For kind "none" the title alone is
                // required.
                EXPECT_TRUE(SaysWords(run.err, "trackinfo: " + archive + ": " + row.member + ": ", row.words))
                    << run.err;
            }
        }
    }
}

TEST_F(Archives, TrackinfoJsonNamesArchiveAndMember)
{
    const ToolResult run =
        RunTool(TRACKINFO_EXE, {"--json", suite->Archive("two.zip"), suite->stored}, suite->dir);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The path joins archive and member as the plain report does, while the two fields after it
    // give them separately.
    EXPECT_NE(run.out.find("{\"path\": \"" + suite->Archive("two.zip") + ": a.img\", \"archive\": \"" +
                           suite->Archive("two.zip") + "\", \"member\": \"a.img\", \"layout\": \"stored\""),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("\"member\": \"b-full.img\", \"layout\": \"full\""), std::string::npos) << run.out;
    // Three objects, the last with no comma after it.
    EXPECT_NE(run.out.find("},\n  {\"path\": \"" + suite->stored + "\""), std::string::npos) << run.out;
    EXPECT_EQ(run.out.substr(run.out.size() - 4), "}\n]\n");
}

TEST_F(Archives, ListsCheckAndListTheFilesOfArchives)
{
    const fs::path list = suite->dir / "mine.dat";
    const ToolResult written = RunTool(TRACKINFO_EXE, {"--write-dat", "both", suite->Archive("two.zip")}, suite->dir);
    ASSERT_EQ(written.exitCode, 0) << written.err;
    EXPECT_NE(written.out.find("name=\"a.img\""), std::string::npos) << written.out;
    EXPECT_NE(written.out.find("name=\"b-full.img\""), std::string::npos) << written.out;
    // The printed list is saved byte for byte and handed back to trackinfo, so this also tests
    // that the program can read the list it writes.
    WriteBytes(list, std::vector<unsigned char>(written.out.begin(), written.out.end()));
    const ToolResult checked =
        RunTool(TRACKINFO_EXE, {"--dat", list.string(), suite->Archive("with-readme.zip")}, suite->dir);
    // readme.txt is in no list: the status says so; disk.img is a.img's disk.
    EXPECT_EQ(checked.exitCode, 1);
    EXPECT_NE(checked.out.find(suite->Archive("with-readme.zip") + ": disk.img: matches"), std::string::npos)
        << checked.out;
    EXPECT_NE(checked.out.find(suite->Archive("with-readme.zip") + ": readme.txt: "), std::string::npos)
        << checked.out;
}

TEST_F(Archives, MemberNamesTheImageToConvert)
{
    const std::string two = suite->Archive("two.zip"), out = (suite->dir / "member.out").string();
    // With an image set, the output must equal those bytes and standard error is not compared;
    // with a null one, standard error must match exactly.
    struct {
        std::string program;
        std::vector<std::string> args;
        int exitCode;
        const std::vector<unsigned char>* image;
        std::string err;
    } cases[] = {
        {TRACKFOLD_EXE, {"--member", "a.img", two, out}, 0, &suite->fullBytes, ""},
        {TRACKUNFOLD_EXE, {"--member", "b-full.img", "--hash", two, out}, 0, &suite->storedBytes, ""},
        {TRACKFOLD_EXE, {"--member", "c.img", two, out}, 1, nullptr,
         "trackfold: " + two + ": holds no file named c.img (--member); its files: a.img, b-full.img\n"},
        {TRACKFOLD_EXE, {"--member", "a.img", suite->stored, out}, 1, nullptr,
         "trackfold: " + suite->stored + ": is no archive; --member names an image inside one\n"},
        {TRACKFOLD_EXE, {two, out, "--member"}, 2, nullptr,
         "trackfold: --member needs the name of an image inside the archive; usage: trackfold [--hash] "
         "[--member NAME] [--] infile outfile\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[1]);
        // Without this, the output of an earlier case could pass for the result of this one.
        fs::remove(out);
        const ToolResult run = RunTool(c.program, c.args, suite->dir);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        if (c.image != nullptr)
            EXPECT_EQ(FirstDifference(ReadBytes(out), *c.image), "");
        else
            EXPECT_EQ(run.err, c.err);
    }
}

// An archive where the output goes may hold a disk: it is no earlier
// output, which is always a plain image, and it is not replaced.
TEST_F(Archives, AnArchiveIsNeverReplacedByTheImage)
{
    for (const std::string name : {"disk.zip", "disk.img.gz", "full.zip"}) {
        SCOPED_TRACE(name);
        // Works on a copy, because a run that wrongly replaced its output would otherwise spoil an
        // archive the other tests need.
        const fs::path out = suite->dir / ("kept-" + name);
        fs::copy_file(suite->Archive(name), out, fs::copy_options::overwrite_existing);
        const std::vector<unsigned char> before = ReadBytes(out);
        const ToolResult run = RunTool(TRACKFOLD_EXE, {suite->stored, out.string()}, suite->dir);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, "trackfold: " + out.string() + ": is an archive, which may hold a disk, and no earlier "
                           "output of this program, which writes plain images; not replacing it (remove it first, "
                           "or name another output)\n");
        EXPECT_EQ(FirstDifference(ReadBytes(out), before), "");
    }
}

// Standard input and output: `-`, through a shell's pipes and redirections.
TEST_F(Archives, PipesCarryImagesBothWays)
{
    const TempDir& dir = suite->dir;
    const std::string out = (dir / "piped.out").string(), err = (dir / "piped.err").string(),
                      report = (dir / "piped.report").string();
    const std::string fold = Quoted(TRACKFOLD_EXE), unfold = Quoted(TRACKUNFOLD_EXE);
    const std::string zeros = (dir / "zeros.bin").string();
    WriteBytes(zeros, {});
    // Growing the empty file fills it with zeros, one byte past the largest image, the smallest
    // input that must be refused for its length.
    fs::resize_file(zeros, trackfold::FullImageSize + 1);
    struct {
        std::string command;
        int exitCode;
        const std::vector<unsigned char>* image;  // what `out` holds
        std::string err;                          // standard error, exactly, where no image is made
    } cases[] = {
        {fold + " - " + Quoted(out) + " < " + Quoted(suite->stored) + " > /dev/null", 0, &suite->fullBytes, ""},
        {fold + " " + Quoted(suite->stored) + " - > " + Quoted(out), 0, &suite->fullBytes, ""},
        {"cat " + Quoted(suite->Archive("disk.img.gz")) + " | " + fold + " - - > " + Quoted(out), 0,
         &suite->fullBytes, ""},
        {"cat " + Quoted(suite->Archive("disk.zip")) + " | " + fold + " - - | " + unfold + " - - > " + Quoted(out), 0,
         &suite->storedBytes, ""},
        {"cat " + Quoted(suite->Archive("disk.7z")) + " | " + fold + " - " + Quoted(out), 1, nullptr,
         "trackfold: standard input: is a 7z archive, which cannot be read from standard input, front to back (its "
         "index is at its end); name the file instead\n"},
        // Closed, standard input gives no image and standard output takes none.
        {fold + " - " + Quoted(out) + " <&-", 1, nullptr,
         "trackfold: standard input: is closed, so no image can come from it; pipe the image in, or name the input "
         "file\n"},
        {fold + " " + Quoted(suite->stored) + " - >&-", 1, nullptr,
         "trackfold: standard output: is closed, so the image would go nowhere; give the run a standard output, or "
         "name an output file\n"},
        {fold + " - " + Quoted(out) + " < " + Quoted(zeros), 1, nullptr,
         "trackfold: standard input: holds more than 70,627,520 bytes, more than any image of this disk; read no "
         "further\n"},
        // Standard output appended to the input: it would be written as it is read.
        {"cp " + Quoted(suite->stored) + " " + Quoted(out) + " && " + fold + " " + Quoted(out) + " - >> " + Quoted(out),
         1, &suite->storedBytes,
         "trackfold: " + out + ": is where the image would be written (standard output, - ): the input would be "
                               "overwritten as it is read; write it elsewhere\n"},
        // Refused before a byte is written: standard output stays empty.
        {fold + " " + Quoted(suite->Archive("bad-crc.zip")) + " - > " + Quoted(out), 1, nullptr, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        fs::remove(out);
        // The parentheses make the redirection catch standard error from every command in a
        // pipeline, not just the last. The exit status is still that of the last command, so where
        // trackfold feeds trackunfold it is the final bytes that vouch for the first step.
        const int status = std::system(("(" + c.command + ") 2> " + Quoted(err)).c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.exitCode) << ReadText(err);
        if (c.image != nullptr) {
            EXPECT_EQ(FirstDifference(ReadBytes(out), *c.image), "");
            // An image together with a failure means the refused run must leave `out` as it was:
            // the copy that served as input is intact, with nothing appended.
            if (c.exitCode != 0) {
                EXPECT_EQ(ReadText(err), c.err);
            }
        } else {
            // The shell creates the file for "> out" before the program starts, so an empty file
            // is accepted after a refusal and only content counts as a failure.
            EXPECT_FALSE(fs::exists(out) && fs::file_size(out) > 0) << "an output made of a refused input";
            // An empty text means the message is not compared here, as for bad-crc.zip, where only
            // the exit status and the lack of output matter.
            if (!c.err.empty()) {
                EXPECT_EQ(ReadText(err), c.err);
            }
        }
    }
    // A terminal gives no image and takes none: script lends the run one,
    // and what the run says there is what script prints.
    for (const auto& [args, words] : {std::pair<std::string, std::string>{"- " + out, "trackfold: standard input: is a terminal"},
                                      {suite->stored + " -", "trackfold: standard output: is a terminal"}}) {
        fs::remove(out);
        // The -e option makes script return the exit status of the command it runs, without which
        // the check for 1 below would say nothing about trackfold.
        const std::string command = "script -qec " + Quoted(fold + " " + args) + " /dev/null < /dev/null > " + Quoted(err);
        const int status = std::system(command.c_str());
        EXPECT_EQ(WEXITSTATUS(status), 1) << command;
        EXPECT_NE(ReadText(err).find(words), std::string::npos) << ReadText(err);
        EXPECT_FALSE(fs::exists(out));
    }
    // The report goes where the image does not.
    const int status =
        std::system((fold + " " + Quoted(suite->stored) + " - > " + Quoted(out) + " 2> " + Quoted(report)).c_str());
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadText(report).rfind("Disk Type = 4\n", 0), 0u) << ReadText(report);
    // The exact size shows that no line of the report got in among the image's bytes.
    EXPECT_EQ(fs::file_size(out), trackfold::FullImageSize);
}
