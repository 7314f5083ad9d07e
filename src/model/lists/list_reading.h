// Reading a collectors' list: its bytes, in pieces as they come, go to
// expat; the elements it finds are walked here (the root must be
// <datafile>, its <game> and <machine> children hold <rom> elements), each
// <rom> kept in the index or said to be skipped, and a list that cannot be
// read is refused with its fault and line. The programs feed it from a file,
// the page's module from the browser's slices of one; both say what it found
// in the words of list_rows.def. No I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/lists/lists.h"

namespace trackfold {

// An entry left out, where and why.
struct SkippedEntry {
    uint64_t line;
    std::string game, rom;
    SkipReason reason;
};

struct ListFailure {
    ListFault fault = ListFault::Unreadable;
    uint64_t line = 0;  // 0: the list as a whole
    std::string detail;
};

struct ListWalk;

// One list being read into `index` as list number `list`.
struct ListReading {
    ListReading(ListIndex& index, uint32_t list);
    ~ListReading();
    ListReading(const ListReading&) = delete;
    ListReading& operator=(const ListReading&) = delete;

    std::vector<SkippedEntry> skipped;
    ListFailure failure;
    bool failed = false;
    std::unique_ptr<ListWalk> walk;
};

// How many bytes the next piece should hold: more than the markup the
// parser is still waiting to see the end of, so that a long one is not
// read again for every small piece (which made a 200 MB attribute take a
// minute).
size_t NextPieceSize(const ListReading& reading);

// Hands the parser the list's next `size` bytes, `last` with the final
// piece (which may be empty). False once the list is refused: `failure`
// says why, and the entries it had added are gone from the index again.
bool FeedList(ListReading& reading, const unsigned char* bytes, size_t size, bool last);

// How many of the list's entries went into the index: 0 once it is refused.
size_t EntriesTaken(const ListReading& reading);

// Refuses the list for a reason found outside the parser (it cannot be
// read, or is too large), taking out what it had added.
void RefuseList(ListReading& reading, ListFault fault, const std::string& detail);

// Whether the bytes a file begins with make it a list rather than a disk
// image: XML (in any encoding expat reads) whose first element is not far in.
bool LooksLikeList(const unsigned char* bytes, size_t size);

// What is said of a list refused after its name: "line N: " where it has
// a line, then the fault's words.
std::string FailureWords(const ListFailure& failure);

// What is said of an entry skipped after the list's name: "line N: rom "R"
// of "G" skipped: why", with the names as the door shows them.
std::string SkippedWords(uint64_t line, const std::string& rom, const std::string& game, SkipReason reason);

}  // namespace trackfold
