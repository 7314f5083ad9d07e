// Sample input images whose every sector names the zone, track, block and
// sector it belongs to, so that a byte out of place in a converted image
// names itself.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "model/geometry/geometry.h"

using AltTable = uint8_t[trackfold::ZoneCount][trackfold::ZoneAltTracks];

struct SampleImage {
    uint8_t diskTypeByte = 0;  // header byte 5 as written; its low four bits are the disk type
    AltTable altTracks = {};
};

// Twelve alt tracks per zone, strictly ascending and spread over the zone,
// as a formatted disk would have them.
void SpreadAltTracks(AltTable& altTracks);

// An image of disk type `diskType` with such alt tracks.
SampleImage SpreadSample(int diskType);

// The contents of one sector: a four-byte tag (zone + 1, track, block + 1,
// sector) followed by bytes that depend on the tag and their position.
void FillSector(unsigned char* sector, uint32_t size, int zone, uint32_t track, int block,
                uint32_t sector_index);

// "zone 3 track 1a block 1 sector 0", "zeros" or "foreign bytes".
std::string DescribeSector(const unsigned char* sector, uint32_t size);

// The track that the header sector comes from: zone 0's first stored track.
uint32_t HeaderTrack(const SampleImage& image);

// Writes a complete input image. The stored tracks of each zone are its
// tracks outside the alt-track row, in the zone's direction; the start block
// alternates from the first stored track of the image to the last. The first
// HeaderSize bytes are then replaced by the header: the tagged bytes of that
// sector, with byte 5 and the alt-track table set from `image`.
bool WriteSampleImage(const std::filesystem::path& path, const SampleImage& image);
