// The C interface's hashes: the image judged as trackinfo judges it, then
// hashed in both layouts through src/hashing.
#include "api/trackfold.h"
#include "model/image/memory_source.h"

#include <cstdio>
#include <cstring>

#include "hashing/image_hashes.h"
#include "model/image/words.h"

using namespace trackfold;

// Hashes an image for the C interface and, where the judgement says it converts, the converted
// image too. Both entry points refuse null pointers, wrap their input in an ImageSource and hand
// it to HashBoth. That judges first, because the judgement's disk and direction steer the second
// hashing. Cleared then wipes the hashes of a failed call, but leaves the layout, verdict and
// failure text for the caller.
static_assert(sizeof(trackfold_hash_values::md5) == sizeof(HashValues::md5) &&
                  sizeof(trackfold_hash_values::sha1) == sizeof(HashValues::sha1) &&
                  sizeof(trackfold_hash_values::sha256) == sizeof(HashValues::sha256),
              "the interface's digests are the backend's");

namespace {

struct Caller {
    trackfold_read_function read;
    void* context;
};

// The caller's function returns 0 for success, so the result is turned into the bool an
// ImageSource expects.
bool ReadThroughCaller(void* context, uint64_t offset, unsigned char* data, size_t size)
{
    const Caller& caller = *static_cast<const Caller*>(context);
    return caller.read(caller.context, offset, data, size) == 0;
}

void CopyValues(const HashValues& from, trackfold_hash_values& to)
{
    to.size = from.size;
    to.crc32 = from.crc32;
    // Each copy takes its length from the destination, which the assertion above ties to the
    // source's size.
    std::memcpy(to.md5, from.md5, sizeof to.md5);
    std::memcpy(to.sha1, from.sha1, sizeof to.sha1);
    std::memcpy(to.sha256, from.sha256, sizeof to.sha256);
}

int Unavailable(const HashFailure& failure, trackfold_hashes& hashes)
{
    std::snprintf(hashes.failure, sizeof hashes.failure, "%s: %s", failure.algorithm, failure.reason);
    return TRACKFOLD_HASH_UNAVAILABLE;
}

// One stream's hashes: begun, fed by `feed`, finished.
template <typename Feed>
int HashStream(Feed feed, trackfold_hash_values& values, trackfold_hashes& hashes)
{
    HashSet set;
    HashFailure failure;
    if (!BeginHashes(set, failure))
        return Unavailable(failure, hashes);
    // A failed feed leaves the set begun but unfinished, so it is discarded here. `values` is
    // written only after FinishHashes succeeds.
    if (!feed(set)) {
        DiscardHashes(set);
        return TRACKFOLD_READ_FAILED;
    }
    HashValues result;
    if (!FinishHashes(set, result, failure))
        return Unavailable(failure, hashes);
    CopyValues(result, values);
    return TRACKFOLD_OK;
}

// Judged as trackinfo judges an image: what its size calls for. Not
// inlined: the judge's scratch is gone before the hashing begins.
__attribute__((noinline)) void JudgeForHashes(const ImageSource& source, Question question, Judgement& judgement)
{
    unsigned char scratch[1024];
    Judge(source, question, scratch, sizeof scratch, judgement);
}

int HashBoth(const ImageSource& source, const unsigned char* memory, trackfold_hashes* hashes)
{
    // Every early return below relies on this: converts stays 0 and the failure text empty unless
    // set later.
    std::memset(hashes, 0, sizeof *hashes);
    Judgement judgement;
    JudgeForHashes(source, Question::Identify, judgement);
    if (IsReadError(judgement.finding))
        return TRACKFOLD_READ_FAILED;
    // Recorded before the second judgement below, which reuses the same `judgement`.
    hashes->layout = judgement.layout == ImageLayout::Stored ? TRACKFOLD_LAYOUT_STORED
                   : judgement.layout == ImageLayout::Full   ? TRACKFOLD_LAYOUT_FULL
                                                             : TRACKFOLD_LAYOUT_UNKNOWN;
    hashes->verdict = static_cast<int>(StatusOf(judgement.finding));
    // Identifying finds no fault in a size of neither layout, which no
    // program converts: the verdict is then why trackfold_fold refuses it.
    if (judgement.finding != Finding::Converts && hashes->verdict == TRACKFOLD_OK) {
        JudgeForHashes(source, Question::FoldBuffer, judgement);
        hashes->verdict = static_cast<int>(StatusOf(judgement.finding));
        if (IsReadError(judgement.finding))
            return TRACKFOLD_READ_FAILED;
        judgement.finding = Finding::NotHeld;  // whatever it said, nothing converts here
    }
    // Both streams share this buffer, one after the other.
    unsigned char buffer[16384];
    const HashInput input{source, memory, buffer, sizeof buffer};
    int status = HashStream([&](HashSet& set) { return HashImage(input, set); }, hashes->image, *hashes);
    // An image that does not convert still returns TRACKFOLD_OK with its own hashes; the verdict
    // carries the reason.
    if (status != TRACKFOLD_OK || judgement.finding != Finding::Converts)
        return status;
    status = HashStream(
        [&](HashSet& set) { return HashConvertedImage(judgement.disk, judgement.direction, input, set); },
        hashes->converted, *hashes);
    if (status != TRACKFOLD_OK)
        return status;
    // Set last, so 1 means that `converted` is completely filled.
    hashes->converts = 1;
    hashes->converted_layout =
        judgement.direction == Direction::Fold ? TRACKFOLD_LAYOUT_FULL : TRACKFOLD_LAYOUT_STORED;
    return TRACKFOLD_OK;
}

// No half answer: a call that fails gives no hash at all.
int Cleared(int status, trackfold_hashes* hashes)
{
    // If the image hashes well but the converted stream then fails, the image's finished hashes
    // are wiped too.
    if (status != TRACKFOLD_OK) {
        hashes->image = trackfold_hash_values{};
        hashes->converted = trackfold_hash_values{};
        hashes->converts = 0;
        hashes->converted_layout = TRACKFOLD_LAYOUT_UNKNOWN;
    }
    return status;
}

}  // namespace

int trackfold_hash(const void* image, size_t size, trackfold_hashes* hashes)
{
    // A null image is refused even when size is 0, and `hashes` is left untouched.
    if (!image || !hashes)
        return TRACKFOLD_NULL_POINTER;
    Memory memory{static_cast<const unsigned char*>(image), size};
    return Cleared(HashBoth(ImageSource{ReadMemory, &memory, size, size}, memory.bytes, hashes), hashes);
}

int trackfold_hash_read(trackfold_read_function read, void* context, uint64_t image_size, trackfold_hashes* hashes)
{
    if (!read || !hashes)
        return TRACKFOLD_NULL_POINTER;
    Caller caller{read, context};
    // `caller` lives on this stack frame, which outlasts the judging and both streams. `context`
    // may be null, as it is only passed on.
    return Cleared(HashBoth(ImageSource{ReadThroughCaller, &caller, image_size, image_size}, nullptr, hashes), hashes);
}
