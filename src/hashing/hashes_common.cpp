// What every backend shares: zeros fed from one small block, and hex.
#include "hashing/hashes.h"

#include <cstdio>

namespace trackfold {

// Splits the length into blocks of at most 16384 bytes: 40000 zeros go in as 16384, 16384 and
// 7232. A size of 0 feeds nothing.
void UpdateHashesWithZeros(HashSet& set, uint64_t size)
{
    static const unsigned char zeros[16384] = {};
    while (size > 0) {
        const size_t part = size < sizeof zeros ? static_cast<size_t>(size) : sizeof zeros;
        UpdateHashes(set, zeros, part);
        size -= part;
    }
}

void HexOf(const unsigned char* bytes, size_t size, char* text)
{
    static const char digits[] = "0123456789abcdef";
    for (size_t i = 0; i < size; ++i) {
        text[2 * i] = digits[bytes[i] >> 4];
        text[2 * i + 1] = digits[bytes[i] & 15];
    }
    text[2 * size] = '\0';
}

void Crc32Hex(uint32_t crc32, char (&text)[9])
{
    // Shifting puts the highest byte first whatever the machine's byte order, and leading zeros
    // stay: 0xabcd becomes "0000abcd".
    const unsigned char bytes[4] = {static_cast<unsigned char>(crc32 >> 24), static_cast<unsigned char>(crc32 >> 16),
                                    static_cast<unsigned char>(crc32 >> 8), static_cast<unsigned char>(crc32)};
    HexOf(bytes, sizeof bytes, text);
}

HashTexts TextsOf(const HashValues& values)
{
    // The digest texts have room for two digits per byte and the NUL: 33, 41 and 65 characters for
    // 16, 20 and 32 bytes.
    HashTexts texts;
    Crc32Hex(values.crc32, texts.crc32);
    HexOf(values.md5, sizeof values.md5, texts.md5);
    HexOf(values.sha1, sizeof values.sha1, texts.sha1);
    HexOf(values.sha256, sizeof values.sha256, texts.sha256);
    return texts;
}

}  // namespace trackfold
