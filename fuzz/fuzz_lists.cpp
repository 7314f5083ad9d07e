// Collectors' lists made of any bytes: read as trackinfo --dat reads them,
// through the system's parser and the model, they load or are refused with
// a fault, and never crash, hang or grow without bound; a <!DOCTYPE> found
// lies within the bytes, and every entry kept is one a list could write.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "programs/list_reading.h"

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
    const DoctypeScan scan = ScanDoctype(reinterpret_cast<const char*>(data), size);
    Require(!scan.found || (scan.begin < size && (scan.unclosed || (scan.begin < scan.end && scan.end <= size))));
    // In the folder it runs in, the build's: the file is read back by name, as a list is.
    static const std::string path = "fuzz-list-" + std::to_string(getpid()) + ".dat";
    FILE* file = std::fopen(path.c_str(), "wb");
    Require(file != nullptr && std::fwrite(data, 1, size, file) == size && std::fclose(file) == 0);
    ListIndex index;
    std::vector<SkippedEntry> skipped;
    ListFailure failure;
    if (LoadList(path, 0, index, skipped, failure)) {
        BuildIndex(index);
        for (const ListEntry& entry : index.entries) {
            Require(!entry.rom.empty() && entry.carries != 0);
            Require(MatchFile(index, entry.rom, ImageLayout::Unknown, entry.hashes, nullptr, Direction::Fold).entry !=
                    nullptr);
        }
    } else {
        Require(!FaultWords(failure.fault, failure.detail).empty());
    }
    return 0;
}
