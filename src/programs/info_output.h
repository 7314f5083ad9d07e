// What trackinfo says of each file, as text for a person or as JSON.
#pragma once

#include <cstdint>
#include <string>

#include "programs/file_info.h"

namespace trackfold {

// The checksum lists that GNU's checkers read (md5sum -c, sha1sum -c,
// sha256sum -c): one line per file, and one for the image its conversion
// writes, under the name the programs give it beside the file.
enum class ChecksumList { None, Md5, Sha1, Sha256 };

// The file's lines of such a list.
void PrintChecksumLines(const FileInfo& info, ChecksumList list);

// The file's name, then its layout, disk type, alt tracks and verdict, a
// line each, and its hashes when it was hashed.
void PrintInfoText(const FileInfo& info);

// One object of the JSON array; `last` leaves out the comma after it.
void PrintInfoJson(const FileInfo& info, bool last);

}  // namespace trackfold
