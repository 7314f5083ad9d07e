// Images that a run holds in memory, as it cannot read them where they lie:
// a member of an archive, inflated, and whatever comes through standard
// input (`-`). At most MemberLimit bytes each, so that no archive or pipe
// can take more memory than the largest image.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "archives/archives.h"
#include "model/archives/archive_rules.h"
#include "model/image/judge.h"
#include "model/image/memory_source.h"
#include "programs/platform/system.h"

namespace trackfold {

// A buffer of MemberLimit bytes, its pages touched only as they are filled.
struct HeldBytes {
    std::unique_ptr<unsigned char[]> bytes;
    uint64_t size = 0;
    Memory memory{};
    unsigned char* Take();  // the buffer, made on first use
};

// One image held: its bytes, and the names it is known by.
struct HeldImage {
    HeldBytes held;
    std::string name;    // "disk.zip: disk.img", or "standard input", for messages
    std::string member;  // the member's name as stored; "" for standard input
    Path path;           // the member as if extracted beside its archive, for checksum lines and lists
};

// The bytes of a held image, read as the judge and the hashes read a file.
ImageSource SourceOf(HeldImage& image);

// A file's first bytes, when they are an archive's signature and the judge
// found no disk in it (an image whose first bytes spell one is an image):
// the archive, or null.
const ArchiveSignature* ArchiveIn(File& file, const Judgement& judgement);

// A member that the judge found no disk in, whose first bytes are an
// archive's: an archive inside the archive, which is not opened.
bool IsMemberArchive(const HeldImage& image, const Judgement& judgement);

// Where the archive's bytes come from: a file, read at any place, or
// standard input, front to back, with the first bytes already read from it.
struct ArchiveSource {
    File* file = nullptr;
    uint64_t size = 0;      // of a file
    uint64_t position = 0;  // of a file
    const unsigned char* first = nullptr;  // of standard input: the bytes read before it was known an archive
    size_t firstSize = 0, firstTaken = 0;
    ArchiveBytes Bytes();
};

// The one image the archive `name` (of kind `signature`) holds, or the
// member named `wanted` (null: any), into `image`, judged for `question`
// into `judgement`. An archive of one file takes that file, whatever it
// holds; of several, the one the judge finds a disk in. Said on standard
// error, and false: an archive that cannot be read, a member that is
// damaged, encrypted, too large or an archive itself, several images or
// none, a member named that is not there.
bool TakeArchiveImage(ArchiveSource& source, const ArchiveSignature& signature, const Path& archivePath,
                      const std::string& name, const std::string* wanted, Question question,
                      unsigned char* scratch, size_t scratchSize, HeldImage& image, Judgement& judgement);

// Standard input, read whole into `image` (or, when it is an archive,
// the image it holds, as TakeArchiveImage takes it), judged for `question`.
bool TakeStandardInput(const std::string* wanted, Question question, unsigned char* scratch, size_t scratchSize,
                       HeldImage& image, Judgement& judgement);

// Every member of the archive, for trackinfo: `each` gets each regular
// file's image (inflated, not yet judged), or the problem that kept it from
// being read with words after "ARCHIVE: MEMBER: ". False, said on
// standard error, when the archive itself cannot be read (its `why` then).
bool ForEachMember(ArchiveSource& source, const ArchiveSignature& signature, const Path& archivePath,
                   const std::string& name, std::string& why,
                   const std::function<void(HeldImage& image, MemberProblem problem, const std::string& why)>& each);

// What became of an archive's images that `each` of ForEachArchiveImage
// was given: true goes on to the next, false stops (an interrupt).
using ArchiveImageStep =
    std::function<bool(HeldImage& image, const Judgement& judgement, MemberProblem problem)>;

// The images of an archive dropped on a program in Explorer, one at a time
// in `image`, each judged for `question`: `each` gets every member that
// holds a disk (of either layout, converting or not), and every member
// that cannot be converted for a problem of its own (too large, encrypted,
// damaged, an archive itself), that problem said on standard error first,
// as ForEachMember says it. A member with no disk in it is passed over
// beside the archive's images, as a readme is. False, said on standard
// error, when the archive itself is what did not convert: it cannot be
// read (or to its end, after the members before that), it holds no file,
// or no image: its one file's refusal then (the file it was made for, as
// TakeArchiveImage takes it), or the names of its files.
bool ForEachArchiveImage(ArchiveSource& source, const ArchiveSignature& signature, const Path& archivePath,
                         const std::string& name, Question question, unsigned char* scratch, size_t scratchSize,
                         HeldImage& image, const ArchiveImageStep& each);

}  // namespace trackfold
