// The four hashes the lists of disk images give (CRC32, MD5, SHA-1,
// SHA-256), computed together over one stream of bytes. This header is the
// whole interface; each system has one backend file behind it, which the
// build takes: openssl_zlib.cpp (OpenSSL's libcrypto and zlib) or
// windows_cng.cpp (the system's CNG and a static zlib). No hash function is
// written here: the backends only hand the bytes on.
#pragma once

#include <cstddef>
#include <cstdint>

#include "model/image/hash_values.h"

namespace trackfold {


// The digests a backend computes, in this order.
enum class Digest { Md5, Sha1, Sha256 };
constexpr int DigestCount = 3;
constexpr const char* DigestName(Digest digest)
{
    return digest == Digest::Md5 ? "MD5" : digest == Digest::Sha1 ? "SHA-1" : "SHA-256";
}

// Why a hash could not be had: the algorithm, and the backend's words for
// the reason (OpenSSL in FIPS mode refuses MD5, "unsupported").
struct HashFailure {
    const char* algorithm = nullptr;
    char reason[160] = {};
};

// One stream being hashed: the backend's contexts, the CRC and the count.
struct HashSet {
    void* contexts[DigestCount] = {};
    void* providers[DigestCount] = {};  // the algorithms' providers, where the backend keeps them open
    uint32_t crc32 = 0;
    uint64_t size = 0;
};

// Starts the four hashes. False, with `failure` saying which algorithm and
// why, when the backend cannot give one; nothing is then left to discard.
bool BeginHashes(HashSet& set, HashFailure& failure);

// Hashes the next `size` bytes of the stream.
void UpdateHashes(HashSet& set, const unsigned char* data, size_t size);

// Hashes `size` zero bytes.
void UpdateHashesWithZeros(HashSet& set, uint64_t size);

// Ends the stream into `values` and frees the contexts. False, with
// `failure` filled in, when the backend failed on the way; `values` is then
// not to be used.
bool FinishHashes(HashSet& set, HashValues& values, HashFailure& failure);

// Frees the contexts of a stream not finished.
void DiscardHashes(HashSet& set);

// Writes `size` bytes as lowercase hex, and a NUL, into `text` (2 * size + 1 bytes).
void HexOf(const unsigned char* bytes, size_t size, char* text);

// The CRC32 as the lists write it: 8 lowercase hex digits, and a NUL.
void Crc32Hex(uint32_t crc32, char (&text)[9]);

// A stream's four hashes as the lists write them.
struct HashTexts {
    char crc32[9];
    char md5[33];
    char sha1[41];
    char sha256[65];
};
HashTexts TextsOf(const HashValues& values);

}  // namespace trackfold
