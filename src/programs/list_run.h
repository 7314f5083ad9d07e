// trackinfo's collectors' lists: checking files against them, and writing
// one for files in a layout asked for.
#pragma once

#include <vector>

#include "programs/platform/system.h"

namespace trackfold {

// `trackinfo --dat LIST... [--json] file...`: a line (or JSON object) per
// file saying what it matches and in which layout. 0 when every file
// matches a good entry, 1 when any does not, 2 when a list cannot be read.
int RunListCheck(const std::vector<Path>& lists, const std::vector<Path>& files, bool json);

// `trackinfo --write-dat stored|full|both file...`: the list of the files in
// that layout on standard output. 0 when every file is in it, 1 when any is
// left out (said on standard error), 2 for another layout's name.
int RunListWrite(const Path& layout, const std::vector<Path>& files);

}  // namespace trackfold
