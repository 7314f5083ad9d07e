// Reading the members of an archive (zip, 7z, a gzip or xz stream) from a
// file or a pipe. This header is the whole interface; the one backend,
// libarchive_reader.cpp, hands the work to libarchive, which inflates and
// checks every format here: no decoder is written in this project. What is
// an archive, what a member may hold and how it is named are the model's
// rules (model/archives/archive_rules.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "model/archives/archive_rules.h"

namespace trackfold {

// Where the archive's bytes come from. `seek` is null for a pipe, which
// can only be read front to back (a 7z archive, whose index is at its end,
// then cannot be read).
struct ArchiveBytes {
    // Reads up to `size` bytes from where the source stands; `got` 0 at its
    // end. False on an error, with errno saying why.
    bool (*read)(void* context, unsigned char* data, size_t size, size_t& got);
    // Moves to `offset`, from the first byte. False on an error.
    bool (*seek)(void* context, uint64_t offset);
    void* context;
    uint64_t size;  // of a source that seeks
};

// One archive being read. Kept by the caller for as long as it reads.
struct Archive {
    void* handle = nullptr;
    ArchiveBytes bytes{};
    uint64_t position = 0;
    unsigned char buffer[64 * 1024];
    // Of a pipe, the first block, read to know the archive by, and not yet
    // handed to the library.
    size_t pending = 0;
    ArchiveKind kind = ArchiveKind::None;
    // A gzip stream's own check, which libarchive leaves unread: the CRC
    // and length of what was inflated, and the last 8 bytes of the stream
    // (its trailer).
    uint32_t crc = 0;
    uint64_t inflated = 0;
    unsigned char tail[8] = {};
    uint64_t tailSeen = 0;
};

// A member, as its header describes it.
struct ArchiveMember {
    std::string name;        // as stored: any bytes, perhaps a path
    bool isFile = false;     // a regular file, not a folder or a link
    bool encrypted = false;  // needs a password
    bool nested = false;     // a compressed stream inside the stream (.gz.gz, .img.gz.xz)
};

// Opens the archive. False, with `why` in words after "NAME: ", when the
// library cannot be loaded or the bytes are no archive it reads.
bool OpenArchive(Archive& archive, const ArchiveBytes& bytes, std::string& why);

enum class NextMember { Member, End, Failed };

// Moves to the next member, skipping what is left of the last.
NextMember ReadMemberHeader(Archive& archive, ArchiveMember& member, std::string& why);

enum class MemberBytes { Whole, TooLarge, Failed };

// Inflates the member into `data`, at most `limit` bytes: TooLarge when it
// holds more (read no further), Failed when its data is damaged (a CRC
// that does not match, a stream cut short), with `why`.
MemberBytes ReadMemberBytes(Archive& archive, unsigned char* data, uint64_t limit, uint64_t& got,
                            std::string& why);

// The same, keeping only the first `keep` bytes in `data` and counting the
// rest (`got` is the member's size, up to `limit`): enough for the judge to
// tell a disk from a readme, with no second image's memory.
MemberBytes SkimMemberBytes(Archive& archive, unsigned char* data, uint64_t keep, uint64_t limit, uint64_t& got,
                            std::string& why);

void CloseArchive(Archive& archive);

// Inflates `member`, whose header was read last, into `data` (MemberLimit
// bytes), `got` of them; or the problem that keeps it from being converted:
// no file (a folder or a link), a password, more bytes than any image holds,
// damaged data (with the library's words in `why`).
// With `keep` less than MemberLimit, only the member's first `keep` bytes
// are kept in `data`, and `got` is its size (SkimMemberBytes).
inline MemberProblem InflateMember(Archive& archive, const ArchiveMember& member, unsigned char* data, uint64_t& got,
                                   std::string& why, uint64_t keep = MemberLimit)
{
    got = 0;
    if (!member.isFile)
        return MemberProblem::NotFile;
    if (member.encrypted)
        return MemberProblem::Encrypted;
    if (member.nested)
        return MemberProblem::Nested;
    switch (SkimMemberBytes(archive, data, keep, MemberLimit, got, why)) {
    case MemberBytes::Whole:
        return MemberProblem::None;
    case MemberBytes::TooLarge:
        return MemberProblem::TooLarge;
    case MemberBytes::Failed:
        break;
    }
    return MemberProblem::Damaged;
}

}  // namespace trackfold
