// The page's worker: converts one image at a time without ever holding it
// whole. A worker of its own reads the file into slices and hands each
// over, reading on meanwhile; the library judges the image from what has
// been read and plans the result, chunk by chunk, as pieces of those
// slices (and zeros for the alt tracks of a full-track image). Each piece
// goes into its place in its zone's buffer as soon as it is read, and each
// slice is read into again once copied; the result is the zones' buffers,
// in order, handed to the page, with its download's Blob where the page
// asks (or that Blob alone, made straight from the slices); or, where the
// page chose a save folder, each zone is written into the file the page
// made for the result, and nothing of it is kept. Where the page asks, the
// hashes of both layouts are taken on the way, each layout's by hashers
// of its own (hashes.js, hasher.js). A file that is an archive (told by
// its content, as the programs tell one) is read by libarchive in the
// module, the worker handing it the file's bytes as it asks; each member is
// inflated into the module's memory, one at a time, and converted from
// there as a file of its name would be, each a result of its own. It runs
// after module.js, from a blob: URL, as a worker loaded from a file does
// not start from a file:// page.
// Buffers in the module's memory, made once the module is ready: what a
// call writes its answers into. The module reads the image through
// `readImage`.
const at = {};
const started = ready.then(() => {
  for (const [name, size] of [['info', C.INFO.size], ['words', C.MESSAGE_SIZE], ['infoLines', C.INFO_LINES_SIZE],
                              ['report', C.REPORT_SIZE], ['header', C.HEADER_SIZE]]) {
    at[name] = lib._malloc(size);
    if (!at[name]) throw new Error(`not enough memory for ${size} bytes`);
  }
  lib.readImage = readImage;
  lib.readArchive = (position, pointer, size) => (archive ? archive.read(position, pointer, size) : -1);
});

// Thrown for an image the programs would refuse: `message` is their words,
// `status` the library's, `padTo` its remedy (the size that padding it with
// zeros to makes it convert, 0 for none), all from the library.
class Refusal extends Error {
  constructor(message, status, padTo) {
    super(message);
    this.status = status;
    this.padTo = padTo;
  }
}

// Thrown when the file is no longer what was chosen: removed, cut or
// rewritten since, as a browser reads it only now.
class Changed extends Error {}

// Thrown when the result could not be written into the file the page gave.
class Unsaved extends Error {}

// Thrown when the judge needs bytes not yet read.
class Unread extends Error {}

// The reader: reads a file into slices of its own and hands each over,
// reading on meanwhile on a thread of its own, as reading needs the thread
// it runs on, and what is done with a slice takes time too: it is copied
// into new memory, whose first write costs more than the copy (a stored-
// track image read and converted in 0.45 s rather than 0.6 s in Firefox,
// 0.65 s rather than 0.75 s in Chromium). A stream read into a
// buffer that is used again reads the file three times as fast as slices of
// the file read each into a new buffer: the buffers go back and forth, at
// most POOL of them, so memory stays fixed.
// Slices are small so that little is left to copy once the file is read.
// The slices read are held until the image is judged and planned: a
// file of a stored-track image's size from its first slice, which holds its
// header (or once the judge has all it asks for), any other from its first
// FIRST bytes, as a full-track image's header lies further in.
const SLICE = 2 << 20;
const FIRST = 8 << 20;
const readerSource = `'use strict';
const SLICE = ${SLICE};
const POOL = ${FIRST / SLICE + 2};
const pool = [];
let made = 0;
let wake = null;
let current = 0;
// A buffer to read into: one given back, a new one while fewer than POOL
// exist, or else the next one given back.
async function buffer() {
  while (pool.length === 0 && made >= POOL) await new Promise((resolve) => { wake = resolve; });
  if (pool.length > 0) return pool.pop();
  ++made;
  return new ArrayBuffer(SLICE);
}
onmessage = async ({ data }) => {
  if (data.giveBack) {
    pool.push(data.giveBack);
    wake?.();
    return;
  }
  if (data.stop) {
    if (current === data.stop) current = 0;
    wake?.();
    return;
  }
  const { id, file } = data;
  current = id;
  try {
    const stream = file.stream().getReader({ mode: 'byob' });
    for (let start = 0; start < file.size && current === id;) {
      const want = Math.min(SLICE, file.size - start);
      let into = await buffer();
      if (current !== id) {
        pool.push(into);
        break;
      }
      let length = 0;
      while (length < want) {
        const { value, done } = await stream.read(new Uint8Array(into, length, want - length));
        into = value ? value.buffer : into;
        if (done) break;
        length += value.byteLength;
      }
      postMessage({ id, start, buffer: into, length }, [into]);
      if (length < want) break;
      start += length;
    }
    stream.cancel().catch(() => {});
  } catch (error) {
    postMessage({ id, error: error.message, name: error.name });
  }
};`;
// Started with this worker, as a worker takes some 20 ms to start, which a
// file chosen would otherwise wait for.
let readerWorker = null;
const reader = () => (readerWorker ??= new Worker(URL.createObjectURL(new Blob([readerSource],
                                                                         { type: 'text/javascript' }))));
reader();
let reading = 0;

// The image being converted, as far as it is held: slices in order, and the
// ranges kept for the judge once their slices are let go.
let slices = [];
let kept = [];

// Reads `file` in slices, calling `onSlice(read)` after each, until it
// returns true or the file ends; the reader is then told to stop. A member
// of an archive, held in the module's memory, is copied into slices of the
// worker's own instead, used again as the reader's are.
function readSlices(file, onSlice) {
  if (file.pointer !== undefined) return memberSlices(file, onSlice);
  const id = ++reading;
  return new Promise((resolve, reject) => {
    if (file.size === 0) {  // nothing to read: judged as it is
      onSlice(0);
      resolve();
      return;
    }
    let over = false;
    const finish = (error) => {
      over = true;
      reader().postMessage({ stop: id });
      if (error) reject(error);
      else resolve();
    };
    reader().onmessage = ({ data }) => {
      if (data.id !== id || over) {
        if (data.buffer) giveBack(data.buffer);
        return;
      }
      // A file that cannot be read to its end, or not at all, was changed
      // or removed since it was chosen: the browser's words for that
      // ("network error", say) would mislead.
      if (data.error) {
        finish(new Changed(data.error));
        return;
      }
      const want = Math.min(SLICE, file.size - data.start);
      if (data.length !== want) {
        giveBack(data.buffer);
        finish(new Changed(`could read only ${data.start + data.length} of ${file.size} bytes`));
        return;
      }
      slices.push({ start: data.start, bytes: new Uint8Array(data.buffer, 0, want), back: giveBack });
      try {
        if (onSlice(data.start + want) || data.start + want >= file.size) finish();
      } catch (error) {
        finish(error);
      }
    };
    reader().postMessage({ id, file });
  });
}

// Hands a slice's buffer back to the reader, to read into again.
function giveBack(buffer) {
  reader().postMessage({ giveBack: buffer }, [buffer]);
}

// The slices a member is read in from the module's memory: as many as the
// reader keeps, each used again once it is given back (each slice says
// where it goes back to: a buffer moved to a hasher and back is another
// object). Copies, not views of that memory, which moves when the module's
// memory grows and cannot be handed to a hasher.
const MEMBER_POOL = FIRST / SLICE + 2;
const memberPool = [];
let memberMade = 0;
let memberWake = null;
async function memberBuffer() {
  while (memberPool.length === 0 && memberMade >= MEMBER_POOL) await new Promise((resolve) => { memberWake = resolve; });
  memberWake = null;
  if (memberPool.length > 0) return memberPool.pop();
  ++memberMade;
  return new ArrayBuffer(SLICE);
}
function toMemberPool(buffer) {
  memberPool.push(buffer);
  memberWake?.();
}

async function memberSlices(member, onSlice) {
  if (member.size === 0) {
    onSlice(0);
    return;
  }
  for (let start = 0; start < member.size;) {
    const into = await memberBuffer();
    const length = Math.min(SLICE, member.size - start);
    const bytes = new Uint8Array(into, 0, length);
    bytes.set(lib.HEAPU8.subarray(member.pointer + start, member.pointer + start + length));
    slices.push({ start, bytes, back: toMemberPool });
    start += length;
    if (onSlice(start) || start >= member.size) return;
  }
}

// Lets go of the slices that end at or before `needed`, back where each came from.
function letGo(needed) {
  for (const slice of slices) if (slice.start + slice.bytes.length <= needed) slice.back(slice.bytes.buffer);
  slices = slices.filter((slice) => slice.start + slice.bytes.length > needed);
}

// Calls `take(bytes)` for each stretch of [offset, offset + size) held, in
// order; false when some of it is not held.
function eachStretch(offset, size, take) {
  const end = offset + size;
  for (let from = offset; from < end;) {
    const held = slices.find((s) => s.start <= from && from < s.start + s.bytes.length)
              ?? kept.find((k) => k.start <= from && from < k.start + k.bytes.length);
    if (!held) return false;
    const to = Math.min(end, held.start + held.bytes.length);
    take(held.bytes.subarray(from - held.start, to - held.start));
    from = to;
  }
  return true;
}

// A file of neither layout's size, being converted: the judge reads its alt
// tracks, and its end, wherever they lie, read from the file itself where
// the slices no longer hold them. Each read of the file is a trip to the
// browser's own process, some 3 ms in either engine, and the judge's come
// in a run, small and close together (28 of 232 bytes within the first
// half MiB, for a stored-track image): a block of DIRECT_BLOCK bytes is
// read at once, and what it holds is taken from it.
let direct = null;
let directBlock = null;
const DIRECT_BLOCK = 1 << 20;

// The judge's way into the slices: copies [offset, offset + size) into the
// module's memory at `pointer`.
function readImage(offset, pointer, size) {
  let to = pointer;
  const held = eachStretch(offset, size, (bytes) => {
    lib.HEAPU8.set(bytes, to);
    to += bytes.length;
  });
  if (held || !direct) return held;
  try {
    const block = directBlock;
    if (!block || offset < block.start || offset + size > block.start + block.bytes.length) {
      const end = Math.min(direct.size, offset + Math.max(size, DIRECT_BLOCK));
      directBlock = { start: offset, bytes: direct.pointer !== undefined
        ? lib.HEAPU8.slice(direct.pointer + offset, direct.pointer + end)
        : new Uint8Array(new FileReaderSync().readAsArrayBuffer(direct.slice(offset, end))) };
      if (directBlock.bytes.length !== end - offset || end - offset < size) return false;
    }
    const from = offset - directBlock.start;
    lib.HEAPU8.set(directBlock.bytes.subarray(from, from + size), pointer);
    return true;
  } catch {
    return false;  // removed or changed since it was chosen
  }
}

// What the library says of the image, `held` bytes of `size` read.
function judge(held, size, unfold) {
  const status = lib._trackfold_web_judge(held, size, unfold ? 1 : 0, at.info, at.words, C.MESSAGE_SIZE);
  if (status === -1) throw new Unread('cannot read');
  if (status !== C.OK) throw new Refusal(lib.UTF8ToString(at.words), status, lib._trackfold_web_pad_size());
  // What trackinfo says of it, a line each: its term, a tab, its value.
  lib._trackfold_web_info_lines(size, at.infoLines, C.INFO_LINES_SIZE);
  // What the programs warn of an image they convert: "" for most.
  return { ...infoAt(at.info), layout: layoutOfSize(size), lines: lib.UTF8ToString(at.infoLines),
           warning: lib.UTF8ToString(at.words) };
}

// What the result is called, by the programs' rule for an image dropped on
// them: disk.img becomes disk-full.img, and disk-full.img disk-stored.img.
function convertedName(name, unfold) {
  const bytes = new TextEncoder().encode(name);
  const capacity = bytes.length + 16;  // it gains "-stored" and ".img" at most
  const pointer = lib._malloc(bytes.length + capacity);
  if (!pointer) throw new Error('not enough memory for a name');
  try {
    lib.HEAPU8.set(bytes, pointer);
    lib._trackfold_web_converted_name(pointer, bytes.length, unfold ? 1 : 0, pointer + bytes.length, capacity);
    return lib.UTF8ToString(pointer + bytes.length);
  } finally {
    lib._free(pointer);
  }
}

// What the name to try when the result's name is taken holds before its
// number and after it, by the programs' rule: "disk-full (", ").img".
function aroundNumber(name) {
  const bytes = new TextEncoder().encode(name);
  const capacity = bytes.length + 8;  // it gains " (" and ")" and two NULs
  const pointer = lib._malloc(bytes.length + capacity);
  if (!pointer) throw new Error('not enough memory for a name');
  try {
    lib.HEAPU8.set(bytes, pointer);
    const after = lib._trackfold_web_around_number(pointer, bytes.length, pointer + bytes.length, capacity);
    return [lib.UTF8ToString(pointer + bytes.length), lib.UTF8ToString(pointer + bytes.length + after)];
  } finally {
    lib._free(pointer);
  }
}

// What trackinfo says of an image, from a trackfold_info at `pointer`.
function infoAt(pointer) {
  const view = new DataView(lib.HEAPU8.buffer, pointer, C.INFO.size);
  const altTracks = [];
  for (let zone = 0; zone < C.INFO.zones; ++zone) {
    const row = pointer + C.INFO.alt_tracks + C.INFO.row * zone;
    altTracks.push(Array.from(lib.HEAPU8.subarray(row, row + C.INFO.row)));
  }
  return {
    diskType: view.getInt32(C.INFO.disk_type, true),
    sound: view.getInt32(C.INFO.sound, true) === 1,
    altTracksBlank: view.getInt32(C.INFO.alt_tracks_blank, true) === 1,
    altTracks,
  };
}

// The plan of the conversion just judged: the ranges to keep, and the
// chunks by zone, each zone's chunks one stretch of the result.
function plan() {
  let capacity = 1 << 14;
  for (;;) {
    const pointer = lib._malloc(4 * capacity);
    if (!pointer) throw new Error(`not enough memory for ${4 * capacity} bytes`);
    try {
      const count = lib._trackfold_web_plan(pointer, capacity);
      if (count > capacity) {
        capacity = count;
        continue;
      }
      const words = lib.HEAPU32.slice(pointer / 4, pointer / 4 + count);
      let next = 0;
      const word = () => words[next++];
      const chunkCount = word();
      const keepCount = word();
      const zones = new Map();
      for (let i = 0; i < chunkCount; ++i) {
        const chunk = { zone: word(), out: word(), size: word(), inStart: word(), inEnd: word(), pieces: [] };
        for (let pieces = word(); pieces > 0; --pieces) chunk.pieces.push({ in: word(), length: word() });
        if (!zones.has(chunk.zone)) zones.set(chunk.zone, { out: Infinity, size: 0, inStart: Infinity, inEnd: 0, chunks: [] });
        const zone = zones.get(chunk.zone);
        zone.out = Math.min(zone.out, chunk.out);
        zone.size += chunk.size;
        if (chunk.inEnd > chunk.inStart) {  // not only alt tracks
          zone.inStart = Math.min(zone.inStart, chunk.inStart);
          zone.inEnd = Math.max(zone.inEnd, chunk.inEnd);
        }
        zone.chunks.push(chunk);
      }
      const keeps = Array.from({ length: keepCount }, () => ({ start: word(), length: word() }));
      return { keeps, zones: [...zones.values()] };
    } finally {
      lib._free(pointer);
    }
  }
}

// The report trackfold prints for the stored-track image whose header
// begins at `offset` of the image read.
function reportOf(offset) {
  readImage(offset, at.header, C.HEADER_SIZE);
  return lib._trackfold_report(at.header, C.HEADER_SIZE, at.report, C.REPORT_SIZE, 0) === C.OK
    ? lib.UTF8ToString(at.report) : '';
}

// Converts `file` (`size` bytes when chosen). Its result is the buffers of
// its zones, in order, handed to the page; or, where `saveTo(name)` is
// given, written into the file whose handle that gives, zone by zone as each
// is made, and nothing of it is kept. The buffers are the result even where
// a Blob is made too: Chromium's Blob storage may refuse one silently (see
// the page), a buffer it cannot refuse once it is made. With `hash`, the
// result has the hashes of the input as read and of the result as made.
// With `makeBlob`, it has its download's Blob too, made from the zones as
// they are finished, so that the page makes none when it is asked for.
async function convert(file, size, progress, saveTo, hash, makeBlob) {
  await started;
  const hashing = hash ? conversionHashes() : null;
  // Chromium gives the size a file has now, which is 0 once it is removed.
  if (size !== undefined && file.size !== size) throw new Changed(`${size} bytes when chosen, ${file.size} now`);
  letGo(Infinity);
  kept = [];
  // The judge says which way it goes, as trackinfo names the program that
  // takes it: by its size, or, of any other size, by what it holds (a
  // full-track image with bytes appended goes back, as trackunfold takes
  // it), read from the file itself; refused, in that program's words. A
  // stored-track image's alt tracks too, where a full-track image keeps
  // them, are read from the file: they say whether it reads as either.
  // The block read to tell an archive from an image is the judge's first.
  const reads = file.size === C.FULL_SIZE ? null : file;
  if (direct !== reads) directBlock = null;
  direct = reads;
  const unfold = lib._trackfold_web_unfolds(direct ? file.size : 0, file.size) === 1;
  let judged = null;
  try {
    if (direct) judged = judge(file.size, file.size, unfold);
  } catch (error) {
    // All of it is there to be read: a read that fails finds it removed or changed.
    throw error instanceof Unread ? new Changed('it could not be read') : error;
  }
  progress('reading', 0);
  let info = null;
  let zones = null;
  let keeps = null;
  let end = file.size;
  let report = '';
  let hashes;
  const done = [];
  // Where the result is written, once the page has said; each zone's write waits for those before it.
  let writing = null;
  let writable = null;
  // The download's Blob: made from a stream of the zones in their order
  // as they are made ('stream'), or of a Blob of each zone, made as the
  // zone is, its buffer let go of ('zones') or kept beside it ('beside');
  // and the zones in that order, those before `streamed` in the stream
  // already.
  let blob = null;
  let stream = null;
  let inOrder = [];
  let streamed = 0;
  let live = true;  // false once this conversion is over: what comes back later is dropped
  const name = convertedName(file.name, unfold);
  const numbered = aroundNumber(name);
  // The first FIRST bytes hold the header, where either layout keeps it:
  // enough to judge a stored-track image, and all but the alt tracks of a
  // full-track one, and to plan the conversion; a file of a stored-track
  // image's size is judged from its first slice, and again with more if
  // the judge asks for more. The slices read until then wait for the plan.
  let pieces = null;  // the plan's pieces of the image read, in the order they are read
  let next = 0;  // the first piece not yet copied whole
  const begin = (read) => {
    info = judge(read, file.size, unfold);
    if (judged) info.warning = judged.warning;
    ({ keeps, zones } = plan());
    // Hashed, the input is read to its end, past what the result takes.
    end = unfold || hashing ? file.size : Math.max(...zones.map((zone) => zone.inEnd));
    // The last range kept is the header's (the plan puts it last), from
    // the image's start to the header's end: the header begins HEADER_SIZE before that end.
    report = reportOf(unfold ? keeps[keeps.length - 1].length - C.HEADER_SIZE : 0);
    kept = keeps.map(({ start, length }) => ({ start, bytes: new Uint8Array(length) }));
    if (saveTo) {
      // The image converts: only now does the page make its file.
      writing = saveTo(name, numbered).then(async (handle) => { writable = await handle.createWritable(); });
    }
    // Each piece of the image goes to its place in its zone's buffer as
    // soon as it is read; the alt tracks' zeros are the new buffer's own.
    pieces = [];
    for (const zone of zones) {
      zone.bytes = null;
      zone.wanted = 0;
      zone.filled = 0;
      for (const chunk of zone.chunks) {
        let to = chunk.out - zone.out;
        for (const piece of chunk.pieces) {
          if (piece.in !== C.ZEROS) {
            pieces.push({ in: piece.in, length: piece.length, zone, to });
            zone.wanted += piece.length;
          }
          to += piece.length;
        }
      }
    }
    pieces.sort((a, b) => a.in - b.in);
    inOrder = [...zones].sort((a, b) => a.out - b.out);
    // A result that goes to the page as a Blob alone, unhashed, has no
    // buffers: each run of its bytes is made a Blob straight from the
    // slices, so that its 70 MB are written into new memory once, not
    // twice (a first write to new memory, not a copy, is what costs: some
    // 250 ms for 70 MB on the machine measured).
    if (makeBlob === 'zones' && !hashing && !saveTo) for (const zone of zones) zone.runs = [];
    if (makeBlob === 'stream' && !saveTo) {
      blob = new Response(new ReadableStream({ start(controller) { stream = controller; } }),
                          { headers: { 'Content-Type': 'application/octet-stream' } }).blob();
      blob.catch(() => {});  // a conversion given up on: its error is the one said
    }
    for (const zone of zones) if (zone.wanted === 0) finish(zone);
  };
  // A zone whose every byte is in its buffer: hashed, where asked, then made.
  const finish = (zone) => {
    if (zone.runs) {
      zone.done = true;
      zone.made = blobOfRuns(zone);
      return;
    }
    const into = zone.bytes ?? new Uint8Array(zone.size);
    zone.bytes = null;
    zone.done = true;
    // Made as each zone is, while the file is still being read, and taken
    // into Chromium's Blob store meanwhile: made of the whole at the end,
    // the result's Blob could be read (and offered) only some 50 ms later,
    // and the renderer would hold its bytes twice until then. Made before
    // the hashers take the zone, which may wait there for the zones before
    // it: made after, many would be made at once at the end.
    if (makeBlob === 'beside') zone.blob = new Blob([into]);
    if (hashing) hashing.result.add(zone.out, into, (bytes) => live && made(zone, bytes));
    else made(zone, into);
  };
  // A zone of the result: written into the file, until it is written;
  // otherwise handed to the page, which keeps it, and into the Blob.
  const made = (zone, into) => {
    if (writing) {
      writing = writing.then(() => writable.write({ type: 'write', position: zone.out, data: into }));
      return;
    }
    if (makeBlob === 'zones') {
      // A Blob of its own, and its buffer let go of at once, as only the Blob goes to the page.
      zone.made = new Blob([into]);
      into.buffer.transfer?.(0);
      return;
    }
    done.push({ out: zone.out, bytes: into });
    zone.made = into;
    if (stream) {
      for (; streamed < inOrder.length && inOrder[streamed].made; ++streamed) stream.enqueue(inOrder[streamed].made);
      if (streamed === inOrder.length) stream.close();
    }
  };
  // Copies what `slice` holds of the kept ranges and of the result.
  const take = (slice) => {
    const from = slice.start;
    const to = from + slice.bytes.length;
    for (const range of kept) {
      const start = Math.max(range.start, from);
      const stop = Math.min(range.start + range.bytes.length, to);
      if (start < stop) range.bytes.set(slice.bytes.subarray(start - from, stop - from), start - range.start);
    }
    const runs = [];  // zones given views of this slice, made Blobs before it is read into again
    for (let i = next; i < pieces.length && pieces[i].in < to; ++i) {
      const piece = pieces[i];
      const start = Math.max(piece.in, from);
      const stop = Math.min(piece.in + piece.length, to);
      if (start >= stop) continue;
      const { zone } = piece;
      const bytes = slice.bytes.subarray(start - from, stop - from);
      const at = piece.to + start - piece.in;
      if (zone.runs) {
        // Joined to the zone's run from this slice where it follows it.
        const run = zone.open;
        if (run && run.to + run.length === at) {
          run.views.push(bytes);
          run.length += bytes.length;
        } else {
          if (run) zone.runs.push(sealed(run));
          else runs.push(zone);
          zone.open = { to: at, length: bytes.length, views: [bytes] };
        }
      } else {
        zone.bytes ??= new Uint8Array(zone.size);
        zone.bytes.set(bytes, at);
      }
      zone.filled += stop - start;
      if (zone.filled === zone.wanted) {
        if (zone.open) zone.runs.push(sealed(zone.open));
        zone.open = null;
        finish(zone);
      }
    }
    for (const zone of runs) {
      if (zone.open) zone.runs.push(sealed(zone.open));
      zone.open = null;
    }
    while (next < pieces.length && pieces[next].in + pieces[next].length <= to) ++next;
  };
  const settle = (read) => {
    if (!zones) {
      const enough = read >= Math.min(FIRST, file.size);
      if (!enough && file.size !== C.STORED_SIZE) return false;
      try {
        begin(read);
      } catch (error) {
        if (enough || !(error instanceof Unread)) throw error;
        return false;
      }
    }
    // Copied, a slice is read into again at once; where the hashes are
    // taken, once its hasher gives it back.
    for (const slice of slices) take(slice);
    if (hashing) {
      for (const slice of slices) hashing.input.add(slice.start, slice.bytes, (bytes) => slice.back(bytes.buffer));
      slices = [];
    }
    letGo(Infinity);
    progress('reading', Math.min(1, read / end));
    return read >= end;
  };
  try {
    await readSlices(file, settle);
    // Every alt track of a full-track image is read now: the judge sees them.
    if (unfold) info = judge(file.size, file.size, true);
    if (zones?.some((zone) => !zone.done)) throw new Changed('it ended before the result was made');
    // Every zone made once its hashes are in.
    hashes = await hashing?.values(!unfold);
    if (writing) {
      progress('saving', 1);
      try {
        await writing;
        await writable.close();
      } catch (error) {
        throw new Unsaved(error.message);
      }
    }
  } catch (error) {
    try {
      stream?.error(error);
    } catch {
      // Closed already: every zone was in it.
    }
    // What was written goes: the file keeps nothing of a result not finished.
    await writing?.catch(() => {});
    await writable?.abort().catch(() => {});
    throw error;
  } finally {
    live = false;
    letGo(Infinity);
    kept = [];
    direct = null;
    directBlock = null;
  }
  const result = {
    fold: !unfold,
    name,
    numbered,
    info,
    // The report trackfold prints for the stored-track image of this disk.
    report,
    hashes,
  };
  if (writing) return { ...result, saved: true };
  progress('converting', 1);
  if (makeBlob === 'zones') {
    return { ...result, parts: null, blob: new Blob(inOrder.map((zone) => zone.made), { type: 'application/octet-stream' }) };
  }
  done.sort((a, b) => a.out - b.out);
  // The zones' buffers move to the page only once the Blob has taken every byte of them.
  const madeBlob = makeBlob === 'beside'
    ? new Blob(inOrder.map((zone) => zone.blob), { type: 'application/octet-stream' })
    : await blob?.catch(() => undefined);
  return { ...result, parts: done.map((zone) => zone.bytes.buffer), blob: madeBlob };
}

// A run of a zone's bytes made a Blob: a copy of the views it was given.
const sealed = ({ to, length, views }) => ({ to, length, blob: new Blob(views) });

// A zone made of its runs, in order, and the zeros between them (its alt
// tracks): slices of one Blob of zeros, which share its bytes.
let zeros = new Blob([]);
function blobOfRuns(zone) {
  const zerosOf = (length) => {
    if (zeros.size < length) zeros = new Blob([new Uint8Array(length)]);
    return zeros.slice(0, length);
  };
  const parts = [];
  let at = 0;
  for (const run of zone.runs.sort((a, b) => a.to - b.to)) {
    if (run.to > at) parts.push(zerosOf(run.to - at));
    parts.push(run.blob);
    at = run.to + run.length;
  }
  if (at < zone.size) parts.push(zerosOf(zone.size - at));
  return new Blob(parts);
}

// The page's answer to "where is the result to go?": a file's handle, or why there is none.
let answer = null;

// What the page says of a file or member that did not convert, after
// "not converted: ".
const CHANGED_WORDS = 'could not be read: it was changed or removed since it was chosen; choose it again';
function failureOf(error) {
  // Where the finding has a remedy, the page says it too.
  if (error instanceof Refusal) return { type: 'error', message: error.message, padTo: error.padTo };
  if (error instanceof Changed) return { type: 'error', message: CHANGED_WORDS };
  if (error instanceof Unsaved) return { type: 'error', message: `could not be saved: ${error.message}` };
  if (error instanceof RangeError) {  // no memory for a zone's buffer
    return { type: 'error', message: 'could not be kept: this browser has no room left for it; '
                                     + 'save or download the results above, then convert it again' };
  }
  return { type: 'error', message: error.message };
}

// Calls `call(pointer)` with `text` as UTF-8 in the module's memory, NUL-ended.
function withText(text, call) {
  const bytes = new TextEncoder().encode(`${text}\0`);
  const pointer = lib._malloc(bytes.length);
  if (!pointer) throw new Error('not enough memory for a name');
  try {
    lib.HEAPU8.set(bytes, pointer);
    return call(pointer);
  } finally {
    lib._free(pointer);
  }
}

// The fields of the text the module's last call answered, split at its NULs.
function answerFields(pointer) {
  const size = lib._trackfold_web_answer_size();
  return new TextDecoder().decode(lib.HEAPU8.subarray(pointer, pointer + size)).split('\0');
}

// The archive being read, when the file chosen is one: the file, read by
// libarchive in the module through `read`, and what the module found when
// it read the header after the last member's (`next`).
let archive = null;

function closeArchive() {
  lib._trackfold_web_archive_close();
  archive = null;
}

// The archive's bytes as libarchive asks for them, from where it stands,
// read from the file a block at a time: each read of the file is a trip to
// the browser's own process.
const ARCHIVE_BLOCK = 4 << 20;
function archiveReader(file) {
  let block = null;
  return (position, pointer, size) => {
    try {
      if (position >= file.size) return 0;
      if (!block || position < block.start || position >= block.start + block.bytes.length) {
        // Let go of at once: Firefox would keep each until its garbage collector ran, a stored zip's every block.
        block?.bytes.buffer.transfer?.(0);
        block = null;
        const end = Math.min(file.size, position + Math.max(size, ARCHIVE_BLOCK));
        block = { start: position, bytes: new Uint8Array(new FileReaderSync().readAsArrayBuffer(file.slice(position, end))) };
        if (block.bytes.length !== end - position) throw new Changed(`could read only ${block.bytes.length} bytes at ${position}`);
        archive.progress?.(end / file.size);
      }
      const from = position - block.start;
      const got = Math.min(size, block.bytes.length - from);
      lib.HEAPU8.set(block.bytes.subarray(from, from + got), pointer);
      return got;
    } catch {
      // Removed, cut or rewritten since it was chosen: said so, not in libarchive's words.
      archive.changed = true;
      return -1;
    }
  };
}

// What the module found reading the next member's header: `status` 1 for a
// member (its name as shown, and the name its file takes), 0 at the end, -1
// where the archive cannot be read on; `words` what is said of those.
function nextHeader() {
  const status = lib._trackfold_web_archive_next();
  const [first, second] = answerFields(lib._trackfold_web_archive_answer());
  return status === 1 ? { status, shown: first, name: second } : { status, words: first };
}

// The hashes of a member as it is, held in the module's memory: for a member
// that does not convert, checked against the lists as it is.
async function memberHashes(member) {
  const stream = await streamHashes();
  for (let from = 0; from < member.size; from += SLICE) {
    stream.add(from, lib.HEAPU8.subarray(member.pointer + from, member.pointer + Math.min(member.size, from + SLICE)));
  }
  return { layout: layoutOfSize(member.size), ...stream.values() };
}

// Converts the file chosen: an archive's first member (the page asks for
// each of the others in turn), or else the file itself.
async function convertChosen(file, size, post, progress, saveTo, hash, makeBlob) {
  await started;
  if (archive) closeArchive();
  // Chromium gives the size a file has now, which is 0 once it is removed.
  if (size !== undefined && file.size !== size) throw new Changed(`${size} bytes when chosen, ${file.size} now`);
  // An archive is told by its first bytes, and only where the judge finds
  // no disk in the file, as the programs tell one.
  direct = file;
  directBlock = null;
  const count = Math.min(C.ARCHIVE_SIGNATURE_BYTES, file.size);
  const kind = readImage(0, at.header, count) ? lib._trackfold_web_archive_of(at.header, count, file.size) : -1;
  if (kind === -1) throw new Changed('it could not be read');
  if (kind === 0) return { type: 'done', ...(await convert(file, size, progress, saveTo, hash, makeBlob)) };
  direct = null;
  directBlock = null;
  archive = { file, read: archiveReader(file), changed: false, progress: null };
  progress('inflating', 0);
  if (withText(file.name, (pointer) => lib._trackfold_web_archive_open(kind, file.size, pointer)) !== 1) {
    const message = archive.changed ? CHANGED_WORDS : answerFields(lib._trackfold_web_archive_answer())[0];
    closeArchive();
    return { type: 'error', message, archived: true, more: false };
  }
  archive.next = nextHeader();
  return convertMember(post, progress, saveTo, hash, makeBlob);
}

// Converts the archive's next member as a file of its name would be, once
// it is inflated into the module's memory, or says what keeps it from
// that; or, of an archive that cannot be read on, says so. `more` says
// whether the page is to ask again; 'end' answers once there is no more.
async function convertMember(post, progress, saveTo, hash, makeBlob) {
  await started;
  const next = archive?.next;
  if (!next || (next.status === 0 && !next.words)) {
    if (archive) closeArchive();
    return { type: 'end' };
  }
  if (next.status !== 1) {  // an archive that holds no file, or that cannot be read on
    const message = archive.changed ? CHANGED_WORDS : next.words;
    closeArchive();
    return { type: 'error', message, archived: true, more: false };
  }
  let result;
  try {
    post({ type: 'member', shown: next.shown, name: next.name });
    archive.progress = (fraction) => progress('inflating', fraction);
    const words = lib.UTF8ToString(lib._trackfold_web_archive_inflate());
    archive.progress = null;
    if (archive.changed) {
      closeArchive();
      return { type: 'error', message: CHANGED_WORDS, archived: true, more: false };
    }
    if (words) {
      result = { type: 'error', message: words };
    } else {
      const member = { name: next.name, size: lib._trackfold_web_member_size(), pointer: lib._trackfold_web_member_bytes() };
      try {
        result = { type: 'done', ...(await convert(member, undefined, progress, saveTo, hash, makeBlob)) };
        // Its name is the archive's, and shown as the programs show one.
        result.shownName = withText(result.name, (pointer) => lib.UTF8ToString(lib._trackfold_web_shown_name(pointer)));
      } catch (error) {
        result = failureOf(error);
        // Checked against the lists as it is, as trackinfo checks a member that does not convert.
        if (hash && error instanceof Refusal) result.hashes = { input: await memberHashes(member) };
      }
    }
    archive.next = nextHeader();
  } catch (error) {
    closeArchive();
    throw error;
  }
  return { ...result, more: archive.next.status !== 0 || Boolean(archive.next.words) };
}

self.onmessage = async ({ data: { id, file, size, save, hash, blob, handle, refused, hasher, next } }) => {
  if (hasher) {  // the hashers' script, from the page
    hasherScript = hasher;
    return;
  }
  if (handle || refused) {
    answer?.({ handle, refused });
    return;
  }
  const post = (message) => self.postMessage({ id, ...message });
  const progress = (step, fraction) => post({ type: 'progress', step, fraction });
  // The page makes the file, as it alone knows which names are taken.
  const saveTo = save ? (name, numbered) => new Promise((resolve, reject) => {
    answer = (reply) => {
      answer = null;
      if (reply.handle) resolve(reply.handle);
      else reject(new Error(reply.refused));
    };
    post({ type: 'name', name, numbered });
  }) : null;
  try {
    const result = next ? await convertMember(post, progress, saveTo, hash, blob)
      : await convertChosen(file, size, post, progress, saveTo, hash, blob);
    // The zones' buffers move to the page; nothing of them stays here.
    self.postMessage({ id, ...result }, result.parts ?? []);
  } catch (error) {
    post(failureOf(error));
  }
};

// Ready before any file is chosen: the module compiled.
// With the size a result may take, how the page numbers the lists it keeps
// in a save folder when their names are taken, as the programs number names.
started.then(() => self.postMessage({ type: 'ready', fullSize: C.FULL_SIZE, layoutWords: C.LAYOUT_WORDS,
                                    numbering: Object.fromEntries(['SHA256SUMS', 'results.dat'].map((name) =>
                                      [name, aroundNumber(name)])) }));
