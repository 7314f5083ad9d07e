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
    ImageLayout layout = ImageLayout::Unknown;  // by its size
    bool converts = false;        // `other` holds the hashes of the image `direction` makes of it
    Direction direction = Direction::Fold;
    HashValues own, other;
    std::string error;            // why it could not be read, or ""
};

// Hashes the file at `path` as it is and, where trackfold or trackunfold
// converts it, as the image that program makes, from one read of the file
// (image_hashing.h). Says why on standard error when it cannot be read.
bool HashBothLayouts(const Path& path, BothLayouts& hashes);

}  // namespace trackfold
