// make-sample-image: writes a complete input image to try trackfold on.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sample_image.h"

using namespace trackfold;

// Writes a sample with spread alt tracks and the disk type given, or else SampleImage's own
// default; no arguments print the usage and return 0, any error returns 1.
int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::puts("Usage: make-sample-image outfile [disktype 0-6]");
        return argc == 1 ? 0 : 1;
    }
    SampleImage image;
    if (argc == 3) {
        char* end = nullptr;
        const long type = std::strtol(argv[2], &end, 10);
        // An empty argument needs its own test: strtol stops at its terminator, so it would pass
        // as type 0.
        if (*argv[2] == '\0' || *end != '\0' || type < 0 || type >= DiskTypeCount) {
            std::fprintf(stderr, "make-sample-image: disk type must be 0 to %d\n", DiskTypeCount - 1);
            return 1;
        }
        image.diskTypeByte = static_cast<uint8_t>(type);
    }
    SpreadAltTracks(image.altTracks);
    if (!WriteSampleImage(argv[1], image)) {
        std::fprintf(stderr, "make-sample-image: %s: cannot write: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    return 0;
}
