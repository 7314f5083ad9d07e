// The workers, started from the page itself: the ones that convert a batch
// (their client is convertOne, in batch.js), and the one that reads
// collectors' lists and answers questions of them (askLists, here).

// Each worker's script, kept in the page as base64 so that the one file
// carries everything: the hashes (hash-wasm and hashes.js), the start the
// two share (the module and what it needs), then its own. The hashers the
// converting worker starts take the hashes alone, and their own.
const workerSource = (id) => Uint8Array.from(atob(document.getElementById(id).textContent.trim()), (c) => c.charCodeAt(0));
const workerHashes = workerSource('worker-hashes');
const workerStart = workerSource('worker-start');
const workerUrl = URL.createObjectURL(new Blob([workerHashes, '\n', workerStart, '\n', workerSource('worker-convert')],
                                               { type: 'text/javascript' }));
const listWorkerUrl = URL.createObjectURL(new Blob([workerHashes, '\n', workerStart, '\n', workerSource('worker-lists')],
                                                   { type: 'text/javascript' }));
const hasherScript = new Blob([workerHashes, '\n', workerSource('worker-hasher')], { type: 'text/javascript' });

// A worker is started before it is needed, its module compiled while the
// user chooses: the one a batch takes, and a new one once a batch is over.
function startWorker() {
  const worker = new Worker(workerUrl);
  worker.postMessage({ hasher: hasherScript });
  const ready = new Promise((resolve) => worker.addEventListener('message', ({ data }) => {
    if (data.type === 'ready') resolve(data);
  }));
  return { worker, ready };
}

// Collectors' lists. A worker of their own hands a list's bytes to the
// module, which reads it as trackinfo does (expat, the same walk and words),
// keeps and indexes its entries, gives the verdict on each result from the
// hashes of both its layouts, and writes the list of the results. Nothing of
// the lists' rules is here. Every file chosen is first asked whether it is a
// list: the worker is started with the page (start.js), so that its module
// is compiled by the time a file is chosen.
let listWorker = null;
const listCalls = new Map();
let listCallId = 0;

function startListWorker() {
  if (listWorker) return;
  listWorker = new Worker(listWorkerUrl);
  listWorker.addEventListener('message', ({ data }) => {
    const call = listCalls.get(data.listAnswer);
    if (!call) return;
    listCalls.delete(data.listAnswer);
    if (data.error !== undefined) call.reject(new Error(data.error));
    else call.resolve(data.value);
  });
}

function askLists(list, message = {}, transfer = []) {
  startListWorker();
  return new Promise((resolve, reject) => {
    const id = ++listCallId;
    listCalls.set(id, { resolve, reject });
    listWorker.postMessage({ ...message, list, id }, transfer);
  });
}
