// Reads a collectors' list from its file into the model's reading of it.
#pragma once

#include "model/lists/list_reading.h"
#include "programs/platform/system.h"

namespace trackfold {

// Feeds the list at `path` to `reading` until it is read or refused (which
// `reading.failed` then tells, with why). A FIFO, a device or a folder is
// no list.
void ReadListFile(const Path& path, ListReading& reading);

}  // namespace trackfold
