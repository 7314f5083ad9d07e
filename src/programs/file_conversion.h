// Executes the disk's layout between two image files, in either direction.
#pragma once

#include <cstdint>
#include <cstdio>

#include "hashing/hashes.h"
#include "model/image/judge.h"
#include "programs/image_files.h"
#include "model/image/report.h"
#include "model/layout/disk_layout.h"

namespace trackfold {


// The memory one conversion moves through: a chunk in stored order, a track
// of zeros that folding writes every alt track from, and where the system
// cannot gather, a staging copy of a chunk in full-track order.
struct TransferBuffers {
    alignas(4096) unsigned char chunk[ChunkLimit];
    unsigned char zeros[TrackBufferSize] = {};
    unsigned char staging[StagingSize(ChunkLimit)];
};

// Moves every chunk of `layout` from `input` to `output`: one read and one
// gathered write per chunk when folding, alt tracks gathered in as zeros;
// when unfolding, one scattered read of each stretch of stored tracks
// between alt tracks, whose bytes would go nowhere and are not read, and
// one write. The alt tracks go to `report` as they are met. The input was checked to hold
// every byte the layout reads; one that ends early all the same (it shrank
// during the run) is an error, and so is one whose stamp is no longer what
// it was when it was opened (another program wrote it). False after an
// error (reported) or an interrupt, which is checked before every chunk.
//
// With `written`, the image's bytes are also hashed into it as they are
// written: the chunks then go in the order of the image written, so that
// its hashes need it read no more; the alt tracks are reported first, as
// the report's lines were in the order the zones are met.
bool ConvertImageFiles(const DiskLayout& layout, Direction direction, ImageFile& input,
                       ImageFile& output, TransferBuffers& buffers, ReportSink& report,
                       HashSet* written = nullptr);

}  // namespace trackfold
