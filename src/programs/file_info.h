// What trackinfo finds of one file, in every mode: opened once, judged, and
// hashed in both layouts when asked, then said as text, JSON, checksum
// lines, a verdict against collectors' lists or a list's entry.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "model/image/judge.h"
#include "programs/image_files.h"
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
    // Of an archive's member: the archive as typed, and the member's name
    // as stored; `name` is both, "disk.zip: disk.img", and `path` the
    // member as if extracted beside its archive.
    std::string archive;
    std::string member;
};

// Opens and judges the file at `path` and, with `hash`, hashes it as it is
// and as the image its conversion writes. A file that cannot be read or
// hashed is said so on standard error and in its `error`.
// `opened`, if given, keeps the file open for a look inside an archive.
FileInfo InspectFile(const Path& path, bool hash, ImageFile* opened = nullptr);

// What the file at `path` holds: the file itself, or, of an archive
// (archive_rules.h), each file in it, in the archive's order, each given
// to `each` as soon as it is known.
void InspectPath(const Path& path, bool hash, const std::function<void(FileInfo& info)>& each);

}  // namespace trackfold
