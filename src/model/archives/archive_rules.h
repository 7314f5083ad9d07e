// Archives as collectors keep their images: one archive a disk (a zip, a
// 7z, a gzip or xz stream), sometimes several images in one. An archive is
// known by its first bytes, never by its name, and only a file that is no
// disk image is asked whether it is one: an image whose first bytes happen
// to spell a signature is still an image. What may come out of a member is
// bounded by the largest image, so that no archive (a zip bomb) can fill
// memory or disk. No I/O here: the programs' reader (src/archives) asks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "model/geometry/geometry.h"
#include "model/image/judge.h"

namespace trackfold {

enum class ArchiveKind { None, Zip, SevenZip, Gzip, Xz };

struct ArchiveSignature {
    ArchiveKind kind;
    const char* name;  // as the words say it
    unsigned char bytes[6];
    size_t length;
};

constexpr ArchiveSignature ArchiveSignatures[] = {
    {ArchiveKind::Zip, "zip archive", {'P', 'K', 3, 4}, 4},
    {ArchiveKind::Zip, "zip archive", {'P', 'K', 5, 6}, 4},  // an empty zip: its end record alone
    {ArchiveKind::Zip, "zip archive", {'P', 'K', 7, 8}, 4},  // the first part of a split zip
    {ArchiveKind::SevenZip, "7z archive", {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C}, 6},
    {ArchiveKind::Gzip, "gzip stream", {0x1F, 0x8B}, 2},
    {ArchiveKind::Xz, "xz stream", {0xFD, '7', 'z', 'X', 'Z', 0}, 6},
};

// The bytes a file must hold to be told by its signature.
constexpr size_t ArchiveSignatureBytes = 6;
static_assert([] {
    for (const ArchiveSignature& signature : ArchiveSignatures)
        if (signature.length == 0 || signature.length > ArchiveSignatureBytes)
            return false;
    return true;
}(), "every signature is read from the first bytes of a file");

// The archive whose signature `bytes` (`size` of a file's first bytes) begin with.
inline const ArchiveSignature* ArchiveSignatureOf(const unsigned char* bytes, size_t size)
{
    for (const ArchiveSignature& signature : ArchiveSignatures)
        if (size >= signature.length && std::memcmp(bytes, signature.bytes, signature.length) == 0)
            return &signature;
    return nullptr;
}

// Whether the judge found a disk in a file: an image that converts, or one
// of either layout with a fault. Only a file with no disk in it is asked
// whether it is an archive.
inline bool HoldsDisk(const Judgement& judgement)
{
    return judgement.finding == Finding::Converts || FactsOf(judgement.finding).taken != Taken::NoDisk;
}

// The archive a file is, by its first bytes (`size` of them), when the
// judge found no disk in it; or null.
inline const ArchiveSignature* ArchiveOf(const unsigned char* first, size_t size, const Judgement& judgement)
{
    return HoldsDisk(judgement) ? nullptr : ArchiveSignatureOf(first, size);
}

// A tar archive, as a gzip or xz stream often holds one (.tar.gz): known
// by the "ustar" its first header carries at byte 257. Not opened as an
// archive of its own: only named, as an archive inside the archive.
constexpr size_t TarMagicOffset = 257;
inline bool IsTarArchive(const unsigned char* bytes, size_t size)
{
    return size >= TarMagicOffset + 5 && std::memcmp(bytes + TarMagicOffset, "ustar", 5) == 0;
}

// A member of an archive that is an archive itself (its first `size`
// bytes an archive's, tar's too) and no disk: named, never opened.
inline bool IsArchiveInside(const unsigned char* bytes, size_t size, const Judgement& judgement)
{
    return !HoldsDisk(judgement) && (ArchiveSignatureOf(bytes, size) != nullptr || IsTarArchive(bytes, size));
}

// A gzip or xz stream holds one file and, for this reader, no name of it:
// the member is named after the stream, less its suffix.
constexpr bool HoldsOneUnnamedFile(ArchiveKind kind) { return kind == ArchiveKind::Gzip || kind == ArchiveKind::Xz; }

// The name of a stream's one file, from the stream's file name (no folder):
// "disk.img.gz" holds "disk.img", its suffix's case aside; "image" where
// the stream has no name.
inline std::string StreamMemberName(const std::string& streamName)
{
    // A suffix and what it stands for: .tgz and .txz hold a .tar.
    for (const auto& [suffix, becomes] : {std::pair<const char*, const char*>{".gz", ""}, {".xz", ""}, {".gzip", ""},
                                          {".tgz", ".tar"}, {".txz", ".tar"}}) {
        const size_t length = std::strlen(suffix);
        if (streamName.size() <= length)
            continue;
        bool ends = true;
        for (size_t i = 0; i < length; ++i) {
            const char c = streamName[streamName.size() - length + i];
            ends = ends && (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) == suffix[i];
        }
        if (ends)
            return streamName.substr(0, streamName.size() - length) + becomes;
    }
    return streamName.empty() ? "image" : streamName;
}

// The most bytes a member may expand to: the full-track image, the larger
// layout. A member that holds more is read no further (an image padded
// past its end is still converted from a plain file, not from an archive).
constexpr uint64_t MemberLimit = FullImageSize;

// A split zip's first part begins with a marker of its own; the member
// runs on into the other parts, which only the whole set holds.
inline bool IsSplitZipPart(const ArchiveSignature& signature)
{
    return signature.kind == ArchiveKind::Zip && signature.bytes[2] == 7;
}
constexpr const char* SplitZipWords =
    "is the first part of a zip archive split into several; join the parts into one first (zip -s 0 LAST.zip "
    "--out whole.zip) and name that";
constexpr const char* UnreadableArchiveWords = "(a damaged archive, one cut short, or one part of several)";

// An archive whose next member cannot be read, after "ARCHIVE: ": the
// archive library's words, then what may be the cause.
inline std::string CutArchiveWords(const std::string& libraryWords)
{
    return "cannot be read to its end: " + libraryWords + " " + UnreadableArchiveWords;
}

constexpr const char* EmptyArchiveWords = "is an archive that holds no file";

// What stops a member from being converted, before the judge sees it.
enum class MemberProblem {
    None,
    TooLarge,     // it expands past MemberLimit
    Encrypted,    // a password is needed
    Damaged,      // its data does not inflate, or its CRC does not match
    Nested,       // it is an archive itself
    NotFile,      // a folder, a link, a device
};

struct MemberProblemWords {
    MemberProblem problem;
    const char* words;
};

// What each problem is said as, after "ARCHIVE: MEMBER: ".
constexpr MemberProblemWords MemberProblemRows[] = {
    {MemberProblem::None, ""},
    {MemberProblem::TooLarge,
     "expands past 70,627,520 bytes, more than any image of this disk holds; read no further (a damaged "
     "archive, or one made to fill the disk)"},
    {MemberProblem::Encrypted, "is encrypted; extract it with its password first"},
    {MemberProblem::Damaged, "is damaged: its data does not match its CRC or cannot be inflated; nothing of it is "
                             "converted"},
    {MemberProblem::Nested, "is an archive inside the archive, which is not opened; extract it first"},
    {MemberProblem::NotFile, "is no file (a folder or a link) and no image"},
};
static_assert([] {
    int row = 0;
    for (const MemberProblemWords& words : MemberProblemRows)
        if (static_cast<int>(words.problem) != row++)
            return false;
    return true;
}(), "a problem's row is at its enum's value");

constexpr const char* MemberProblemText(MemberProblem problem)
{
    return MemberProblemRows[static_cast<int>(problem)].words;
}

// The problem said in full: for data that does not inflate, the archive
// library's own words follow in parentheses, where it gave any.
inline std::string MemberProblemSaid(MemberProblem problem, const std::string& libraryWords)
{
    const std::string words = MemberProblemText(problem);
    return problem == MemberProblem::Damaged && !libraryWords.empty() ? words + " (" + libraryWords + ")" : words;
}

// The name a member is shown and listed by, and a converted one is written
// under: its last part, after any folder it was stored in, so that a name
// like ../../x or /etc/x never reaches beyond the folder it is put in.
// Both / and \ count as separators, as zip tools on both systems wrote them.
// A name with no last part ("dir/", "..", "") has none: the archive's own
// name less its suffix is taken instead (ArchiveStem).
inline const char* MemberBaseName(const char* name)
{
    const char* base = name;
    for (const char* at = name; *at != '\0'; ++at)
        if (*at == '/' || *at == '\\')
            base = at + 1;
    return base;
}

inline bool IsUsableBaseName(const char* base)
{
    return base[0] != '\0' && std::strcmp(base, ".") != 0 && std::strcmp(base, "..") != 0;
}

// The archive's file name (no folder) less its suffix, as a member with no
// usable last part is named: "disk.zip" gives "disk", ".zip" stays as it
// is (as std::filesystem's stem() takes them); "image" where that is empty.
// In the characters the system spells the archive's name in.
template <typename Char>
std::basic_string<Char> ArchiveStem(const std::basic_string<Char>& archiveName)
{
    const size_t dot = archiveName.rfind(static_cast<Char>('.'));
    const bool dots = archiveName.size() <= 2 &&
                      archiveName.find_first_not_of(static_cast<Char>('.')) == std::basic_string<Char>::npos;
    const std::basic_string<Char> stem =
        dot == std::basic_string<Char>::npos || dot == 0 || dots ? archiveName : archiveName.substr(0, dot);
    return stem.empty() ? std::basic_string<Char>{'i', 'm', 'a', 'g', 'e'} : stem;
}

}  // namespace trackfold
