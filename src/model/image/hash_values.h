// What one stream of bytes hashes to, as the lists of disk images give it:
// the values the hash backends compute and the lists are matched by.
#pragma once

#include <cstdint>

namespace trackfold {

struct HashValues {
    uint64_t size = 0;
    uint32_t crc32 = 0;
    unsigned char md5[16] = {};
    unsigned char sha1[20] = {};
    unsigned char sha256[32] = {};
};

}  // namespace trackfold
