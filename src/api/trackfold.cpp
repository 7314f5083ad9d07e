// The C interface over the same core that the programs run: the judge of an
// image, its words and the layout executed between the caller's buffers.
#include "api/trackfold.h"
#include "model/image/memory_source.h"
#include "api/fill_info.h"

#include <cstring>

#include "model/image/judge.h"
#include "model/image/memory_conversion.h"
#include "model/image/report.h"
#include "model/image/words.h"

using namespace trackfold;

static_assert(TRACKFOLD_STORED_SIZE == StoredImageSize && TRACKFOLD_FULL_SIZE == FullImageSize &&
                  TRACKFOLD_HEADER_SIZE == HeaderSize,
              "the interface's sizes are the disk's");
static_assert(TRACKFOLD_REPORT_SIZE >= ReportSizeMax, "the longest report fits");
static_assert(TRACKFOLD_MESSAGE_SIZE == sizeof(Words{}.text), "all words fit");
// Every row of findings.def is a status of this header, of the same value,
// and there are as many rows as statuses: a status added to one and not the
// other fails the build.
#define STATUS_ROW(name, cName, value, direction, sentence) \
    static_assert(TRACKFOLD_##cName == (value), "TRACKFOLD_" #cName " is the value of its row in findings.def");
#include "model/image/findings.def"
static_assert(TRACKFOLD_STATUS_COUNT == StatusCount, "each status of the interface has its row in findings.def");

namespace {

// The conversion reads one buffer while it writes the other, in no order
// that would make a shared byte come out right.
bool Overlap(const void* a, size_t aSize, const void* b, size_t bSize)
{
    const uintptr_t aStart = reinterpret_cast<uintptr_t>(a), bStart = reinterpret_cast<uintptr_t>(b);
    return aStart < bStart ? bStart - aStart < aSize : aStart - bStart < bSize;
}

// What a call reads an alt track through. Small: a call must run on a thread
// with the smallest stack the system allows (see the header). The
// judgement, with its layout, lives on the stack of each call, so calls
// share nothing.
constexpr size_t ScratchSize = 1024;

// Judges the first `held` bytes at `bytes` of an image of `size` bytes. Not
// inlined: its scratch is gone from the stack before a conversion begins.
__attribute__((noinline)) void JudgeMemory(const void* bytes, size_t held, uint64_t size, Question question, Judgement& judgement)
{
    Memory memory{static_cast<const unsigned char*>(bytes), held};
    unsigned char scratch[ScratchSize];
    Judge(ImageSource{ReadMemory, &memory, size, held}, question, scratch, sizeof scratch, judgement);
}

// The calls that judge from the header alone read no further, however much
// the caller holds.
size_t HeldHeader(size_t header_size) { return header_size < HeaderSize ? header_size : HeaderSize; }

int StatusCode(const Judgement& judgement) { return static_cast<int>(StatusOf(judgement.finding)); }

// Judges the image for what `status` says of it: in the conversion whose
// refusal the status is, or, where its finding refuses both (a check of the
// header), in the other when that is where the image gives it.
void JudgeForStatus(int status, const void* image, size_t available, uint64_t image_size, Judgement& judgement)
{
    const auto judge = [&](Direction direction) {
        JudgeMemory(image, available, image_size,
                    direction == Direction::Unfold ? Question::Unfold : Question::FoldBuffer, judgement);
        return StatusCode(judgement) == status;
    };
    const Direction first = DirectionOf(status);
    if (judge(first))
        return;
    // One judgement at a time: the stack of a call holds no second one.
    if (!judge(first == Direction::Fold ? Direction::Unfold : Direction::Fold) || !AppliesTo(judgement.finding, first))
        judge(first);
}

}  // namespace

void trackfold::FillInfo(const Judgement& judgement, trackfold_info* info)
{
    info->layout = judgement.layout == ImageLayout::Stored ? TRACKFOLD_LAYOUT_STORED
                 : judgement.layout == ImageLayout::Full   ? TRACKFOLD_LAYOUT_FULL
                                                           : TRACKFOLD_LAYOUT_UNKNOWN;
    info->disk_type = judgement.hasHeader ? judgement.diskType : -1;
    info->sound = judgement.sound ? 1 : 0;
    info->alt_tracks_blank = judgement.altTracksBlank ? 1 : 0;
    std::memcpy(info->alt_tracks, judgement.header.bytes + AltTrackTableOffset, sizeof info->alt_tracks);
}

unsigned trackfold_version_number(void) { return TRACKFOLD_VERSION_NUMBER; }

const char* trackfold_version_string(void) { return TRACKFOLD_VERSION_STRING; }

int trackfold_identify(const void* image, size_t size, trackfold_info* info)
{
    if (!image || !info)
        return TRACKFOLD_NULL_POINTER;
    Judgement judgement;
    JudgeMemory(image, size, size, Question::Identify, judgement);
    FillInfo(judgement, info);
    return TRACKFOLD_OK;
}

int trackfold_fold(const void* stored, size_t stored_size, void* full, size_t full_size)
{
    if (!stored || !full)
        return TRACKFOLD_NULL_POINTER;
    if (full_size < FullImageSize)
        return TRACKFOLD_OUTPUT_TOO_SMALL;
    if (Overlap(stored, stored_size, full, full_size))
        return TRACKFOLD_OVERLAPPING_BUFFERS;
    Judgement judgement;
    JudgeMemory(stored, stored_size, stored_size, Question::FoldBuffer, judgement);
    // Its row says whether anything may be written: an image that ends
    // early is folded all the same (Padded), a refused one not at all.
    const int status = StatusCode(judgement);
    if (OutputOf(judgement.finding) == Output::None || !judgement.described)
        return status;
    uint32_t missing[ZoneCount] = {};
    FoldInMemory(judgement.disk, static_cast<const unsigned char*>(stored), stored_size,
                 static_cast<unsigned char*>(full), missing);
    return status;
}

int trackfold_unfold(const void* full, size_t full_size, void* stored, size_t stored_size)
{
    if (!full || !stored)
        return TRACKFOLD_NULL_POINTER;
    // A buffer said to hold a whole image is not read before the output is
    // known to fit and to lie apart from it: the sizes are the caller's
    // word, and a caller who got them wrong is told so without a read.
    if (full_size >= FullImageSize) {
        if (stored_size < StoredImageSize)
            return TRACKFOLD_OUTPUT_TOO_SMALL;
        if (Overlap(full, full_size, stored, stored_size))
            return TRACKFOLD_OVERLAPPING_BUFFERS;
    }
    Judgement judgement;
    JudgeMemory(full, full_size, full_size, Question::Unfold, judgement);
    if (OutputOf(judgement.finding) != Output::Whole) {
        // Too short, a buffer has always been FULL_TOO_SHORT, or no disk
        // image, even where the judge finds that it reads as either layout.
        const Status status = StatusOf(judgement.finding);
        return full_size < FullImageSize && status == Status::LayoutUnclear ? TRACKFOLD_FULL_TOO_SHORT
                                                                            : static_cast<int>(status);
    }
    if (stored_size < StoredImageSize)
        return TRACKFOLD_OUTPUT_TOO_SMALL;
    if (Overlap(full, full_size, stored, stored_size))
        return TRACKFOLD_OVERLAPPING_BUFFERS;
    UnfoldInMemory(judgement.disk, static_cast<const unsigned char*>(full), static_cast<unsigned char*>(stored),
                   StoredImageSize);
    return TRACKFOLD_OK;
}

int trackfold_report(const void* header, size_t header_size, char* text, size_t capacity, size_t* length)
{
    if (!header || !text)
        return TRACKFOLD_NULL_POINTER;
    Judgement judgement;
    // Of the image only the header is given: its size is the complete one.
    JudgeMemory(header, header_size, StoredImageSize, Question::FoldBuffer, judgement);
    if (OutputOf(judgement.finding) == Output::None || !judgement.described)
        return StatusCode(judgement);
    ReportSink report{nullptr, text, capacity, 0};
    PrintReport(judgement.disk, report);
    if (length)
        *length = report.length;
    if (report.length >= capacity) {
        if (capacity > 0)
            text[capacity - 1] = '\0';
        return TRACKFOLD_OUTPUT_TOO_SMALL;
    }
    return TRACKFOLD_OK;
}

int trackfold_fold_size(const void* header, size_t header_size, uint64_t image_size, size_t* read_size)
{
    if (!header || !read_size)
        return TRACKFOLD_NULL_POINTER;
    Judgement judgement;
    JudgeMemory(header, HeldHeader(header_size), image_size, Question::FoldBuffer, judgement);
    if (judgement.finding != Finding::Converts)
        return StatusCode(judgement);
    *read_size = static_cast<size_t>(StoredBytesRead(judgement.disk));
    return TRACKFOLD_OK;
}

int trackfold_explain(int status, const void* image, size_t available, uint64_t image_size, char* text,
                      size_t capacity)
{
    if (!image || !text)
        return TRACKFOLD_NULL_POINTER;
    Judgement judgement;
    JudgeForStatus(status, image, available, image_size, judgement);
    const Words why = ExplainStatus(status, judgement);
    const size_t length = std::strlen(why.text);
    if (capacity == 0)
        return TRACKFOLD_OUTPUT_TOO_SMALL;
    const size_t copied = length < capacity ? length : capacity - 1;
    std::memcpy(text, why.text, copied);
    text[copied] = '\0';
    return copied == length ? TRACKFOLD_OK : TRACKFOLD_OUTPUT_TOO_SMALL;
}

int trackfold_pad_size(int status, const void* image, size_t available, uint64_t image_size, uint64_t* pad_size)
{
    if (!image || !pad_size)
        return TRACKFOLD_NULL_POINTER;
    Judgement judgement;
    JudgeForStatus(status, image, available, image_size, judgement);
    *pad_size = PadSizeFor(status, judgement);
    return TRACKFOLD_OK;
}

int trackfold_identify_header(const void* header, size_t header_size, uint64_t image_size, trackfold_info* info)
{
    if (!header || !info)
        return TRACKFOLD_NULL_POINTER;
    // Of a stored-track image only the header is read; a full-track image's
    // header lies further in than the caller holds.
    Judgement judgement;
    JudgeMemory(header, HeldHeader(header_size), image_size, Question::Identify, judgement);
    FillInfo(judgement, info);
    return judgement.finding == Finding::ShortHeader ? TRACKFOLD_HEADER_TOO_SHORT : TRACKFOLD_OK;
}

const char* trackfold_strerror(int status) { return StatusSentence(status); }

int trackfold_read_stream(trackfold_stream_function read, void* context, void* buffer, size_t capacity,
                          uint64_t* size)
{
    if (!read || !buffer || !size)
        return TRACKFOLD_NULL_POINTER;
    *size = 0;
    unsigned char* const bytes = static_cast<unsigned char*>(buffer);
    const uint64_t limit = capacity < FullImageSize ? capacity : FullImageSize;
    for (;;) {
        // Past the limit, one byte more tells a stream that goes on from one that ends there.
        unsigned char past;
        const bool full = *size == limit;
        const long long got = full ? read(context, &past, 1) : read(context, bytes + *size, limit - *size);
        if (got < 0)
            return TRACKFOLD_READ_FAILED;
        if (got == 0)
            return TRACKFOLD_OK;
        if (full)
            return limit == FullImageSize ? TRACKFOLD_STREAM_TOO_LONG : TRACKFOLD_OUTPUT_TOO_SMALL;
        if (static_cast<unsigned long long>(got) > limit - *size)
            return TRACKFOLD_READ_FAILED;  // a function that says it gave more than was asked
        *size += static_cast<uint64_t>(got);
    }
}
