/*
 * Takes one file through opening, sizing, judging and optional hashing, stopping at the first
 * failure with what was learned so far kept.
 */
#include "programs/file_info.h"

#include "programs/errors.h"
#include "programs/image_files.h"

namespace trackfold {

FileInfo InspectFile(const Path& path, bool hash)
{
    // Static, so calls share it and must not overlap.
    static unsigned char scratch[TrackBufferSize];
    FileInfo info;
    info.path = path;
    ImageFile image;
    if (!OpenInputImage(image, path, &info.reason)) {  // says why on standard error
        info.name = DisplayPath(path);
        info.error = "cannot be read";
        info.size = SizeWithoutReading(path);
        return info;
    }
    info.name = image.name;
    if (image.file.Size(info.size)) {
        Judge(SourceOf(image.file, info.size), Question::Identify, scratch, sizeof scratch, info.judgement);
        if (!IsReadError(info.judgement.finding)) {
            // Assigns and tests at once: a failed hash still returns the size and judgement.
            if (hash && !(info.hashed = HashImageFile(image, info.size, info.judgement, info.hashes))) {
                info.error = CannotBeHashed;
                info.reason = "said on standard error";
            }
            return info;
        }
    }
    // Reached when sizing or judging fails to read; errno is taken before another call can change
    // it.
    info.reason = "cannot read: " + SystemReason();
    ReportError(info.name.c_str(), "%s", info.reason.c_str());
    info.error = "cannot be read";
    return info;
}

}  // namespace trackfold
