// Executes the disk's layout between two buffers, with no file at all.
#pragma once

#include <cstddef>
#include <cstdint>

#include "model/layout/disk_layout.h"

namespace trackfold {

// Writes the full-track image (FullImageSize bytes at `full`) of the
// stored-track image at `stored`. A stored image shorter than the layout
// reads as zeros beyond its end; those bytes are added to `missing`,
// by zone.
void FoldInMemory(const DiskLayout& layout, const unsigned char* stored, size_t storedSize,
                  unsigned char* full, uint32_t (&missing)[ZoneCount]);

// Writes the stored-track image (`storedSize` bytes at `stored`, at most
// StoredImageSize of them used) of the full-track image at `full`
// (FullImageSize bytes). Meant for a sound header, whose stored runs tile
// the stored-track image exactly; nothing is written past `storedSize`.
void UnfoldInMemory(const DiskLayout& layout, const unsigned char* full, unsigned char* stored,
                    size_t storedSize);

}  // namespace trackfold
