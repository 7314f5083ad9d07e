// The words of every judgement: what the programs print after
// "PROGRAM: NAME: " when they refuse an image, what trackinfo says of one,
// and the statuses and sentences of the C interface, figures included, all
// from the rows of findings.def.
#pragma once

#include <cstdint>

#include "model/image/judge.h"

namespace trackfold {

// Words said of an image or a file: a refusal, trackinfo's verdict.
struct Words {
    char text[256];
};

// The statuses of the C interface, by the values its header gives them.
enum class Status : int {
#define STATUS_ROW(name, cName, value, direction, sentence) name = value,
#include "model/image/findings.def"
};

// How many statuses there are: one past the last (words.cpp checks that
// their values run from 0 without a gap).
constexpr int StatusCount = 0
#define STATUS_ROW(name, cName, value, direction, sentence) +1
#include "model/image/findings.def"
    ;

// 64931840 as "64,931,840", into `text` (at least 27 bytes).
void GroupDigits(uint64_t number, char* text);

// The status a library call returns for the finding. Ok for a finding that
// says nothing against the image (it converts, or the caller holds too
// little to tell).
Status StatusOf(Finding finding);

// Why the judged image does not convert, after "PROGRAM: NAME: ".
Words WordsOf(const Judgement& judgement);

// trackinfo's last line of an image: which program converts it, and whether
// the way back gives it again.
Words VerdictOf(const Judgement& judgement);

// The words for `status` of an image judged in the direction the status
// belongs to, with the judgement's figures; a status that says nothing of
// the image, or whose figures the judgement lacks, gets its sentence.
Words ExplainStatus(int status, const Judgement& judgement);

// The remedy of the judged image's finding (its row's pad): the size that
// padding it with zeros to makes it convert; 0 when padding does not help.
uint64_t PadSize(const Judgement& judgement);

// The same for `status` of an image judged in the status's direction: 0
// when the judgement's finding is not of that status.
uint64_t PadSizeFor(int status, const Judgement& judgement);

// The direction in which `status` refuses an image: unfolding for the
// statuses only trackunfold gives, folding for the others (its row).
Direction DirectionOf(int status);

// A sentence that says what `status` means, for trackfold_strerror.
const char* StatusSentence(int status);

// What a program says on standard error after converting an image whose
// result may not be what its owner meant, after "PROGRAM: NAME: ", or ""
// when there is nothing to say: folded with a header that is not sound,
// the row out of order, and that the result does not go back; converted
// as its size says though it reads as either layout, the other reading and
// how to have it.
Words ConversionWarning(const Judgement& judgement);

// An existing output in the layout the program reads: another disk, not an
// earlier result of the program of `direction`, which would have replaced it.
Words RefuseAnotherDisk(Direction direction);

// An input that is a folder.
constexpr const char* DirectoryWords = "is a directory, not a disk image";

}  // namespace trackfold
