// The C interface with any bytes and any sizes: nothing is written past a
// size it was given, overlapping buffers are refused untouched, and an image
// that unfolding accepts folds back to itself.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "api/trackfold.h"

namespace {

constexpr size_t Guard = 64;
constexpr unsigned char GuardByte = 0xA5;

// A buffer of `size` bytes followed by guard bytes that must stay as they are.
struct Guarded {
    std::vector<unsigned char> bytes;
    size_t size;
    explicit Guarded(size_t n) : bytes(n + Guard, GuardByte), size(n) {}
    unsigned char* data() { return bytes.data(); }
    void Check() const
    {
        for (size_t i = size; i < bytes.size(); ++i)
            if (bytes[i] != GuardByte)
                std::abort();
    }
};

void Require(bool condition)
{
    if (!condition)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first byte picks a report capacity, short of the whole report or not.
    const size_t capacity = size > 0 ? data[0] * 33u : 0;
    trackfold_info info;
    Require(trackfold_identify(data, size, &info) == TRACKFOLD_OK);

    Guarded report(capacity);
    size_t length = 0;
    const int reported = trackfold_report(data, size, reinterpret_cast<char*>(report.data()), capacity, &length);
    report.Check();
    Require(reported != TRACKFOLD_OK || (length < capacity && report.bytes[length] == '\0'));

    // Judged from its start and a size of its own, and explained in any buffer.
    size_t readSize = 0;
    const uint64_t claimed = size > 8 ? uint64_t{data[2]} << 24 | uint64_t{data[3]} << 16 : size;
    const int judged = trackfold_fold_size(data, size, claimed, &readSize);
    Require(judged != TRACKFOLD_OK || (readSize >= TRACKFOLD_STORED_SIZE && readSize <= claimed));
    for (const int status : {judged, size > 4 ? data[4] % (TRACKFOLD_STATUS_COUNT + 1) : 0}) {
        Guarded message(capacity % TRACKFOLD_MESSAGE_SIZE);
        const int explained = trackfold_explain(status, data, size, claimed, reinterpret_cast<char*>(message.data()),
                                                message.size);
        message.Check();
        Require(explained != TRACKFOLD_OK || std::memchr(message.data(), '\0', message.size));
    }

    static Guarded full(TRACKFOLD_FULL_SIZE);
    const int folded = trackfold_fold(data, size, full.data(), TRACKFOLD_FULL_SIZE);
    full.Check();
    if (folded == TRACKFOLD_OK || folded == TRACKFOLD_SHORT_INPUT) {
        static Guarded stored(TRACKFOLD_STORED_SIZE);
        if (trackfold_unfold(full.data(), TRACKFOLD_FULL_SIZE, stored.data(), TRACKFOLD_STORED_SIZE) == TRACKFOLD_OK) {
            stored.Check();
            static Guarded again(TRACKFOLD_FULL_SIZE);
            Require(trackfold_fold(stored.data(), TRACKFOLD_STORED_SIZE, again.data(), TRACKFOLD_FULL_SIZE) ==
                    TRACKFOLD_OK);
            Require(std::memcmp(again.data(), full.data(), TRACKFOLD_FULL_SIZE) == 0);
        }
    }

    // The output placed inside the input, at an offset the input picks.
    if (size >= 2) {
        std::vector<unsigned char> both(data, data + size);
        const std::vector<unsigned char> before = both;
        const size_t at = data[1] % size;
        // The sizes claimed reach past `both`: refused before any byte is touched.
        Require(trackfold_fold(both.data(), size, both.data() + at, TRACKFOLD_FULL_SIZE) ==
                TRACKFOLD_OVERLAPPING_BUFFERS);
        Require(trackfold_unfold(both.data(), TRACKFOLD_FULL_SIZE, both.data() + at, TRACKFOLD_STORED_SIZE) ==
                TRACKFOLD_OVERLAPPING_BUFFERS);
        Require(both == before);
    }
    return 0;
}
