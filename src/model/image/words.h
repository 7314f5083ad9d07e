// The words of every judgement: what the programs print after
// "PROGRAM: NAME: " when they refuse an image, what trackinfo says of one,
// and the statuses and sentences of the C interface, figures included.
#pragma once

#include <cstdint>

#include "model/image/judge.h"

namespace trackfold {

struct Refusal {
    char text[256];
};

// The statuses of the C interface, by the values its header gives them.
enum class Status : int {
    Ok = 0,
    ShortInput = 1,
    NullPointer = 2,
    HeaderTooShort = 3,
    UnknownDiskType = 4,
    OutputTooSmall = 5,
    FullTooShort = 6,
    NoSoundHeader = 7,
    AltTrackData = 8,
    AlreadyFull = 9,
    OverlappingBuffers = 10,
    NotDiskImage = 11,
    Count,  // one past the last
};

// 64931840 as "64,931,840", into `text` (at least 27 bytes).
void GroupDigits(uint64_t number, char* text);

// The status a library call returns for the finding. Ok for a finding that
// says nothing against the image (it converts, or the caller holds too
// little to tell).
Status StatusOf(Finding finding);

// Why the judged image does not convert, after "PROGRAM: NAME: ".
Refusal WordsOf(const Judgement& judgement);

// trackinfo's last line of an image: which program converts it, and whether
// the way back gives it again.
Refusal VerdictOf(const Judgement& judgement);

// The words for `status` of an image judged in the direction the status
// belongs to, with the judgement's figures; a status that says nothing of
// the image, or whose figures the judgement lacks, gets its sentence.
Refusal ExplainStatus(int status, const Judgement& judgement);

// The direction in which `status` refuses an image: unfolding for the
// statuses only trackunfold gives, folding for the others.
Direction DirectionOf(int status);

// A sentence that says what `status` means, for trackfold_strerror.
const char* StatusSentence(int status);

// An existing output in the layout the program reads: another disk, not an
// earlier result; `fold` says which program would have replaced it.
Refusal RefuseAnotherDisk(bool fold);

// An input that is a folder.
constexpr const char* DirectoryWords = "is a directory, not a disk image";

}  // namespace trackfold
