#include "programs/image_files.h"

#include <cerrno>
#include <cstring>
#include <random>
#include <system_error>

#include "model/image/words.h"
#include "programs/errors.h"
#include "programs/printable.h"

namespace fs = std::filesystem;

namespace trackfold {

namespace {

// Says why the input is refused, on standard error and into `reason`.
bool RefuseInput(const ImageFile& input, std::string* reason, const std::string& why)
{
    ReportError(input.name.c_str(), "%s", why.c_str());
    if (reason)
        *reason = why;
    return false;
}

}  // namespace

bool OpenInputImage(ImageFile& input, const Path& path, std::string* reason)
{
    input.path = path;
    input.name = DisplayPath(path);
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (error)
        return RefuseInput(input, reason, error.message());
    if (fs::is_block_file(status))
        return RefuseInput(input, reason, "is a block device (a disk or partition); the programs read image files: "
                                          "copy it into a file first");
    if (!fs::is_regular_file(status))
        return RefuseInput(input, reason, fs::is_directory(status) ? DirectoryWords : "not a regular file");
    if (!input.file.OpenForReading(path)) {
        const std::string refusal = ReadRefusal(path);
        return RefuseInput(input, reason, refusal.empty() ? "cannot open: " + SystemReason() : refusal);
    }
    // Before anything is read: a write by another program from here on is
    // seen when the conversion has read its last byte.
    if (!input.file.Stamp(input.stamp))
        return RefuseInput(input, reason, "cannot read: " + SystemReason());
    return true;
}

uint64_t SizeWithoutReading(const Path& path)
{
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (error)
        return 0;
    if (fs::is_regular_file(status)) {
        const uintmax_t size = fs::file_size(path, error);
        return error ? 0 : static_cast<uint64_t>(size);
    }
    // A disk's size is had by opening it, which reads nothing; a FIFO or
    // a terminal is never opened, as that could wait or take input.
    uint64_t size = 0;
    File device;
    if (fs::is_block_file(status) && device.OpenForReading(path) && device.Size(size))
        return size;
    return 0;
}

bool IsSameFile(const ImageFile& input, const Path& outputPath)
{
    std::error_code error;
    // A missing output (or one that cannot be looked at) cannot be the input.
    if (!fs::equivalent(input.path, outputPath, error) || error)
        return false;
    ReportError(DisplayPath(outputPath).c_str(), "is the input image itself; refusing to overwrite it");
    return true;
}

namespace {

bool ReadFileAt(void* context, uint64_t offset, unsigned char* data, size_t size)
{
    size_t got = 0;
    return static_cast<File*>(context)->ReadAt(data, size, offset, got) && got == size;
}

// The file that a path names in the end: a symbolic link is followed, so
// that it stays a link and its target is what gets replaced. This walk,
// not the kernel's, decides where the image goes, so the kernel's rule on
// links in shared folders is asked of every link on the way here; when one
// is not followed, `refusal` says why, naming it, and the path is no target.
Path FinalTarget(const Path& path, std::string& refusal)
{
    Path target = path;
    std::error_code error;
    for (int depth = 0; depth < 40 && fs::is_symlink(fs::symlink_status(target, error)); ++depth) {
        const std::string why = FollowRefusal(target);
        if (!why.empty()) {
            refusal = (depth == 0 ? "is " : "leads through " + PrintableName(DisplayPath(target)) + ", ") + why +
                      "; name the file the link points to, or an output outside that folder";
            return Path();
        }
        const Path link = fs::read_symlink(target, error);
        if (error)
            break;
        target = link.is_absolute() ? link : target.parent_path() / link;
    }
    return target;
}

// FinalTarget of `path` into `target`; false, after a message, for a link
// that is not followed.
bool FindTarget(const ImageFile& output, const Path& path, Path& target)
{
    std::string refusal;
    target = FinalTarget(path, refusal);
    if (refusal.empty())
        return true;
    ReportError(output.name.c_str(), "%s", refusal.c_str());
    return false;
}

// A dot, the program's name, a hyphen and eight random letters, in the
// target's folder: ".trackfold-" or ".trackunfold-", then the letters.
Path TemporaryPath(const Path& target, const char* programName)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device random;
    std::string name = std::string(".") + programName + "-";
    for (int i = 0; i < 8; ++i)
        name += letters[random() % (sizeof letters - 1)];
    return target.parent_path() / name;
}

}  // namespace

bool IsUnfollowedLink(const ImageFile& output, const Path& outputPath)
{
    Path target;
    return !FindTarget(output, outputPath, target);
}

// A padded or cut-short image is a disk all the same; the judge says what
// would be read as one.
bool IsAnotherDisk(const ImageFile& output, const Path& outputPath, Direction direction)
{
    std::error_code error;  // set for anything but a regular file (none, a folder, a device)
    if (!std::filesystem::is_regular_file(outputPath, error) || error)
        return false;
    const uint64_t size = std::filesystem::file_size(outputPath, error);
    if (error)
        return false;
    const bool fold = direction == Direction::Fold;
    File existing;
    if (size != (fold ? StoredImageSize : FullImageSize) && size >= HeaderSize &&
        !existing.OpenForReading(outputPath)) {
        // Write-only: what it holds cannot be told, so it is not replaced.
        ReportError(output.name.c_str(), "cannot be read (%s) to tell whether it holds another disk; not "
                    "replacing it (remove it first, or name another output)",
                    std::strerror(errno != 0 ? errno : EACCES));
        return true;
    }
    // An earlier output is a plain image of the size this program makes;
    // an archive there may hold any disk, and is not replaced either.
    unsigned char first[ArchiveSignatureBytes];
    size_t got = 0;
    if (size != (fold ? FullImageSize : StoredImageSize) && existing.IsOpen() &&
        existing.ReadAt(first, sizeof first, 0, got) && ArchiveSignatureOf(first, got) != nullptr) {
        ReportError(output.name.c_str(), "is an archive, which may hold a disk, and no earlier output of this "
                    "program, which writes plain images; not replacing it (remove it first, or name another output)");
        return true;
    }
    const bool held = size == (fold ? StoredImageSize : FullImageSize) ||
                      HoldsDiskToRead(SourceOf(existing, size), direction);
    if (held)
        ReportRefusal(output.name.c_str(), RefuseAnotherDisk(direction));
    return held;
}

ImageSource SourceOf(File& file, uint64_t size) { return ImageSource{ReadFileAt, &file, size, size}; }

ImageSource InputSource(ImageFile& input, uint64_t size)
{
    return input.held != nullptr ? SourceOf(*input.held) : SourceOf(input.file, size);
}

bool OpenOutputImage(ImageFile& output, const char* programName)
{
    const char* const name = output.name.c_str();
    if (output.sequential) {
        if (StandardStreamWasClosed(1)) {
            ReportError(name, "is closed, so the image would go nowhere; give the run a standard output, or name an "
                        "output file");
            return false;
        }
        if (StandardOutputIsTerminal()) {
            ReportError(name, "is a terminal, where an image would only garble the screen; redirect it to a file or "
                        "a pipe (> out.img, | gzip > out.img.gz), or name an output file");
            return false;
        }
        if (output.file.OpenStandardOutput())
            return true;
        ReportSystemError(name, "cannot write");
        return false;
    }
    if (output.path.empty()) {
        ReportError(name, "%s", std::strerror(ENOENT));
        return false;
    }
    // A drive letter alone (D:) names the current folder of that drive,
    // which the system does not report as a folder by that name: refused
    // as D:\ and . are. A POSIX path has no root name.
    if (output.path == output.path.root_name()) {
        ReportError(name, "cannot create: %s", std::strerror(EISDIR));
        return false;
    }
    // Before anything looks through the path, which opens a device there.
    if (!FindTarget(output, output.path, output.target))
        return false;
    const std::string nameRefusal = OutputNameRefusal(output.path);
    if (!nameRefusal.empty()) {
        ReportError(name, "%s", nameRefusal.c_str());
        return false;
    }
    // It may hold another disk, or be the input itself through a loop
    // device, which the same-file check cannot see; and it would be
    // written in place, with no earlier content to fall back on.
    if (IsBlockDevice(output.path)) {
        ReportError(name, "is a block device; the image is written only to a file: name a file (and copy it onto "
                    "the device yourself if that is what you want)");
        return false;
    }
    if (IsDevice(output.path)) {
        if (output.file.Create(output.path))
            return true;
        ReportSystemError(name, "cannot create");
        return false;
    }
    std::error_code error;
    const fs::file_status status = fs::status(output.path, error);
    if (error && status.type() != fs::file_type::not_found) {
        // A loop of symbolic links, for one: renaming over it would replace a link of the loop.
        ReportError(name, "%s", error.message().c_str());
        return false;
    }
    if (fs::is_fifo(status) || fs::is_socket(status)) {
        ReportError(name, "is a FIFO or socket; the output image must be a file or device "
                    "that can be written at any place");
        return false;
    }
    if (fs::is_directory(status)) {
        ReportError(name, "cannot create: %s", std::strerror(EISDIR));
        return false;
    }
    if (IsStandardOutput(output.path)) {
        ReportError(name, "is where this program's report goes (its standard output); the image and the "
                    "report would mix in one file");
        return false;
    }
    // Known now rather than after the whole image is written and synced;
    // first, as it says why where the next check could only say "no".
    const std::string replaceRefusal = ReplaceRefusal(output.target);
    if (!replaceRefusal.empty()) {
        ReportError(name, "%s", replaceRefusal.c_str());
        return false;
    }
    // Replacing a file is writing it: refused where a shell's redirection
    // would be, though the folder would allow the rename.
    if (fs::exists(status) && !MayWriteInPlace(output.path)) {
        ReportError(name, "%s", std::strerror(errno != 0 ? errno : EACCES));
        return false;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        output.temporary = TemporaryPath(output.target, programName);
        if (output.file.CreateNew(output.temporary)) {
            WatchTemporary(&output.temporary);
            return true;
        }
        if (errno != EEXIST)
            break;
    }
    const int reason = errno;
    output.temporary.clear();
    errno = reason;
    // Reasons that lie with the process or the name, not the folder.
    if (reason == EMFILE || reason == ENFILE || reason == ENOMEM) {
        ReportSystemError(name, "cannot create the new image");
        return false;
    }
    if (reason == ENAMETOOLONG) {
        ReportSystemError(name, "cannot create the new image beside it, as the temporary name it is written "
                          "under makes the path too long");
        return false;
    }
    // The image is written beside the file it replaces: it is the folder that refuses.
    const Path folder = output.target.parent_path();
    const std::string folderName = folder.empty() ? "." : DisplayPath(folder);
    if (!output.droppedBeside.empty() && (reason == EACCES || reason == EPERM || reason == EROFS)) {
        // Told once for each image dropped, naming it, and what can be done.
        ReportError(output.droppedBeside.c_str(), "cannot write its converted image beside it, in %s: %s; copy the "
                    "image to a folder you can write to (Documents, say) and drop it from there",
                    PrintableName(folderName).c_str(), std::strerror(reason));
        return false;
    }
    ReportSystemError(folderName.c_str(), "cannot create the new image here");
    return false;
}

bool CommitOutputImage(ImageFile& output)
{
    if (output.temporary.empty()) {
        if (output.file.Close())
            return true;
        ReportSystemError(output.name.c_str(), "cannot close");
        return false;
    }
    std::error_code error;
    // The checks found no link at the target; one put there since (in a
    // shared folder, by anyone) would choose whose owner and mode the new
    // image takes. The rename itself replaces a link and never follows it.
    if (fs::is_symlink(fs::symlink_status(output.target, error))) {
        ReportError(output.name.c_str(), "became a symbolic link while the image was written; not following it: "
                    "convert again, or name another output");
        return false;
    }
    const bool replacing = !output.freshName && fs::exists(output.target, error);
    if (!output.file.SetFinalMode(output.target, replacing)) {
        ReportSystemError(output.name.c_str(), "cannot keep the permissions of the file it replaces");
        return false;
    }
    if (!output.file.Sync()) {
        ReportSystemError(output.name.c_str(), "cannot write");
        return false;
    }
    if (!output.file.Close()) {
        ReportSystemError(output.name.c_str(), "cannot close");
        return false;
    }
    // The last moment a signal can still keep the earlier file: after the
    // rename only closing and exiting remain.
    if (InterruptSignal() != 0)
        return false;
    if (output.freshName ? !RenameToNew(output.temporary, output.target)
                         : !RenameOver(output.temporary, output.target)) {
        if (output.freshName && errno == EEXIST)
            ReportError(output.name.c_str(), "was taken by another file while the image was written; not "
                        "replacing it");
        else
            ReportSystemError(output.name.c_str(), "cannot put the new image in place");
        return false;
    }
    output.temporary.clear();
    WatchTemporary(nullptr);
    // The rename cannot be undone; a run that ends with 0 promised that the
    // image survives a power cut, so this one says it may not.
    if (!SyncRename(output.target)) {
        ReportError(output.name.c_str(), "cannot sync the folder: %s (the new image is in place but may not survive "
                    "a power cut)", std::strerror(errno != 0 ? errno : EIO));
        return false;
    }
    return true;
}

void DiscardOutputImage(ImageFile& output)
{
    if (output.file.IsOpen())
        output.file.Close();
    if (output.temporary.empty())
        return;
    std::error_code error;
    fs::remove(output.temporary, error);
    WatchTemporary(nullptr);
    if (error)
        ReportError(DisplayPath(output.temporary).c_str(), "cannot remove the unfinished image: %s",
                    error.message().c_str());
    output.temporary.clear();
}

}  // namespace trackfold
