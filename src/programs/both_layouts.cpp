#include "programs/both_layouts.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <vector>

#include "api/trackfold.h"
#include "programs/errors.h"
#include "programs/image_files.h"

namespace trackfold {

namespace {

void Digest(const EVP_MD* type, const std::vector<unsigned char>& bytes, unsigned char* out)
{
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), out, &length, type, nullptr);
}

void HashBytes(const std::vector<unsigned char>& bytes, FileHashes& hashes)
{
    hashes.size = bytes.size();
    uLong crc = crc32(0, Z_NULL, 0);
    for (size_t at = 0; at < bytes.size(); at += 1u << 30)
        crc = crc32(crc, bytes.data() + at, static_cast<uInt>(std::min<size_t>(bytes.size() - at, 1u << 30)));
    hashes.crc = static_cast<uint32_t>(crc);
    Digest(EVP_md5(), bytes, hashes.md5);
    Digest(EVP_sha1(), bytes, hashes.sha1);
    Digest(EVP_sha256(), bytes, hashes.sha256);
}

}  // namespace

bool HashBothLayouts(const Path& path, BothLayouts& hashes)
{
    ImageFile image;
    if (!OpenInputImage(image, path, &hashes.error)) {
        hashes.name = DisplayPath(path);
        return false;
    }
    hashes.name = image.name;
    uint64_t size = 0;
    std::vector<unsigned char> bytes;
    size_t got = 0;
    if (!image.file.Size(size) || (bytes.resize(size), !image.file.ReadAt(bytes.data(), size, 0, got)) ||
        got != size) {
        hashes.error = "cannot read: " + SystemReason();
        ReportError(hashes.name.c_str(), "%s", hashes.error.c_str());
        return false;
    }
    HashBytes(bytes, hashes.own);
    static unsigned char scratch[TrackBufferSize];
    Judgement judgement;
    Judge(SourceOf(image.file, size), Question::Identify, scratch, sizeof scratch, judgement);
    hashes.layout = judgement.layout;
    if (judgement.finding != Finding::Converts || judgement.layout == ImageLayout::Unknown)
        return true;
    std::vector<unsigned char> other(judgement.layout == ImageLayout::Stored ? FullImageSize : StoredImageSize);
    const int status = judgement.layout == ImageLayout::Stored
                           ? trackfold_fold(bytes.data(), bytes.size(), other.data(), other.size())
                           : trackfold_unfold(bytes.data(), bytes.size(), other.data(), other.size());
    if (status != TRACKFOLD_OK && status != TRACKFOLD_SHORT_INPUT)
        return true;
    HashBytes(other, hashes.other);
    hashes.converts = true;
    return true;
}

}  // namespace trackfold
