// The worker's side of the collectors' lists: the page parses a list with
// the browser's DOMParser and sends each <rom>'s attributes here, where the
// model (through the bindings) keeps them or says why not, indexes them,
// matches a result's hashes of both layouts and writes a list of the
// results. Nothing of a list's rules is in this script: it only carries
// the page's questions to the module and its answers back. The page keeps
// one worker for this, apart from those that convert.
'use strict';

// The text at `pointer` the last call returned, NULs and all, split at them.
function answerFields(pointer) {
  const size = lib._trackfold_web_answer_size();
  return new TextDecoder().decode(lib.HEAPU8.subarray(pointer, pointer + size)).split('\0');
}

// Calls `call(pointer)` with `text` as UTF-8 in the module's memory, NUL-ended.
function withText(text, call) {
  const bytes = new TextEncoder().encode(`${text}\0`);
  const pointer = lib._malloc(bytes.length);
  if (!pointer) throw new Error(`not enough memory for ${bytes.length} bytes`);
  try {
    lib.HEAPU8.set(bytes, pointer);
    return call(pointer);
  } finally {
    lib._free(pointer);
  }
}

// Hashes as the bindings read them: size, CRC32, MD5, SHA-1, SHA-256.
const hashFields = (hashes) => [String(hashes.size), hashes.crc32, hashes.md5, hashes.sha1, hashes.sha256];

// The hashes of `file` as it is, read in slices: for a file that did not
// convert, which is checked as it is. Null when it cannot be read.
async function fileHashes(file) {
  const stream = await streamHashes();
  const reader = new FileReaderSync();
  const SLICE = 8 << 20;
  try {
    for (let at = 0; at < file.size; at += SLICE) {
      const bytes = new Uint8Array(reader.readAsArrayBuffer(file.slice(at, at + SLICE)));
      if (bytes.length !== Math.min(SLICE, file.size - at)) return null;
      stream.add(at, bytes);
    }
  } catch {
    return null;  // removed or changed since it was chosen
  }
  return stream.values();
}

const ROM_FIELDS = ['game', 'name', 'size', 'crc', 'md5', 'sha1', 'sha256', 'status'];

const listAnswers = {
  constants: () => ({ maxSize: C.MAX_LIST_SIZE, doctypeWindow: C.DOCTYPE_WINDOW }),
  // The <!DOCTYPE> of a list's first bytes, as the model finds it.
  scan: ({ bytes }) => {
    const pointer = lib._malloc(bytes.byteLength + 5 * 8);
    if (!pointer) throw new Error(`not enough memory for ${bytes.byteLength} bytes`);
    try {
      lib.HEAPU8.set(new Uint8Array(bytes), pointer);
      const scan = pointer + bytes.byteLength + (8 - (bytes.byteLength % 8)) % 8;
      lib._trackfold_web_scan_doctype(pointer, bytes.byteLength, scan);
      const view = new DataView(lib.HEAPU8.buffer);
      const [found, entity, unclosed, begin, end] = [0, 1, 2, 3, 4].map((i) => view.getFloat64(scan + 8 * i, true));
      return { found: found === 1, entity: entity === 1, unclosed: unclosed === 1, begin, end };
    } finally {
      lib._free(pointer);
    }
  },
  // Why a list cannot be read, in trackinfo's words.
  words: ({ fault, detail }) => withText(detail ?? '', (pointer) =>
    lib.UTF8ToString(lib._trackfold_web_fault_words(C.FAULTS[fault], pointer))),
  // A list's <rom> elements: those kept go into the index, and for the
  // others the words of why they are skipped. A list of which none is
  // kept leaves nothing behind.
  entries: ({ list, roms }) => {
    const before = lib._trackfold_web_list_entries();
    const skipped = [];
    for (const rom of roms) {
      let present = 0;
      const text = ROM_FIELDS.map((field, i) => {
        if (rom[field] === null || rom[field] === undefined) return '';
        present |= 1 << i;
        return rom[field];
      }).join('\0');
      const words = withText(text, (pointer) => lib._trackfold_web_list_entry(list, rom.line, pointer, present));
      if (words) skipped.push({ ...rom, words: lib.UTF8ToString(words) });
    }
    const kept = lib._trackfold_web_list_entries() - before;
    if (kept === 0) lib._trackfold_web_list_keep(before);
    else lib._trackfold_web_list_index();
    return { kept, skipped };
  },
  // Every list forgotten.
  forget: () => { lib._trackfold_web_list_keep(0); },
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
  // The list of the results, both layouts of each, and the names left out.
  write: ({ images }) => {
    const text = images.map((image) => [image.name, image.unfold ? '1' : '0', ...hashFields(image.input),
                                         ...hashFields(image.result)].join('\0')).join('\0');
    const [list, ...leftOut] = withText(text, (pointer) => answerFields(lib._trackfold_web_results_list(pointer, images.length)));
    return { text: list, leftOut: leftOut.filter((name, i) => i < leftOut.length - 1) };
  },
};

self.addEventListener('message', async ({ data }) => {
  if (!data.list) return;
  await ready;
  try {
    self.postMessage({ listAnswer: data.id, value: await listAnswers[data.list](data) });
  } catch (error) {
    self.postMessage({ listAnswer: data.id, error: error.message });
  }
});
