// What the page's worker asks of the library beyond the C interface. The
// worker reads an image in slices and keeps none of it whole: the judge
// reads what it needs from those slices through the worker, and the plan
// tells the worker which bytes of which slices make each chunk of the
// result, so that it can hand the result over as a Blob made of them. Also
// the sizes and the layout of trackfold_info in memory, so that the page
// types none of them again. And the collectors' lists: the worker hands a
// list's bytes here as it reads them, where the model parses them with
// expat, keeps, indexes and matches the entries and words the outcome, as
// trackinfo does. And the archives: the worker hands the bytes of an
// archive chosen here as libarchive asks for them, and each member is
// inflated into the module's memory, named, and said to be damaged,
// encrypted or too large, as the programs say it. Compiled into the page's
// module only, which converts one image at a time.
#include <emscripten.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "api/fill_info.h"
#include "api/trackfold.h"
#include "archives/archives.h"
#include "model/archives/archive_rules.h"
#include "model/image/judge.h"
#include "model/image/memory_source.h"
#include "model/image/result_name.h"
#include "model/image/info_lines.h"
#include "model/image/words.h"
#include "model/lists/list_reading.h"
#include "model/lists/lists.h"
#include "programs/printable.h"

using namespace trackfold;

// The fields the worker reads; a field added to trackfold_info and not
// listed below fails the build, so the worker never reads a layout it does
// not know.
static_assert(sizeof(trackfold_info) == 4 * sizeof(int) + sizeof(trackfold_info::alt_tracks),
              "every field of trackfold_info is listed below");

namespace {

// The bytes at `offset` of the image, from the slices the worker holds;
// false for bytes it does not hold.
EM_JS(int, ReadFromWorker, (double offset, unsigned char* data, size_t size), {
    return Module.readImage(offset, data, size) ? 1 : 0;
});

bool ReadSlices(void*, uint64_t offset, unsigned char* data, size_t size)
{
    return ReadFromWorker(static_cast<double>(offset), data, size) != 0;
}

// Of the image being converted: what it is, and whether and how it converts.
Judgement identity;
Judgement verdict;

// Appends `value` to the plan while it has room; counts it always.
struct Plan {
    uint32_t* entries;
    size_t capacity;
    size_t count;
    void Add(uint32_t value)
    {
        if (count < capacity)
            entries[count] = value;
        ++count;
    }
};

struct Piece {
    uint32_t in, out, length;
};

// The entries of the lists the page has taken, in the worker that checks
// results against them, and the list being read into them.
ListIndex lists;
std::unique_ptr<ListReading> reading;

// The next of the NUL-terminated fields at `at`.
const char* NextField(const char*& at)
{
    const char* field = at;
    at += std::strlen(at) + 1;
    return field;
}

// `digits` lower-case hexadecimal digits into `bytes`; false for others.
bool FromHex(const char* digits, unsigned char* bytes, size_t size)
{
    if (std::strlen(digits) != 2 * size)
        return false;
    for (size_t i = 0; i < 2 * size; ++i) {
        const char c = digits[i];
        const int value = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (value < 0)
            return false;
        bytes[i / 2] = static_cast<unsigned char>(i % 2 == 0 ? value << 4 : bytes[i / 2] | value);
    }
    return true;
}

// Hashes as the page's worker gives them: the size in decimal digits, then
// the CRC32, MD5, SHA-1 and SHA-256 in hexadecimal, a field each.
bool ReadHashes(const char*& at, HashValues& hashes)
{
    const char* size = NextField(at);
    char* end = nullptr;
    hashes.size = std::strtoull(size, &end, 10);
    unsigned char crc[4];
    const bool read = *size != '\0' && *end == '\0' && FromHex(NextField(at), crc, sizeof crc) &&
                      FromHex(NextField(at), hashes.md5, sizeof hashes.md5) &&
                      FromHex(NextField(at), hashes.sha1, sizeof hashes.sha1) &&
                      FromHex(NextField(at), hashes.sha256, sizeof hashes.sha256);
    hashes.crc32 = uint32_t{crc[0]} << 24 | uint32_t{crc[1]} << 16 | uint32_t{crc[2]} << 8 | crc[3];
    return read;
}

// What a call hands back to the page as text, kept until the next call.
std::string answer;

// The archive being read, when the file chosen is one: libarchive asks the
// worker for its bytes from where it stands; each member is inflated into
// one buffer of MemberLimit bytes, made at the first and kept for the next,
// so that no more than one member is held at a time.
struct OpenedArchive {
    std::unique_ptr<Archive> archive;
    const ArchiveSignature* signature = nullptr;
    std::string name;  // the archive's file name, without its folder
    uint64_t position = 0;
    unsigned files = 0;
    ArchiveMember member;  // whose header was read last
    unsigned char* bytes = nullptr;
    uint64_t held = 0;
} opened;

// Up to `size` bytes of the archive from `position` into `data`: how many,
// 0 at its end, -1 when the file can no longer be read.
EM_JS(double, ReadArchiveFromWorker, (double position, unsigned char* data, size_t size), {
    return Module.readArchive(position, data, size);
});

bool ReadArchive(void* context, unsigned char* data, size_t size, size_t& got)
{
    OpenedArchive& from = *static_cast<OpenedArchive*>(context);
    const double read = ReadArchiveFromWorker(static_cast<double>(from.position), data, size);
    if (read < 0) {
        errno = EIO;
        return false;
    }
    got = static_cast<size_t>(read);
    from.position += got;
    return true;
}

bool SeekArchive(void* context, uint64_t offset)
{
    static_cast<OpenedArchive*>(context)->position = offset;
    return true;
}

void CloseOpened()
{
    if (opened.archive)
        CloseArchive(*opened.archive);
    opened.archive.reset();
}

}  // namespace

extern "C" {

TRACKFOLD_API const char* trackfold_web_constants(void)
{
    static char text[2048];
    if (text[0] == '\0') {
        std::snprintf(text, sizeof text,
            "{\"STORED_SIZE\": %u, \"FULL_SIZE\": %u, \"HEADER_SIZE\": %u, \"REPORT_SIZE\": %u, "
            "\"MESSAGE_SIZE\": %u, \"INFO_LINES_SIZE\": %u, \"OK\": %d, \"ZEROS\": %u, "
            "\"LONGEST_TRACK\": %u, \"ARCHIVE_SIGNATURE_BYTES\": %u, \"MEMBER_LIMIT\": %u, "
            "\"INFO\": {\"size\": %u, \"disk_type\": %u, \"sound\": %u, \"alt_tracks_blank\": %u, "
            "\"alt_tracks\": %u, \"zones\": %u, \"row\": %u}, "
            "\"LAYOUT_WORDS\": {\"%s\": \"%s\", \"%s\": \"%s\", \"%s\": \"%s\"}}",
            TRACKFOLD_STORED_SIZE, TRACKFOLD_FULL_SIZE, TRACKFOLD_HEADER_SIZE, TRACKFOLD_REPORT_SIZE,
            TRACKFOLD_MESSAGE_SIZE, static_cast<unsigned>(sizeof(InfoLine[InfoLineCount])), TRACKFOLD_OK,
            ZeroPiece, TrackBufferSize, static_cast<unsigned>(ArchiveSignatureBytes),
            static_cast<unsigned>(MemberLimit), static_cast<unsigned>(sizeof(trackfold_info)),
            static_cast<unsigned>(offsetof(trackfold_info, disk_type)),
            static_cast<unsigned>(offsetof(trackfold_info, sound)),
            static_cast<unsigned>(offsetof(trackfold_info, alt_tracks_blank)),
            static_cast<unsigned>(offsetof(trackfold_info, alt_tracks)),
            static_cast<unsigned>(sizeof(trackfold_info::alt_tracks) / sizeof(trackfold_info::alt_tracks[0])),
            static_cast<unsigned>(sizeof(trackfold_info::alt_tracks[0])),
            LayoutNameRows[0].name, LayoutNameRows[0].words, LayoutNameRows[1].name, LayoutNameRows[1].words,
            LayoutNameRows[2].name, LayoutNameRows[2].words);
    }
    return text;
}

// Judges the image of `size` bytes, of which the worker holds the first
// `held`, for unfolding or (`unfold` 0) folding, as the programs judge a
// file. Returns its status: TRACKFOLD_OK when it converts as far as the held
// bytes tell (the alt tracks of an image to unfold, until all are held), -1
// when the worker could not give bytes it holds. `info` gets what trackinfo
// says of the image, `words` (`capacity` bytes) what the programs print after
// "PROGRAM: NAME: " when they refuse it, or, when it converts, their warning
// ("" when they give none).
TRACKFOLD_API int trackfold_web_judge(double held, double size, int unfold, trackfold_info* info, char* words,
                                      size_t capacity)
{
    static unsigned char scratch[TrackBufferSize];
    const ImageSource image{ReadSlices, nullptr, static_cast<uint64_t>(size), static_cast<uint64_t>(held)};
    Judge(image, unfold ? Question::Unfold : Question::FoldFile, scratch, sizeof scratch, verdict);
    // Of an image of either layout's size, identifying asks this same
    // question; only an image of neither size needs a judgement of its own.
    if (verdict.layout == ImageLayout::Unknown)
        Judge(image, Question::Identify, scratch, sizeof scratch, identity);
    FillInfo(verdict.layout == ImageLayout::Unknown ? identity : verdict, info);
    std::snprintf(words, capacity, "%s",
                  verdict.finding == Finding::Converts ? ConversionWarning(verdict).text : WordsOf(verdict).text);
    if (IsReadError(verdict.finding))
        return -1;
    if (verdict.finding == Finding::NotHeld)
        return verdict.described ? TRACKFOLD_OK : -1;
    return static_cast<int>(StatusOf(verdict.finding));
}

// Which way the image of `size` bytes, of which the worker holds the first
// `held`, is converted: 1 unfolding, 0 folding, as trackinfo names the
// program that takes it (a file of neither layout's size by its content).
TRACKFOLD_API int trackfold_web_unfolds(double held, double size)
{
    static unsigned char scratch[TrackBufferSize];
    Judge(ImageSource{ReadSlices, nullptr, static_cast<uint64_t>(size), static_cast<uint64_t>(held)},
          Question::Identify, scratch, sizeof scratch, identity);
    return identity.direction == Direction::Unfold ? 1 : 0;
}

// The layout, in trackinfo's word ("stored", "full", "unknown"), that a
// file of `size` bytes is in by its size alone.
TRACKFOLD_API const char* trackfold_web_layout_of_size(double size)
{
    return LayoutName(LayoutOfSize(static_cast<uint64_t>(size)));
}

// The layout, in the same words, that unfolding (`unfold` 1) or folding makes.
TRACKFOLD_API const char* trackfold_web_layout_made(int unfold)
{
    return LayoutName(LayoutMadeBy(unfold ? Direction::Unfold : Direction::Fold));
}

// The remedy of the image last judged, when it was refused: the size that
// padding it with zeros to makes it convert, 0 when padding does not help.
TRACKFOLD_API double trackfold_web_pad_size(void) { return static_cast<double>(PadSize(verdict)); }

// Writes what trackinfo says of the image last judged (`size` bytes) into
// `text` (`capacity` bytes, NUL included) as far as it fits, a line each,
// its term and its value split by a tab; returns its length.
TRACKFOLD_API size_t trackfold_web_info_lines(double size, char* text, size_t capacity)
{
    InfoLine lines[InfoLineCount];
    const int count = InfoLines(verdict.layout == ImageLayout::Unknown ? identity : verdict,
                               static_cast<uint64_t>(size), lines);
    size_t length = 0;
    for (int i = 0; i < count; ++i) {
        const int written = std::snprintf(text + length, capacity > length ? capacity - length : 0, "%s\t%s\n",
                                          lines[i].term, lines[i].value);
        length += static_cast<size_t>(written);
    }
    return length;
}

// The name of the image that converting the file called `name` (`length`
// bytes of UTF-8) makes, unfolding or (`unfold` 0) folding: the name the
// programs give it beside an image dropped on them. Written into `text`
// (`capacity` bytes, NUL included) as far as it fits; returns its length.
TRACKFOLD_API size_t trackfold_web_converted_name(const char* name, size_t length, int unfold, char* text,
                                                  size_t capacity)
{
    const std::string converted = ConvertedName(std::string(name, length), unfold ? Direction::Unfold : Direction::Fold);
    if (capacity > 0)
        std::snprintf(text, capacity, "%s", converted.c_str());
    return converted.size();
}

// Writes into `text` (`capacity` bytes) what the name to try when the name
// `name` (`length` bytes of UTF-8) is taken holds before its number, a NUL,
// and what it holds after it, a NUL: "disk-full (", ").img". Returns where
// the second begins, or 0 when they do not fit.
TRACKFOLD_API size_t trackfold_web_around_number(const char* name, size_t length, char* text, size_t capacity)
{
    const auto around = AroundNumber(std::string(name, length));
    if (around.first.size() + around.second.size() + 2 > capacity)
        return 0;
    std::memcpy(text, around.first.c_str(), around.first.size() + 1);
    std::memcpy(text + around.first.size() + 1, around.second.c_str(), around.second.size() + 1);
    return around.first.size() + 1;
}

// Writes the plan of the conversion last judged into `entries` (`capacity`
// of them) and returns how many it takes, which may be more. The plan, in
// 32-bit numbers: the number of chunks, the number of ranges to keep, each
// chunk: its zone, where it goes in the result and its length, where its
// bytes begin and end in the image read, its number of pieces, and each
// piece in the result's order: where it begins in the image read (ZEROS for
// zeros) and its length; then each range to keep: where it begins in the
// image read, and its length (what the judge reads to check a full-track
// image whole).
TRACKFOLD_API size_t trackfold_web_plan(uint32_t* entries, size_t capacity)
{
    Plan plan{entries, capacity, 2};  // the two counts come first, once known
    // Only an image that converts has a plan: as far as the held bytes
    // tell, all but the alt tracks of a full-track image, not yet all read.
    const bool converts = OutputOf(verdict.finding) == Output::Whole ||
                          (verdict.finding == Finding::NotHeld && verdict.described);
    if (!converts)
        return 0;
    const DiskLayout& layout = verdict.disk;
    const bool fold = verdict.direction == Direction::Fold;
    uint32_t chunks = 0;
    uint32_t headerAt = 0;  // in the full-track image: where the stored-track image's first byte lies
    Piece pieces[MaxChunkPieces];
    WalkLayout(
        layout, fold ? AltTracks::InChunks : AltTracks::Apart, [](const TrackRun&) { return true; },
        [&](const Chunk& chunk) {
            int count = 0;
            uint32_t full = chunk.fullOffset;
            for (int i = 0; i < chunk.pieceCount; ++i) {
                const ChunkPiece& piece = chunk.pieces[i];
                const uint32_t stored = piece.storedPos == ZeroPiece ? ZeroPiece : chunk.storedOffset + piece.storedPos;
                if (stored == 0)
                    headerAt = full;
                pieces[count++] = fold ? Piece{stored, full, piece.length} : Piece{full, stored, piece.length};
                full += piece.length;
            }
            if (!fold)  // the stored-track image in its own order
                std::sort(pieces, pieces + count, [](const Piece& a, const Piece& b) { return a.out < b.out; });
            plan.Add(static_cast<uint32_t>(chunk.zone));
            plan.Add(fold ? chunk.fullOffset : chunk.storedOffset);
            plan.Add(fold ? chunk.size : chunk.storedSize);
            plan.Add(fold ? chunk.storedOffset : chunk.fullOffset);
            plan.Add(fold ? chunk.storedOffset + chunk.storedSize : chunk.fullOffset + chunk.size);
            plan.Add(static_cast<uint32_t>(count));
            for (int i = 0; i < count; ++i) {
                plan.Add(pieces[i].in);
                plan.Add(pieces[i].length);
            }
            return ++chunks, true;
        });
    uint32_t keeps = 0;
    if (!fold) {
        WalkLayout(
            layout, AltTracks::Apart,
            [&](const TrackRun& run) {
                const uint32_t first = IsForwardZone(run.zone) ? run.firstTrack : run.firstTrack - run.trackCount + 1;
                plan.Add(FullTrackOffset(layout, run.zone, first));
                plan.Add(run.trackCount * ZoneTrackSize(run.zone));
                return ++keeps, true;
            },
            [](const Chunk&) { return true; });
        // The header, where the full-track image keeps it, and the tracks
        // before it. Last: the worker finds the header at the end of the
        // last range, for the report.
        plan.Add(0);
        plan.Add(headerAt + HeaderSize);
        ++keeps;
    }
    if (capacity >= 2) {
        entries[0] = chunks;
        entries[1] = keeps;
    }
    return plan.count;
}

// Whether the file of `size` bytes whose first `count` bytes are `first` is
// an archive, as the programs tell one: its signature's number (from 1), or
// 0; -1 when the file could not be read. Only a file the judge, reading it
// through the worker, finds no disk in is one: an image whose first bytes
// spell a signature is still an image.
TRACKFOLD_API int trackfold_web_archive_of(const unsigned char* first, size_t count, double size)
{
    if (ArchiveSignatureOf(first, count) == nullptr)
        return 0;
    static unsigned char scratch[TrackBufferSize];
    Judgement judgement;
    Judge(ImageSource{ReadSlices, nullptr, static_cast<uint64_t>(size), static_cast<uint64_t>(size)},
          Question::Identify, scratch, sizeof scratch, judgement);
    if (IsReadError(judgement.finding))
        return -1;
    const ArchiveSignature* signature = ArchiveOf(first, count, judgement);
    return signature == nullptr ? 0 : static_cast<int>(signature - ArchiveSignatures) + 1;
}

// Opens the archive of `size` bytes called `name` (UTF-8, no folder), of
// the signature numbered `kind`, read through the worker. 1 when it opens;
// 0 when it cannot be read, the answer then the words after "ARCHIVE: ".
TRACKFOLD_API int trackfold_web_archive_open(int kind, double size, const char* name)
{
    // libarchive gives members' names in the locale's characters: under
    // "C", a name of any letter beyond ASCII (a 7z's, stored in UTF-16)
    // would come out empty. Nothing else in the module looks at the locale.
    std::setlocale(LC_CTYPE, "C.UTF-8");
    CloseOpened();
    opened.signature = &ArchiveSignatures[kind - 1];
    opened.name = name;
    opened.position = 0;
    opened.files = 0;
    if (IsSplitZipPart(*opened.signature)) {
        answer = SplitZipWords;
        return 0;
    }
    opened.archive.reset(new Archive);
    std::string why;
    if (OpenArchive(*opened.archive, ArchiveBytes{ReadArchive, SeekArchive, &opened, static_cast<uint64_t>(size)},
                    why))
        return 1;
    opened.archive.reset();
    answer = PrintableName(why);
    return 0;
}

// Reads the next member's header, passing over folders and links, which
// hold no image: 1 for a file, the answer then its name as shown (control
// characters escaped, as the programs show it) and the name it is
// converted and listed under (its last part), a NUL after each; 0 at the
// archive's end, the answer then what is said of an archive that held no
// file, or ""; -1 when it cannot be read on, the answer then the words
// after "ARCHIVE: ". The archive is closed at its end either way.
TRACKFOLD_API int trackfold_web_archive_next(void)
{
    answer.clear();
    if (!opened.archive)
        return 0;
    std::string why;
    for (;;) {
        switch (ReadMemberHeader(*opened.archive, opened.member, why)) {
        case NextMember::End:
            CloseOpened();
            if (opened.files == 0)
                answer = EmptyArchiveWords;
            return 0;
        case NextMember::Failed:
            CloseOpened();
            answer = PrintableName(CutArchiveWords(why));
            return -1;
        case NextMember::Member:
            break;
        }
        if (!opened.member.isFile)
            continue;
        ++opened.files;
        const std::string name = HoldsOneUnnamedFile(opened.signature->kind) ? StreamMemberName(opened.name)
                                                                              : opened.member.name;
        const char* base = MemberBaseName(name.c_str());
        answer = PrintableName(name) + '\0' + (IsUsableBaseName(base) ? std::string(base) : ArchiveStem(opened.name)) +
                 '\0';
        return 1;
    }
}

// Inflates the member whose header was read last into the module's memory
// (trackfold_web_member_bytes, _member_size), at most MemberLimit bytes.
// Returns what keeps it from being converted, in the words after
// "ARCHIVE: MEMBER: ", or "": a password, more bytes than any image holds,
// damaged data, an archive inside the archive (bytes of no disk that are
// an archive's, a tar's too).
TRACKFOLD_API const char* trackfold_web_archive_inflate(void)
{
    answer.clear();
    opened.held = 0;
    if (!opened.archive)
        return answer.c_str();
    if (opened.bytes == nullptr)
        opened.bytes = static_cast<unsigned char*>(std::malloc(MemberLimit));
    if (opened.bytes == nullptr) {
        answer = "could not be inflated: this browser has no room left for it";
        return answer.c_str();
    }
    std::string why;
    MemberProblem problem = InflateMember(*opened.archive, opened.member, opened.bytes, opened.held, why);
    if (problem == MemberProblem::None) {
        static unsigned char scratch[TrackBufferSize];
        Memory memory{opened.bytes, opened.held};
        Judgement judgement;
        Judge(ImageSource{ReadMemory, &memory, opened.held, opened.held}, Question::Identify, scratch, sizeof scratch,
              judgement);
        if (IsArchiveInside(opened.bytes, static_cast<size_t>(opened.held), judgement))
            problem = MemberProblem::Nested;
    }
    if (problem != MemberProblem::None) {
        opened.held = 0;
        answer = MemberProblemSaid(problem, PrintableName(why));
    }
    return answer.c_str();
}

// Where the member last inflated lies in the module's memory, and its size.
TRACKFOLD_API unsigned char* trackfold_web_member_bytes(void) { return opened.bytes; }
TRACKFOLD_API double trackfold_web_member_size(void) { return static_cast<double>(opened.held); }

// The answer of the last of the archive's calls above (its length:
// trackfold_web_answer_size).
TRACKFOLD_API const char* trackfold_web_archive_answer(void) { return answer.c_str(); }

// `name` (UTF-8) as the programs show a name, control characters escaped:
// a member's result, whose name the archive gave.
TRACKFOLD_API const char* trackfold_web_shown_name(const char* name)
{
    answer = PrintableName(name);
    return answer.c_str();
}

// Lets go of the archive being read, if any.
TRACKFOLD_API void trackfold_web_archive_close(void) { CloseOpened(); }

// The length of the text the last call below returned, which may hold NULs.
TRACKFOLD_API double trackfold_web_answer_size(void) { return static_cast<double>(answer.size()); }

// Forgets every entry of the lists taken.
TRACKFOLD_API void trackfold_web_list_forget(void)
{
    reading.reset();
    lists = ListIndex{};
}

// Begins reading list number `list` of those taken into the index; its
// bytes follow with trackfold_web_list_feed. A list refused leaves none of
// its entries behind.
TRACKFOLD_API void trackfold_web_list_begin(int list, double size)
{
    reading.reset(new ListReading(lists, static_cast<uint32_t>(list)));
    if (size > static_cast<double>(MaxListSize))
        RefuseList(*reading, ListFault::TooLarge,
                   std::to_string(static_cast<uint64_t>(size)) + " bytes; at most " + std::to_string(MaxListSize));
}

// How many bytes the next piece of the list should hold, at least.
TRACKFOLD_API double trackfold_web_list_piece_size(void) { return static_cast<double>(NextPieceSize(*reading)); }

// The list's next `size` bytes, `last` 1 with its end (no bytes then).
// Returns 1 while it wants more, 0 once it is read or refused.
TRACKFOLD_API int trackfold_web_list_feed(const unsigned char* bytes, size_t size, int last)
{
    return FeedList(*reading, bytes, size, last != 0) && last == 0 ? 1 : 0;
}

// The list could not be read: `reason` (UTF-8) says why.
TRACKFOLD_API void trackfold_web_list_unreadable(const char* reason)
{
    RefuseList(*reading, ListFault::Unreadable, reason);
}

// What reading the list found, a NUL-terminated field each: how many of
// its entries were taken, the words of its refusal ("" when it was taken),
// how many entries were skipped, and of the first `shown` of those, what is
// said of each, its rom's name and its game's.
TRACKFOLD_API const char* trackfold_web_list_outcome(int shown)
{
    answer = std::to_string(EntriesTaken(*reading)) + '\0' + (reading->failed ? FailureWords(reading->failure) : "") + '\0' +
             std::to_string(reading->skipped.size()) + '\0';
    for (size_t i = 0; i < reading->skipped.size() && i < static_cast<size_t>(shown); ++i) {
        const SkippedEntry& skip = reading->skipped[i];
        answer += SkippedWords(skip.line, skip.rom, skip.game, skip.reason) + '\0' + skip.rom + '\0' + skip.game + '\0';
    }
    return answer.c_str();
}

// Whether the file whose first `size` bytes are `bytes` is a list rather
// than an image: 1 when it is.
TRACKFOLD_API int trackfold_web_looks_like_list(const unsigned char* bytes, size_t size)
{
    return LooksLikeList(bytes, size) ? 1 : 0;
}

// Sorts the index once a list's entries are in.
TRACKFOLD_API void trackfold_web_list_index(void) { BuildIndex(lists); }

// The verdict on the file called `name` (no folder): `hashes` holds its
// own hashes (see ReadHashes) and, where `converts`, those of the image it
// converts into, unfolding or (`unfold` 0) folding; `readable` 0 for a file
// the page could not read. Returns, a NUL-terminated field each: the
// verdict's key, its words, and of the entry named, if any, the number of
// its list, its game, its rom, the layout it is in, its status and its line.
TRACKFOLD_API const char* trackfold_web_match(const char* name, const char* hashes, int converts, int unfold,
                                              int readable)
{
    ListMatch match;
    HashValues own, other;
    const char* at = hashes;
    if (readable != 0 && ReadHashes(at, own) && (converts == 0 || ReadHashes(at, other)))
        match = MatchFile(lists, name, LayoutOfSize(own.size), own, converts != 0 ? &other : nullptr,
                          unfold != 0 ? Direction::Unfold : Direction::Fold);
    else
        match.verdict = ListVerdict::Unreadable;
    const ListEntry* entry = match.entry;
    answer.clear();
    const std::string fields[] = {VerdictKey(match.verdict), VerdictWords(match),
                                  entry ? std::to_string(entry->list) : "", entry ? entry->game : "",
                                  entry ? entry->rom : "", entry ? LayoutName(match.layout) : "",
                                  entry ? RomStatusName(entry->status) : "",
                                  entry ? std::to_string(entry->line) : ""};
    for (const std::string& field : fields)
        answer += field + '\0';
    return answer.c_str();
}

// A GNU checksum list of `count` lines, as trackinfo --checksums writes
// one: `lines` holds, for each, the hash in hex and the name, NUL after each.
TRACKFOLD_API const char* trackfold_web_checksum_list(const char* lines, int count)
{
    const char* at = lines;
    answer.clear();
    for (int i = 0; i < count; ++i) {
        const std::string hex = NextField(at);
        answer += ChecksumLine(hex, NextField(at));
    }
    return answer.c_str();
}

// The list of `count` converted images, both layouts of each, as
// `trackinfo --write-dat both` writes it for them: `images` holds, for each,
// its name (no folder), 1 when it was unfolded else 0, and the hashes of
// the image as read, then of its result (see ReadHashes). An image whose
// name a list cannot carry, or that gives not both layouts, is left out:
// the names of those follow the list's text, a NUL before each.
TRACKFOLD_API const char* trackfold_web_results_list(const char* images, int count)
{
    std::vector<std::string> names, leftOut;
    std::vector<std::vector<ListRom>> games;
    const char* at = images;
    for (int i = 0; i < count; ++i) {
        const std::string name = NextField(at);
        const bool unfold = std::strcmp(NextField(at), "1") == 0;
        HashValues own, other;
        const bool read = ReadHashes(at, own) && ReadHashes(at, other);
        std::vector<ListRom> roms;
        if (!read || !CanWriteInList(name) ||
            !ListRomsOf(name, LayoutOfSize(own.size), own, &other, unfold ? Direction::Unfold : Direction::Fold,
                        true, true, roms)) {
            leftOut.push_back(name);
            continue;
        }
        names.push_back(name);
        games.push_back(roms);
    }
    const std::vector<std::string> gameNames = GameNames(names);
    answer = ListStart(true, true, games.size());
    for (size_t i = 0; i < games.size(); ++i)
        answer += ListGame(gameNames[i], games[i]);
    answer += ListEnd();
    for (const std::string& name : leftOut)
        answer += '\0' + name;
    answer += '\0';
    return answer.c_str();
}

}  // extern "C"
