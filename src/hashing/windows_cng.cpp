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

// Each context holds its algorithm's provider as well as the hash, so that
// both are closed together.
struct CngHash {
    BCRYPT_ALG_HANDLE algorithm;
    BCRYPT_HASH_HANDLE hash;
};

CngHash* Context(HashSet& set, int index) { return static_cast<CngHash*>(set.contexts[index]); }

}  // namespace

bool BeginHashes(HashSet& set, HashFailure& failure)
{
    set = HashSet{};
    set.crc32 = static_cast<uint32_t>(crc32(0L, Z_NULL, 0));
    for (int i = 0; i < DigestCount; ++i) {
        CngHash* context = new CngHash{nullptr, nullptr};
        set.contexts[i] = context;
        NTSTATUS status = BCryptOpenAlgorithmProvider(&context->algorithm, AlgorithmOf(i), nullptr, 0);
        if (!BCRYPT_SUCCESS(status)) {
            context->algorithm = nullptr;
            DiscardHashes(set);
            Fail(failure, i, "BCryptOpenAlgorithmProvider", status);
            return false;
        }
        // No object buffer: CNG keeps the hash's state itself.
        status = BCryptCreateHash(context->algorithm, &context->hash, nullptr, 0, nullptr, 0, 0);
        if (!BCRYPT_SUCCESS(status)) {
            context->hash = nullptr;
            DiscardHashes(set);
            Fail(failure, i, "BCryptCreateHash", status);
            return false;
        }
    }
    return true;
}

void UpdateHashes(HashSet& set, const unsigned char* data, size_t size)
{
    set.size += size;
    for (size_t done = 0; done < size;) {
        // zlib and CNG both count in 32 bits.
        const size_t part = size - done < (1u << 30) ? size - done : (1u << 30);
        set.crc32 = static_cast<uint32_t>(crc32(set.crc32, data + done, static_cast<uInt>(part)));
        for (int i = 0; i < DigestCount; ++i)
            BCryptHashData(Context(set, i)->hash, const_cast<PUCHAR>(data + done), static_cast<ULONG>(part), 0);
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
        const NTSTATUS status = BCryptFinishHash(Context(set, i)->hash, outputs[i], sizes[i], 0);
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
    for (void*& pointer : set.contexts) {
        CngHash* context = static_cast<CngHash*>(pointer);
        if (context == nullptr)
            continue;
        if (context->hash)
            BCryptDestroyHash(context->hash);
        if (context->algorithm)
            BCryptCloseAlgorithmProvider(context->algorithm, 0);
        delete context;
        pointer = nullptr;
    }
}

}  // namespace trackfold
