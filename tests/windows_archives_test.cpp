// The Windows programs read archives with libarchive built in: the same
// table as every door, tests/archives/cases.txt, over the same archives,
// made on the host by tests/archives/make-archives with Debian's own zip,
// gzip, xz and 7z (the test archives_made, which CTest runs first), through
// trackfold.exe and trackunfold.exe on a command line, trackinfo.exe, and a
// drop on Explorer's stand-in.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "explorer_run.h"
#include "image_check.h"
#include "programs/printable.h"
#include "support.h"

namespace {

using Row = ArchiveCase;

bool IsImage(const Row& row) { return IsImageCase(row); }

// A name as the table shows it (\033 for ESC), as the file system holds it.
std::string Unescaped(const std::string& shown)
{
    std::string name;
    for (size_t i = 0; i < shown.size(); ++i) {
        if (shown[i] == '\\' && i + 3 < shown.size() && std::isdigit(static_cast<unsigned char>(shown[i + 1]))) {
            name += static_cast<char>(std::stoi(shown.substr(i + 1, 3), nullptr, 8));
            i += 3;
        } else {
            name += shown[i];
        }
    }
    return name;
}

// What Windows takes in a file name: no control character, none of " * / : < > ? \ |.
bool WindowsTakes(const std::string& name)
{
    return std::none_of(name.begin(), name.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || std::string("\"*/:<>?\\|").find(c) != std::string::npos;
    });
}

std::string Shown(const Row& row)
{
    return row.member == "-" ? row.archive + ": " : row.archive + ": " + row.member + ": ";
}

// The table, the archives and the images they were made of.
struct Archives {
    std::vector<Row> rows = ReadArchiveCases();
    fs::path made = fs::u8path(kArchivesMade);
    Bytes stored = ReadBytes(made / "disk.img"), full = ReadBytes(made / "disk-full.img");

    std::string Archive(const std::string& name) const { return (made / "archives" / fs::u8path(name)).u8string(); }

    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const Row& row : rows)
            if (names.empty() || names.back() != row.archive)
                names.push_back(row.archive);
        return names;
    }

    std::vector<Row> RowsOf(const std::string& archive) const
    {
        std::vector<Row> of;
        std::copy_if(rows.begin(), rows.end(), std::back_inserter(of),
                     [&](const Row& row) { return row.archive == archive; });
        return of;
    }
};

// A line of `err` (CR LF ends taken off) is the table's words for the row,
// exactly or followed by the archive library's own words in parentheses.
bool SaysWords(const std::string& err, const std::string& start, const std::string& words)
{
    std::stringstream lines(WithoutCarriageReturns(err));
    for (std::string line; std::getline(lines, line);)
        if (line == start + words || line.rfind(start + words + " (", 0) == 0)
            return true;
    return false;
}

}  // namespace

// Each archive on a command line, by the program that reads its image's
// layout: one image converts, exactly; several are named and refused;
// every problem is said with the table's words, exit status 1, and the
// earlier output is left as it was.
TEST(WindowsArchives, ProgramsConvertTheOneImageOrSayWhyNot)
{
    const Archives archives;
    ASSERT_FALSE(archives.rows.empty());
    ASSERT_EQ(archives.stored.size(), 64931840u) << "the images archives_made made";
    TempDir dir;
    for (const std::string& name : archives.Names()) {
        SCOPED_TRACE(name);
        const std::vector<Row> rows = archives.RowsOf(name);
        std::vector<Row> images, problems;
        for (const Row& row : rows)
            (IsImage(row) ? images : problems).push_back(row);
        const bool full = images.size() == 1 && images[0].kind == "full";
        const std::string program = full ? TRACKUNFOLD_EXE : TRACKFOLD_EXE;
        const std::string said = full ? "trackunfold: " : "trackfold: ";
        const fs::path out = dir / "out.img";
        const Bytes earlier(4096, 0xEE);
        WriteBytes(out, earlier);
        const ToolResult run = RunTool(program, {archives.Archive(name), out.u8string()}, dir);
        const std::string err = WithoutCarriageReturns(run.err);
        const bool noProblem = std::all_of(rows.begin(), rows.end(),
                                           [](const Row& row) { return IsImage(row) || row.kind == "none"; });
        if (images.size() == 1 && noProblem) {
            EXPECT_EQ(run.exitCode, 0) << err;
            EXPECT_EQ(FirstDifference(ReadBytes(out), full ? archives.stored : archives.full), "");
            continue;
        }
        EXPECT_EQ(run.exitCode, 1) << run.out;
        EXPECT_EQ(FirstDifference(ReadBytes(out), earlier), "") << "the earlier output was touched";
        EXPECT_EQ(TemporaryFiles(dir), "");
        const std::string shownArchive = archives.Archive(name);
        if (images.size() > 1) {
            std::string names;
            for (const Row& image : images)
                names += (names.empty() ? "" : ", ") + image.member;
            EXPECT_EQ(err, said + shownArchive + ": holds " + std::to_string(images.size()) + " disk images (" + names +
                               "); name the one to convert with --member NAME\n");
        } else if (images.empty() && problems.size() == 1 && problems[0].kind == "none") {
            EXPECT_EQ(err.rfind(said + shownArchive + ": " + problems[0].member + ": ", 0), 0u) << err;
        } else {
            for (const Row& problem : problems) {
                const std::string start =
                    said + shownArchive + (problem.member == "-" ? "" : ": " + problem.member) + ": ";
                if (problem.kind != "none") {
                    EXPECT_TRUE(SaysWords(err, start, problem.words)) << err;
                }
            }
        }
    }
}

// trackinfo.exe says each file of an archive under its own title, an image
// in the very lines (hashes too) that it says of the plain image.
TEST(WindowsArchives, TrackinfoSaysEachFileWithItsHashes)
{
    const Archives archives;
    TempDir dir;
    const std::string stored = (archives.made / "disk.img").u8string(), full = (archives.made / "disk-full.img").u8string();
    const ToolResult plain = RunTool(TRACKINFO_EXE, {"--hash", stored, full}, dir);
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    const std::string out = WithoutCarriageReturns(plain.out);
    const size_t fullAt = out.find(full + "\n");
    ASSERT_NE(fullAt, std::string::npos) << out;
    const std::string storedLines = out.substr(out.find('\n') + 1, fullAt - out.find('\n') - 1);
    const std::string fullLines = out.substr(fullAt + full.size() + 1);
    for (const std::string& name : archives.Names()) {
        SCOPED_TRACE(name);
        const std::vector<Row> rows = archives.RowsOf(name);
        const std::string archive = archives.Archive(name);
        const ToolResult run = RunTool(TRACKINFO_EXE, {"--hash", archive}, dir);
        const std::string said = WithoutCarriageReturns(run.out);
        EXPECT_EQ(run.exitCode, std::all_of(rows.begin(), rows.end(), IsImage) ? 0 : 1) << run.err;
        size_t at = 0;
        for (const Row& row : rows) {
            if (row.member == "-") {
                EXPECT_TRUE(SaysWords(run.err, "trackinfo: " + archive + ": ", row.words)) << run.err;
                continue;
            }
            const std::string title = archive + ": " + row.member + "\n";
            const size_t found = said.find(title, at);
            ASSERT_NE(found, std::string::npos) << row.member << " in\n" << said;
            at = found + title.size();
            const std::string& lines = row.kind == "stored" ? storedLines : fullLines;
            if (IsImage(row)) {
                EXPECT_EQ(said.compare(at, lines.size(), lines), 0) << said.substr(at, 400);
            } else if (row.kind != "none") {
                EXPECT_TRUE(SaysWords(run.err, "trackinfo: " + archive + ": " + row.member + ": ", row.words))
                    << run.err;
            }
        }
    }
}

// Every archive dropped at once on each program in Explorer, each in a
// folder of its own: each image of the layout the program reads becomes a
// new file beside its archive under the table's name, where Windows takes
// that name (not one with a control character in it); every other image
// and every problem has its line in the window; nothing else is made; and
// the count at the end counts images (an archive that gives none, or
// cannot be read to its end, counts as one more).
TEST(WindowsArchives, DroppedArchivesGiveEachImageBesideThem)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "no display: Wine opens no console window";
    const Archives archives;
    for (const bool fold : {true, false}) {
        SCOPED_TRACE(fold ? "trackfold" : "trackunfold");
        const std::string reads = fold ? "stored" : "full";
        const Bytes& made = fold ? archives.full : archives.stored;
        TempDir dir;
        // What the program says of a plain image of the other layout, less its name.
        const std::string other = (archives.made / (fold ? "disk-full.img" : "disk.img")).u8string();
        const ToolResult plain =
            RunTool(fold ? TRACKFOLD_EXE : TRACKUNFOLD_EXE, {other, (dir / "plain.out").u8string()}, dir);
        const std::string refusal = WithoutCarriageReturns(plain.err);
        const std::string otherRefusal = refusal.substr(refusal.find(other) + other.size() + 2,
                                                        refusal.find('\n') - refusal.find(other) - other.size() - 2);
        ASSERT_EQ(plain.exitCode, 1) << refusal;
        std::vector<std::string> dropped;
        for (const std::string& name : archives.Names()) {
            const fs::path folder = dir.path() / fs::u8path(name + ".d");
            fs::create_directory(folder);
            fs::copy_file(fs::u8path(archives.Archive(name)), folder / fs::u8path(name));
            dropped.push_back((folder / fs::u8path(name)).u8string());
        }
        ExplorerRun run;
        for (int attempt = 1;; ++attempt) {  // a window Wine never opened: the drop again
            run = StartAsExplorerDoes(fold ? TRACKFOLD_EXE : TRACKUNFOLD_EXE, dropped);
            if (run.windowRead || !StartAgain("the drop", attempt, "no console window could be read"))
                break;
        }
        ASSERT_TRUE(run.windowRead) << "its console window was never reached";
        const std::string screen = OneLine(run.screen);
        const auto shows = [&](const std::string& words) {
            EXPECT_NE(screen.find(words), std::string::npos) << words << "\nin: " << screen;
        };
        size_t converted = 0, tried = 0;
        for (const std::string& name : archives.Names()) {
            SCOPED_TRACE(name);
            const std::vector<Row> rows = archives.RowsOf(name);
            std::map<std::string, Bytes> expected{{name, ReadBytes(fs::u8path(archives.Archive(name)))}};
            size_t images = 0;  // the members that count, each converted or not
            bool whole = true;
            for (const Row& row : rows) {
                if (row.member == "-") {
                    whole = false;
                    shows(Shown(row) + row.words);
                    continue;
                }
                if (row.kind == "none")
                    continue;  // passed over beside the images; said below if it is the one file
                ++images;
                if (row.kind == reads && WindowsTakes(Unescaped(row.converted))) {
                    ++converted;
                    shows(Shown(row) + "converted into " + row.converted + ", beside it");
                    expected[Unescaped(row.converted)] = made;
                } else if (row.kind == reads) {
                    shows(row.converted + ": is not a name Windows accepts");
                } else {
                    shows(Shown(row) + (IsImage(row) ? otherRefusal : row.words));
                }
            }
            if (images == 0 && whole)
                shows(rows.size() == 1 ? Shown(rows[0]) : name + ": holds no disk image");
            tried += images + (images == 0 || !whole ? 1 : 0);
            // The folder holds the archive and what the table says was made of it, exactly.
            std::map<std::string, Bytes> after = FolderFiles(dir.path() / fs::u8path(name + ".d"));
            for (const auto& [file, bytes] : expected) {
                EXPECT_EQ(FirstDifference(after[file], bytes), "") << trackfold::PrintableName(file);
                after.erase(file);
            }
            for (const auto& [file, bytes] : after)
                ADD_FAILURE() << "made " << trackfold::PrintableName(file) << " (" << bytes.size() << " bytes)";
        }
        shows(std::to_string(converted) + " of " + std::to_string(tried) + " converted; not converted: ");
        shows("Press any key to close this window.");
        EXPECT_EQ(run.exitCode, 1u);
    }
}
