// The worker's side of the collectors' lists: a list's bytes go from the
// file to the module, which reads it as trackinfo does (expat, the same
// walk, the same words) into its index, matches a result's hashes of both
// layouts and writes a list of the results. Nothing of a list's rules is in
// this script: it only carries the page's questions to the module and its
// answers back. The page keeps one worker for this, apart from those that
// convert; it runs after module.js.

// The text at `pointer` the last call returned, NULs and all, split at them.
function answerFields(pointer) {
  const size = lib._trackfold_web_answer_size();
  return new TextDecoder().decode(lib.HEAPU8.subarray(pointer, pointer + size)).split('\0');
}

// Copies `bytes` into the module's memory for `call(pointer)`.
function withBytes(bytes, call) {
  const pointer = lib._malloc(Math.max(bytes.length, 1));
  if (!pointer) throw new Error(`not enough memory for ${bytes.length} bytes`);
  try {
    lib.HEAPU8.set(bytes, pointer);
    return call(pointer);
  } finally {
    lib._free(pointer);
  }
}

// Calls `call(pointer)` with `text` as UTF-8 in the module's memory, NUL-ended.
const withText = (text, call) => withBytes(new TextEncoder().encode(`${text}\0`), call);

// Hashes as the bindings read them: size, CRC32, MD5, SHA-1, SHA-256.
const hashFields = (hashes) => [String(hashes.size), hashes.crc32, hashes.md5, hashes.sha1, hashes.sha256];

// The slices of `file` from its start, each `want()` bytes or what is left,
// then an empty one at its end; or, where a read fails (the file removed or
// changed since it was chosen), its error, and no more.
function* slicesOf(file, want) {
  const reader = new FileReaderSync();
  for (let at = 0; ;) {
    let bytes;
    try {
      bytes = new Uint8Array(reader.readAsArrayBuffer(file.slice(at, at + want())));
    } catch (error) {
      yield { at, error };
      return;
    }
    yield { at, bytes };
    if (bytes.length === 0) return;
    at += bytes.length;
  }
}

// The hashes of `file` as it is, read in slices: for a file that did not
// convert, which is checked as it is. Null when it cannot be read whole.
async function fileHashes(file) {
  const stream = await streamHashes();
  const SLICE = 8 << 20;
  for (const { at, bytes, error } of slicesOf(file, () => SLICE)) {
    if (error || bytes.length !== Math.min(SLICE, file.size - at)) return null;
    if (bytes.length === 0) break;
    stream.add(at, bytes);
  }
  return stream.values();
}

// The slices a list is read in: the module may ask for more, to see the
// end of a long piece of markup.
const LIST_SLICE = 4 << 20;

const listAnswers = {
  // Whether the file is a list rather than an image, from its first bytes.
  looks: ({ bytes }) => withBytes(new Uint8Array(bytes), (pointer) =>
    lib._trackfold_web_looks_like_list(pointer, bytes.byteLength) === 1),
  // Reads the list `file`, number `number` of those taken, into the index:
  // how many entries it took, the first `shown` of those skipped and how
  // many in all, or the words of its refusal.
  read: ({ number, file, shown }) => {
    lib._trackfold_web_list_begin(number, file.size);
    for (const { bytes, error } of slicesOf(file, () => Math.max(LIST_SLICE, lib._trackfold_web_list_piece_size()))) {
      if (error) {
        withText(error.message, (pointer) => lib._trackfold_web_list_unreadable(pointer));
        break;
      }
      // The module says whether it reads on: not past a refusal, nor past the end.
      if (!withBytes(bytes, (pointer) => lib._trackfold_web_list_feed(pointer, bytes.length, bytes.length === 0 ? 1 : 0))) break;
    }
    const [kept, refused, count, ...fields] = answerFields(lib._trackfold_web_list_outcome(shown));
    const skipped = [];
    for (let i = 0; i + 2 < fields.length; i += 3) skipped.push({ words: fields[i], rom: fields[i + 1], game: fields[i + 2] });
    lib._trackfold_web_list_index();
    return { kept: Number(kept), refused: refused || null, skippedCount: Number(count), skipped };
  },
  // Every list forgotten.
  forget: () => { lib._trackfold_web_list_forget(); },
  // The verdict on a file: from the hashes of both layouts the conversion
  // took, or, for a file that did not convert, from its own, read here.
  match: async ({ name, hashes, file }) => {
    const own = hashes?.input ?? (file ? await fileHashes(file) : null);
    const other = hashes?.result ?? null;
    const fields = own ? [...hashFields(own), ...(other ? hashFields(other) : [])].join('\0') : '';
    const pointer = withText(name, (namePointer) => withText(fields, (hashesPointer) =>
      lib._trackfold_web_match(namePointer, hashesPointer, other ? 1 : 0, hashes?.unfold ? 1 : 0, own ? 1 : 0)));
    const [verdict, words, list, game, rom, layout, status, line] = answerFields(pointer);
    return { verdict, words, entry: list === '' ? null : { list: Number(list), game, rom, layout, status, line: Number(line) } };
  },
  // A checksum list of `lines`, each a hash in hex and a name, as trackinfo --checksums writes it.
  checksums: ({ lines }) => withText(lines.flat().join('\0'), (pointer) =>
    lib.UTF8ToString(lib._trackfold_web_checksum_list(pointer, lines.length))),
  // The list of the results, both layouts of each, and the names left out.
  write: ({ images }) => {
    const text = images.map((image) => [image.name, image.unfold ? '1' : '0', ...hashFields(image.input),
                                         ...hashFields(image.result)].join('\0')).join('\0');
    const [list, ...leftOut] = withText(text, (pointer) => answerFields(lib._trackfold_web_results_list(pointer, images.length)));
    return { text: list, leftOut: leftOut.filter((name, i) => i < leftOut.length - 1) };
  },
};

self.addEventListener('message', async ({ data }) => {
  await ready;
  try {
    self.postMessage({ listAnswer: data.id, value: await listAnswers[data.list](data) });
  } catch (error) {
    self.postMessage({ listAnswer: data.id, error: error.message });
  }
});
