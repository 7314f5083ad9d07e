#include "model/image/words.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "model/figures.h"

namespace trackfold {

void GroupDigits(uint64_t number, char* text)
{
    char digits[24];
    const int count = std::snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(number));
    int at = 0;
    for (int i = 0; i < count; ++i) {
        if (i > 0 && (count - i) % 3 == 0)
            text[at++] = ',';
        text[at++] = digits[i];
    }
    text[at] = '\0';
}

namespace {

// The rows of findings.def.
struct StatusRow {
    int value;
    Direction direction;
    const char* sentence;
};

constexpr StatusRow StatusRows[] = {
#define STATUS_ROW(name, cName, value, direction, sentence) {value, Direction::direction, sentence},
#include "model/image/findings.def"
};

struct FindingRow {
    Finding finding;
    Status status;
    const char* words;
    const char* verdict;
};

constexpr FindingRow FindingRows[] = {
#define FINDING_ROW(name, status, applies, output, taken, pad, words, verdict) \
    {Finding::name, Status::status, words, verdict},
#include "model/image/findings.def"
};

// The rows in the order of their values, from 0 without a gap: a status's
// row is found by its value, and StatusCount is one past the last.
constexpr bool StatusesInOrder()
{
    for (int i = 0; i < StatusCount; ++i)
        if (StatusRows[i].value != i)
            return false;
    return true;
}
static_assert(StatusesInOrder(), "findings.def gives the statuses in the order of their values, from 0 without a gap");
static_assert(DiskTypeCount == 7 && ZoneAltTracks == 12, "the sentences of findings.def name these figures");

const FindingRow& RowOf(Finding finding) { return FindingRows[static_cast<int>(finding)]; }

// The figures that words and verdicts name in braces.
enum class Figure {
    Size,             // the image's size, digits grouped
    StoredSize,       // of a complete stored-track image
    FullSize,         // of a full-track image
    HeaderSize,
    HeaderBytes,      // of the header, the bytes there are
    ShortHeader,      // what a header too short is short of: the buffer given, or the image
    HeaderFault,      // what is wrong with a header: blank, or not sound
    DiskType,
    DiskTypeOffset,   // where the header keeps it
    LastDiskType,     // the last known one
    LastHeaderTrack,  // of zone 0's tracks, the last where a full-track image may keep its header
    Zone,             // of the finding
    Track,            // of the finding, in hexadecimal as the report gives it
    BytesPast,        // how many bytes past the image's end a zone reads
    Appended,         // "320 bytes": past a full-track image's end
    FullReading,      // the image taken for a full-track one, padded or cut
    StoredReading,    // the image taken for a stored-track one, padded or cut
    AndMore,          // " and 320 more": past a stored-track image's end, if any
    Program,          // the program of the judgement's direction
    FoldProgram,      // the two programs, as they name themselves
    UnfoldProgram,
    Words,            // in a verdict: the finding's words
};

// When a judgement holds a figure: always, once the header is read, or only
// when it found the finding whose figure it is.
enum class Known { Always, WithHeader, WithItsFinding };

struct FigureName {
    const char* name;
    Figure figure;
    Known known;
};

constexpr FigureName Figures[] = {
    {"size", Figure::Size, Known::Always},
    {"storedSize", Figure::StoredSize, Known::Always},
    {"fullSize", Figure::FullSize, Known::Always},
    {"headerSize", Figure::HeaderSize, Known::Always},
    {"headerBytes", Figure::HeaderBytes, Known::WithItsFinding},
    {"shortHeader", Figure::ShortHeader, Known::WithItsFinding},
    {"headerFault", Figure::HeaderFault, Known::WithItsFinding},
    {"diskType", Figure::DiskType, Known::WithHeader},
    {"diskTypeOffset", Figure::DiskTypeOffset, Known::Always},
    {"lastDiskType", Figure::LastDiskType, Known::Always},
    {"lastHeaderTrack", Figure::LastHeaderTrack, Known::Always},
    {"zone", Figure::Zone, Known::WithItsFinding},
    {"track", Figure::Track, Known::WithItsFinding},
    {"bytesPast", Figure::BytesPast, Known::WithItsFinding},
    {"appended", Figure::Appended, Known::WithItsFinding},
    {"fullReading", Figure::FullReading, Known::WithItsFinding},
    {"storedReading", Figure::StoredReading, Known::WithItsFinding},
    {"andMore", Figure::AndMore, Known::WithItsFinding},
    {"program", Figure::Program, Known::Always},
    {"foldProgram", Figure::FoldProgram, Known::Always},
    {"unfoldProgram", Figure::UnfoldProgram, Known::Always},
    {"words", Figure::Words, Known::Always},
};

constexpr int FigureCount = sizeof Figures / sizeof Figures[0];

// The figure named by the `length` characters at `name`; -1 for none.
constexpr int FigureNamed(const char* name, size_t length)
{
    for (int f = 0; f < FigureCount; ++f)
        if (IsFigureName(name, length, Figures[f].name))
            return f;
    return -1;
}

// Whether every brace of `text` encloses the name of a figure (in words,
// any but the words themselves).
constexpr bool NamesKnownFigures(const char* text, bool verdict)
{
    return FiguresKnown(text, [verdict](const char* name, size_t length) {
        const int figure = FigureNamed(name, length);
        return figure >= 0 && (verdict || Figures[figure].figure != Figure::Words);
    });
}

#define FINDING_ROW(name, status, applies, output, taken, pad, words, verdict)                             \
    static_assert(NamesKnownFigures(words, false) && NamesKnownFigures(verdict, true),                     \
                  "each figure that the words or verdict of " #name " names is one of Figures");          \
    static_assert((Output::output == Output::Whole) == (Finding::name == Finding::Converts),               \
                  "only an image that converts is written whole");                                        \
    static_assert(Output::output != Output::Padded || Status::status == Status::ShortInput,                \
                  "a status whose image is written padded says so: " #name);                              \
    static_assert(Output::output == Output::None || Applies::applies != Applies::Identify,                 \
                  "what only trackinfo finds writes nothing: " #name);
#include "model/image/findings.def"

// The judgement holds every figure that `text` names without having found
// the finding they belong to.
bool FiguresKnownWithout(const char* text, const Judgement& judgement)
{
    bool known = true;
    WalkFigures(text, [](const char*, size_t) {}, [&](const char* name, size_t length) {
        const Known figure = Figures[FigureNamed(name, length)].known;
        if (figure == Known::WithItsFinding || (figure == Known::WithHeader && judgement.diskType < 0))
            known = false;
    });
    return known;
}

Words Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
Words Format(const char* format, ...)
{
    Words words;
    va_list figures;
    va_start(figures, format);
    std::vsnprintf(words.text, sizeof words.text, format, figures);
    va_end(figures);
    return words;
}

Words WordsOf(Finding finding, const Judgement& judgement);

// "320 bytes", "1 byte".
void Bytes(uint64_t count, char* value, size_t size)
{
    char grouped[32];
    GroupDigits(count, grouped);
    std::snprintf(value, size, "%s byte%s", grouped, count == 1 ? "" : "s");
}

// An image of `size` bytes taken for one of `layoutSize`: "with 320 bytes
// appended", "cut short by 320 bytes" or "as it is".
void Reading(uint64_t size, uint64_t layoutSize, char* value, size_t valueSize)
{
    if (size == layoutSize) {
        std::snprintf(value, valueSize, "as it is");
        return;
    }
    char bytes[40];
    Bytes(size > layoutSize ? size - layoutSize : layoutSize - size, bytes, sizeof bytes);
    std::snprintf(value, valueSize, size > layoutSize ? "with %s appended" : "cut short by %s", bytes);
}

// Writes `figure` of `judgement` into `value` (`size` bytes, at least 32).
void FigureValue(Figure figure, Finding finding, const Judgement& judgement, char* value, size_t size)
{
    switch (figure) {
    case Figure::Size:
        return GroupDigits(judgement.size, value);
    case Figure::StoredSize:
        return GroupDigits(StoredImageSize, value);
    case Figure::FullSize:
        return GroupDigits(FullImageSize, value);
    case Figure::HeaderSize:
        std::snprintf(value, size, "%u", static_cast<unsigned>(HeaderSize));
        return;
    case Figure::HeaderBytes:
        std::snprintf(value, size, "%u", static_cast<unsigned>(judgement.headerBytes));
        return;
    case Figure::ShortHeader:
        // A library caller may hand over the first bytes of an image that is complete.
        std::snprintf(value, size, "%s",
                      judgement.size > judgement.headerBytes ? "the buffer given holds" : "too short to be a disk image:");
        return;
    case Figure::HeaderFault:
        if (judgement.blankHeader)
            std::snprintf(value, size, "is blank (all zero)");
        else
            std::snprintf(value, size,
                          "is not sound (a disk type of 0 to %d and strictly ascending alt-track rows within their "
                          "zones)",
                          DiskTypeCount - 1);
        return;
    case Figure::DiskType:
        std::snprintf(value, size, "%d", judgement.diskType);
        return;
    case Figure::DiskTypeOffset:
        std::snprintf(value, size, "%u", static_cast<unsigned>(DiskTypeOffset));
        return;
    case Figure::LastDiskType:
        std::snprintf(value, size, "%d", DiskTypeCount - 1);
        return;
    case Figure::LastHeaderTrack:
        std::snprintf(value, size, "%d", ZoneAltTracks);
        return;
    case Figure::Zone:
        std::snprintf(value, size, "%d", judgement.zone);
        return;
    case Figure::Track:
        std::snprintf(value, size, "%x", static_cast<unsigned>(judgement.track));
        return;
    case Figure::BytesPast:
        return GroupDigits(judgement.bytesPast, value);
    case Figure::Appended:
        return Bytes(judgement.size > FullImageSize ? judgement.size - FullImageSize : 0, value, size);
    case Figure::FullReading:
        return Reading(judgement.size, FullImageSize, value, size);
    case Figure::StoredReading:
        return Reading(judgement.size, StoredImageSize, value, size);
    case Figure::AndMore:
        if (judgement.size > StoredImageSize) {
            char more[32];
            GroupDigits(judgement.size - StoredImageSize, more);
            std::snprintf(value, size, " and %s more", more);
        } else {
            value[0] = '\0';
        }
        return;
    case Figure::Program:
        std::snprintf(value, size, "%s", ProgramName(judgement.direction));
        return;
    case Figure::FoldProgram:
        std::snprintf(value, size, "%s", ProgramName(Direction::Fold));
        return;
    case Figure::UnfoldProgram:
        std::snprintf(value, size, "%s", ProgramName(Direction::Unfold));
        return;
    case Figure::Words:
        std::snprintf(value, size, "%s", WordsOf(finding, judgement).text);
        return;
    }
    value[0] = '\0';
}

// `text` with each figure it names filled in from `judgement`, as much as fits.
Words Filled(const char* text, Finding finding, const Judgement& judgement)
{
    Words words;
    size_t length = 0;
    const auto append = [&](const char* part, size_t count) {
        const size_t room = sizeof words.text - 1 - length;
        const size_t taken = count < room ? count : room;
        std::memcpy(words.text + length, part, taken);
        length += taken;
    };
    WalkFigures(text, append, [&](const char* name, size_t nameLength) {
        char value[sizeof words.text];
        FigureValue(Figures[FigureNamed(name, nameLength)].figure, finding, judgement, value, sizeof value);
        append(value, std::strlen(value));
    });
    words.text[length] = '\0';
    return words;
}

// The words of `finding`, with the figures of `judgement`.
Words WordsOf(Finding finding, const Judgement& judgement)
{
    const FindingRow& row = RowOf(finding);
    if (row.words[0] == '\0')
        return Format("%s", StatusSentence(static_cast<int>(row.status)));
    return Filled(row.words, finding, judgement);
}

}  // namespace

Status StatusOf(Finding finding) { return RowOf(finding).status; }

Words WordsOf(const Judgement& judgement) { return WordsOf(judgement.finding, judgement); }

namespace {

// The other reading of an image of a layout's exact size that reads as
// either, and how to have the image converted so.
Words OtherReading(const Judgement& judgement)
{
    char bytes[40];
    Bytes(FullImageSize - StoredImageSize, bytes, sizeof bytes);
    char size[32];
    if (judgement.direction == Direction::Fold) {
        GroupDigits(FullImageSize, size);
        return Format("if it is a full-track image cut short by %s, padded with zeros to %s bytes, %s converts it",
                      bytes, size, ProgramName(Direction::Unfold));
    }
    GroupDigits(StoredImageSize, size);
    return Format("if it is a stored-track image with %s of zeros appended, cut to %s bytes, %s converts it", bytes,
                  size, ProgramName(Direction::Fold));
}

}  // namespace

Words VerdictOf(const Judgement& judgement)
{
    if (judgement.finding != Finding::Converts)
        return Filled(RowOf(judgement.finding).verdict, judgement.finding, judgement);
    const bool fold = judgement.direction == Direction::Fold;
    const char* program = ProgramName(judgement.direction);
    const char* back = ProgramName(fold ? Direction::Unfold : Direction::Fold);
    if (judgement.eitherLayout)
        return Format("%s converts it as its size says, but it reads as either layout: %s", program,
                      OtherReading(judgement).text);
    const uint64_t end = fold ? StoredImageSize : FullImageSize;
    if ((judgement.sound || !fold) && judgement.size > end) {
        char past[32];
        GroupDigits(judgement.size - end, past);
        const bool one = judgement.size - end == 1;
        return Format("%s converts it; the %s byte%s past its end %s ignored", program, past, one ? "" : "s",
                      one ? "is" : "are");
    }
    if (judgement.sound || !fold)
        return Format("%s converts it, and %s back, without loss", program, back);
    return Format("%s converts it, but not without loss: its alt-track rows are not strictly ascending", program);
}

Direction DirectionOf(int status)
{
    return status >= 0 && status < StatusCount ? StatusRows[status].direction : Direction::Fold;
}

Words ExplainStatus(int status, const Judgement& judgement)
{
    if (status != static_cast<int>(Status::Ok) && static_cast<int>(StatusOf(judgement.finding)) == status)
        return WordsOf(judgement);
    // The caller may hold less than it takes to see what the status says
    // (the header of a full-track image): the words of the status's one
    // finding, if they need no figure that only finding it gives.
    int findings = 0;
    Finding only = Finding::Converts;
    for (const FindingRow& row : FindingRows) {
        if (static_cast<int>(row.status) == status) {
            ++findings;
            only = row.finding;
        }
    }
    if (status != static_cast<int>(Status::Ok) && findings == 1 && FiguresKnownWithout(RowOf(only).words, judgement))
        return WordsOf(only, judgement);
    return Format("%s", StatusSentence(status));
}

uint64_t PadSize(const Judgement& judgement)
{
    switch (FactsOf(judgement.finding).pad) {
    case Pad::ToRead:
        return judgement.described ? StoredBytesRead(judgement.disk) : 0;
    case Pad::ToFull:
        return FullImageSize;
    case Pad::None:
        break;
    }
    return 0;
}

uint64_t PadSizeFor(int status, const Judgement& judgement)
{
    return status != static_cast<int>(Status::Ok) && static_cast<int>(StatusOf(judgement.finding)) == status
               ? PadSize(judgement)
               : 0;
}

const char* StatusSentence(int status)
{
    return status >= 0 && status < StatusCount ? StatusRows[status].sentence : "unknown status";
}

Words ConversionWarning(const Judgement& judgement)
{
    if (judgement.finding != Finding::Converts)
        return Format("%s", "");
    if (judgement.eitherLayout)
        return Format("warning: it reads as either layout, its alt tracks blank; converted as the %s image its "
                      "size says: %s",
                      LayoutWords(LayoutReadBy(judgement.direction)),
                      OtherReading(judgement).text);
    if (judgement.direction == Direction::Fold && !judgement.sound)
        return Format("warning: the alt-track row of zone %d does not ascend inside the zone; converted as the "
                      "layout reads it, on past the zone's own tracks, so %s cannot convert the result back",
                      FirstRowOutOfOrder(judgement.header), ProgramName(Direction::Unfold));
    return Format("%s", "");
}

Words RefuseAnotherDisk(Direction direction)
{
    return Format("is a %s image, another disk rather than an earlier output of %s; not replacing it (remove it "
                  "first, or name another output)",
                  LayoutWords(LayoutReadBy(direction)), ProgramName(direction));
}

}  // namespace trackfold
