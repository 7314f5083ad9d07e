// The library's hashes with any bytes: the caller's read function, failing
// at any byte, never leaves a hash behind; where it does not fail, the
// hashes are those of the image in memory, and the image's own are the
// backend's hashes of its bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "api/trackfold.h"
#include "hashing/hashes.h"

namespace {

void Require(bool condition)
{
    if (!condition)
        std::abort();
}

struct Source {
    const uint8_t* data;
    size_t size;
    uint64_t failAt;  // the first byte the read function cannot give
};

int Read(void* context, uint64_t offset, void* data, size_t size)
{
    const Source& source = *static_cast<const Source*>(context);
    if (offset > source.size || source.size - offset < size || offset + size > source.failAt)
        return 1;
    std::memcpy(data, source.data + offset, size);
    return 0;
}

bool Same(const trackfold_hash_values& a, const trackfold_hash_values& b)
{
    return a.size == b.size && a.crc32 == b.crc32 && std::memcmp(a.md5, b.md5, sizeof a.md5) == 0 &&
           std::memcmp(a.sha1, b.sha1, sizeof a.sha1) == 0 && std::memcmp(a.sha256, b.sha256, sizeof a.sha256) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const uint8_t none = 0;
    const uint8_t* bytes = size > 0 ? data : &none;
    trackfold_hashes memory;
    Require(trackfold_hash(bytes, size, &memory) == TRACKFOLD_OK);
    Require(memory.image.size == size && memory.failure[0] == '\0');
    Require(memory.converts == (memory.verdict == TRACKFOLD_OK ? 1 : 0));
    Require(memory.converts || memory.converted.size == 0);

    trackfold::HashSet set;
    trackfold::HashFailure failure;
    Require(trackfold::BeginHashes(set, failure));
    const size_t split = size > 0 ? data[0] % (size + 1) : 0;
    trackfold::UpdateHashes(set, bytes, split);
    trackfold::UpdateHashes(set, bytes + split, size - split);
    trackfold::HashValues values;
    Require(trackfold::FinishHashes(set, values, failure));
    Require(values.crc32 == memory.image.crc32 && std::memcmp(values.md5, memory.image.md5, 16) == 0 &&
            std::memcmp(values.sha256, memory.image.sha256, 32) == 0);

    // Read whole, then failing at a byte the input's second byte picks.
    for (const uint64_t failAt : {uint64_t{UINT64_MAX}, size > 1 ? uint64_t{data[1]} * 16 : uint64_t{0}}) {
        Source source{bytes, size, failAt};
        trackfold_hashes read;
        const int status = trackfold_hash_read(Read, &source, size, &read);
        if (status == TRACKFOLD_OK) {
            Require(Same(read.image, memory.image) && read.converts == memory.converts &&
                    Same(read.converted, memory.converted) && read.verdict == memory.verdict);
        } else {
            Require(status == TRACKFOLD_READ_FAILED && failAt < size);
            const trackfold_hash_values zero{};
            Require(Same(read.image, zero) && Same(read.converted, zero) && read.converts == 0);
        }
    }
    return 0;
}
