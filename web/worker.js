// The page's worker: reads one image at a time straight into the
// WebAssembly build of the C library, converts it and hands the result back
// as a Blob, so the page itself never waits. It runs from a blob: URL made of
// the module's script followed by this one, as a worker loaded from a file
// does not start from a file:// page.
'use strict';

// The sizes, trackfold_info's layout in memory and the words the page shows
// come from the module, as the library's header gives them.
let lib = null;
let C = null;
const ready = createTrackfoldModule().then((module) => {
  lib = module;
  C = JSON.parse(lib.UTF8ToString(lib._trackfold_web_constants()));
});

// Thrown for an image the programs would refuse: `message` is their words.
class Refusal extends Error {}

function allocate(size) {
  const pointer = lib._malloc(Math.max(size, 1));
  if (!pointer) throw new Error(`not enough memory for ${size} bytes`);
  return pointer;
}

// What the programs print after "PROGRAM: NAME: " for `status`; `available`
// bytes of the image, of `size` in all, are at `pointer`.
function explain(status, pointer, available, size) {
  const text = allocate(C.MESSAGE_SIZE);
  try {
    lib._trackfold_explain(status, pointer, available, size >>> 0, Math.floor(size / 2 ** 32), text, C.MESSAGE_SIZE);
    return lib.UTF8ToString(text);
  } finally {
    lib._free(text);
  }
}

// Reads the first `length` bytes of `file` into the module's memory at
// `pointer`, a slice at a time: the one copy, with a few MB in between
// instead of the whole file. Slices this large read as fast as the whole;
// a stream's small chunks took five times as long.
const SLICE = 8 << 20;
async function readInto(file, length, pointer, progress) {
  for (let at = 0; at < length; at += SLICE) {
    const part = new Uint8Array(await file.slice(at, Math.min(at + SLICE, length)).arrayBuffer());
    if (part.length !== Math.min(SLICE, length - at)) throw new Error(`could read only ${at + part.length} of ${length} bytes`);
    lib.HEAPU8.set(part, pointer + at);
    progress('reading', (at + part.length) / length);
  }
}

// What trackinfo says of an image of `size` bytes, `available` of them at `pointer`.
function identify(pointer, available, size) {
  const info = allocate(C.INFO.size);
  try {
    if (available === size) lib._trackfold_identify(pointer, size, info);
    else lib._trackfold_identify_header(pointer, available, size >>> 0, Math.floor(size / 2 ** 32), info);
    const view = new DataView(lib.HEAPU8.buffer, info, C.INFO.size);
    const altTracks = [];
    for (let zone = 0; zone < C.INFO.zones; ++zone) {
      const row = info + C.INFO.alt_tracks + C.INFO.row * zone;
      altTracks.push(Array.from(lib.HEAPU8.subarray(row, row + C.INFO.row)));
    }
    const layout = view.getInt32(C.INFO.layout, true);
    return {
      layout: layout === C.LAYOUT_STORED ? 'stored' : layout === C.LAYOUT_FULL ? 'full' : 'unknown',
      diskType: view.getInt32(C.INFO.disk_type, true),
      sound: view.getInt32(C.INFO.sound, true) === 1,
      altTracksBlank: view.getInt32(C.INFO.alt_tracks_blank, true) === 1,
      altTracks,
    };
  } finally {
    lib._free(info);
  }
}

function reportOf(storedHeader) {
  const text = allocate(C.REPORT_SIZE);
  try {
    return lib._trackfold_report(storedHeader, C.HEADER_SIZE, text, C.REPORT_SIZE, 0) === C.OK ? lib.UTF8ToString(text) : '';
  } finally {
    lib._free(text);
  }
}

// Folding: the file is judged by its header and its size before the rest is
// read, as trackfold judges it; then only the bytes its layout reads are.
async function fold(file, progress) {
  const header = new Uint8Array(await file.slice(0, C.HEADER_SIZE).arrayBuffer());
  let length = 0;
  let info = null;
  const pointer = allocate(C.HEADER_SIZE + 4);
  try {
    lib.HEAPU8.set(header, pointer);
    const readSize = pointer + C.HEADER_SIZE;
    const status = lib._trackfold_fold_size(pointer, header.length, file.size >>> 0, Math.floor(file.size / 2 ** 32),
                                            readSize);
    if (status !== C.OK) throw new Refusal(explain(status, pointer, header.length, file.size));
    length = new DataView(lib.HEAPU8.buffer).getUint32(readSize, true);
    info = identify(pointer, header.length, file.size);
  } finally {
    lib._free(pointer);
  }
  return convertInMemory(file, length, true, progress, info);
}

// Unfolding: the whole image is read, as every alt track must be seen to be
// blank.
async function unfold(file, progress) {
  return convertInMemory(file, C.FULL_SIZE, false, progress, null);
}

// Reads the first `length` bytes of `file` into the module's memory, the one
// copy, converts them there and hands the result over as a Blob.
async function convertInMemory(file, length, folding, progress, knownInfo) {
  const outSize = folding ? C.FULL_SIZE : C.STORED_SIZE;
  const input = allocate(length);
  try {
    await readInto(file, length, input, progress);
    const info = knownInfo ?? identify(input, length, length);
    progress('converting', 0);
    const output = allocate(outSize);
    try {
      const status = folding ? lib._trackfold_fold(input, length, output, outSize)
                             : lib._trackfold_unfold(input, length, output, outSize);
      if (status !== C.OK) throw new Refusal(explain(status, input, length, length));
      progress('converting', 1);
      return {
        fold: folding,
        info,
        // The report trackfold prints for the stored-track image of this disk.
        report: reportOf(folding ? input : output),
        // The one copy out: WebAssembly memory cannot be handed over as it is.
        blob: new Blob([lib.HEAPU8.subarray(output, output + outSize)], { type: 'application/octet-stream' }),
      };
    } finally {
      lib._free(output);
    }
  } finally {
    lib._free(input);
  }
}

// A file of the full-track size goes back, as trackunfold takes it; any
// other is folded, as trackfold takes it.
async function convert(file, progress) {
  await ready;
  progress('reading', 0);
  return file.size === C.FULL_SIZE ? unfold(file, progress) : fold(file, progress);
}

self.onmessage = async ({ data: { id, file } }) => {
  const progress = (step, fraction) => self.postMessage({ id, type: 'progress', step, fraction });
  try {
    self.postMessage({ id, type: 'done', ...(await convert(file, progress)) });
  } catch (error) {
    const message = error instanceof Refusal ? error.message
                  : error.name === 'NotFoundError' || error.name === 'NotReadableError' ? `cannot read: ${error.message}`
                  : error.message;
    self.postMessage({ id, type: 'error', message });
  }
};

// Ready before any file is chosen: the module compiled, and the words the
// page shows itself handed over.
ready.then(() => self.postMessage({ type: 'ready', words: { directory: C.DIRECTORY } }));
