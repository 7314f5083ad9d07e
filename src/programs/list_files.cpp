/*
 * Takes a list from disk into the caller's reading piece by piece. It first checks that the path
 * is a regular file within the size limit, then loops, with NextPieceSize setting how much to read
 * and FeedList taking it in. Refusals are put into the reading, so the caller looks there for the
 * outcome.
 */
#include "programs/list_files.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "programs/errors.h"

namespace trackfold {

void ReadListFile(const Path& path, ListReading& reading)
{
    // A FIFO or a device could block the open or never end: a list is a file.
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (!error && status.type() != std::filesystem::file_type::regular)
        return RefuseList(reading, ListFault::Unreadable,
                          status.type() == std::filesystem::file_type::directory ? "is a directory"
                                                                                 : "is not a regular file");
    File file;
    uint64_t size = 0;
    if (!file.OpenForReading(path) || !file.Size(size))
        return RefuseList(reading, ListFault::Unreadable, SystemReason());
    if (size > MaxListSize)
        return RefuseList(reading, ListFault::TooLarge,
                          std::to_string(size) + " bytes; at most " + std::to_string(MaxListSize));
    std::vector<unsigned char> piece;
    // The end is told by an empty feed: a 100-byte list read in one piece gets a second pass,
    // where offset 100 skips the read and got stays 0.
    for (uint64_t offset = 0;;) {
        piece.resize(NextPieceSize(reading));
        size_t got = 0;
        if (offset < size && !file.ReadAt(piece.data(), piece.size(), offset, got))
            return RefuseList(reading, ListFault::Unreadable, SystemReason());
        offset += got;
        if (!FeedList(reading, piece.data(), got, got == 0) || got == 0)
            return;
    }
}

}  // namespace trackfold
