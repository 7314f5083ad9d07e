// What trackinfo finds of one file, in every mode: opened once, judged, and
// hashed in both layouts when asked, then said as text, JSON, checksum
// lines, a verdict against collectors' lists or a list's entry.
#pragma once

#include <cstdint>
#include <string>

#include "model/image/judge.h"
#include "programs/image_hashing.h"
#include "programs/platform/system.h"

namespace trackfold {

constexpr const char* CannotBeHashed = "cannot be hashed";

struct FileInfo {
    std::string name;    // as typed, for messages
    std::string error;   // "cannot be read", CannotBeHashed, or empty
    std::string reason;  // why, as standard error says it
    uint64_t size = 0;
    Judgement judgement;
    Path path;            // as given, for the names of checksum lists and collectors' lists
    bool hashed = false;  // `hashes` holds the file's hashes (and its conversion's)
    FileHashes hashes;
};

// Opens and judges the file at `path` and, with `hash`, hashes it as it is
// and as the image its conversion writes. A file that cannot be read or
// hashed is said so on standard error and in its `error`.
FileInfo InspectFile(const Path& path, bool hash);

}  // namespace trackfold
