// The C interface over the same core that the programs run: the layout
// description executed between the caller's buffers.
#include "api/trackfold.h"

#include <cstdio>
#include <cstring>

#include "conversion/identify.h"
#include "conversion/memory_conversion.h"
#include "conversion/refusal.h"
#include "conversion/report.h"

using namespace trackfold;

static_assert(TRACKFOLD_STORED_SIZE == StoredImageSize && TRACKFOLD_FULL_SIZE == FullImageSize &&
                  TRACKFOLD_HEADER_SIZE == HeaderSize,
              "the interface's sizes are the disk's");
static_assert(TRACKFOLD_REPORT_SIZE >= ReportSizeMax, "the longest report fits");
static_assert(TRACKFOLD_MESSAGE_SIZE == sizeof(Refusal{}.text), "every refusal fits");
namespace {

struct Memory {
    const unsigned char* bytes;
    size_t size;
};

bool ReadMemory(void* context, uint64_t offset, unsigned char* data, size_t size)
{
    const Memory& memory = *static_cast<const Memory*>(context);
    if (offset > memory.size || memory.size - offset < size)
        return false;
    std::memcpy(data, memory.bytes + offset, size);
    return true;
}

DiskHeader HeaderAt(const void* bytes)
{
    DiskHeader header;
    std::memcpy(header.bytes, bytes, HeaderSize);
    return header;
}

// The conversion reads one buffer while it writes the other, in no order
// that would make a shared byte come out right.
bool Overlap(const void* a, size_t aSize, const void* b, size_t bSize)
{
    const uintptr_t aStart = reinterpret_cast<uintptr_t>(a), bStart = reinterpret_cast<uintptr_t>(b);
    return aStart < bStart ? bStart - aStart < aSize : aStart - bStart < bSize;
}

// What a call reads an alt track through. Small: a call must run on a thread
// with the smallest stack the system allows (see the header).
constexpr size_t ScratchSize = 1024;

// Where the interface turns a header into a layout: the layout lives on the
// stack of each call, so calls share nothing.
int DescribeStored(const void* header, size_t size, DiskLayout& layout)
{
    if (size < HeaderSize)
        return TRACKFOLD_HEADER_TOO_SHORT;
    const DiskHeader disk = HeaderAt(header);
    if (DiskType(disk) >= DiskTypeCount)
        return TRACKFOLD_UNKNOWN_DISK_TYPE;
    DescribeLayout(disk, layout);
    return TRACKFOLD_OK;
}

}  // namespace

unsigned trackfold_version_number(void) { return TRACKFOLD_VERSION_NUMBER; }

const char* trackfold_version_string(void)
{
#define TRACKFOLD_TEXT(x) #x
#define TRACKFOLD_VERSION_TEXT(a, b, c) TRACKFOLD_TEXT(a) "." TRACKFOLD_TEXT(b) "." TRACKFOLD_TEXT(c)
    return TRACKFOLD_VERSION_TEXT(TRACKFOLD_VERSION_MAJOR, TRACKFOLD_VERSION_MINOR, TRACKFOLD_VERSION_PATCH);
}

namespace {

void FillInfo(const ImageIdentity& identity, trackfold_info* info)
{
    info->layout = identity.layout == ImageLayout::Stored ? TRACKFOLD_LAYOUT_STORED
                 : identity.layout == ImageLayout::Full   ? TRACKFOLD_LAYOUT_FULL
                                                          : TRACKFOLD_LAYOUT_UNKNOWN;
    info->disk_type = identity.hasHeader ? DiskType(identity.header) : -1;
    info->sound = identity.sound ? 1 : 0;
    info->alt_tracks_blank = identity.altTracksBlank ? 1 : 0;
    std::memcpy(info->alt_tracks, identity.header.bytes + AltTrackTableByte, sizeof info->alt_tracks);
}

}  // namespace

int trackfold_identify(const void* image, size_t size, trackfold_info* info)
{
    if (!image || !info)
        return TRACKFOLD_NULL_POINTER;
    Memory memory{static_cast<const unsigned char*>(image), size};
    unsigned char scratch[ScratchSize];
    ImageIdentity identity;
    IdentifyImage(ImageSource{ReadMemory, &memory, size}, scratch, sizeof scratch, identity);
    FillInfo(identity, info);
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
    Memory memory{static_cast<const unsigned char*>(stored), stored_size};
    if (IsFullTrackImage(ImageSource{ReadMemory, &memory, stored_size}))
        return TRACKFOLD_ALREADY_FULL;
    DiskLayout layout;
    if (const int status = DescribeStored(stored, stored_size, layout))
        return status;
    uint32_t missing[ZoneCount] = {};
    FoldInMemory(layout, memory.bytes, stored_size, static_cast<unsigned char*>(full), missing);
    for (const uint32_t bytes : missing)
        if (bytes != 0)
            return TRACKFOLD_SHORT_INPUT;
    return TRACKFOLD_OK;
}

int trackfold_unfold(const void* full, size_t full_size, void* stored, size_t stored_size)
{
    if (!full || !stored)
        return TRACKFOLD_NULL_POINTER;
    if (full_size < FullImageSize)
        return TRACKFOLD_FULL_TOO_SHORT;
    if (stored_size < StoredImageSize)
        return TRACKFOLD_OUTPUT_TOO_SMALL;
    if (Overlap(full, full_size, stored, stored_size))
        return TRACKFOLD_OVERLAPPING_BUFFERS;
    Memory memory{static_cast<const unsigned char*>(full), full_size};
    const ImageSource image{ReadMemory, &memory, full_size};
    DiskHeader header;
    if (FindFullImageHeader(image, header) != Search::Found)
        return TRACKFOLD_NO_SOUND_HEADER;
    DiskLayout layout;
    DescribeLayout(header, layout);
    unsigned char scratch[ScratchSize];
    int zone = 0;
    uint32_t track = 0;
    if (FindAltTrackData(image, layout, scratch, sizeof scratch, zone, track) != Search::NotFound)
        return TRACKFOLD_ALT_TRACK_DATA;
    UnfoldInMemory(layout, memory.bytes, static_cast<unsigned char*>(stored), StoredImageSize);
    return TRACKFOLD_OK;
}

int trackfold_report(const void* header, size_t header_size, char* text, size_t capacity, size_t* length)
{
    if (!header || !text)
        return TRACKFOLD_NULL_POINTER;
    DiskLayout layout;
    if (const int status = DescribeStored(header, header_size, layout))
        return status;
    ReportSink report{nullptr, text, capacity, 0};
    PrintReport(layout, report);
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
    if (image_size < HeaderSize)
        return TRACKFOLD_HEADER_TOO_SHORT;
    DiskLayout layout;
    if (const int status = DescribeStored(header, header_size, layout))
        return status;
    Refusal why;
    if (!HasStoredTracks(layout, image_size, why))
        return TRACKFOLD_SHORT_INPUT;
    *read_size = static_cast<size_t>(StoredBytesRead(layout));
    return TRACKFOLD_OK;
}

int trackfold_explain(int status, const void* image, size_t available, uint64_t image_size, char* text,
                      size_t capacity)
{
    if (!image || !text)
        return TRACKFOLD_NULL_POINTER;
    Memory memory{static_cast<const unsigned char*>(image), available};
    const ImageSource source{ReadMemory, &memory, available};
    Refusal why;
    std::snprintf(why.text, sizeof why.text, "%s", trackfold_strerror(status));
    DiskLayout layout;
    switch (status) {
    case TRACKFOLD_HEADER_TOO_SHORT:
        // The caller may hold fewer header bytes than the image has.
        why = RefuseShortHeader(available < image_size ? available : image_size);
        break;
    case TRACKFOLD_UNKNOWN_DISK_TYPE:
        if (available > DiskTypeByte)
            why = RefuseUnknownDiskType(static_cast<const unsigned char*>(image)[DiskTypeByte] & 0x0F);
        break;
    case TRACKFOLD_SHORT_INPUT:
        if (DescribeStored(image, available, layout) == TRACKFOLD_OK)
            HasStoredTracks(layout, image_size, why);
        break;
    case TRACKFOLD_ALREADY_FULL:
        why = RefuseFullImageToFold();
        break;
    case TRACKFOLD_FULL_TOO_SHORT:
        why = RefuseShortFullImage(image_size);
        break;
    case TRACKFOLD_NO_SOUND_HEADER:
        why = RefuseNoSoundHeader();
        break;
    case TRACKFOLD_ALT_TRACK_DATA: {
        DiskHeader header;
        unsigned char scratch[ScratchSize];
        int zone = 0;
        uint32_t track = 0;
        if (FindFullImageHeader(source, header) == Search::Found) {
            DescribeLayout(header, layout);
            if (FindAltTrackData(source, layout, scratch, sizeof scratch, zone, track) == Search::Found)
                why = RefuseAltTrackData(zone, track);
        }
        break;
    }
    default:
        break;
    }
    const size_t length = std::strlen(why.text);
    if (capacity == 0)
        return TRACKFOLD_OUTPUT_TOO_SMALL;
    const size_t copied = length < capacity ? length : capacity - 1;
    std::memcpy(text, why.text, copied);
    text[copied] = '\0';
    return copied == length ? TRACKFOLD_OK : TRACKFOLD_OUTPUT_TOO_SMALL;
}

int trackfold_identify_header(const void* header, size_t header_size, uint64_t image_size, trackfold_info* info)
{
    if (!header || !info)
        return TRACKFOLD_NULL_POINTER;
    // Of a stored-track image only the header is read; reads past what is
    // held fail, and an image of any other size is not read at all.
    Memory memory{static_cast<const unsigned char*>(header), header_size};
    unsigned char scratch[ScratchSize];
    ImageIdentity identity;
    int status = TRACKFOLD_OK;
    if (image_size == FullImageSize) {
        identity.layout = ImageLayout::Full;  // whose header lies elsewhere: only the whole image tells
    } else if (image_size == StoredImageSize && header_size < HeaderSize) {
        identity.layout = ImageLayout::Stored;
        status = TRACKFOLD_HEADER_TOO_SHORT;
    } else {
        IdentifyImage(ImageSource{ReadMemory, &memory, image_size}, scratch, sizeof scratch, identity);
    }
    FillInfo(identity, info);
    return status;
}

const char* trackfold_strerror(int status)
{
    switch (status) {
    case TRACKFOLD_OK:
        return "success";
    case TRACKFOLD_SHORT_INPUT:
        return "the stored-track image ends early; the bytes it lacks are zeros in the full-track image";
    case TRACKFOLD_NULL_POINTER:
        return "a pointer argument is NULL";
    case TRACKFOLD_HEADER_TOO_SHORT:
        return "too short to be a disk image: the disk header is incomplete";
    case TRACKFOLD_UNKNOWN_DISK_TYPE:
        return "unknown disk type; known types are 0 to 6";
    case TRACKFOLD_OUTPUT_TOO_SMALL:
        return "the output buffer is too small for the image";
    case TRACKFOLD_FULL_TOO_SHORT:
        return "too short to be a full-track image";
    case TRACKFOLD_NO_SOUND_HEADER:
        return "no sound disk header at the start of tracks 0 to 12 of zone 0";
    case TRACKFOLD_ALT_TRACK_DATA:
        return "an alt track holds data that the stored-track layout has no place for";
    case TRACKFOLD_ALREADY_FULL:
        return "already a full-track image; unfold it instead";
    case TRACKFOLD_OVERLAPPING_BUFFERS:
        return "the input and output buffers overlap; nothing was written";
    default:
        return "unknown status";
    }
}
