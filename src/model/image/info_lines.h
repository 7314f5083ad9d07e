// What trackinfo says of an image, a line each after its name: its layout
// and size and, where a header was found, the disk type, whether the header
// is sound, each zone's alt-track row and, of a full-track image, whether
// its alt tracks are blank. trackinfo prints the lines; the page shows them.
#pragma once

#include <cstdint>

#include "model/image/judge.h"

namespace trackfold {

struct InfoLine {
    char term[24];   // "alt tracks, zone  3"
    char value[64];  // "1 a 14 ..."
};

constexpr int InfoLineCount = 3 + ZoneCount + 1;  // layout, disk type, header, the rows, blank

// Fills `lines` with what is said of the file of `size` bytes that
// `judgement` describes; returns how many lines that is.
int InfoLines(const Judgement& judgement, uint64_t size, InfoLine (&lines)[InfoLineCount]);

}  // namespace trackfold
