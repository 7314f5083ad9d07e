// Bad input, bad paths and failing devices: every case must end with a
// truthful status and message, leave the input alone, and never leave a
// half-written image looking finished.
#include <gtest/gtest.h>

#include <functional>

#include "image_check.h"
#include "model/layout/disk_header.h"
#include "support.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

using namespace trackfold;

namespace {

const std::string Kept = "an older file that a failed run must leave alone\n";

enum class OutputAfter {
    Kept,       // the file that was there before is unchanged
    Absent,     // no file was there and none is
    Converted,  // a complete image, equal to the model of the (short) input
    Unfolded,   // the stored-track image of Type0Image, that the full-track input was made of
    Device,     // a character device, still there
    Folder,     // the folder named as output is still a folder
    Input,      // the output named the input, whose bytes are checked anyway
    Fifo,       // the FIFO named as output is still a FIFO
    Loop,       // the two links named loop.a and loop.b still point at each other
    Unchanged,  // the file at the output path has the bytes it had before the run
};

struct Paths {
    std::string in, out;
    fs::path runIn = {};  // the program's current folder, when the paths rely on it; else the suite's
};

struct FaultCase {
    const char* name;
    // Prepares the folder and says which paths to pass.
    std::function<Paths(const TempDir&)> setup;
    int exitCode;
    const char* stdoutStart;  // what standard output must begin with
    const char* stderrHas;    // besides "trackfold: " and the path named
    OutputAfter output;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

SampleImage Type0Image()
{
    SampleImage image;
    SpreadAltTracks(image.altTracks);
    return image;
}

// The suite's complete stored-track image, made once and written into each
// case's folder that needs it.
const std::vector<unsigned char>& StoredImage()
{
    static const std::vector<unsigned char> bytes = [] {
        TempDir dir;
        WriteSampleImage(dir / "disk.img", Type0Image());
        return ReadBytes(dir / "disk.img");
    }();
    return bytes;
}

// A complete image, cut to `length` bytes (or padded with zeros); the
// output path holds an older file.
std::function<Paths(const TempDir&)> ShortImage(uint32_t length)
{
    return [length](const TempDir& dir) {
        const fs::path in = dir / "disk.img";
        WriteBytes(in, StoredImage());
        fs::resize_file(in, length);
        WriteBytes(dir / "disk.out", {Kept.begin(), Kept.end()});
        return Paths{in.string(), (dir / "disk.out").string()};
    };
}

// A complete image whose zone `zone` takes none of its alt-track row, as
// the row's last entry lies beyond the zone; the output path holds an older file.
std::function<Paths(const TempDir&)> RowPastItsZone(int zone)
{
    return [zone](const TempDir& dir) {
        SampleImage image = Type0Image();
        image.altTracks[zone][ZoneAltTracks - 1] = static_cast<uint8_t>(ZoneTracks[zone]);
        WriteSampleImage((dir / "disk.img").string().c_str(), image);
        WriteBytes(dir / "disk.out", {Kept.begin(), Kept.end()});
        return Paths{(dir / "disk.img").string(), (dir / "disk.out").string()};
    };
}

// A file of `size` bytes `fill` whose byte 5 is `typeByte`.
std::function<Paths(const TempDir&)> SmallImage(size_t size, uint8_t typeByte, uint8_t fill = 0x11)
{
    return [size, typeByte, fill](const TempDir& dir) {
        std::vector<unsigned char> bytes(size, fill);
        if (size > 5)
            bytes[5] = typeByte;
        WriteBytes(dir / "disk.img", bytes);
        WriteBytes(dir / "disk.out", {Kept.begin(), Kept.end()});
        return Paths{(dir / "disk.img").string(), (dir / "disk.out").string()};
    };
}

// 90,000,114 bytes with noise where a header would be, as an archive has,
// whose byte 5 is `typeByte`; the output path holds an older file.
std::function<Paths(const TempDir&)> Archive(uint8_t typeByte)
{
    return [typeByte](const TempDir& dir) {
        std::vector<unsigned char> bytes(HeaderSize);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<unsigned char>(i * 167 + 13);
        bytes[5] = typeByte;  // the disk type byte
        WriteBytes(dir / "disk.img", bytes);
        fs::resize_file(dir / "disk.img", 90000114);
        WriteBytes(dir / "disk.out", {Kept.begin(), Kept.end()});
        return Paths{(dir / "disk.img").string(), (dir / "disk.out").string()};
    };
}

// The output names the input itself, spelt as `spell` makes it: a complete
// image, which would convert were the name not caught, and be destroyed.
std::function<Paths(const TempDir&)> SameFile(std::function<std::string(const TempDir&)> spell)
{
    return [spell](const TempDir& dir) {
        WriteBytes(dir / "disk.img", StoredImage());
        return Paths{(dir / "disk.img").string(), spell(dir)};
    };
}

std::function<Paths(const TempDir&)> FullImageTo(std::function<std::string(const TempDir&)> out)
{
    return [out](const TempDir& dir) {
        WriteBytes(dir / "disk.img", StoredImage());
        return Paths{(dir / "disk.img").string(), out(dir)};
    };
}

#ifdef _WIN32
// `name` in the test's folder.
std::function<std::string(const TempDir&)> Named(const char* name)
{
    return [name](const TempDir& dir) { return (dir.path() / fs::u8path(name)).u8string(); };
}

const char* const DeviceWords =
    "is the name of a Windows device (CON, AUX, PRN, COM1 ...), even with an extension; name the image otherwise";
#endif

const uint32_t Type0ZoneStart7 = 0x216f1a0;   // input position 7
const uint32_t Type0ZoneStart10 = 0x2a4d880;  // input position 10

const FaultCase Cases[] = {
    {"MissingInput", [](const TempDir& dir) { return Paths{(dir / "none.img").string(), (dir / "disk.out").string()}; },
     1, "", "No such file or directory", OutputAfter::Absent},
    {"DirectoryInput", [](const TempDir& dir) { return Paths{dir.path().string(), (dir / "disk.out").string()}; },
     1, "", "is a directory", OutputAfter::Absent},
#ifndef _WIN32
    {"FifoInput", [](const TempDir& dir) {
         mkfifo((dir / "pipe").string().c_str(), 0600);
         return Paths{(dir / "pipe").string(), (dir / "disk.out").string()}; },
     1, "", "not a regular file", OutputAfter::Absent},
    {"SameFileBySymbolicLink", SameFile([](const TempDir& dir) {
         fs::create_symlink(dir / "disk.img", dir / "link.img");
         return (dir / "link.img").string(); }),
     1, "", "is the input image itself", OutputAfter::Input},
#endif
    {"SameFileByPath", SameFile([](const TempDir& dir) { return (dir / "disk.img").string(); }),
     1, "", "is the input image itself", OutputAfter::Input},
    {"SameFileByDottedPath", SameFile([](const TempDir& dir) { return (dir.path() / "." / "disk.img").string(); }),
     1, "", "is the input image itself", OutputAfter::Input},
    {"SameFileByHardLink", SameFile([](const TempDir& dir) {
         fs::create_hard_link(dir / "disk.img", dir / "hard.img");
         return (dir / "hard.img").string(); }),
     1, "", "is the input image itself", OutputAfter::Input},
    {"EmptyInput", SmallImage(0, 0), 1, "", "too short", OutputAfter::Kept},
    {"HeaderOneByteShort", SmallImage(HeaderSize - 1, 0), 1, "", "231 of the 232 header bytes", OutputAfter::Kept},
    {"DiskType7", SmallImage(HeaderSize, 0xF7), 1, "", "unknown disk type 7", OutputAfter::Kept},
    {"DiskType15", SmallImage(HeaderSize, 0xFF), 1, "", "unknown disk type 15", OutputAfter::Kept},
    // Refused before the output is opened: converted, it would replace a good
    // file with a disk whose missing tracks are zeros.
    {"TruncatedInsideAZone", ShortImage(Type0ZoneStart7 + 12345), 1, "",
     "too short for disk type 0: 35,070,425 of the 64,931,840 bytes its tracks need", OutputAfter::Kept},
    {"TruncatedAtAZoneBoundary", ShortImage(Type0ZoneStart10), 1, "",
     "too short for disk type 0: 44,357,760 of the 64,931,840 bytes", OutputAfter::Kept},
    {"TruncatedAfterTheHeader", ShortImage(HeaderSize), 1, "",
     "too short for disk type 0: 232 of the 64,931,840 bytes", OutputAfter::Kept},
    {"OneByteShort", ShortImage(StoredImageSize - 1), 1, "",
     "64,931,839 of the 64,931,840 bytes", OutputAfter::Kept},
    // No sound header: no disk image, and no word of padding it.
    {"NotesWithADiskTypeByte", SmallImage(300, 0x03), 1, "",
     "is no disk image: it is shorter than a stored-track image, 300 of 64,931,840 bytes", OutputAfter::Kept},
    // Zone 10 is the image's last: its twelve tracks too many lie past the end.
    {"RowReadsPastTheEnd", RowPastItsZone(10), 1, "",
     "the alt-track row of zone 10 does not ascend inside the zone, so the layout reads 391,680 bytes past "
     "the end of the image", OutputAfter::Kept},
    // Longer than a stored-track image and no header: no disk at all, whatever its sixth byte says.
    {"ArchiveWithADiskTypeByte", Archive(0), 1, "",
     "is no disk image: its size, 90,000,114 bytes, is neither layout's, and its disk header is not sound",
     OutputAfter::Kept},
    {"ArchiveWithAnUnknownDiskType", Archive(0x1C), 1, "", "is no disk image: its size, 90,000,114 bytes",
     OutputAfter::Kept},
    {"BlankHeader", SmallImage(StoredImageSize, 0, 0), 1, "",
     "its disk header, the first 232 bytes, is blank (all zero)", OutputAfter::Kept},
    // Bytes past its end, as a transfer or padding leaves them, are ignored.
    {"PaddedImage", ShortImage(StoredImageSize + 391680), 0, "Disk Type = 0\n", "", OutputAfter::Converted},
    {"OutputInMissingFolder", FullImageTo([](const TempDir& dir) { return (dir / "no" / "disk.out").string(); }),
     1, "", "No such file or directory", OutputAfter::Absent},
    // RunTool's own standard output: the report and the image would mix.
    {"OutputIsStandardOutput", FullImageTo([](const TempDir& dir) { return (dir / "tool.out").string(); }),
     1, "", "is where this program's report goes", OutputAfter::Input},
    {"EmptyOutputName", FullImageTo([](const TempDir&) { return std::string(); }),
     1, "", "No such file or directory", OutputAfter::Absent},
    {"OutputIsADirectory", FullImageTo([](const TempDir& dir) {
         fs::create_directory(dir / "folder");
         return (dir / "folder").string(); }),
     1, "", "cannot create", OutputAfter::Folder},
    {"LongerOutputIsReplaced", FullImageTo([](const TempDir& dir) {
         WriteBytes(dir / "disk.out", std::vector<unsigned char>(FullImageSize + 4096, 0xEE));
         return (dir / "disk.out").string(); }),
     0, "Disk Type = 0\n", "", OutputAfter::Converted},
#ifdef _WIN32
    // A device is written in place: never renamed over, never removed.
    {"NulDevice", FullImageTo([](const TempDir&) { return std::string("NUL"); }),
     0, "Disk Type = 0\n", "", OutputAfter::Input},
    {"NulDeviceInAFolder", FullImageTo([](const TempDir& dir) { return (dir / "nul.img").string(); }),
     0, "Disk Type = 0\n", "", OutputAfter::Input},
    // Told before converting, rather than by a failed rename after it.
    {"NameWindowsRejects", FullImageTo([](const TempDir& dir) { return (dir / "a<b.img").string(); }),
     1, "", "is not a name Windows accepts: it holds a character such as", OutputAfter::Input},
    // Refused before the whole image is written, not when it was to be put
    // in place: no file system Windows writes takes a name of 256.
    {"NameTooLongForItsFolder", FullImageTo([](const TempDir& dir) { return (dir / std::string(256, 'a')).string(); }),
     1, "", "is too long a name for its folder: 256 characters, where the file system takes 255 at most",
     OutputAfter::Absent},
    // Decided by the name, never by opening it: a port that is not there
    // opens as nothing, and the whole image would be written before the
    // rename failed. None is opened here, so none is written.
    {"DeviceNameWithAnExtension", FullImageTo(Named("aux.txt")), 1, "", DeviceWords, OutputAfter::Input},
    {"PortNameWithAnExtension", FullImageTo(Named("lpt1.full")), 1, "", DeviceWords, OutputAfter::Input},
    {"PrinterNameWithAnExtension", FullImageTo(Named("prn.img")), 1, "", DeviceWords, OutputAfter::Input},
    {"SerialPortNameWithAnExtension", FullImageTo(Named("com5.img")), 1, "", DeviceWords, OutputAfter::Input},
    {"PortNameWithSpacesAndTrailingDots", FullImageTo(Named("Lpt2 .img. ")), 1, "", DeviceWords, OutputAfter::Input},
    {"PortNameWithASuperscriptDigit", FullImageTo(Named("COM\u00b3.img")), 1, "", DeviceWords, OutputAfter::Input},
    {"PortNameAlone", FullImageTo([](const TempDir&) { return std::string("LPT1"); }), 1, "", DeviceWords,
     OutputAfter::Input},
    {"SerialPortNameAlone", FullImageTo([](const TempDir&) { return std::string("COM9"); }), 1, "", DeviceWords,
     OutputAfter::Input},
    // The current folder of the drive, here the test's own: refused as a folder is.
    {"DriveLetterAlone", [](const TempDir& dir) {
         Paths paths = FullImageTo([](const TempDir& d) { return d.path().root_name().string(); })(dir);
         paths.runIn = dir.path();
         return paths; },
     1, "", "cannot create: Is a directory", OutputAfter::Input},
    // cmd hands a wildcard over as typed, here one that would match.
    {"WildcardInput", [](const TempDir& dir) {
         const Paths paths = FullImageTo([](const TempDir& d) { return (d / "disk.out").string(); })(dir);
         return Paths{(dir / "*.img").string(), paths.out}; },
     1, "", "is a wildcard; trackfold takes one image and no wildcards: to convert several, use for %f in (*.img) "
     "do ..., as README.txt shows", OutputAfter::Absent},
    // What a shell could not write in place is not replaced either.
    {"ReadOnlyOutput", FullImageTo([](const TempDir& dir) {
         WriteBytes(dir / "disk.out", {Kept.begin(), Kept.end()});
         fs::permissions(dir / "disk.out", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
         return (dir / "disk.out").string(); }),
     1, "", "Permission denied", OutputAfter::Kept},
#else
    {"FullDevice", FullImageTo([](const TempDir&) { return std::string("/dev/full"); }),
     1, "Disk Type = 0\n", "No space left on device", OutputAfter::Device},
    {"NullDevice", FullImageTo([](const TempDir&) { return std::string("/dev/null"); }),
     0, "Disk Type = 0\n", "", OutputAfter::Device},
    // Replacing a link of the loop would leave a file where a link was.
    {"LoopOfLinks", FullImageTo([](const TempDir& dir) {
         fs::create_symlink("loop.b", dir / "loop.a");
         fs::create_symlink("loop.a", dir / "loop.b");
         return (dir / "loop.a").string(); }),
     1, "", "Too many levels of symbolic links", OutputAfter::Loop},
    // Nobody reads it: opening it for writing would wait for ever.
    {"FifoOutput", FullImageTo([](const TempDir& dir) {
         mkfifo((dir / "pipe").string().c_str(), 0600);
         return (dir / "pipe").string(); }),
     1, "", "is a FIFO or socket", OutputAfter::Fifo},
#endif
};

// The full-track image trackfold makes of the suite's stored-track image, once.
const std::vector<unsigned char>& FullImage()
{
    static const std::vector<unsigned char> bytes = [] {
        TempDir dir;
        WriteBytes(dir / "stored.img", StoredImage());
        RunTool(TRACKFOLD_EXE, {(dir / "stored.img").string(), (dir / "full.img").string()}, dir);
        return ReadBytes(dir / "full.img");
    }();
    return bytes;
}

// That full-track image changed by `patch`; the output path holds an older file.
std::function<Paths(const TempDir&)> FullTrackImage(std::function<void(std::vector<unsigned char>&)> patch)
{
    return [patch](const TempDir& dir) {
        std::vector<unsigned char> bytes = FullImage();
        patch(bytes);
        WriteBytes(dir / "disk.img", bytes);
        WriteBytes(dir / "disk.out", {Kept.begin(), Kept.end()});
        return Paths{(dir / "disk.img").string(), (dir / "disk.out").string()};
    };
}

void Unchanged(std::vector<unsigned char>&) {}

const uint32_t HeaderAt = FullTrackStart(0, HeaderTrack(Type0Image()));
const uint32_t Zone9AltTrack5 = FullTrackStart(9, Type0Image().altTracks[9][5]);
const uint32_t Zone9AltTrackSize = FullTrackStart(9, 1) - FullTrackStart(9, 0);

// Sets entry `index` of zone `zone`'s alt-track row in the full-track image's header.
std::function<void(std::vector<unsigned char>&)> Row(int zone, int index, uint8_t entry)
{
    return [zone, index, entry](std::vector<unsigned char>& b) {
        b[HeaderAt + AltTrackTableOffset + ZoneAltTracks * zone + index] = entry;
    };
}

// A file of `size` zeros at the output path, as another disk would lie there.
std::function<Paths(const TempDir&)> WithOutputOfSize(std::function<Paths(const TempDir&)> setup, uint32_t size)
{
    return [setup, size](const TempDir& dir) {
        Paths paths = setup(dir);
        paths.out = (dir / "other.img").string();
        WriteBytes(paths.out, {});
        fs::resize_file(paths.out, size);
        return paths;
    };
}

// A copy of the input at the output path, padded with zeros or cut to
// `size` bytes: another disk of the layout the program reads.
std::function<Paths(const TempDir&)> WithOutputLikeInput(std::function<Paths(const TempDir&)> setup, uint32_t size)
{
    return [setup, size](const TempDir& dir) {
        Paths paths = setup(dir);
        paths.out = (dir / "other.img").string();
        fs::copy_file(paths.in, paths.out);
        fs::resize_file(paths.out, size);
        return paths;
    };
}

// trackinfo and the page take a file of the full-track size for a full-track
// image, whatever its header; and what lies at the output path in the layout
// the program reads is another disk, not an earlier result.
const FaultCase FullSizeCases[] = {
    {"AllZerosOfTheFullTrackSize", [](const TempDir& dir) {
         const Paths paths = SmallImage(0, 0)(dir);
         fs::resize_file(paths.in, FullImageSize);
         return paths; },
     1, "", "has the full-track size, 70,627,520 bytes, so it is no stored-track image; trackunfold converts such "
     "an image, but not this one: it has no sound disk header", OutputAfter::Kept},
    {"FullTrackImageWithAnUnknownDiskType",
     FullTrackImage([](std::vector<unsigned char>& b) { b[HeaderAt + 5] = 7; }), 1, "",
     "has the full-track size, 70,627,520 bytes", OutputAfter::Kept},
    {"FullTrackImage", FullTrackImage(Unchanged), 1, "",
     "is already a full-track image; trackunfold converts it back", OutputAfter::Kept},
    // With bytes past its end, its first bytes zeros of an alt track, not a header.
    {"FullTrackImageWithBytesPastItsEnd",
     FullTrackImage([](std::vector<unsigned char>& b) { b.insert(b.end(), {'x', 'y'}); }), 1, "",
     "looks like a full-track image with 2 bytes appended: its alt tracks are blank; trackunfold converts it",
     OutputAfter::Kept},
    {"AnotherStoredDiskAtTheOutput", WithOutputOfSize(FullImageTo([](const TempDir&) { return std::string(); }),
                                                      StoredImageSize),
     1, "", "is a stored-track image, another disk rather than an earlier output of trackfold; not replacing it "
     "(remove it first, or name another output)", OutputAfter::Unchanged},
    // Padded, or cut short with its header whole: still another disk.
    {"APaddedStoredDiskAtTheOutput",
     WithOutputLikeInput(FullImageTo([](const TempDir&) { return std::string(); }), StoredImageSize + 391680),
     1, "", "is a stored-track image, another disk", OutputAfter::Unchanged},
    {"AStoredDiskCutShortAtTheOutput",
     WithOutputLikeInput(FullImageTo([](const TempDir&) { return std::string(); }), 10000000),
     1, "", "is a stored-track image, another disk", OutputAfter::Unchanged},
    {"AnEarlierFullTrackOutputIsReplaced",
     WithOutputOfSize(FullImageTo([](const TempDir&) { return std::string(); }), FullImageSize),
     0, "Disk Type = 0\n", "", OutputAfter::Converted},
};

// The same for trackunfold: a full-track image, which it would convert.
std::function<Paths(const TempDir&)> SameFullTrackFile(std::function<std::string(const TempDir&)> spell)
{
    return [spell](const TempDir& dir) {
        Paths paths = FullTrackImage(Unchanged)(dir);
        paths.out = spell(dir);
        return paths;
    };
}

const FaultCase UnfoldCases[] = {
    {"AnotherFullDiskAtTheOutput",
     WithOutputOfSize(FullTrackImage(Unchanged), FullImageSize),
     1, "", "is a full-track image, another disk rather than an earlier output of trackunfold; not replacing it",
     OutputAfter::Unchanged},
    {"APaddedFullDiskAtTheOutput",
     WithOutputLikeInput(FullTrackImage(Unchanged), FullImageSize + 1000),
     1, "", "is a full-track image, another disk", OutputAfter::Unchanged},
    // Cut to less than a stored-track image, it is told by where its header lies.
    {"AFullDiskCutShorterThanAStoredOneAtTheOutput",
     WithOutputLikeInput(FullTrackImage(Unchanged), 5000000),
     1, "", "is a full-track image, another disk", OutputAfter::Unchanged},
    {"AFullDiskCutShortAtTheOutput",
     WithOutputLikeInput(FullTrackImage(Unchanged), FullImageSize - 1000000),
     1, "", "is a full-track image, another disk", OutputAfter::Unchanged},
    // An earlier result padded: a stored-track image, its header its first
    // bytes, though its zone 0 row begins with track 0 as a full-track
    // image's does when it keeps its header at track 0.
    {"AnEarlierStoredOutputPaddedIsReplaced", [](const TempDir& dir) {
         Paths paths = FullTrackImage(Unchanged)(dir);
         EXPECT_EQ(Type0Image().altTracks[0][0], 0);
         WriteBytes(paths.out, StoredImage());
         fs::resize_file(paths.out, StoredImageSize + 1000);
         return paths; },
     0, "Disk Type = 0\n", "", OutputAfter::Unfolded},
    // The same with zone 0's row beginning at track 5, so that its header is
    // where a full-track image would keep one: its alt tracks, holding data
    // there, say it is no full-track image.
    {"AnEarlierStoredOutputPaddedHeaderFirstIsReplaced", [](const TempDir& dir) {
         Paths paths = FullTrackImage(Unchanged)(dir);
         std::vector<unsigned char> earlier = StoredImage();
         for (int k = 0; k < ZoneAltTracks; ++k)
             earlier[AltTrackTableOffset + k] = static_cast<unsigned char>(5 + 10 * k);
         WriteBytes(paths.out, earlier);
         fs::resize_file(paths.out, StoredImageSize + 320);
         return paths; },
     0, "Disk Type = 0\n", "", OutputAfter::Unfolded},
    {"MissingInput", [](const TempDir& dir) { return Paths{(dir / "none.img").string(), (dir / "disk.out").string()}; },
     1, "", "No such file or directory", OutputAfter::Absent},
    {"SameFileByDottedPath",
     SameFullTrackFile([](const TempDir& dir) { return (dir.path() / "." / "disk.img").string(); }),
     1, "", "is the input image itself", OutputAfter::Input},
    // Padded to the next multiple of 512, as a copy through a block device leaves it.
    {"PaddedTo512Bytes", FullTrackImage([](std::vector<unsigned char>& b) { b.resize(b.size() + 320); }),
     0, "Disk Type = 0\n", "", OutputAfter::Unfolded},
    {"OneByteShort", FullTrackImage([](std::vector<unsigned char>& b) { b.pop_back(); }),
     1, "", "too short to be a full-track image: 70,627,519 of 70,627,520 bytes", OutputAfter::Kept},
    {"UnknownDiskType", FullTrackImage([](std::vector<unsigned char>& b) { b[HeaderAt + 5] = 7; }),
     1, "", "no sound disk header", OutputAfter::Kept},
    {"RowOutOfOrder", FullTrackImage(Row(3, 5, 1)),
     1, "", "no sound disk header", OutputAfter::Kept},
    {"RowLeavesItsZone", FullTrackImage(Row(12, 11, 149)),
     1, "", "no sound disk header", OutputAfter::Kept},
    {"AltTrackHoldsData", FullTrackImage([](std::vector<unsigned char>& b) { b[Zone9AltTrack5 + 777] = 1; }),
     1, "", "alt track, zone 9 track 49, holds data", OutputAfter::Kept},
    // Its only data in block 1, at the track's last byte.
    {"AltTrackHoldsDataInBlock1", FullTrackImage([](std::vector<unsigned char>& b) { b[Zone9AltTrack5 + Zone9AltTrackSize - 1] = 1; }),
     1, "", "alt track, zone 9 track 49, holds data", OutputAfter::Kept},
};

bool IsCharacterDevice(const std::string& path)
{
    return fs::is_character_file(fs::symlink_status(path));
}

// Runs `exe` on the case's paths and checks everything the case promises.
void ExpectFault(const FaultCase& c, const std::string& tool, const std::string& exe)
{
    TempDir dir;
    const Paths paths = c.setup(dir);
    const bool inputIsFile = fs::is_regular_file(paths.in);
    const std::vector<unsigned char> inputBefore = inputIsFile ? ReadBytes(paths.in) : std::vector<unsigned char>{};
    const std::vector<unsigned char> outputBefore =
        c.output == OutputAfter::Unchanged ? ReadBytes(paths.out) : std::vector<unsigned char>{};

    // Named in full first: on Windows a path without a drive is on the current one.
    const std::string program = fs::absolute(fs::u8path(exe)).u8string();
    const fs::path suiteFolder = fs::current_path();
    if (!paths.runIn.empty())
        fs::current_path(paths.runIn);
    const ToolResult result = RunTool(program, {paths.in, paths.out}, dir);
    fs::current_path(suiteFolder);

    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    const std::string out = WithoutCarriageReturns(result.out);
    EXPECT_EQ(out.substr(0, std::string(c.stdoutStart).size()), c.stdoutStart) << out;
    if (*c.stdoutStart == '\0') {
        EXPECT_EQ(out, "");
    }
    if (*c.stderrHas == '\0') {
        EXPECT_EQ(result.err, "");
    } else {
        EXPECT_EQ(result.err.rfind(tool + ": ", 0), 0u) << result.err;
        // The input, the output, or the output's folder that refused the new image.
        EXPECT_TRUE(result.err.find(paths.in) != std::string::npos ||
                    result.err.find(fs::path(paths.out).parent_path().string()) != std::string::npos)
            << result.err;
        EXPECT_NE(result.err.find(c.stderrHas), std::string::npos) << result.err;
    }
    if (inputIsFile) {
        EXPECT_TRUE(ReadBytes(paths.in) == inputBefore) << "the input changed";
    }

    switch (c.output) {
    case OutputAfter::Kept:
        EXPECT_EQ(ReadText(paths.out), Kept);
        break;
    case OutputAfter::Absent:
        EXPECT_FALSE(fs::exists(fs::symlink_status(paths.out)));
        break;
    case OutputAfter::Folder:
        EXPECT_TRUE(fs::is_directory(paths.out));
        break;
    case OutputAfter::Input:
        break;
    case OutputAfter::Converted:
        EXPECT_EQ(FirstDifference(ReadBytes(paths.out), ModelConversion(inputBefore, Type0Image()).image), "");
        break;
    case OutputAfter::Unfolded:
        EXPECT_EQ(FirstDifference(ReadBytes(paths.out), StoredImage()), "");
        break;
    case OutputAfter::Device:
        EXPECT_TRUE(IsCharacterDevice(paths.out)) << paths.out << " is no longer a device";
        break;
    case OutputAfter::Loop:
        EXPECT_EQ(fs::read_symlink(fs::path(paths.out).parent_path() / "loop.b"), "loop.a");
        EXPECT_EQ(fs::read_symlink(paths.out), "loop.b");
        break;
    case OutputAfter::Fifo:
        EXPECT_TRUE(fs::is_fifo(fs::symlink_status(paths.out)));
        break;
    case OutputAfter::Unchanged:
        EXPECT_TRUE(ReadBytes(paths.out) == outputBefore) << "the file at the output path changed";
        break;
    }
    EXPECT_EQ(TemporaryFiles(dir), "");
}

}  // namespace

class Faults : public testing::TestWithParam<FaultCase> {};

TEST_P(Faults, FailTruthfullyAndLoseNothing) { ExpectFault(GetParam(), "trackfold", TRACKFOLD_EXE); }

INSTANTIATE_TEST_SUITE_P(Trackfold, Faults, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(TrackfoldFullSize, Faults, testing::ValuesIn(FullSizeCases),
                         [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

class UnfoldFaults : public testing::TestWithParam<FaultCase> {};

TEST_P(UnfoldFaults, RefuseBeforeTouchingTheOutput) { ExpectFault(GetParam(), "trackunfold", TRACKUNFOLD_EXE); }

INSTANTIATE_TEST_SUITE_P(Trackunfold, UnfoldFaults, testing::ValuesIn(UnfoldCases),
                         [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });
