// The hashes of an image file in both layouts, the two side by side on two
// threads: one reads the file in its own order and hashes it as it is, the
// other reads it in the order of the image its conversion writes and hashes
// that, so that the second layout costs no more time than the first. Each
// thread reads through a fixed buffer of its own; nothing is written.
#pragma once

#include <string>

#include "hashing/hashes.h"
#include "model/image/judge.h"
#include "programs/image_files.h"

namespace trackfold {

struct FileHashes {
    HashValues image;       // the file as it is
    bool converted = false;  // the judgement converts it: `other` is the image written
    Direction direction = Direction::Fold;
    HashValues other;
};

// Hashes the open `image` (`size` bytes, stamped when opened) and, when
// `judgement` converts it, the image that conversion writes. The second
// read goes through a file of its own, opened on the same path, so that
// neither thread moves the other's place in the file. False after an error
// (reported, with the file's name): a read that fails, a hash the library
// cannot give, or a file that changed while it was hashed.
bool HashImageFile(ImageFile& image, uint64_t size, const Judgement& judgement, FileHashes& hashes);

// The same for an image held in memory (an archive's member, standard
// input): nothing can change it, and no read can fail.
bool HashHeldImage(HeldImage& image, const Judgement& judgement, FileHashes& hashes);
// Its hashes as it is alone, as a conversion that hashes its input takes them.
bool HashHeldImage(HeldImage& image, HashValues& values);

// Hashes `size` bytes of `file` as they are, from the first, on a thread of
// its own: what a conversion that hashes its input runs beside itself.
// Start, then Finish; Finish says false after an error, reported.
struct BesideHash {
    void* thread = nullptr;
    File file;
    HashSet set;
    HashValues values;
    bool read = false;
    bool started = false;
    HashFailure failure;
};
bool StartHashBeside(BesideHash& beside, const ImageFile& image, uint64_t size);
bool FinishHashBeside(BesideHash& beside, const ImageFile& image);

// "size 64931840 crc32 9ea5a2c5 md5 ... sha1 ... sha256 ...", as the lists write them.
std::string HashWords(const HashValues& values);

// Reports, with the file's name, a hash the library could not give.
void ReportHashFailure(const char* name, const HashFailure& failure);

}  // namespace trackfold
