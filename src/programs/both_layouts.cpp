/*
 * Opens an image, has its layout judged from its contents and size, then hashes it, copying the
 * results out only when all of that succeeded; `name` is filled in either way, and failures leave
 * a reason in `error`.
 */
#include "programs/both_layouts.h"

#include "programs/errors.h"
#include "programs/image_files.h"
#include "programs/image_hashing.h"

namespace trackfold {

bool HashBothLayouts(const Path& path, BothLayouts& hashes)
{
    ImageFile image;
    if (!OpenInputImage(image, path, &hashes.error)) {  // says why on standard error
        hashes.name = DisplayPath(path);
        return false;
    }
    hashes.name = image.name;
    uint64_t size = 0;
    // Static, so it takes no stack; calls share it and must not overlap.
    static unsigned char scratch[TrackBufferSize];
    Judgement judgement;
    if (image.file.Size(size))
        Judge(SourceOf(image.file, size), Question::Identify, scratch, sizeof scratch, judgement);
    // A judgement of another size than the file reported is treated as a failed read.
    if (IsReadError(judgement.finding) || judgement.size != size) {
        hashes.error = "cannot read: " + SystemReason();
        ReportError(hashes.name.c_str(), "%s", hashes.error.c_str());
        return false;
    }
    FileHashes both;
    if (!HashImageFile(image, size, judgement, both)) {
        hashes.error = "cannot be hashed";
        return false;
    }
    hashes.layout = judgement.layout;
    hashes.own = both.image;
    hashes.converts = both.converted;
    hashes.direction = both.direction;
    hashes.other = both.other;
    return true;
}

}  // namespace trackfold
