/*
 * Works out what a converted image should hold and reports where an actual one departs from it.
 * ModelConversion lays the zones of the input out at their full-track places, FirstDifference
 * compares two images whole, and FindMisplacedSector instead regenerates every sector's tag and
 * needs no model. The model and the sector check both take their alt tracks from MatchedAltTracks,
 * so they agree on which tracks stay zero. The remaining functions give offsets and build report
 * text.
 */
#include "image_check.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace trackfold;

namespace {

struct Place {
    int zone;
    uint32_t track, block, sector;
};

// Alt tracks count here, as the output keeps room for them. The first factor is widened so that
// the product is 64-bit.
uint64_t OutputZoneStart(int zone)
{
    uint64_t start = 0;
    for (int z = 0; z < zone; ++z)
        start += uint64_t{ZoneSecSize[z]} * TrackSectors * ZoneTracks[z];
    return start;
}

Place OutputPlace(uint64_t offset)
{
    int zone = 0;
    // A zone's first byte belongs to that zone, hence <=. The last zone has no upper bound, so the
    // offset must lie inside the image.
    while (zone + 1 < ZoneCount && OutputZoneStart(zone + 1) <= offset)
        ++zone;
    const uint64_t within = offset - OutputZoneStart(zone);
    const uint32_t sectorSize = ZoneSecSize[zone];
    const uint64_t sector = within / sectorSize;
    return {zone, static_cast<uint32_t>(sector / TrackSectors),
            static_cast<uint32_t>(sector % TrackSectors / BlockSectors),
            static_cast<uint32_t>(sector % BlockSectors)};
}

std::string Describe(const Place& place)
{
    char text[80];
    // The track is in hex and the rest in decimal: track 26 reads "track 1a".
    std::snprintf(text, sizeof text, "zone %d track %x block %u sector %u", place.zone,
                  static_cast<unsigned>(place.track), static_cast<unsigned>(place.block),
                  static_cast<unsigned>(place.sector));
    return text;
}

// Which tracks the passes take as alt tracks: the row is followed from its
// first entry (forward zones) or its last (reverse zones) only while it
// keeps moving in the zone's direction and stays inside the zone.
std::vector<bool> MatchedAltTracks(const SampleImage& image, int zone)
{
    const uint8_t* row = image.altTracks[zone];
    std::vector<bool> matched(ZoneTracks[zone], false);
    for (int i = 0; i < ZoneAltTracks; ++i) {
        const int k = IsForwardZone(zone) ? i : ZoneAltTracks - 1 - i;
        // Outside the row when i is 0, so it may be used only behind the i > 0 test below.
        const int previous = IsForwardZone(zone) ? k - 1 : k + 1;
        // Must come before the write to matched, which has one element per track of the zone.
        if (row[k] >= ZoneTracks[zone])
            break;
        // An equal entry ends the row too. In a forward zone, a row beginning 5, 9, 7, 12 marks 5
        // and 9 only: 7 stops the walk and 12 is never looked at.
        if (i > 0 && (IsForwardZone(zone) ? row[k] <= row[previous] : row[k] >= row[previous]))
            break;
        matched[row[k]] = true;
    }
    return matched;
}

}  // namespace

ExpectedOutput ModelConversion(const std::vector<unsigned char>& input, const SampleImage& image)
{
    const int diskType = image.diskTypeByte & 0x0F;
    uint64_t inputStart[ZoneCount];
    uint32_t firstBlock[ZoneCount];
    uint64_t position = 0;
    uint32_t parity = 0;
    // The input holds the zones in the disk type's order, so starts are summed in that order but
    // filed by zone number.
    for (int p = 0; p < ZoneCount; ++p) {
        const int zone = static_cast<int>(DiskTypeZones[diskType][p]);
        inputStart[zone] = position;
        firstBlock[zone] = parity;
        position += uint64_t{ZoneSecSize[zone]} * TrackSectors * (ZoneTracks[zone] - ZoneAltTracks);
        // Each stored track flips the start block, so a zone with an odd count hands the flip on:
        // after 3 tracks starting 0, 1, 0 the next zone starts with 1. The nominal count is used,
        // so a row matched only in part does not shift later zones.
        parity ^= (ZoneTracks[zone] - ZoneAltTracks) & 1;
    }

    ExpectedOutput expected;
    // Alt tracks and bytes the input lacks are never written below, so they keep this zero.
    expected.image.assign(FullImageSize, 0);
    for (int zone = 0; zone < ZoneCount; ++zone) {
        const std::vector<bool> matched = MatchedAltTracks(image, zone);
        const uint64_t blockSize = uint64_t{ZoneSecSize[zone]} * BlockSectors;
        const uint64_t outputStart = OutputZoneStart(zone);
        uint64_t stored = 0;
        bool pastEnd = false;
        for (uint32_t step = 0; step < ZoneTracks[zone]; ++step) {
            const uint32_t track = IsForwardZone(zone) ? step : ZoneTracks[zone] - 1 - step;
            if (matched[track]) {
                expected.altLines.push_back({zone, track});
                // Skips the increment of stored: an alt track uses up no input and does not
                // disturb the alternation of start blocks.
                continue;
            }
            // When fewer than ZoneAltTracks tracks matched, stored runs beyond the zone's own
            // share, and this reads on into whatever follows it in the input.
            const uint64_t source = inputStart[zone] + stored * 2 * blockSize;
            const uint32_t startBlock = firstBlock[zone] ^ (stored & 1);
            for (uint32_t half = 0; half < 2; ++half) {
                const uint32_t block = half == 0 ? startBlock : 1 - startBlock;
                const uint64_t from = source + half * blockSize;
                const uint64_t to = outputStart + track * 2 * blockSize + block * blockSize;
                for (uint64_t i = 0; i < blockSize; ++i) {
                    // Tested for each byte, so a block cut short by the end of the input still
                    // keeps the bytes it has.
                    if (from + i < input.size())
                        expected.image[to + i] = input[from + i];
                    else
                        pastEnd = true;
                }
            }
            ++stored;
        }
        if (pastEnd)
            expected.zonesReadingPastEnd.push_back(zone);
    }
    return expected;
}

std::string FindMisplacedSector(const std::vector<unsigned char>& output, const SampleImage& image,
                                const std::vector<unsigned char>& header)
{
    if (output.size() != FullImageSize)
        return "output is " + std::to_string(output.size()) + " bytes";
    const uint32_t headerTrack = HeaderTrack(image);
    std::vector<unsigned char> sector(256);
    for (int zone = 0; zone < ZoneCount; ++zone) {
        const uint32_t sectorSize = ZoneSecSize[zone];
        const std::vector<bool> alt = MatchedAltTracks(image, zone);
        uint64_t offset = OutputZoneStart(zone);
        for (uint32_t track = 0; track < ZoneTracks[zone]; ++track) {
            for (uint32_t block = 0; block < 2; ++block) {
                // The offset moves on with every sector, alt tracks included, so the loops must
                // nest in the output's own order.
                for (uint32_t s = 0; s < BlockSectors; ++s, offset += sectorSize) {
                    if (alt[track])
                        std::memset(sector.data(), 0, sectorSize);
                    else if (zone == 0 && track == headerTrack && block == 0 && s == 0)
                        std::memcpy(sector.data(), header.data(), sectorSize);
                    else
                        FillSector(sector.data(), sectorSize, zone, track, static_cast<int>(block), s);
                    if (std::memcmp(sector.data(), &output[offset], sectorSize) != 0)
                        return Describe({zone, track, block, s}) + " holds " +
                               DescribeSector(&output[offset], sectorSize) + ", expected " +
                               DescribeSector(sector.data(), sectorSize);
                }
            }
        }
    }
    return "";
}

std::string FirstDifference(const std::vector<unsigned char>& actual,
                            const std::vector<unsigned char>& expected)
{
    if (actual.size() != expected.size())
        return "output is " + std::to_string(actual.size()) + " bytes, expected " +
               std::to_string(expected.size());
    // Whole images compared by memcmp, as fast under the sanitizers as without
    // them; only a difference is then looked for byte by byte.
    if (actual == expected)
        return "";
    // The sizes are equal and the contents differ by now, so mismatch stays within both ranges and
    // finds a real byte.
    const uint64_t i = static_cast<uint64_t>(
        std::mismatch(actual.begin(), actual.end(), expected.begin()).first - actual.begin());
    return "first difference at byte " + std::to_string(i) + ", " + Describe(OutputPlace(i));
}

// The track may be one past the one of interest: the start of track t + 1, less 1, is the last
// byte of track t.
uint32_t FullTrackStart(int zone, uint32_t track)
{
    ZoneOffsets full;
    ComputeFullOffsets(full);
    return static_cast<uint32_t>(full[zone]) + track * ZoneTrackSize(zone);
}

std::string OffsetLines(int diskType)
{
    ZoneOffsets input, output;
    ComputeStoredOffsets(diskType, input);
    ComputeFullOffsets(output);
    std::string lines;
    char line[64];
    // Both loops start at 1, leaving out entry 0, and all input lines precede the output lines.
    for (int p = 1; p < ZoneCount; ++p) {
        std::snprintf(line, sizeof line, "Input Offset %d: %x\n", p, static_cast<unsigned>(input[p]));
        lines += line;
    }
    for (int z = 1; z < ZoneCount; ++z) {
        std::snprintf(line, sizeof line, "Output Offset %d: %x\n", z, static_cast<unsigned>(output[z]));
        lines += line;
    }
    return lines;
}

std::string AltTrackLines(const std::vector<AltLine>& lines)
{
    std::string text;
    char line[64];
    for (const AltLine& alt : lines) {
        // Zone 9, track 26 gives "Alt Track, Zone 9 Track 1a"; an empty list gives an empty text.
        std::snprintf(line, sizeof line, "Alt Track, Zone %d Track %x\n", alt.first,
                      static_cast<unsigned>(alt.second));
        text += line;
    }
    return text;
}
