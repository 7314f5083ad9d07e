// What a run says: the report on standard output (disk type, zone offsets,
// alt tracks) and error lines on standard error.
#pragma once

#include <cstdio>

#include "layout/disk_layout.h"

namespace trackfold {

// Error lines read "<program>: <path>: <message>" on standard error.
void SetProgramName(const char* name);
void ReportError(const char* path, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;
// Like ReportError, followed by ": " and the system's reason for the last failure.
void ReportSystemError(const char* path, const char* what);

void PrintDiskType(int diskType, std::FILE* report);
// The 15 non-zero zone offsets of the stored-track layout, then of the full-track layout.
void PrintOffsets(const DiskLayout& layout, std::FILE* report);
// One line per track of an alt run, in conversion order.
void PrintAltRun(const TrackRun& run, std::FILE* report);

}  // namespace trackfold
