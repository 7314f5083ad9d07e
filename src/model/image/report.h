// The report of a conversion: the disk type, the zone offsets of both
// images and the alt tracks in the order they are converted, a line each.
#pragma once

#include <cstddef>
#include <cstdio>

#include "model/layout/disk_layout.h"

namespace trackfold {

// Where report lines go: a stream, or else a caller's buffer, which gets as
// much as fits, always ending in a NUL, while `length` counts every byte of
// the report.
struct ReportSink {
    std::FILE* file = nullptr;
    char* text = nullptr;
    size_t capacity = 0;
    size_t length = 0;
};

// Every report line fits this many bytes.
constexpr size_t ReportLineMax = 32;
// The longest report: the disk type, 30 offsets and every alt track.
constexpr size_t ReportSizeMax = ReportLineMax * (1 + 2 * (ZoneCount - 1) + ZoneCount * ZoneAltTracks) + 1;

void PrintDiskType(int diskType, ReportSink& report);
// The 15 non-zero zone offsets of the stored-track layout, then of the full-track layout.
void PrintOffsets(const DiskLayout& layout, ReportSink& report);
// One line per track of an alt run, in conversion order.
void PrintAltRun(const TrackRun& run, ReportSink& report);
// The whole report of converting the disk of `layout`.
void PrintReport(const DiskLayout& layout, ReportSink& report);

}  // namespace trackfold
