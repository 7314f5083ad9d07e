// The hashes through OpenSSL's libcrypto (EVP, which takes the CPU's SHA
// instructions where it has them) and zlib's crc32, the fastest pair
// measured here (README, "Dependencies").
#include "hashing/hashes.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>

namespace trackfold {

namespace {

const EVP_MD* DigestOf(int index)
{
    return index == 0 ? EVP_md5() : index == 1 ? EVP_sha1() : EVP_sha256();
}

// OpenSSL's own words for the last error, or a plain one where it kept none.
void Fail(HashFailure& failure, int index, const char* otherwise)
{
    failure.algorithm = DigestName(static_cast<Digest>(index));
    const unsigned long error = ERR_get_error();
    if (error != 0)
        ERR_error_string_n(error, failure.reason, sizeof failure.reason);
    else
        std::snprintf(failure.reason, sizeof failure.reason, "%s", otherwise);
    ERR_clear_error();
}

}  // namespace

bool BeginHashes(HashSet& set, HashFailure& failure)
{
    set = HashSet{};
    set.crc32 = static_cast<uint32_t>(crc32(0L, Z_NULL, 0));
    for (int i = 0; i < DigestCount; ++i) {
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        if (context == nullptr) {
            DiscardHashes(set);
            Fail(failure, i, "out of memory");
            return false;
        }
        set.contexts[i] = context;
        // A library in FIPS mode refuses MD5 here.
        if (EVP_DigestInit_ex(context, DigestOf(i), nullptr) != 1) {
            DiscardHashes(set);
            Fail(failure, i, "the library refused the algorithm");
            return false;
        }
    }
    return true;
}

void UpdateHashes(HashSet& set, const unsigned char* data, size_t size)
{
    set.size += size;
    // A piece at a time through all four, so that the bytes the first read
    // into the cache are still there for the others.
    constexpr size_t Piece = 64 * 1024;
    for (size_t done = 0; done < size;) {
        const size_t part = size - done < Piece ? size - done : Piece;
        set.crc32 = static_cast<uint32_t>(crc32(set.crc32, data + done, static_cast<uInt>(part)));
        for (void* context : set.contexts)
            EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(context), data + done, part);
        done += part;
    }
}

bool FinishHashes(HashSet& set, HashValues& values, HashFailure& failure)
{
    values.size = set.size;
    values.crc32 = set.crc32;
    unsigned char* const outputs[DigestCount] = {values.md5, values.sha1, values.sha256};
    const unsigned sizes[DigestCount] = {sizeof values.md5, sizeof values.sha1, sizeof values.sha256};
    for (int i = 0; i < DigestCount; ++i) {
        unsigned length = 0;
        if (EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(set.contexts[i]), outputs[i], &length) != 1 ||
            length != sizes[i]) {
            DiscardHashes(set);
            Fail(failure, i, "the library gave no digest");
            return false;
        }
    }
    DiscardHashes(set);
    return true;
}

void DiscardHashes(HashSet& set)
{
    for (void*& context : set.contexts) {
        EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context));
        context = nullptr;
    }
}

}  // namespace trackfold
