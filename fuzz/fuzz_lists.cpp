// Collectors' lists made of any bytes, fed to the reading of lists in
// pieces of a size their length chooses: they are read or
// refused with a fault, never crash, hang or grow without bound; a list
// refused leaves no entry behind, and every entry kept is one a list could
// write and can be found again.
#include <cstdint>
#include <cstdlib>

#include "model/lists/list_reading.h"

using namespace trackfold;

namespace {

void Require(bool condition)
{
    if (!condition)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const size_t piece = 1 + size % 97;
    ListIndex index;
    ListReading reading(index, 0);
    bool read = true;
    for (size_t at = 0; read;) {
        const size_t part = size - at < piece ? size - at : piece;
        read = FeedList(reading, data + at, part, part == 0);
        at += part;
        if (part == 0)
            break;
    }
    Require(read != reading.failed);
    if (reading.failed) {
        Require(index.entries.empty() && !FailureWords(reading.failure).empty());
        return 0;
    }
    BuildIndex(index);
    Require(EntriesTaken(reading) == index.entries.size() && !index.entries.empty());
    for (const ListEntry& entry : index.entries) {
        Require(!entry.rom.empty() && entry.carries != 0);
        Require(MatchFile(index, entry.rom, ImageLayout::Unknown, entry.hashes, nullptr, Direction::Fold).entry != nullptr);
    }
    return 0;
}
