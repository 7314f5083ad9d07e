// trackinfo says what a file is; trackfold refuses what is already full.
#include <gtest/gtest.h>

#include <map>

#include "image_check.h"
#include "support.h"

#ifdef _WIN32
#include <windows.h>

#include "explorer_run.h"
#endif
#include "model/layout/disk_header.h"
#include "sample_image.h"

using namespace trackfold;

namespace {

struct Files {
    TempDir dir;
    std::string stored, full, dataInAlt, other, missing, unknownType, rowOutOfOrder, lastRowOutOfOrder;
    std::string padded = (dir / "padded.img").string(), archive = (dir / "backup.zip").string(),
                blank = (dir / "zeros.img").string(), fullPadded = (dir / "padded.full").string();
    Files()
        : stored((dir / "disk.img").string()), full((dir / "disk.full").string()),
          dataInAlt((dir / "data.full").string()), other((dir / "notes.txt").string()),
          missing((dir / "none.img").string()), unknownType((dir / "type9.img").string()),
          rowOutOfOrder((dir / "row.img").string()), lastRowOutOfOrder((dir / "last-row.img").string())
    {
        SampleImage image;
        image.diskTypeByte = 3;
        SpreadAltTracks(image.altTracks);
        EXPECT_TRUE(WriteSampleImage(stored, image));
        EXPECT_EQ(RunTool(TRACKFOLD_EXE, {stored, full}, dir).exitCode, 0);
        std::vector<unsigned char> bytes = ReadBytes(full);
        bytes[FullTrackStart(9, image.altTracks[9][0] + 1) - 1] = 1;  // the last byte of an alt track
        WriteBytes(dataInAlt, bytes);
        WriteBytes(other, std::vector<unsigned char>(100, 'x'));
        // Only the header is read of a stored-track image: the rest may be zeros.
        std::vector<unsigned char> header = ReadBytes(stored);
        header.resize(trackfold::HeaderSize);
        header[trackfold::DiskTypeOffset] = 9;
        WriteBytes(unknownType, header);
        fs::resize_file(unknownType, trackfold::StoredImageSize);
        header[trackfold::DiskTypeOffset] = 3;
        std::swap(header[trackfold::AltTrackTableOffset + 12 * 4 + 2], header[trackfold::AltTrackTableOffset + 12 * 4 + 3]);  // zone 4
        WriteBytes(rowOutOfOrder, header);
        fs::resize_file(rowOutOfOrder, trackfold::StoredImageSize);
        // The zone last in the image reads on past its end: trackfold refuses it.
        std::swap(header[trackfold::AltTrackTableOffset + 12 * 4 + 2], header[trackfold::AltTrackTableOffset + 12 * 4 + 3]);
        const int last = static_cast<int>(trackfold::DiskTypeZones[3][trackfold::ZoneCount - 1]);
        std::swap(header[trackfold::AltTrackTableOffset + 12 * last + 2], header[trackfold::AltTrackTableOffset + 12 * last + 3]);
        WriteBytes(lastRowOutOfOrder, header);
        fs::resize_file(lastRowOutOfOrder, trackfold::StoredImageSize);
        // A sound image with bytes past its end, as a transfer or padding leaves it.
        fs::copy_file(stored, padded);
        fs::resize_file(padded, trackfold::StoredImageSize + 391680);
        // An archive whose sixth byte is 0, as a disk type 0 would be: noise where a header would be.
        std::vector<unsigned char> noise(trackfold::HeaderSize);
        for (size_t i = 0; i < noise.size(); ++i)
            noise[i] = static_cast<unsigned char>(i * 167 + 13);
        noise[0] = 'P', noise[1] = 'K', noise[trackfold::DiskTypeOffset] = 0;
        WriteBytes(archive, noise);
        fs::resize_file(archive, 90000114);
        fs::copy_file(full, fullPadded);
        fs::resize_file(fullPadded, trackfold::FullImageSize + 1);
        WriteBytes(blank, {});
        fs::resize_file(blank, trackfold::StoredImageSize);
    }
};

}  // namespace

TEST(Trackinfo, SaysWhatEachFileIs)
{
    Files files;
    struct {
        std::string path;
        int exitCode;
        std::vector<std::string> text;  // lines the plain report holds
        std::vector<std::string> json;  // and the JSON object
    } cases[] = {
        {files.stored, 0, {"layout: stored-track (64,931,840 bytes)", "disk type: 3", "header: sound",
                           "trackfold converts it, and trackunfold back, without loss"},
         {"\"layout\": \"stored\"", "\"disk_type\": 3", "\"sound\": true", "\"alt_tracks\": [["}},
        {files.full, 0, {"layout: full-track (70,627,520 bytes)", "alt tracks blank: yes",
                         "trackunfold converts it, and trackfold back, without loss"},
         {"\"layout\": \"full\"", "\"disk_type\": 3", "\"alt_tracks_blank\": true"}},
        {files.dataInAlt, 1, {"alt tracks blank: no", "trackunfold refuses it: alt track, zone 9 track 6, holds data"},
         {"\"alt_tracks_blank\": false"}},
        {files.unknownType, 1, {"disk type: 9", "header: not sound",
                                "trackfold refuses it: unknown disk type 9 (byte 5 of the header)"},
         {"\"disk_type\": 9", "\"sound\": false"}},
        // It converts, but not back: a script that removes what converted must not remove it.
        {files.rowOutOfOrder, 1, {"disk type: 3", "header: not sound",
                                  "trackfold converts it, but not without loss: its alt-track rows are not strictly "
                                  "ascending"},
         {"\"disk_type\": 3", "\"sound\": false"}},
        {files.lastRowOutOfOrder, 1, {"header: not sound", "trackfold refuses it: the alt-track row of zone"},
         {"\"verdict\": \"trackfold refuses it: the alt-track row of zone"}},
        {files.padded, 0, {"layout: unknown (65,323,520 bytes)", "disk type: 3", "header: sound",
                           "trackfold converts it; the 391,680 bytes past its end are ignored"},
         {"\"verdict\": \"trackfold converts it; the 391,680 bytes past its end are ignored\""}},
        {files.fullPadded, 0, {"trackunfold converts it; the 1 byte past its end is ignored"},
         {"\"verdict\": \"trackunfold converts it; the 1 byte past its end is ignored\""}},
        {files.archive, 1, {"no program converts it: it is no disk image: its size, 90,000,114 bytes, is neither "
                            "layout's, and its disk header is not sound"},
         {"\"disk_type\": 0", "\"sound\": false"}},
        {files.blank, 1, {"trackfold refuses it: its disk header, the first 232 bytes, is blank (all zero)"},
         {"\"disk_type\": 0", "\"sound\": false"}},
        {files.other, 1, {"layout: unknown (100 bytes)"}, {"\"layout\": \"unknown\"", "\"disk_type\": null", "\"sound\": false"}},
        {files.missing, 1, {"cannot be read"},
         {"\"size\": 0,", "\"sound\": null, \"alt_tracks\": null",
          "\"error\": \"cannot be read\", \"reason\": \"No such file or directory\""}},
        // Not read, but its size is had, and the reason is in the JSON too.
        {files.dir.path().string(), 1, {"cannot be read"},
         {"\"error\": \"cannot be read\", \"reason\": \"is a directory, not a disk image\""}},
    };
    for (const auto& c : cases) {
        const ToolResult text = RunTool(TRACKINFO_EXE, {c.path}, files.dir);
        EXPECT_EQ(text.exitCode, c.exitCode) << c.path;
        for (const std::string& line : c.text)
            EXPECT_NE(text.out.find(line), std::string::npos) << c.path << " lacks \"" << line << "\":\n" << text.out;
        const ToolResult json = RunTool(TRACKINFO_EXE, {"--json", c.path}, files.dir);
        EXPECT_EQ(json.exitCode, c.exitCode) << c.path;
        for (const std::string& field : c.json)
            EXPECT_NE(json.out.find(field), std::string::npos) << c.path << " lacks " << field << ":\n" << json.out;
    }
    // What trackinfo says of the last row out of order, trackfold does.
    EXPECT_EQ(RunTool(TRACKFOLD_EXE, {files.lastRowOutOfOrder, (files.dir / "out.full").string()}, files.dir).exitCode, 1);
    // Several files: one array, one object each; any unrecognised file fails the run.
    const ToolResult all = RunTool(TRACKINFO_EXE, {"--json", files.stored, files.full}, files.dir);
    EXPECT_EQ(all.exitCode, 0);
    const std::string out = WithoutCarriageReturns(all.out);
    EXPECT_EQ(out.front(), '[');
    EXPECT_EQ(std::count(out.begin(), out.end(), '{'), 2);
    EXPECT_EQ(out.substr(out.size() - 2), "]\n");
    EXPECT_EQ(RunTool(TRACKINFO_EXE, {files.stored, files.other}, files.dir).exitCode, 1);
}

// An image already in the full-track layout would fold into a plainly wrong
// one: trackfold refuses it before the output is touched.
TEST(Trackinfo, TrackfoldRefusesAFullTrackImage)
{
    Files files;
    const std::string out = (files.dir / "again.img").string();
    const std::string earlier = "earlier\n";
    WriteBytes(out, {earlier.begin(), earlier.end()});
    const ToolResult result = RunTool(TRACKFOLD_EXE, {files.full, out}, files.dir);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("trackfold: " + files.full + ": is already a full-track image; trackunfold converts it back"),
              std::string::npos) << result.err;
    EXPECT_EQ(ReadText(out), earlier);
}

// --version and --help for all three, from the one version the project
// keeps; trackinfo names an option it does not know, and takes what follows
// "--" as files.
TEST(Options, VersionHelpAndUnknownOptions)
{
    TempDir dir;
    const std::string version = TRACKFOLD_PROJECT_VERSION;
    const struct {
        const char* exe;
        std::vector<std::string> args;
        int exitCode;
        std::string outStart, err;
        bool whole = false;  // outStart is all of standard output
    } cases[] = {
        {TRACKFOLD_EXE, {"--version"}, 0, "trackfold " + version + "\n", ""},
        {TRACKUNFOLD_EXE, {"--version"}, 0, "trackunfold " + version + "\n", ""},
        {TRACKINFO_EXE, {"--version"}, 0, "trackinfo " + version + "\n", ""},
        {TRACKFOLD_EXE, {"--help"}, 0, "Usage: trackfold [--hash] [--member NAME] infile outfile\nConverts", ""},
        {TRACKUNFOLD_EXE, {"--help"}, 0, "Usage: trackunfold [--hash] [--member NAME] infile outfile\nConverts", ""},
        {TRACKINFO_EXE, {"--help"}, 0, "Usage: trackinfo [--json] [--hash] [--checksums=sha256|sha1|md5] [--dat LIST]... [--write-dat LAYOUT] [--] file...\nSays", ""},
        {TRACKINFO_EXE, {"--jsn", "disk.img"}, 2, "",
         "trackinfo: --jsn: unknown option; Usage: trackinfo [--json] [--hash] [--checksums=sha256|sha1|md5] [--dat LIST]... [--write-dat LAYOUT] [--] file...\n"},
#ifdef _WIN32
        // Windows' own way to ask, and a manual a Windows user can open.
        {TRACKFOLD_EXE, {"/?"}, 0, "Usage: trackfold [--hash] [--member NAME] infile outfile\nConverts", ""},
        {TRACKUNFOLD_EXE, {"/?"}, 0, "Usage: trackunfold [--hash] [--member NAME] infile outfile\nConverts", ""},
        {TRACKINFO_EXE, {"/?"}, 0, "Usage: trackinfo [--json] [--hash] [--checksums=sha256|sha1|md5] [--dat LIST]... [--write-dat LAYOUT] [--] file...\nSays", ""},
#endif
        // Asked with nothing: the usage line.
        {TRACKFOLD_EXE, {}, 0, "Usage: trackfold infile outfile\n", "", true},
        {TRACKUNFOLD_EXE, {}, 0, "Usage: trackunfold infile outfile\n", "", true},
        // Any other count is a mistake (a name with spaces, unquoted), which
        // a script must not take for a conversion.
        {TRACKFOLD_EXE, {"a"}, 2, "",
         "trackfold: 1 argument given, but it takes two paths, infile and outfile (quote a name that holds "
         "spaces); usage: trackfold [--hash] [--member NAME] [--] infile outfile\n", true},
        {TRACKFOLD_EXE, {"my", "disk.img", "my", "disk.full"}, 2, "",
         "trackfold: 4 arguments given, but it takes two paths, infile and outfile (quote a name that holds "
         "spaces); usage: trackfold [--hash] [--member NAME] [--] infile outfile\n", true},
        {TRACKFOLD_EXE, {"--", "a"}, 2, "",
         "trackfold: 1 argument given, but it takes two paths, infile and outfile (quote a name that holds "
         "spaces); usage: trackfold [--hash] [--member NAME] [--] infile outfile\n", true},
        {TRACKUNFOLD_EXE, {"a", "b", "c"}, 2, "",
         "trackunfold: 3 arguments given, but it takes two paths, infile and outfile (quote a name that holds "
         "spaces); usage: trackunfold [--hash] [--member NAME] [--] infile outfile\n", true},
        // Without "--", what begins with - is an option, not a missing file.
        {TRACKFOLD_EXE, {"-x", "a", "b"}, 2, "",
         "trackfold: -x: unknown option; usage: trackfold [--hash] [--member NAME] [--] infile outfile\n", true},
        {TRACKFOLD_EXE, {"--version", "--help"}, 2, "",
         "trackfold: --version: takes no other argument; usage: trackfold [--hash] [--member NAME] [--] infile outfile\n", true},
        {TRACKUNFOLD_EXE, {"a", "--help"}, 2, "",
         "trackunfold: --help: takes no other argument; usage: trackunfold [--hash] [--member NAME] [--] infile outfile\n", true},
        // No file is an error, so that a script never parses the usage line.
        {TRACKINFO_EXE, {}, 2, "", "trackinfo: no file named; Usage: trackinfo [--json] [--hash] [--checksums=sha256|sha1|md5] [--dat LIST]... [--write-dat LAYOUT] [--] file...\n"},
        {TRACKINFO_EXE, {"--json"}, 2, "", "trackinfo: no file named; Usage: trackinfo [--json] [--hash] [--checksums=sha256|sha1|md5] [--dat LIST]... [--write-dat LAYOUT] [--] file...\n"},
        {TRACKINFO_EXE, {"--json", "--", "--version"}, 1, "[\n  {\"path\": \"--version\"",
         "trackinfo: --version: No such file or directory\n"},
    };
    for (const auto& c : cases) {
        const ToolResult result = RunTool(c.exe, c.args, dir);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.exe << " " << (c.args.empty() ? "" : c.args[0]);
        const std::string out = WithoutCarriageReturns(result.out);
        EXPECT_EQ(c.whole ? out : out.substr(0, c.outStart.size()), c.outStart) << result.out;
        EXPECT_EQ(WithoutCarriageReturns(result.err), c.err);
        if (c.outStart.find("Usage") == 0 && c.outStart.find('\n') + 1 < c.outStart.size()) {
#ifdef _WIN32
            EXPECT_NE(result.out.find("See README.txt and the doc folder where the .zip was unpacked."),
                      std::string::npos) << result.out;
#else
            EXPECT_NE(result.out.find("(1).\n"), std::string::npos) << result.out;
#endif
        }
    }
    for (const char* name : {"a", "b", "c"})
        EXPECT_FALSE(fs::exists(dir / name)) << "a run that printed its usage made " << name;
}

#ifdef _WIN32
// Explorer's Properties > Details show what each program and the library is,
// of which version, under what copyright; Task Manager names a process by its
// description, so that is short.
TEST(Programs, CarryAVersionResource)
{
    for (const auto& [file, description] : {std::pair<const char*, std::string>{TRACKFOLD_EXE,
                                                                                 "trackfold disk image converter"},
                                           {TRACKUNFOLD_EXE, "trackunfold disk image converter"},
                                           {TRACKINFO_EXE, "trackinfo disk image inspector"},
                                           {TRACKFOLD_DLL, "trackfold disk image library"}}) {
        const std::wstring path = fs::u8path(file).wstring();
        DWORD ignored = 0;
        std::vector<unsigned char> data(GetFileVersionInfoSizeW(path.c_str(), &ignored));
        ASSERT_FALSE(data.empty()) << file;
        ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, static_cast<DWORD>(data.size()), data.data())) << file;
        const auto value = [&](const wchar_t* key) {
            wchar_t* text = nullptr;
            UINT length = 0;
            const std::wstring at = std::wstring(L"\\StringFileInfo\\040904B0\\") + key;
            return VerQueryValueW(data.data(), at.c_str(), reinterpret_cast<void**>(&text), &length)
                       ? fs::path(std::wstring(text)).u8string()
                       : std::string("(none)");
        };
        EXPECT_EQ(value(L"ProductVersion"), TRACKFOLD_PROJECT_VERSION) << file;
        EXPECT_EQ(value(L"ProductName"), "trackfold") << file;
        EXPECT_EQ(value(L"FileDescription"), description) << file;
        EXPECT_EQ(value(L"LegalCopyright").rfind("Copyright ", 0), 0u) << value(L"LegalCopyright");
    }
}

// Double-clicked, or with files dropped on it, a program started by
// Explorer has a window of its own: every file dropped is converted into a
// new file beside it, named as the page names it from its long name, and
// never replaces a file, dropped or not; the window shows a line for each
// (never the report) and a count, and stays until a key is pressed. Started
// otherwise, by cmd's start or a front end, with a window or none, a program
// keeps the command line's rules and is never kept waiting. (Wine gives a
// program a console of its own only with a display.)
TEST(Explorer, DroppedFilesConvertBesideThemAndTheWindowStays)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "no display: Wine opens no console window";
    TempDir dir;
    ASSERT_TRUE(WriteSampleImage(dir / "disk.img", SpreadSample(0)));
    ASSERT_EQ(RunTool(TRACKFOLD_EXE, {(dir / "disk.img").string(), (dir / "disk.full").string()}, dir).exitCode, 0);
    const Bytes stored = ReadBytes(dir / "disk.img"), full = ReadBytes(dir / "disk.full"), text(100, 'x');
    const std::string longest(251, 'a');  // with ".img", as long as a name may be; "-full" makes it too long
    const struct {
        const char* name;
        const char* exe;
        std::vector<std::pair<std::string, const Bytes*>> files;  // the folder's, before
        std::vector<std::string> dropped;                         // in Explorer's order
        DWORD exitCode;
        std::vector<std::string> shows;
        std::vector<std::pair<std::string, const Bytes*>> made;  // the files added, and nothing else
        Launch launch = Launch::Explorer;
        bool shortNames = false;  // dropped by their 8.3 names, as a long path may be
    } cases[] = {
        {"DoubleClicked", TRACKFOLD_EXE, {}, {}, 0,
         {"Usage: trackfold infile outfile Drop stored-track images on trackfold.exe in Explorer: each is converted "
          "into a new file beside it (disk.img into disk-full.img), and no file you drop is changed. In a Command "
          "Prompt, name the image and the new file, as in trackfold disk.img disk-full.img; trackfold /? says more."},
         {}},
        {"OneImageDropped", TRACKFOLD_EXE, {{"disk.img", &stored}}, {"disk.img"}, 0,
         {"disk.img: converted into disk-full.img, beside it 1 of 1 converted Press any key"},
         {{"disk-full.img", &full}}},
        {"TwoImagesDropped", TRACKUNFOLD_EXE, {{"disk-full.img", &full}, {"b-full.img", &full}},
         {"disk-full.img", "b-full.img"}, 0,
         {"disk-full.img: converted into disk-stored.img, beside it", "b-full.img: converted into b-stored.img, "
          "beside it 2 of 2 converted Press any key"},
         {{"disk-stored.img", &stored}, {"b-stored.img", &stored}}},
        // Once read as input and output: the text file became an image.
        {"ImageAndTextFileDropped", TRACKFOLD_EXE, {{"disk.img", &stored}, {"notes.txt", &text}},
         {"disk.img", "notes.txt"}, 1,
         {"disk.img: converted into disk-full.img, beside it",
          "notes.txt: too short to be a disk image: 100 of the 232 header bytes",
          "1 of 2 converted; not converted: notes.txt Press any key"},
         {{"disk-full.img", &full}}},
        // Taken for a command line, the second, another disk's full-track
        // image, was replaced by the first, with status 0.
        {"ImageAndFullImageDropped", TRACKFOLD_EXE, {{"a.img", &stored}, {"b-full.img", &full}},
         {"a.img", "b-full.img"}, 1,
         {"a.img: converted into a-full.img, beside it",
          "b-full.img: is already a full-track image; trackunfold converts it back",
          "1 of 2 converted; not converted: b-full.img Press any key"},
         {{"a-full.img", &full}}},
        {"NameTaken", TRACKFOLD_EXE,
         {{"disk.img", &stored}, {"disk-full.img", &text}, {"disk-full (1).img", &text}}, {"disk.img"}, 0,
         {"disk.img: converted into disk-full (2).img, beside it, as disk-full.img was there already"},
         {{"disk-full (2).img", &full}}},
        // Names in any script show as themselves in the window.
        {"NamesInAnyScript", TRACKFOLD_EXE, {{"caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac.img", &stored}},
         {"caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac.img"}, 0,
         {"caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac.img: converted into caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac-full.img, "
          "beside it"},
         {{"caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac-full.img", &full}}},
        {"ShortNameDropped", TRACKFOLD_EXE, {{"A disk of mine.image", &stored}}, {"A disk of mine.image"}, 0,
         {"A disk of mine.image: converted into A disk of mine-full.image, beside it"},
         {{"A disk of mine-full.image", &full}}, Launch::Explorer, true},
        {"NameTooLong", TRACKFOLD_EXE, {{longest + ".img", &stored}}, {longest + ".img"}, 1,
         {longest + "-full.img: is too long a name for its folder: 260 characters, where the file system takes 255 "
          "at most", "0 of 1 converted; not converted: " + longest + ".img"},
         {}},
        {"ImagesDroppedOnTrackinfo", TRACKINFO_EXE, {{"disk.img", &stored}, {"disk-full.img", &full}},
         {"disk.img", "disk-full.img"}, 0, {"trackunfold converts it, and trackfold back"}, {}},
        // A batch file's start, with a window of its own: two paths are
        // input and output, and nothing waits.
        {"Start", TRACKFOLD_EXE, {{"disk.img", &stored}}, {"disk.img", "out2.full"}, 0, {}, {{"out2.full", &full}},
         Launch::Start},
        // A console nobody sees: no wait, and two paths are input and output.
        {"NoWindow", TRACKFOLD_EXE, {{"disk.img", &stored}}, {"disk.img", "out.full"}, 0, {}, {{"out.full", &full}},
         Launch::NoWindow},
        {"HiddenWindow", TRACKINFO_EXE, {{"disk.img", &stored}}, {"disk.img"}, 0, {}, {}, Launch::HiddenWindow},
    };
    // Its output kept by whoever started it (a script, a scheduled task), a
    // program in a console of its own never waits for a key.
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    const HANDLE log = CreateFileW((dir / "log").wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                   CREATE_ALWAYS, 0, nullptr);
    const ExplorerRun logged = StartAsExplorerDoes(TRACKFOLD_EXE, {}, log, Launch::HiddenWindow);
    CloseHandle(log);
    EXPECT_FALSE(logged.waited);
    EXPECT_EQ(logged.exitCode, 0u);
    EXPECT_EQ(WithoutCarriageReturns(ReadText(dir / "log")), "Usage: trackfold infile outfile\n");

    for (const auto& c : cases) {
        const fs::path folder = dir / c.name;
        const bool visible = c.launch == Launch::Explorer;
        ExplorerRun run;
        // A window that never opened is Wine's (it ran without a console):
        // the case again, from its folder as it was.
        for (int attempt = 1;; ++attempt) {
            fs::remove_all(folder);
            fs::create_directory(folder);
            for (const auto& [name, bytes] : c.files)
                WriteBytes(folder / fs::u8path(name), *bytes);
            std::vector<std::string> paths;
            for (const std::string& name : c.dropped) {
                std::wstring path = (folder / fs::u8path(name)).wstring();
                if (c.shortNames) {
                    std::wstring shortPath(path.size() + 1, L'\0');
                    shortPath.resize(
                        GetShortPathNameW(path.c_str(), &shortPath[0], static_cast<DWORD>(shortPath.size())));
                    ASSERT_NE(fs::path(shortPath).filename(), fs::path(path).filename()) << "no short name";
                    path = shortPath;
                }
                paths.push_back(fs::path(path).u8string());
            }
            run = StartAsExplorerDoes(c.exe, paths, nullptr, c.launch);
            if (!visible || run.windowRead ||
                !StartAgain(c.exe, attempt, std::string(c.name) + ": no console window could be read"))
                break;
        }
        EXPECT_TRUE(!visible || run.windowRead) << c.name << ": its console window was never reached";
        const std::string screen = OneLine(run.screen);
        for (const std::string& words : c.shows)
            EXPECT_NE(screen.find(words), std::string::npos) << c.name << ": " << screen;
        EXPECT_EQ(screen.find("Disk Type"), std::string::npos) << c.name << ": the report shown: " << screen;
        if (visible) {
            EXPECT_NE(screen.find("Press any key to close this window."), std::string::npos) << c.name << ": " << screen;
        }
        EXPECT_EQ(run.waited, visible) << c.name;
        EXPECT_EQ(run.exitCode, c.exitCode) << c.name;
        // Every file there before holds what it held; the new ones are exact.
        std::map<std::string, Bytes> after = FolderFiles(folder);
        for (const auto& expected : {c.files, c.made}) {
            for (const auto& [name, bytes] : expected) {
                EXPECT_EQ(FirstDifference(after[name], *bytes), "") << c.name << ": " << name;
                after.erase(name);
            }
        }
        for (const auto& [name, bytes] : after)
            ADD_FAILURE() << c.name << ": made " << name << " (" << bytes.size() << " bytes)";
    }
}

// Ctrl+C in the window of a drop stops the file under way, which leaves
// nothing, keeps the images made before it, and says so above the key
// prompt. (Should the last file be done before the key reaches it, Ctrl+C
// is the key that closes the window: then everything converted.)
TEST(Explorer, CtrlCStopsADropAndSaysWhatWasDone)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "no display: Wine opens no console window";
    TempDir dir;
    ASSERT_TRUE(WriteSampleImage(dir / "disk.img", SpreadSample(0)));
    ASSERT_EQ(RunTool(TRACKFOLD_EXE, {(dir / "disk.img").string(), (dir / "disk.full").string()}, dir).exitCode, 0);
    const Bytes full = ReadBytes(dir / "disk.full");
    const fs::path folder = dir / "dropped";
    ExplorerRun run;
    for (int attempt = 1;; ++attempt) {  // as above, a window Wine never opened
        fs::remove_all(folder);
        fs::create_directory(folder);
        std::vector<std::string> dropped;
        for (const char* name : {"a.img", "b.img", "c.img", "d.img"}) {
            fs::copy_file(dir / "disk.img", folder / name);
            dropped.push_back((folder / name).u8string());
        }
        run = StartAsExplorerDoes(TRACKFOLD_EXE, dropped, nullptr, Launch::Explorer, true);
        if (run.windowRead || !StartAgain(TRACKFOLD_EXE, attempt, "no console window could be read"))
            break;
    }
    const std::string screen = OneLine(run.screen);
    EXPECT_TRUE(run.windowRead) << "its console window was never reached";
    EXPECT_TRUE(run.waited) << screen;
    EXPECT_EQ(TemporaryFiles(dir), "");
    size_t made = 0;
    for (const char* name : {"a-full.img", "b-full.img", "c-full.img", "d-full.img"}) {
        if (fs::exists(folder / name)) {
            ++made;
            EXPECT_EQ(FirstDifference(ReadBytes(folder / name), full), "") << name;
        }
    }
    if (run.exitCode == 130) {
        EXPECT_NE(screen.find("Stopped by Ctrl+C: " + std::to_string(made) + " of 4 converted; not converted: "),
                  std::string::npos) << screen;
        EXPECT_NE(screen.find("d.img Press any key to close this window."), std::string::npos) << screen;
    } else {
        EXPECT_EQ(run.exitCode, 0u) << screen;
        EXPECT_NE(screen.find("4 of 4 converted"), std::string::npos) << screen;
    }
}

// The console is the user's window, shared with the shell: the code page
// switched to show UTF-8 is put back when a program ends.
TEST(Console, ItsCodePageComesBack)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "no display: Wine opens no console window";
    TempDir dir;
    FreeConsole();
    ASSERT_TRUE(AllocConsole());
    ASSERT_TRUE(SetConsoleOutputCP(437));
    const ToolResult result = RunTool(TRACKINFO_EXE, {(dir / "none.img").string()}, dir);
    const UINT after = GetConsoleOutputCP();
    FreeConsole();
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(after, 437u);
}

// `trackinfo *.img | more`, quit early: the message says the reader went
// away, not "Invalid argument".
TEST(Trackinfo, AReaderThatWentAwayIsSaidSo)
{
    TempDir dir;
    WriteBytes(dir / "a.img", std::vector<unsigned char>(10, 'x'));
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE read = nullptr, write = nullptr;
    ASSERT_TRUE(CreatePipe(&read, &write, &inherit, 0));
    CloseHandle(read);
    const HANDLE err = CreateFileW((dir / "err").wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                   CREATE_ALWAYS, 0, nullptr);
    std::wstring command = L"\"" + fs::u8path(TRACKINFO_EXE).wstring() + L"\" \"" + (dir / "a.img").wstring() + L"\"";
    STARTUPINFOW info = {};
    info.cb = sizeof info;
    info.dwFlags = STARTF_USESTDHANDLES;
    info.hStdInput = INVALID_HANDLE_VALUE;
    info.hStdOutput = write;
    info.hStdError = err;
    PROCESS_INFORMATION process = {};
    bool started = false;
    for (int attempt = 1;
         !(started = CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &info, &process)) &&
         StartAgain(TRACKINFO_EXE, attempt, "error " + std::to_string(GetLastError()));
         ++attempt) {
    }
    ASSERT_TRUE(started);
    CloseHandle(write);
    CloseHandle(err);
    ASSERT_EQ(WaitForSingleObject(process.hProcess, 30000), WAIT_OBJECT_0);
    DWORD exitCode = 0;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    EXPECT_EQ(exitCode, 1u);
    EXPECT_EQ(WithoutCarriageReturns(ReadText(dir / "err")), "trackinfo: standard output: cannot write: Broken pipe\n");
}

// cmd leaves wildcards to the program: trackinfo expands its own, as
// Windows programs do.
TEST(Trackinfo, ExpandsItsOwnWildcards)
{
    TempDir dir;
    for (const char* name : {"a.img", "b.img", "c.txt"})
        WriteBytes(dir / name, std::vector<unsigned char>(10, 'x'));
    const ToolResult result = RunTool(TRACKINFO_EXE, {(dir / "*.img").string()}, dir);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.out.find("a.img\r\n  layout: unknown (10 bytes)"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("b.img\r\n  layout: unknown (10 bytes)"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("c.txt"), std::string::npos) << result.out;
    EXPECT_EQ(result.err, "");
}
#endif

#ifndef _WIN32
// A Linux file name may hold any bytes; the JSON stays valid UTF-8, with
// U+FFFD for each byte that is not.
TEST(Trackinfo, JsonNamesAreValidUtf8WhateverTheBytes)
{
    TempDir dir;
    const std::string name = (dir / "bad\xff\xfe \xc3\xa9\xed\xa0\x80.img").string();
    WriteBytes(name, std::vector<unsigned char>(10, 'x'));
    const ToolResult result = RunTool(TRACKINFO_EXE, {"--json", name}, dir);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.out.find("bad\\ufffd\\ufffd \xc3\xa9\\ufffd\\ufffd\\ufffd.img\""), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find('\xff'), std::string::npos);
}
#endif
