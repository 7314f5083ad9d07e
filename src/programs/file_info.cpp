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

std::vector<FileInfo> InspectPath(const Path& path, bool hash)
{
    ImageFile image;
    std::vector<FileInfo> infos;
    infos.push_back(InspectFile(path, hash, &image));
    const FileInfo& file = infos[0];
    const ArchiveSignature* const archive =
        file.error.empty() && image.file.IsOpen() ? ArchiveIn(image.file, file.judgement) : nullptr;
    if (archive == nullptr)
        return infos;
    ArchiveSource source;
    source.file = &image.file;
    source.size = file.size;
    std::string why;
    std::vector<FileInfo> members;
    const std::string archiveName = file.name;
    const bool read = ForEachMember(source, *archive, path, archiveName, why,
                                    [&](HeldImage& held, MemberProblem problem, const std::string& memberWhy) {
                                        members.push_back(InspectMember(archiveName, held, problem, memberWhy, hash));
                                    });
    if (!read) {
        // What could not be read is said after what could.
        FileInfo broken = infos[0];
        broken.hashed = false;
        broken.error = "cannot be read";
        broken.reason = why;
        members.push_back(broken);
    } else if (members.empty()) {
        FileInfo empty = infos[0];
        empty.hashed = false;
        empty.error = EmptyArchiveWords;
        empty.reason = empty.error;
        members.push_back(empty);
    }
    return members;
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
