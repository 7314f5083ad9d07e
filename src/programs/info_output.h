// What trackinfo says of each file, as text for a person or as JSON.
#pragma once

#include <cstdint>
#include <string>

#include "model/image/judge.h"

namespace trackfold {

struct FileInfo {
    std::string name;
    std::string error;  // "cannot be read", or empty
    std::string reason;  // why, as standard error says it
    uint64_t size = 0;
    Judgement judgement;
};

// The file's name, then its layout, disk type, alt tracks and verdict, a line each.
void PrintInfoText(const FileInfo& info);

// One object of the JSON array; `last` leaves out the comma after it.
void PrintInfoJson(const FileInfo& info, bool last);

}  // namespace trackfold
