// The hashes through Windows' own CNG (bcrypt.dll, part of every Windows
// since Vista, so no DLL travels with the programs) and zlib's crc32,
// linked in statically from the mingw-w64 build of zlib.
#include "hashing/hashes.h"

#include <windows.h>
#include <bcrypt.h>
#include <zlib.h>

#include <cstdio>

namespace trackfold {

namespace {

const wchar_t* AlgorithmOf(int index)
{
    return index == 0 ? BCRYPT_MD5_ALGORITHM : index == 1 ? BCRYPT_SHA1_ALGORITHM : BCRYPT_SHA256_ALGORITHM;
}

void Fail(HashFailure& failure, int index, const char* step, NTSTATUS status)
{
    failure.algorithm = DigestName(static_cast<Digest>(index));
    std::snprintf(failure.reason, sizeof failure.reason, "CNG %s failed with status 0x%08lx", step,
                  static_cast<unsigned long>(status));
}

BCRYPT_HASH_HANDLE Hash(HashSet& set, int index) { return static_cast<BCRYPT_HASH_HANDLE>(set.contexts[index]); }

}  // namespace

bool BeginHashes(HashSet& set, HashFailure& failure)
{
    set = HashSet{};
    set.crc32 = static_cast<uint32_t>(crc32(0L, Z_NULL, 0));
    for (int i = 0; i < DigestCount; ++i) {
        BCRYPT_ALG_HANDLE algorithm = nullptr;
        NTSTATUS status = BCryptOpenAlgorithmProvider(&algorithm, AlgorithmOf(i), nullptr, 0);
        if (!BCRYPT_SUCCESS(status)) {
            DiscardHashes(set);
            Fail(failure, i, "BCryptOpenAlgorithmProvider", status);
            return false;
        }
        set.providers[i] = algorithm;
        // No object buffer: CNG keeps the hash's state itself.
        BCRYPT_HASH_HANDLE hash = nullptr;
        status = BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0);
        if (!BCRYPT_SUCCESS(status)) {
            DiscardHashes(set);
            Fail(failure, i, "BCryptCreateHash", status);
            return false;
        }
        set.contexts[i] = hash;
    }
    return true;
}

void UpdateHashes(HashSet& set, const unsigned char* data, size_t size)
{
    set.size += size;
    for (size_t done = 0; done < size;) {
        // A piece at a time through all four, so that the bytes the first
        // read into the cache are still there for the others; zlib and CNG
        // both count in 32 bits.
        constexpr size_t Piece = 64 * 1024;
        const size_t part = size - done < Piece ? size - done : Piece;
        set.crc32 = static_cast<uint32_t>(crc32(set.crc32, data + done, static_cast<uInt>(part)));
        for (int i = 0; i < DigestCount; ++i)
            BCryptHashData(Hash(set, i), const_cast<PUCHAR>(data + done), static_cast<ULONG>(part), 0);
        done += part;
    }
}

bool FinishHashes(HashSet& set, HashValues& values, HashFailure& failure)
{
    values.size = set.size;
    values.crc32 = set.crc32;
    unsigned char* const outputs[DigestCount] = {values.md5, values.sha1, values.sha256};
    const ULONG sizes[DigestCount] = {sizeof values.md5, sizeof values.sha1, sizeof values.sha256};
    for (int i = 0; i < DigestCount; ++i) {
        const NTSTATUS status = BCryptFinishHash(Hash(set, i), outputs[i], sizes[i], 0);
        if (!BCRYPT_SUCCESS(status)) {
            DiscardHashes(set);
            Fail(failure, i, "BCryptFinishHash", status);
            return false;
        }
    }
    DiscardHashes(set);
    return true;
}

void DiscardHashes(HashSet& set)
{
    for (int i = 0; i < DigestCount; ++i) {
        if (set.contexts[i] != nullptr)
            BCryptDestroyHash(Hash(set, i));
        if (set.providers[i] != nullptr)
            BCryptCloseAlgorithmProvider(static_cast<BCRYPT_ALG_HANDLE>(set.providers[i]), 0);
        set.contexts[i] = nullptr;
        set.providers[i] = nullptr;
    }
}

}  // namespace trackfold
