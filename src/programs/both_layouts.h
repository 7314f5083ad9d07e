// The size and hashes of a file in both its layouts, for checking it against
// collectors' lists and writing one.
#pragma once

#include <string>

#include "model/image/judge.h"
#include "model/lists/lists.h"
#include "programs/platform/system.h"

namespace trackfold {

struct BothLayouts {
    std::string name;             // as typed, for messages
    ImageLayout layout = ImageLayout::Unknown;
    bool converts = false;        // `other` holds the hashes of the image a program makes of it
    FileHashes own, other;
    std::string error;            // why it could not be read, or ""
};

// Hashes the file at `path` as it is and, where trackfold or trackunfold
// converts it, as the image that program makes. Says why on standard error
// when it cannot be read.
bool HashBothLayouts(const Path& path, BothLayouts& hashes);

}  // namespace trackfold
