// trackinfo: says of each file what it is, and which program converts it.
#pragma once

#include <vector>

#include "programs/platform/system.h"

namespace trackfold {

// `trackinfo [--json] file...`, the arguments after the program's name.
// Returns the exit status: 0 when every file was recognised as an image of
// either layout.
int RunTrackinfo(const std::vector<Path>& args);

}  // namespace trackfold
