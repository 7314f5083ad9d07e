// trackfold-judge-rates: how often each of the judge's readings by content
// fires, on images made up as it reads them (nothing is written): random
// alt-track rows, tracks of random data or blank, at each size a file
// comes in. `trackfold-judge-rates [TRIALS]` prints, for each kind of image
// and size, the share of trials in each outcome.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "model/image/judge.h"
#include "model/image/words.h"

using namespace trackfold;

namespace {

uint64_t Mix(uint64_t x)
{
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdull;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ull;
    return x ^ (x >> 33);
}

enum class Kind { StoredData, FullData, StoredBlank, FullBlank, StoredNearlyBlank };

const char* KindName(Kind kind)
{
    switch (kind) {
    case Kind::StoredData: return "stored-track, every track data";
    case Kind::FullData: return "full-track, every track data";
    case Kind::StoredBlank: return "stored-track, blank disk";
    case Kind::FullBlank: return "full-track, blank disk";
    case Kind::StoredNearlyBlank: return "stored-track, 4 KiB of data";
    }
    return "";
}

// One made-up image: its header, where its layout keeps it, and its bytes
// by offset, zeros past `content` (padded).
struct Image {
    Kind kind;
    uint64_t seed;
    DiskHeader header;
    uint64_t headerAt;
    uint64_t content;  // its layout's size, or less when cut
    uint64_t dataAt;   // the nearly blank disk's 4 KiB
    ZoneOffsets full;
};

bool IsAlt(const DiskHeader& header, int zone, uint32_t track)
{
    for (int k = 0; k < ZoneAltTracks; ++k)
        if (AltTrackEntry(header, zone, k) == track)
            return true;
    return false;
}

unsigned char ByteAt(const Image& image, uint64_t offset)
{
    if (offset >= image.content)
        return 0;
    if (offset >= image.headerAt && offset < image.headerAt + HeaderSize)
        return image.header.bytes[offset - image.headerAt];
    const unsigned char random = static_cast<unsigned char>(Mix(image.seed ^ (offset * 0x9E3779B97F4A7C15ull)));
    switch (image.kind) {
    case Kind::StoredData:
        return random;
    case Kind::FullData:
        for (int zone = ZoneCount - 1; zone >= 0; --zone) {
            if (offset >= static_cast<uint64_t>(image.full[zone])) {
                const auto track = static_cast<uint32_t>((offset - image.full[zone]) / ZoneTrackSize(zone));
                return IsAlt(image.header, zone, track) ? 0 : random;
            }
        }
        return random;
    case Kind::StoredNearlyBlank:
        return offset >= image.dataAt && offset < image.dataAt + 4096 ? random : 0;
    case Kind::StoredBlank:
    case Kind::FullBlank:
        break;
    }
    return 0;
}

bool ReadMadeUp(void* context, uint64_t offset, unsigned char* data, size_t size)
{
    const Image& image = *static_cast<const Image*>(context);
    for (size_t i = 0; i < size; ++i)
        data[i] = ByteAt(image, offset + i);
    return true;
}

// A sound header: a disk type, and each zone's row 12 distinct tracks in
// ascending order, drawn at random.
void RandomHeader(uint64_t seed, DiskHeader& header)
{
    std::memset(header.bytes, 0, sizeof header.bytes);
    header.bytes[DiskTypeOffset] = static_cast<unsigned char>(Mix(seed) % DiskTypeCount);
    for (int zone = 0; zone < ZoneCount; ++zone) {
        bool taken[256] = {};
        for (int k = 0; k < ZoneAltTracks;) {
            const auto track = static_cast<uint32_t>(Mix(seed + 1000 * zone + 17 * k + 7 * taken[0]) % ZoneTracks[zone]);
            seed += 0x1234567;
            if (!taken[track]) {
                taken[track] = true;
                ++k;
            }
        }
        int k = 0;
        for (uint32_t track = 0; track < ZoneTracks[zone]; ++track)
            if (taken[track])
                header.bytes[AltTrackTableOffset + ZoneAltTracks * zone + k++] = static_cast<unsigned char>(track);
    }
}

// "either" when it converts as its size says but reads as either layout.
std::string Outcome(const Judgement& judgement)
{
    if (judgement.finding == Finding::Converts)
        return judgement.eitherLayout ? "converts, with the warning: reads as either" : "converts";
    const std::string words = std::string("refused: ") + WordsOf(judgement).text;
    return words.substr(0, words.find(':', 9));
}

}  // namespace

int main(int argc, char** argv)
{
    const int trials = argc > 1 ? std::atoi(argv[1]) : 200;
    // From the layout's size; the other layout's: padded with zeros to it, or cut to it.
    constexpr int64_t OtherSize = 1;
    const struct {
        const char* name;
        int64_t change;
    } sizes[] = {{"its layout's size", 0},
                 {"320 bytes appended", 320},
                 {"cut short by 1 MB", -1000000},
                 {"the other's size", OtherSize}};
    static unsigned char scratch[TrackBufferSize];
    std::printf("%d trials of each; random alt-track rows and disk type\n", trials);
    for (const Kind kind :
         {Kind::StoredData, Kind::FullData, Kind::StoredBlank, Kind::FullBlank, Kind::StoredNearlyBlank}) {
        const bool full = kind == Kind::FullData || kind == Kind::FullBlank;
        const uint64_t layoutSize = full ? FullImageSize : StoredImageSize;
        for (const auto& size : sizes) {
            const uint64_t fileSize = size.change == OtherSize ? (full ? StoredImageSize : FullImageSize)
                                                               : layoutSize + size.change;
            std::map<std::string, int> outcomes;
            for (int t = 0; t < trials; ++t) {
                Image image{};
                image.kind = kind;
                image.seed = Mix(static_cast<uint64_t>(t) * 7919 + static_cast<uint64_t>(kind) * 104729);
                RandomHeader(image.seed, image.header);
                ComputeFullOffsets(image.full);
                image.content = fileSize < layoutSize ? fileSize : layoutSize;
                image.dataAt = HeaderSize + Mix(image.seed + 1) % (StoredImageSize - HeaderSize - 4096);
                if (full) {
                    uint32_t first = 0;
                    while (IsAlt(image.header, 0, first))
                        ++first;
                    image.headerAt = static_cast<uint64_t>(image.full[0]) + first * ZoneTrackSize(0);
                }
                Judgement judgement;
                Judge(ImageSource{ReadMadeUp, &image, fileSize, fileSize},
                      Question::Identify, scratch, sizeof scratch, judgement);
                ++outcomes[Outcome(judgement)];
            }
            for (const auto& [outcome, count] : outcomes)
                std::printf("%-32s %-20s %6.1f%%  %s\n", KindName(kind), size.name, 100.0 * count / trials,
                            outcome.c_str());
        }
    }
    return 0;
}
