// Reads collectors' lists into the model's index: the file, its size, its
// <!DOCTYPE> and its elements, with the system's parser.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/lists/lists.h"
#include "programs/platform/system.h"

namespace trackfold {

// An entry left out, where and why.
struct SkippedEntry {
    uint64_t line;
    std::string game, rom;
    SkipReason reason;
};

struct ListFailure {
    ListFault fault = ListFault::Unreadable;
    uint64_t line = 0;  // 0: the list as a whole
    std::string detail;
};

// Adds the entries of the list at `path` to `index`, numbered `list`,
// telling the ones skipped. False when the list cannot be read at all.
bool LoadList(const Path& path, uint32_t list, ListIndex& index, std::vector<SkippedEntry>& skipped,
              ListFailure& failure);

}  // namespace trackfold
