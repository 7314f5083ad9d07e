// The archives where this build has no reader for them: every archive is
// refused with words that say what to do, and nothing else changes.
#include "archives/archives.h"

namespace trackfold {

bool OpenArchive(Archive&, const ArchiveBytes&, std::string& why)
{
    why = "is an archive, which this build of the program does not open; extract the image from it first";
    return false;
}

NextMember ReadMemberHeader(Archive&, ArchiveMember&, std::string&) { return NextMember::End; }

MemberBytes ReadMemberBytes(Archive&, unsigned char*, uint64_t, uint64_t& got, std::string&)
{
    got = 0;
    return MemberBytes::Failed;
}

void CloseArchive(Archive&) {}

}  // namespace trackfold
