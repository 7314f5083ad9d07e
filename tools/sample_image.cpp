/*
 * Builds a stored-track image whose sectors carry their own place, so that a sector can be
 * recognised after a conversion has moved it. WriteSampleImage walks the zones in the disk type's
 * order, lets StoredTracks leave out the alt tracks, fills both blocks of each track and patches
 * the header into the first. DescribeSector reads the place back. Set the alt table before writing
 * or calling HeaderTrack, as both derive the track list from it.
 */
#include "sample_image.h"

#include "model/layout/disk_header.h"

#include <cstdio>
#include <cstring>
#include <fstream>

using namespace trackfold;

// Each alt track falls in its own slot of `spacing` tracks, so a row rises without duplicates and
// stays inside the zone. With 114 tracks and twelve alt tracks the spacing is 9, and zone 7 starts
// 8, 11.
void SpreadAltTracks(AltTable& altTracks)
{
    for (int zone = 0; zone < ZoneCount; ++zone) {
        const uint32_t spacing = ZoneTracks[zone] / ZoneAltTracks;
        for (uint32_t k = 0; k < ZoneAltTracks; ++k)
            altTracks[zone][k] = static_cast<uint8_t>(k * spacing + (zone * 5 + k * 3) % spacing);
    }
}

SampleImage SpreadSample(int diskType)
{
    SampleImage image;
    image.diskTypeByte = static_cast<uint8_t>(diskType);
    SpreadAltTracks(image.altTracks);
    return image;
}

void FillSector(unsigned char* sector, uint32_t size, int zone, uint32_t track, int block,
                uint32_t sectorIndex)
{
    // Zone and block are stored plus one, so even the very first sector is never all zeros, which
    // DescribeSector reports apart.
    sector[0] = static_cast<unsigned char>(zone + 1);
    sector[1] = static_cast<unsigned char>(track);
    sector[2] = static_cast<unsigned char>(block + 1);
    sector[3] = static_cast<unsigned char>(sectorIndex);
    const uint32_t seed = zone * 29u + track * 3u + block * 101u + sectorIndex * 13u;
    for (uint32_t i = 4; i < size; ++i)
        sector[i] = static_cast<unsigned char>(seed + i * 7u);
}

std::string DescribeSector(const unsigned char* sector, uint32_t size)
{
    bool zeros = true;
    for (uint32_t i = 0; i < size && zeros; ++i)
        zeros = sector[i] == 0;
    if (zeros)
        return "zeros";
    const int zone = sector[0] - 1;
    const int block = sector[2] - 1;
    if (zone < 0 || zone >= ZoneCount || block < 0 || block > 1 || sector[3] >= BlockSectors)
        return "foreign bytes";
    char text[80];
    std::snprintf(text, sizeof text, "zone %d track %x block %d sector %u", zone, sector[1], block,
                  static_cast<unsigned>(sector[3]));
    return text;
}

namespace {

constexpr uint32_t MostZoneTracks = 158;

bool IsInRow(const SampleImage& image, int zone, uint32_t track)
{
    for (int k = 0; k < ZoneAltTracks; ++k)
        if (image.altTracks[zone][k] == track)
            return true;
    return false;
}

// The stored tracks of a zone in the order the input holds them.
uint32_t StoredTracks(const SampleImage& image, int zone, uint32_t* tracks)
{
    uint32_t count = 0;
    // The limit on count keeps a row with duplicates, which excludes fewer tracks, from yielding
    // too many. With alt tracks 0 to 11 in a forward zone the first stored track is 12.
    for (uint32_t step = 0; step < ZoneTracks[zone] && count < ZoneStoredTracks(zone); ++step) {
        const uint32_t track = IsForwardZone(zone) ? step : ZoneTracks[zone] - 1 - step;
        if (!IsInRow(image, zone, track))
            tracks[count++] = track;
    }
    return count;
}

void FillBlock(unsigned char* out, int zone, uint32_t track, int block)
{
    const uint32_t sectorSize = ZoneSecSize[zone];
    for (uint32_t s = 0; s < BlockSectors; ++s)
        FillSector(out + s * sectorSize, sectorSize, zone, track, block, s);
}

}  // namespace

uint32_t HeaderTrack(const SampleImage& image)
{
    uint32_t tracks[MostZoneTracks];
    StoredTracks(image, 0, tracks);
    return tracks[0];
}

bool WriteSampleImage(const std::filesystem::path& path, const SampleImage& image)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file)
        return false;
    const int diskType = image.diskTypeByte & 0x0F;
    // An unknown type borrows row 0's zone order, yet its byte still goes into the header
    // unchanged.
    const int orderRow = diskType < DiskTypeCount ? diskType : 0;
    static unsigned char track[TrackBufferSize];
    uint32_t startBlock = 0;  // alternates over the whole image
    bool ok = true;
    for (int position = 0; position < ZoneCount && ok; ++position) {
        const int zone = static_cast<int>(DiskTypeZones[orderRow][position]);
        const uint32_t blockSize = ZoneBlockSize(zone);
        uint32_t stored[MostZoneTracks];
        const uint32_t count = StoredTracks(image, zone, stored);
        for (uint32_t i = 0; i < count && ok; ++i) {
            FillBlock(track, zone, stored[i], static_cast<int>(startBlock));
            FillBlock(track + blockSize, zone, stored[i], static_cast<int>(1 - startBlock));
            // Only after FillBlock, which would overwrite the header fields.
            if (position == 0 && i == 0) {
                track[DiskTypeOffset] = image.diskTypeByte;
                std::memcpy(track + AltTrackTableOffset, image.altTracks, sizeof image.altTracks);
            }
            ok = static_cast<bool>(file.write(reinterpret_cast<const char*>(track), 2 * blockSize));
            startBlock = 1 - startBlock;
        }
    }
    // Closing flushes the buffer, so a late write error shows only afterwards.
    file.close();
    return ok && !file.fail();
}
