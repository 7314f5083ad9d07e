// The two image files of a run: opening them safely, and cleaning up an
// output that cannot be finished.
#pragma once

#include <cstdint>
#include <string>

#include "model/image/judge.h"
#include "programs/held_images.h"
#include "programs/platform/system.h"

namespace trackfold {

struct ImageFile {
    File file;
    Path path;
    std::string name;  // the path as typed, for messages
    // Input only: what the system said of it as it was opened, before any
    // byte was read.
    FileStamp stamp;
    // Input only: the image read into memory, where it cannot be read where
    // it lies (an archive's member, standard input); `file` is then the
    // archive, or not open.
    HeldImage* held = nullptr;
    // Output only: where the image is written until it is complete, beside
    // the file it then replaces (`target`). Empty for a device, which is
    // written in place.
    Path temporary;
    Path target;
    // Output only: a name chosen because nothing had it, for an image
    // dropped on the program, where nothing is ever replaced: the image is
    // put there only if the name is still free when it is complete.
    bool freshName = false;
    // Output only: the dropped image it is made beside, as typed, which a
    // folder that refuses it is told of; "" on a command line.
    std::string droppedBeside;
    // Output only: standard output, written front to back and never replaced.
    bool sequential = false;
};

// `-` on a command line: standard input as the input, standard output as
// the output (./- names a file of that name).
inline bool NamesStandardStream(const Path& path) { return path == "-"; }

// The bytes of the input, where they lie or as held.
ImageSource InputSource(ImageFile& input, uint64_t size);

// Opens an existing regular file for reading and takes its stamp.
// Directories, FIFOs and devices are refused before they are opened, so
// nothing can block on them. What it says on standard error, it also writes
// into `reason`, if given.
bool OpenInputImage(ImageFile& input, const Path& path, std::string* reason = nullptr);

// The size of a file that could not be opened as an image: of a regular
// file, and of a block device that can be opened; 0 where there is none.
uint64_t SizeWithoutReading(const Path& path);

// True (after a message) when `outputPath` is, or leads through, a symbolic
// link that is not followed (FollowRefusal): nothing there is read, opened
// or replaced.
bool IsUnfollowedLink(const ImageFile& output, const Path& outputPath);

// True (after a message) when `outputPath` names the same file as the open
// input, through any spelling or link.
bool IsSameFile(const ImageFile& input, const Path& outputPath);

// True (after a message) when `outputPath` is an existing file that holds
// an image in the layout `direction` reads: trackfold only ever writes
// full-track images and trackunfold stored-track ones, so such a file is
// another disk (an image named where the output should be, a slip of the
// keyboard), never an earlier result, and is not replaced. A file that
// cannot be read to tell is not replaced either.
bool IsAnotherDisk(const ImageFile& output, const Path& outputPath, Direction direction);

// The `size` bytes of an open file, for identifying what it holds.
ImageSource SourceOf(File& file, uint64_t size);

// Opens where the output image is written. A regular file, or none, is
// written as a new temporary file beside it (beside the target of a
// symbolic link that is followed), created under a fresh name that shows
// `programName` and readable by its owner alone; the output path changes
// only when the image is complete. A character device is written in place.
// Refused, with a message, before anything is created: an empty name, a
// link not followed (IsUnfollowedLink), a block device, a loop of symbolic
// links, a FIFO or socket (the image is written at many places), a
// directory, the program's own standard output, what the system would not
// let the rename replace (ReplaceRefusal), and a file the user could not
// write in place.
bool OpenOutputImage(ImageFile& output, const char* programName);

// Completes the output: the temporary file gets the replaced file's mode,
// owner and group (or a new file's mode), is synced to disk and renamed over
// the output in one step (to a fresh name only where that name is still
// free), unless an interrupt came first; then the rename is synced. A
// failure here (a full disk, a fresh name taken meanwhile) is reported; an
// interrupt is not.
bool CommitOutputImage(ImageFile& output);

// Closes an unfinished output and removes its temporary file; the output
// path keeps what it held. A device is never removed.
void DiscardOutputImage(ImageFile& output);

}  // namespace trackfold
