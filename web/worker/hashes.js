// The hashes of an image in both layouts, as trackinfo --hash gives them:
// size, CRC32, MD5, SHA-1 and SHA-256, in lowercase hex. They are taken
// from the bytes as they pass, each piece once and as it is, with no copy
// of the image: the input as it is read, the result as each zone of it is
// made. hash-wasm (bundled before this script) computes them.
'use strict';

const HASHES = [['crc32', 'createCRC32'], ['md5', 'createMD5'], ['sha1', 'createSHA1'], ['sha256', 'createSHA256']];

// One stream's hashes: `add(offset, bytes)` takes its pieces in any order;
// a piece that comes before its turn is held (as it is, not copied) until
// the pieces before it have come, as the zones of a result may be made out
// of order. `values()` gives the hashes once every byte has come.
async function streamHashes() {
  const hashers = await Promise.all(HASHES.map(([, create]) => hashwasm[create]()));
  for (const hasher of hashers) hasher.init();
  let size = 0;
  const early = new Map();  // offset: bytes, for pieces past `size`
  const take = (bytes) => {
    for (const hasher of hashers) hasher.update(bytes);
    size += bytes.length;
  };
  return {
    add(offset, bytes) {
      if (offset !== size) {
        early.set(offset, bytes);
        return;
      }
      take(bytes);
      for (let next; (next = early.get(size)) !== undefined;) {
        early.delete(size);
        take(next);
      }
    },
    values() {
      if (early.size > 0) throw new Error(`the bytes from ${size} on never came`);
      return { size, ...Object.fromEntries(HASHES.map(([name], i) => [name, hashers[i].digest('hex')])) };
    },
  };
}

// The layout a file of `size` bytes is in, and the one a conversion makes, as trackinfo names them.
const layoutOfSize = (size) => lib.UTF8ToString(lib._trackfold_web_layout_of_size(size));
const layoutMade = (fold) => lib.UTF8ToString(lib._trackfold_web_layout_made(fold ? 0 : 1));

// The hashes of an image being converted: its input's and its result's.
async function conversionHashes() {
  const [input, result] = await Promise.all([streamHashes(), streamHashes()]);
  return {
    input,
    result,
    // Both layouts, once the conversion is over: the input's from its size,
    // the result's from the way it went.
    values: (fold) => {
      const asRead = input.values();
      return { input: { layout: layoutOfSize(asRead.size), ...asRead },
               result: { layout: layoutMade(fold), ...result.values() } };
    },
  };
}
