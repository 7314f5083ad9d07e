// The hashes of an image in both layouts, as trackinfo --hash gives them:
// size, CRC32, MD5, SHA-1 and SHA-256, in lowercase hex. They are taken
// from the bytes as they pass, each piece once and as it is, with no copy
// of the image: the input as it is read, the result as each zone of it is
// made. hash-wasm (bundled before this script) computes them.
'use strict';

const HASHES = [['crc32', 'createCRC32'], ['md5', 'createMD5'], ['sha1', 'createSHA1'], ['sha256', 'createSHA256']];

// One stream's hashes: `add(offset, bytes, hashed)` takes its pieces in any
// order, and calls `hashed(bytes)` once it has taken one; a piece that comes
// before its turn is held (as it is, not copied) until the pieces before it
// have come, as the zones of a result may be made out of order. `values()`
// gives the hashes once every byte has come.
// `names` takes some of the four alone, and `values()` gives those.
async function streamHashes(names = HASHES.map(([name]) => name)) {
  const taken = HASHES.filter(([name]) => names.includes(name));
  const hashers = await Promise.all(taken.map(([, create]) => hashwasm[create]()));
  for (const hasher of hashers) hasher.init();
  let size = 0;
  const early = new Map();  // offset: [bytes, hashed], for pieces past `size`
  const take = (bytes, hashed) => {
    for (const hasher of hashers) hasher.update(bytes);
    size += bytes.length;
    hashed?.(bytes);
  };
  return {
    add(offset, bytes, hashed) {
      if (offset !== size) {
        early.set(offset, [bytes, hashed]);
        return;
      }
      take(bytes, hashed);
      for (let next; (next = early.get(size)) !== undefined;) {
        early.delete(size);
        take(...next);
      }
    },
    values() {
      if (early.size > 0) throw new Error(`the bytes from ${size} on never came`);
      return { size, ...Object.fromEntries(taken.map(([name], i) => [name, hashers[i].digest('hex')])) };
    },
  };
}

// The layout a file of `size` bytes is in, and the one a conversion makes, as trackinfo names them.
const layoutOfSize = (size) => lib.UTF8ToString(lib._trackfold_web_layout_of_size(size));
const layoutMade = (fold) => lib.UTF8ToString(lib._trackfold_web_layout_made(fold ? 0 : 1));

// A stream's hashes taken by hashers of their own (hasher.js), beside the
// conversion, each on a core of its own where the browser has one to give,
// the four split between them where it has cores enough: each piece is
// moved to the first, from each to the next, not copied, and moved back
// from the last once hashed, to be read into or handed on again. Started
// by the conversion's worker itself, from a URL of its own: Chromium lets
// no worker start one from the page's URL where the page is a file. The
// page hands over the script.
let hasherScript = null;
function hasher(groups) {
  const workers = groups.map(() => new Worker(URL.createObjectURL(hasherScript)));
  // Each hasher's messages handed on to the next from here, not through a
  // MessageChannel of their own: Firefox took longer over those than over
  // one hasher for all four.
  for (let i = 0; i < workers.length; ++i) {
    workers[i].postMessage({ names: groups[i] });
    if (i + 1 < workers.length) {
      const next = workers[i + 1];
      workers[i].onmessage = ({ data }) => next.postMessage(data, data.bytes ? [data.bytes.buffer] : []);
    }
  }
  const [first] = workers;
  const last = workers[workers.length - 1];
  const waiting = new Map();  // piece: what is called with it once hashed
  let pieces = 0;
  let answer = null;
  last.onmessage = ({ data }) => {
    if (data.piece === undefined) {
      answer?.(data);
      return;
    }
    const back = waiting.get(data.piece);
    waiting.delete(data.piece);
    back(data.bytes);
  };
  return {
    // A new stream; pieces of an earlier one still out come back all the same.
    start() { first.postMessage({ start: true }); },
    add(offset, bytes, hashed) {
      waiting.set(++pieces, hashed);
      first.postMessage({ piece: pieces, offset, bytes }, [bytes.buffer]);
    },
    // The hashes, once every piece is back: each hasher adds its own on the way.
    values: () => new Promise((resolve, reject) => {
      answer = (data) => (data.error === undefined ? resolve(data.values) : reject(new Error(data.error)));
      first.postMessage({ values: {} });
    }),
  };
}

// The four hashes of a stream split between one or two hashers, the
// slowest (SHA-256, then MD5 and SHA-1; CRC32 takes a fraction of any)
// apart.
const HASHER_GROUPS = [
  [['crc32', 'md5', 'sha1', 'sha256']],
  [['sha256', 'crc32'], ['md5', 'sha1']],
];

// How many hashers each layout has: two where the browser offers six cores
// or more (the conversion's and the page's, and two for each layout), one
// where it offers fewer. Not more: each hasher is a worker with hash-wasm
// of its own, and four a layout took 114 MiB more of Chromium's renderer
// for 28 ms less than two (1.29x the page without hashes against 1.34x).
function hashersEach() {
  const cores = navigator.hardwareConcurrency || 2;
  return cores >= 6 ? 2 : 1;
}

// The hashes of an image being converted, the input's and the result's
// each in hashers of their own, made once for all the images a worker
// converts.
let hashers = null;
function conversionHashes() {
  if (!hashers) {
    const groups = HASHER_GROUPS[hashersEach() - 1];
    hashers = { input: hasher(groups), result: hasher(groups) };
  }
  const { input, result } = hashers;
  input.start();
  result.start();
  return {
    input,
    result,
    // Both layouts, once the conversion is over: the input's from its size,
    // the result's from the way it went.
    values: async (fold) => {
      const [asRead, made] = await Promise.all([input.values(), result.values()]);
      return { input: { layout: layoutOfSize(asRead.size), ...asRead },
               result: { layout: layoutMade(fold), ...made } };
    },
  };
}
