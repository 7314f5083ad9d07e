#include "programs/file_info.h"

#include "programs/errors.h"
#include "programs/image_files.h"

namespace trackfold {

namespace {

unsigned char scratch[TrackBufferSize];

// One file of an archive, inflated into `image` or kept from it by `problem`.
FileInfo InspectMember(const std::string& archive, HeldImage& image, MemberProblem problem, const std::string& why,
                       bool hash)
{
    FileInfo info;
    info.name = image.name;
    info.path = image.path;
    info.archive = archive;
    info.member = image.member;
    info.size = image.held.size;
    if (problem == MemberProblem::None) {
        Judge(SourceOf(image), Question::Identify, scratch, sizeof scratch, info.judgement);
        if (IsMemberArchive(image, info.judgement)) {
            problem = MemberProblem::Nested;
            ReportError(info.name.c_str(), "%s", MemberProblemText(problem));
        }
    }
    if (problem != MemberProblem::None) {
        info.judgement = Judgement{};
        info.size = 0;  // what was inflated before it stopped says nothing
        info.error = MemberProblemText(problem);
        info.reason = why.empty() ? info.error : why;
        return info;
    }
    if (hash && !(info.hashed = HashHeldImage(image, info.judgement, info.hashes))) {
        info.error = CannotBeHashed;
        info.reason = "said on standard error";
    }
    return info;
}

}  // namespace

void InspectPath(const Path& path, bool hash, const std::function<void(FileInfo& info)>& each)
{
    ImageFile image;
    FileInfo file = InspectFile(path, hash, &image);
    const ArchiveSignature* const archive =
        file.error.empty() && image.file.IsOpen() ? ArchiveIn(image.file, file.judgement) : nullptr;
    if (archive == nullptr) {
        // Closed before it is said: nothing of the system's last error is
        // the file's when standard output fails.
        if (image.file.IsOpen())
            image.file.Close();
        each(file);
        return;
    }
    ArchiveSource source;
    source.file = &image.file;
    source.size = file.size;
    std::string why;
    bool any = false;
    // Each file of the archive said as soon as it is known: none is kept.
    const bool read = ForEachMember(source, *archive, path, file.name, why,
                                    [&](HeldImage& held, MemberProblem problem, const std::string& memberWhy) {
                                        FileInfo member = InspectMember(file.name, held, problem, memberWhy, hash);
                                        any = true;
                                        each(member);
                                    });
    if (read && any)
        return;
    // What could not be read is said after what could.
    file.hashed = false;
    file.error = read ? EmptyArchiveWords : "cannot be read";
    file.reason = read ? file.error : why;
    each(file);
}

FileInfo InspectFile(const Path& path, bool hash, ImageFile* opened)
{
    ImageFile own;
    ImageFile& image = opened != nullptr ? *opened : own;
    FileInfo info;
    info.path = path;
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
            // An archive is hashed member by member, not as itself.
            if (opened != nullptr && ArchiveIn(image.file, info.judgement) != nullptr)
                return info;
            if (hash && !(info.hashed = HashImageFile(image, info.size, info.judgement, info.hashes))) {
                info.error = CannotBeHashed;
                info.reason = "said on standard error";
            }
            return info;
        }
    }
    info.reason = "cannot read: " + SystemReason();
    ReportError(info.name.c_str(), "%s", info.reason.c_str());
    info.error = "cannot be read";
    return info;
}

}  // namespace trackfold
