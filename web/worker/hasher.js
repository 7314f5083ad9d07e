// A hasher: a worker the conversion's worker starts to take one stream's
// hashes (the image as read, or its result as made) beside the conversion.
// Each piece comes here moved, and goes back once hashed; a piece that
// comes before its turn waits here for those before it. It runs after
// hash-wasm and hashes.js.
let hashes = null;
onmessage = async ({ data }) => {
  if (data.start) {
    hashes = streamHashes();
    return;
  }
  const stream = await hashes;
  if (data.values) {
    try {
      postMessage({ values: stream.values() });
    } catch (error) {
      postMessage({ error: error.message });
    }
    return;
  }
  stream.add(data.offset, data.bytes, (bytes) => postMessage({ piece: data.piece, bytes }, [bytes.buffer]));
};
