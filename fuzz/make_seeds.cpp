// Writes the fuzzers' first inputs into FOLDER: the start of an image of
// every disk type, with its alt-track table spread as on a formatted disk,
// headers whose rows a zone can follow only in part, and a collectors' list.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sample_image.h"

using namespace trackfold;

namespace {

// Fills the file with a pattern and then patches in the disk type and the alt-track table. `size`
// must reach past the table: with 16 rows of 12, its last entry is byte 32 + 12 * 15 + 11 = 223.
void WriteSeed(const std::filesystem::path& path, const SampleImage& image, size_t size)
{
    std::vector<unsigned char> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<unsigned char>(i * 7 + 3);
    // Has to follow the fill, which left 5 * 7 + 3 = 38 here.
    bytes[5] = image.diskTypeByte;
    // Rows lie one after another from byte 32: entry 5 of zone 3 goes to 32 + 36 + 5 = 73.
    for (int zone = 0; zone < ZoneCount; ++zone)
        for (int k = 0; k < ZoneAltTracks; ++k)
            bytes[32 + ZoneAltTracks * zone + k] = image.altTracks[zone][k];
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::puts("Usage: make-fuzz-seeds FOLDER");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    // An existing folder is no error, and seeds of the same names in it are overwritten.
    std::filesystem::create_directories(folder);
    for (int type = 0; type < DiskTypeCount; ++type) {
        WriteSeed(folder / ("type" + std::to_string(type)), SpreadSample(type), 1024);
        // Each variant starts from a fresh sample, so one edit never carries into the next seed.
        SampleImage outOfOrder = SpreadSample(type);
        // In a strictly ascending row entry 5 is at least 5, so a 1 there always breaks the order.
        outOfOrder.altTracks[3][5] = 1;
        WriteSeed(folder / ("row-out-of-order" + std::to_string(type)), outOfOrder, 300);
        SampleImage leaves = SpreadSample(type);
        // The row's last entry: no later one can be out of order with it.
        leaves.altTracks[12][11] = 200;
        WriteSeed(folder / ("row-leaves-zone" + std::to_string(type)), leaves, HeaderSize);
    }
    // Covers an escaped ampersand, `game` beside `machine`, a `status`, and a `rom` with neither
    // size nor hashes.
    std::ofstream(folder / "list.dat") << "<?xml version=\"1.0\"?>\n"
        "<!DOCTYPE datafile PUBLIC \"-//Logiqx//DTD ROM Management Datafile//EN\" \"datafile.dtd\">\n"
        "<datafile><header><name>x</name></header>\n"
        "<game name=\"a &amp; b\"><rom name=\"a.img\" size=\"64931840\" crc=\"0123abcd\" "
        "md5=\"0123456789abcdef0123456789abcdef\" sha1=\"0123456789abcdef0123456789abcdef01234567\" "
        "status=\"baddump\"/></game>\n"
        "<machine name=\"m\"><rom name=\"m.img\" size=\"1\" crc=\"00000000\"/><rom name=\"n\"/></machine>\n"
        "</datafile>\n";
    return 0;
}
