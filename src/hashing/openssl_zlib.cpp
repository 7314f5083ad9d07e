// The hashes through OpenSSL's libcrypto (EVP, which takes the CPU's SHA
// instructions where it has them) and zlib's crc32, the fastest pair
// measured here (README, "Dependencies"). Both are loaded when a run first
// asks for a hash, not when it starts: loading libcrypto cost every plain
// conversion some 5 ms of CPU and 1.7 MiB of memory for nothing.
#include "hashing/hashes.h"

#include <dlfcn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/opensslv.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>

namespace trackfold {

namespace {

#define TRACKFOLD_STRING(x) #x
#define TRACKFOLD_SONAME(major) "libcrypto.so." TRACKFOLD_STRING(major)

// The functions used, from the libraries loaded; `why` when they could not be.
struct Libraries {
    bool loaded = false;
    char why[160] = {};
    decltype(&EVP_MD_CTX_new) mdContextNew = nullptr;
    decltype(&EVP_MD_CTX_free) mdContextFree = nullptr;
    decltype(&EVP_DigestInit_ex) digestInit = nullptr;
    decltype(&EVP_DigestUpdate) digestUpdate = nullptr;
    decltype(&EVP_DigestFinal_ex) digestFinal = nullptr;
    decltype(&EVP_md5) md5 = nullptr;
    decltype(&EVP_sha1) sha1 = nullptr;
    decltype(&EVP_sha256) sha256 = nullptr;
    decltype(&ERR_get_error) errorGet = nullptr;
    decltype(&ERR_error_string_n) errorString = nullptr;
    decltype(&ERR_clear_error) errorClear = nullptr;
    decltype(&crc32) crc = nullptr;
};

template <typename Function>
bool Resolve(void* library, const char* name, Function& function, Libraries& libraries)
{
    function = reinterpret_cast<Function>(dlsym(library, name));
    if (function == nullptr)
        std::snprintf(libraries.why, sizeof libraries.why, "%s", dlerror());
    return function != nullptr;
}

// Loaded once, by whichever thread asks first; kept to the end of the run.
const Libraries& Loaded()
{
    static const Libraries libraries = [] {
        Libraries l;
        void* const crypto = dlopen(TRACKFOLD_SONAME(OPENSSL_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL);
        void* const zlib = crypto != nullptr ? dlopen("libz.so.1", RTLD_NOW | RTLD_LOCAL) : nullptr;
        if (crypto == nullptr || zlib == nullptr) {
            std::snprintf(l.why, sizeof l.why, "%s", dlerror());
            return l;
        }
        l.loaded = Resolve(crypto, "EVP_MD_CTX_new", l.mdContextNew, l) &&
                   Resolve(crypto, "EVP_MD_CTX_free", l.mdContextFree, l) &&
                   Resolve(crypto, "EVP_DigestInit_ex", l.digestInit, l) &&
                   Resolve(crypto, "EVP_DigestUpdate", l.digestUpdate, l) &&
                   Resolve(crypto, "EVP_DigestFinal_ex", l.digestFinal, l) && Resolve(crypto, "EVP_md5", l.md5, l) &&
                   Resolve(crypto, "EVP_sha1", l.sha1, l) && Resolve(crypto, "EVP_sha256", l.sha256, l) &&
                   Resolve(crypto, "ERR_get_error", l.errorGet, l) &&
                   Resolve(crypto, "ERR_error_string_n", l.errorString, l) &&
                   Resolve(crypto, "ERR_clear_error", l.errorClear, l) && Resolve(zlib, "crc32", l.crc, l);
        return l;
    }();
    return libraries;
}

const EVP_MD* DigestOf(const Libraries& l, int index)
{
    return index == 0 ? l.md5() : index == 1 ? l.sha1() : l.sha256();
}

// OpenSSL's own words for the last error, or a plain one where it kept none.
void Fail(HashFailure& failure, int index, const char* otherwise)
{
    const Libraries& l = Loaded();
    failure.algorithm = DigestName(static_cast<Digest>(index));
    const unsigned long error = l.errorGet();
    if (error != 0)
        l.errorString(error, failure.reason, sizeof failure.reason);
    else
        std::snprintf(failure.reason, sizeof failure.reason, "%s", otherwise);
    l.errorClear();
}

}  // namespace

bool BeginHashes(HashSet& set, HashFailure& failure)
{
    set = HashSet{};
    const Libraries& l = Loaded();
    if (!l.loaded) {
        failure.algorithm = "MD5";
        std::snprintf(failure.reason, sizeof failure.reason, "the hash library could not be loaded: %.100s", l.why);
        return false;
    }
    set.crc32 = static_cast<uint32_t>(l.crc(0L, Z_NULL, 0));
    for (int i = 0; i < DigestCount; ++i) {
        EVP_MD_CTX* context = l.mdContextNew();
        if (context == nullptr) {
            DiscardHashes(set);
            Fail(failure, i, "out of memory");
            return false;
        }
        set.contexts[i] = context;
        // A library in FIPS mode refuses MD5 here.
        if (l.digestInit(context, DigestOf(l, i), nullptr) != 1) {
            DiscardHashes(set);
            Fail(failure, i, "the library refused the algorithm");
            return false;
        }
    }
    return true;
}

void UpdateHashes(HashSet& set, const unsigned char* data, size_t size)
{
    const Libraries& l = Loaded();
    set.size += size;
    // A piece at a time through all four, so that the bytes the first read
    // into the cache are still there for the others.
    constexpr size_t Piece = 64 * 1024;
    for (size_t done = 0; done < size;) {
        const size_t part = size - done < Piece ? size - done : Piece;
        set.crc32 = static_cast<uint32_t>(l.crc(set.crc32, data + done, static_cast<uInt>(part)));
        for (void* context : set.contexts)
            l.digestUpdate(static_cast<EVP_MD_CTX*>(context), data + done, part);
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
        if (Loaded().digestFinal(static_cast<EVP_MD_CTX*>(set.contexts[i]), outputs[i], &length) != 1 ||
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
        if (context != nullptr)
            Loaded().mdContextFree(static_cast<EVP_MD_CTX*>(context));
        context = nullptr;
    }
}

}  // namespace trackfold
