// Independent expectations for a converted image, built from the disk's
// description rather than from the converter's code.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "sample_image.h"

using AltLine = std::pair<int, uint32_t>;  // zone, track

struct ExpectedOutput {
    std::vector<unsigned char> image;
    std::vector<AltLine> altLines;  // in the order the passes meet them
    std::vector<int> zonesReadingPastEnd;
};

// What the converter must write for `input`, whose header carries `image`'s
// disk type and alt-track table: each zone read from its own start, stored
// tracks taking the start blocks of the image-wide alternation, a row matched
// only as far as it ascends within the zone, and bytes past the end of the
// input as zeros.
ExpectedOutput ModelConversion(const std::vector<unsigned char>& input, const SampleImage& image);

// For an image from WriteSampleImage with a sound alt-track table: checks
// that every sector of `output` carries its own tag (alt tracks zeros, the
// header sector the header) and names the first one that does not.
std::string FindMisplacedSector(const std::vector<unsigned char>& output, const SampleImage& image,
                                const std::vector<unsigned char>& header);

// The first byte where two images differ, by zone, track, block and sector of the output layout.
std::string FirstDifference(const std::vector<unsigned char>& actual,
                            const std::vector<unsigned char>& expected);

// Where track `track` of zone `zone` begins in a full-track image.
uint32_t FullTrackStart(int zone, uint32_t track);

std::string OffsetLines(int diskType);
std::string AltTrackLines(const std::vector<AltLine>& lines);
