// What the page takes from the library rather than typing it again: the
// sizes, the layout of trackfold_info in memory, the layouts' numbers and
// the words the page shows without a library call. Compiled into the
// page's module only; the worker reads it once, as JSON, when it starts.
#include <cstddef>
#include <cstdio>

#include "api/trackfold.h"
#include "model/image/words.h"

// The fields the worker reads, in order; a field added to trackfold_info
// and not listed here fails the build, so the worker never reads a layout
// it does not know.
static_assert(sizeof(trackfold_info) == 4 * sizeof(int) + sizeof(trackfold_info::alt_tracks),
              "every field of trackfold_info is listed below");

extern "C" TRACKFOLD_API const char* trackfold_web_constants(void)
{
    static char text[1024];
    if (text[0] == '\0') {
        std::snprintf(text, sizeof text,
            "{\"STORED_SIZE\": %u, \"FULL_SIZE\": %u, \"HEADER_SIZE\": %u, \"REPORT_SIZE\": %u, "
            "\"MESSAGE_SIZE\": %u, \"OK\": %d, \"LAYOUT_STORED\": %d, \"LAYOUT_FULL\": %d, "
            "\"INFO\": {\"size\": %u, \"layout\": %u, \"disk_type\": %u, \"sound\": %u, \"alt_tracks_blank\": %u, "
            "\"alt_tracks\": %u, \"zones\": %u, \"row\": %u}, "
            "\"DIRECTORY\": \"%s\"}",
            TRACKFOLD_STORED_SIZE, TRACKFOLD_FULL_SIZE, TRACKFOLD_HEADER_SIZE, TRACKFOLD_REPORT_SIZE,
            TRACKFOLD_MESSAGE_SIZE, TRACKFOLD_OK, TRACKFOLD_LAYOUT_STORED, TRACKFOLD_LAYOUT_FULL,
            static_cast<unsigned>(sizeof(trackfold_info)),
            static_cast<unsigned>(offsetof(trackfold_info, layout)),
            static_cast<unsigned>(offsetof(trackfold_info, disk_type)),
            static_cast<unsigned>(offsetof(trackfold_info, sound)),
            static_cast<unsigned>(offsetof(trackfold_info, alt_tracks_blank)),
            static_cast<unsigned>(offsetof(trackfold_info, alt_tracks)),
            static_cast<unsigned>(sizeof(trackfold_info::alt_tracks) / sizeof(trackfold_info::alt_tracks[0])),
            static_cast<unsigned>(sizeof(trackfold_info::alt_tracks[0])),
            trackfold::DirectoryWords);
    }
    return text;
}
