// A hasher: a worker the conversion's worker starts to take some of one
// stream's hashes (the image as read, or its result as made) beside the
// conversion, one of a chain that shares the four. Each piece comes here
// moved, and goes on to the next hasher once hashed (or back, from the
// last); a piece that comes before its turn waits here for those before
// it, so that the next has them in order. It runs after hash-wasm and
// hashes.js.
let names = null;
let hashes = null;
// What goes on, back to the conversion's worker, which hands it to the next hasher.
const send = (message, transfer) => postMessage(message, transfer);
// Each message in its turn, so that none is handed on before one that came first.
let turn = Promise.resolve();
const take = async (data) => {
  if (data.start) {
    hashes = streamHashes(names);
    send({ start: true });
    return;
  }
  const stream = await hashes;
  if (data.values) {
    if (data.error !== undefined) {
      send(data);
      return;
    }
    try {
      send({ values: { ...data.values, ...stream.values() } });
    } catch (error) {
      send({ values: {}, error: error.message });
    }
    return;
  }
  stream.add(data.offset, data.bytes, (bytes) => send({ piece: data.piece, offset: data.offset, bytes }, [bytes.buffer]));
};
onmessage = ({ data }) => {
  if (data.names) ({ names } = data);
  else turn = turn.then(() => take(data));
};
