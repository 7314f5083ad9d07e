// An image held in memory, read in pieces as the judge and the hashes read
// a file: a library caller's buffer, or an image a program inflated from an
// archive or read from a pipe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace trackfold {

struct Memory {
    const unsigned char* bytes;
    uint64_t size;
};

// Copies `size` bytes at `offset` of the Memory at `context` into `data`;
// false for a piece that is not all inside it.
inline bool ReadMemory(void* context, uint64_t offset, unsigned char* data, size_t size)
{
    const Memory& memory = *static_cast<const Memory*>(context);
    if (offset > memory.size || memory.size - offset < size)
        return false;
    std::memcpy(data, memory.bytes + offset, size);
    return true;
}

}  // namespace trackfold
