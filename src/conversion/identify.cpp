/*
 * Classifies an image by its exact size and then reads just enough of it to judge the header and
 * alt tracks. A stored-track image has its header at offset 0; for a full-track one the header is
 * searched for, and the layout described by it tells which tracks must be blank. Bytes come
 * through the ImageSource callback, and a failed read is kept apart from a search that found
 * nothing.
 */
#include "identify.h"

namespace trackfold {

namespace {

bool BeginsWithTracks(const DiskHeader& header, uint32_t count)
{
    for (uint32_t k = 0; k < count; ++k)
        if (AltTrackEntry(header, 0, static_cast<int>(k)) != k)
            return false;
    // The next entry must differ, so that a row matches one count only: a row of 0, 1, 5 matches 2
    // but not 1, as its entry 1 is 1. With all 12 entries matched there is no next one to read.
    return count == ZoneAltTracks || AltTrackEntry(header, 0, static_cast<int>(count)) != count;
}

bool IsBlank(const unsigned char* bytes, size_t size)
{
    for (size_t i = 0; i < size; ++i)
        if (bytes[i] != 0)
            return false;
    return true;
}

}  // namespace

Search FindFullImageHeader(const ImageSource& image, DiskHeader& header)
{
    ZoneOffsets fullOffset;
    ComputeFullOffsets(fullOffset);
    // Runs to 12 inclusive, since zone 0's whole row may name its first 12 tracks.
    for (uint32_t track = 0; track <= ZoneAltTracks; ++track) {
        const uint64_t offset = static_cast<uint64_t>(fullOffset[0]) + track * ZoneTrackSize(0);
        if (!image.read(image.context, offset, header.bytes, HeaderSize))
            return Search::ReadError;
        if (IsSoundDiskHeader(header) && BeginsWithTracks(header, track))
            return Search::Found;
    }
    return Search::NotFound;
}

Search FindAltTrackData(const ImageSource& image, const DiskLayout& layout, unsigned char* scratch,
                        size_t scratchSize, int& zone, uint32_t& track)
{
    for (int r = 0; r < layout.runCount; ++r) {
        const TrackRun& run = layout.runs[r];
        if (!run.alt)
            continue;
        const uint32_t size = ZoneTrackSize(run.zone);
        for (uint32_t i = 0; i < run.trackCount; ++i) {
            const uint64_t start = FullTrackOffset(layout, run.zone, RunTrack(run, i));
            bool blank = true;
            for (uint32_t done = 0; blank && done < size;) {
                // The last piece may be short: a 10-byte track with a 4-byte scratch is read as 4,
                // 4 and 2. scratchSize must be above zero, or done would never advance.
                const size_t piece = size - done < scratchSize ? size - done : scratchSize;
                if (!image.read(image.context, start + done, scratch, piece))
                    return Search::ReadError;
                blank = IsBlank(scratch, piece);
                done += static_cast<uint32_t>(piece);
            }
            if (!blank) {
                zone = run.zone;
                track = RunTrack(run, i);
                return Search::Found;
            }
        }
    }
    return Search::NotFound;
}

bool IdentifyImage(const ImageSource& image, unsigned char* scratch, size_t scratchSize, ImageIdentity& identity)
{
    identity = ImageIdentity{};
    if (image.size == StoredImageSize) {
        identity.layout = ImageLayout::Stored;
        if (!image.read(image.context, 0, identity.header.bytes, HeaderSize))
            return false;
        identity.hasHeader = true;
        identity.sound = IsSoundDiskHeader(identity.header);
        return true;
    }
    // An unrecognised size is an answer, not a failure; the identity keeps its defaults.
    if (image.size != FullImageSize)
        return true;
    identity.layout = ImageLayout::Full;
    const Search header = FindFullImageHeader(image, identity.header);
    if (header == Search::ReadError)
        return false;
    if (header == Search::NotFound) {
        // The search reads its candidates into this header, so the last rejected bytes are
        // cleared.
        identity.header = DiskHeader{};
        return true;
    }
    identity.hasHeader = true;
    identity.sound = true;
    static_assert(sizeof(DiskLayout) < 5 * 1024, "a layout fits the smallest thread stack");
    DiskLayout layout;
    DescribeLayout(identity.header, layout);
    int zone = 0;
    uint32_t track = 0;
    const Search data = FindAltTrackData(image, layout, scratch, scratchSize, zone, track);
    identity.altTracksBlank = data == Search::NotFound;
    return data != Search::ReadError;
}

bool IsFullTrackImage(const ImageSource& image)
{
    DiskHeader header;
    return image.size == FullImageSize && FindFullImageHeader(image, header) == Search::Found;
}

}  // namespace trackfold
