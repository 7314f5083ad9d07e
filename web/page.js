// The page: takes the chosen or dropped images, has the worker convert them
// one after another, and offers each result for download beside its name.
// The main thread only keeps the page up to date; nothing is sent anywhere.
'use strict';

const ui = {
  input: document.getElementById('image-file'),
  folder: document.getElementById('image-folder'),
  saveAll: document.getElementById('save-all'),
  downloadEach: document.getElementById('download-each'),
  downloadNote: document.getElementById('download-note'),
  stop: document.getElementById('stop'),
  announce: document.getElementById('announce'),
  savedTo: document.getElementById('saved-to'),
  drop: document.getElementById('drop'),
  status: document.getElementById('status'),
  results: document.getElementById('results'),
  list: document.getElementById('result-list'),
  hash: document.getElementById('hash'),
  checksums: document.getElementById('checksums'),
  checksumsSaved: document.getElementById('checksums-saved'),
  listFile: document.getElementById('list-file'),
  listsTaken: document.getElementById('lists-taken'),
  stopLists: document.getElementById('stop-lists'),
  resultsDat: document.getElementById('results-dat'),
  resultsDatSaved: document.getElementById('results-dat-saved'),
};

// The worker's script: the module, then the worker's own code, kept in the
// page as base64 so that the one file carries everything.
const workerUrl = URL.createObjectURL(new Blob(
  [Uint8Array.from(atob(document.getElementById('worker-source').textContent.trim()), (c) => c.charCodeAt(0))],
  { type: 'text/javascript' }));

// A worker is started before it is needed, its module compiled while the
// user chooses: the one a batch takes, and a new one once a batch is over.
function startWorker() {
  const worker = new Worker(workerUrl);
  const ready = new Promise((resolve) => worker.addEventListener('message', ({ data }) => {
    if (data.type === 'ready') resolve(data);
  }));
  return { worker, ready };
}
let spare = startWorker();
// The batch being converted: its worker, and how to stop the file it is on.
let batch = null;
// Every result offered for download, for the page's own bookkeeping: the
// buffers of its zones (`parts`), `held` in the page's memory until it is
// saved, then the file saved (`blob`); `kept` once it was downloaded or saved.
const results = [];

// A result waits as the worker's buffers, not as a Blob. Chromium keeps
// Blobs in a store of its own, whose limits it works out in the background
// some time after a profile's first Blob; until then it keeps at most
// 500 MiB of them, in memory alone, and a Blob made past that is broken: it
// cannot be read, downloaded or saved, and nothing says so until it is. So
// a Blob is made only for the download asked for, checked, and let go of
// soon after: the store never holds more than a result or two.
// Where no save folder is chosen, results wait in memory, and the page
// stops converting once they would take more than this, and says what to do.
const HOLD = Math.min(2 ** 30, ((navigator.deviceMemory ?? 8) * 2 ** 30) / 8);
let fullSize = 0;  // told by the worker
let listNumbering = {};  // the same: how the lists kept in a save folder are numbered
let layoutWords = {};  // the same: each layout's words, by its name
const heldBytes = () => results.reduce((sum, result) => sum + (result.held ? result.size : 0), 0);

// The Blob of a result held in memory is let go of this long after it was
// last asked for: the browser's download has taken it by then, and several
// downloads in a row hold no more than a few Blobs.
const OFFER_MS = 10000;

// The Blob a result's link gives: the file saved, or one made of its buffers
// and read at its end first, as a Blob the browser's store refused reads as
// an error (NotReadableError) and would fail the download.
async function offered(result) {
  if (!result.held) return result.blob;
  if (!result.offer) {
    const blob = new Blob(result.parts, { type: 'application/octet-stream' });
    result.offer = blob.slice(blob.size - 1).arrayBuffer().then(() => ({ blob, url: URL.createObjectURL(blob) }));
    result.offer.catch(() => { result.offer = null; });
  }
  const { blob, url } = await result.offer;
  clearTimeout(result.letGo);
  result.letGo = setTimeout(() => letGoOfOffer(result), OFFER_MS);
  result.link.href = url;
  return blob;
}

// The Blob made for a download goes; the result's buffers stay, for the next.
function letGoOfOffer(result) {
  clearTimeout(result.letGo);
  const offer = result.offer;
  result.offer = null;
  offer?.then(({ url }) => URL.revokeObjectURL(url), () => {});
  if (result.held && result.link) result.link.href = PLACEHOLDER;
}
const PLACEHOLDER = '#download';

// "Download each result as soon as it is made": each result is handed to
// the browser's downloads once finished, as a Blob made then and read at
// its end first (a Blob Chromium's store refused is made again a moment
// later, once the store has let go of those before it), and let go of a
// little later: the download holds the Blob by then, and the page keeps
// nothing of the result. The Blob is made from a stream of the result's
// buffers, not from the buffers themselves: so made, Firefox keeps it in a
// file of its own rather than in memory (from the buffers, its browser
// process grew by 0.7 GiB in 10 results), and Chromium in its Blob store
// as it comes, its renderer holding less meanwhile. At most IN_FLIGHT such
// Blobs exist at once; the batch waits while there are that many, so the
// Blobs, like the results, never pile up, whatever the number of images.
const IN_FLIGHT = 1;
// Firefox opens the download a moment after the click: the URL must still
// work then. Chromium's downloads hold each Blob until its file is
// written, and a busy disk falls behind: with one second between results
// the browser grew by 654 MiB over 40 on a machine building beside it,
// with two by 484 MiB.
const HANDED_MS = 2000;
const handing = new Set();  // each settles once its Blob is let go of
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Firefox frees the buffers the worker moved here only when its garbage
// collector runs, which nothing here prompts: 40 results grew it by
// 2.7 GiB. Moved into a buffer of no bytes, each is freed at once. Chromium
// collects them in time by itself, and such a move there left them held
// until it did (nearly 2 GiB for 40): it is done in Firefox alone.
const GIVE_BACK = /\bFirefox\//.test(navigator.userAgent);

async function handOver(result) {
  while (handing.size >= IN_FLIGHT) await Promise.race(handing);
  let blob = null;
  for (let tries = 1; !blob; ++tries) {
    try {
      blob = await new Response(new ReadableStream({ start(controller) {
        for (const part of result.parts) controller.enqueue(new Uint8Array(part));
        controller.close();
      } })).blob();
      await blob.slice(blob.size - 1).arrayBuffer();
    } catch (error) {
      blob = null;
      if (tries === 5) {
        couldNotKeep(result, error.message);
        return;
      }
      await pause(1000 * tries);
    }
  }
  if (!result.item.isConnected) return;  // a newer choice took over meanwhile
  const url = URL.createObjectURL(blob);
  const anchor = element('a');
  anchor.href = url;
  anchor.download = result.name;
  anchor.hidden = true;
  document.body.append(anchor);
  anchor.click();
  anchor.remove();
  blob = null;
  if (GIVE_BACK) for (const part of result.parts) part.transfer?.(0);
  const letGo = pause(HANDED_MS).then(() => {
    URL.revokeObjectURL(url);
    handing.delete(letGo);
  });
  handing.add(letGo);
  Object.assign(result, { parts: null, held: false, kept: true, handed: true });
  result.link.replaceWith(element('span', 'saved', `handed to the browser's downloads as ${result.name}`));
}

// What "Download each result" means for the files chosen: where they go,
// and how many downloads; before any choice, the words of the page itself.
const downloadNote = ui.downloadNote.textContent;
ui.downloadEach.addEventListener('change', () => { ui.downloadNote.textContent = downloadNote; });
function downloadWords(count) {
  if (saveFolder) return 'A save folder is chosen: every result is saved there instead.';
  return `${files(count)} chosen: up to ${number(count)} download${count === 1 ? '' : 's'}, one for each image converted, `
       + 'each into the browser\'s downloads (its downloads folder, or wherever it asks) as soon as it is made. '
       + 'Chromium asks once whether this page may "download multiple files": choose Allow, or only the first is downloaded.';
}

// The browser would not take the result: it is said beside it, and its link goes.
function couldNotKeep(result, why) {
  letGoOfOffer(result);
  Object.assign(result, { parts: null, held: false, kept: true });
  const { item } = result;
  item.querySelector('a.download')?.remove();
  item.querySelector('.saved')?.remove();
  item.classList.add('failed');
  const message = item.querySelector('.message');
  message.textContent = 'could not be kept; convert it again';
  message.title = why;
  announce(`${item.querySelector('.name').textContent}: ${message.textContent}`);
}

// Names as people sort them: numbers by value, case aside ("game-2" before
// "game-10"). Made once the page is loaded: its first use loads locale data.
let collator = null;
const byPath = (a, b) => collator.compare(a.path, b.path) || (a.path < b.path ? -1 : a.path > b.path ? 1 : 0);

// 64931840 as "64,931,840". Not toLocaleString: its first call loads the
// locale data, a task of some 50 ms just when a result is shown.
const number = (n) => String(n).replace(/\B(?=(\d{3})+$)/g, ',');

// What trackinfo says of the image, as the library words it.
function describe(info) {
  const rows = info.lines.split('\n').filter(Boolean).map((line) => line.split('\t'));
  const list = document.createElement('dl');
  for (const [term, value] of rows) {
    const dt = document.createElement('dt');
    dt.textContent = term;
    const dd = document.createElement('dd');
    dd.textContent = value;
    list.append(dt, dd);
  }
  return list;
}

function element(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

// `text` appended to `node`, each of `names` found in it isolated in a
// <bdi>: a name written right to left cannot carry the words after it along.
function appendNamed(node, text, names) {
  const shown = names.filter(Boolean).sort((a, b) => b.length - a.length);
  const parts = shown.length ? text.split(new RegExp(`(${shown.map((name) => name.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')).join('|')})`)) : [text];
  parts.forEach((part, i) => node.append(i % 2 ? element('bdi', '', part) : part));
  return node;
}

// Forgets the last batch: its worker is stopped mid-conversion if need be,
// and the memory behind its downloads is given back.
function cancel() {
  if (batch) {
    batch.worker.terminate();
    batch.stop?.();
  }
  batch = null;
  spare ??= startWorker();
  for (const result of results.splice(0)) {
    letGoOfOffer(result);
    if (result.url) URL.revokeObjectURL(result.url);
  }
  ui.list.replaceChildren();
  checked = [];
  checksumsChanged();
}

function convertOne(mine, entry, item) {
  const { worker } = mine;
  const { file } = entry;
  const step = item.querySelector('.step');
  const progress = element('progress');
  progress.max = 1;
  progress.value = 0;
  progress.setAttribute('aria-label', `Progress of ${file.name}`);
  step.textContent = 'reading';
  step.before(progress, ' ');
  let over = false;
  return new Promise((resolve_) => {
    // A read the browser never answers leaves the worker waiting for good
    // (seen in both engines, about once in a thousand files): a worker that
    // says nothing for this long while reading is given up on.
    let heard = Date.now();
    let asked = false;  // the worker waits for the page to make its file
    const watch = setInterval(() => {
      if (step.textContent === 'reading' && !asked && Date.now() - heard > STALLED_MS) {
        progress.remove();
        resolve({ type: 'stalled' });
      }
    }, 1000);
    const resolve = (data) => {
      clearInterval(watch);
      if (over) return;
      over = true;
      resolve_(data);
    };
    const id = Math.random();
    mine.stop = () => {
      progress.remove();
      step.remove();
      resolve({ type: 'stopped' });
    };
    worker.onerror = (event) => {
      event.preventDefault();
      progress.remove();
      step.remove();
      resolve({ type: 'error', message: event.message || 'the converter stopped' });
    };
    worker.onmessage = ({ data }) => {
      if (data.id !== id) return;
      heard = Date.now();
      if (data.type === 'name') {  // it converts: the file it is written into, made here
        asked = true;
        const answer = (message) => {
          asked = false;
          heard = Date.now();
          worker.postMessage(message);
        };
        reserve(entry, data.name, data.numbered).then((reserved) => {
          entry.reserved = reserved;
          if (over) discardReserved(entry);  // stopped meanwhile
          else answer({ id, handle: reserved.handle });
        }, (error) => answer({ id, refused: error.message }));
        return;
      }
      if (data.type === 'progress') {
        step.textContent = data.step;
        progress.value = data.step === 'reading' ? data.fraction * 0.9 : 0.9 + data.fraction * 0.1;
        return;
      }
      progress.remove();
      step.remove();
      resolve(data);
    };
    // Where a save folder is chosen, the worker writes the result into it, and the page keeps nothing of it.
    // Hashing is asked for, each file as it is reached: without it, a batch goes at its own pace.
    // A list taken needs the hashes of both layouts, ticked or not.
    worker.postMessage({ id, file, size: entry.size, save: Boolean(saveFolder), hash: ui.hash.checked || listsTaken() });
  });
}

const STALLED_MS = 30000;

const nextTask = () => new Promise((resolve) => setTimeout(resolve, 0));

// Says a file's outcome to a screen reader, one file at a time, as it comes.
const announce = (text) => { ui.announce.textContent = text; };

async function showResult(item, entry, data) {
  const { file } = entry;
  if (data.type === 'error') {
    await discardReserved(entry);
    item.classList.add('failed');
    item.append(element('span', 'message', `not converted: ${data.message}`));
    if (data.padTo) {
      item.append(' ', element('span', 'remedy', `To convert what it holds anyway, pad it with zeros to ${number(data.padTo)} `
        + `bytes first (on Linux: truncate -s ${data.padTo} ${file.name}) and choose it again.`));
    }
    // Checked against the lists as it is, if it can be read.
    await checkAgainstLists(item, { name: file.name, file: entry.error ? null : file });
    announce(`${entry.path}: not converted: ${data.message}`);
    return;
  }
  // Written into the save folder by the worker: the link gives the file saved.
  const blob = data.saved ? await entry.reserved.handle.getFile() : null;
  const url = blob ? URL.createObjectURL(blob) : null;
  await nextTask();
  if (!item.isConnected) {  // a newer choice took over meanwhile
    if (url) URL.revokeObjectURL(url);
    return;
  }
  const link = element('a', 'download', `Download ${data.name}`);
  // Named by the worker, as the programs name an image dropped on them: disk.img becomes disk-full.img.
  const result = { url, blob, parts: data.parts ?? null, size: data.parts?.reduce((sum, part) => sum + part.byteLength, 0) ?? 0,
                   held: !data.saved, kept: Boolean(data.saved), name: data.name, numbered: data.numbered, folder: entry.folder, item, link,
                   path: entry.path, hashes: data.hashes ?? null, fold: data.fold,
                   savedAs: data.saved ? [...entry.reserved.parts, entry.reserved.name].join('/') : null };
  results.push(result);
  link.href = url ?? PLACEHOLDER;
  link.download = data.name;
  // A result held in memory gets its Blob when its link is used: a click
  // waits for it, then clicks again; the context menu's "Save link as"
  // finds it there once it is made.
  link.addEventListener('contextmenu', () => {
    if (result.held) offered(result).catch((error) => couldNotKeep(result, error.message));
  });
  link.addEventListener('click', (event) => {
    if (!result.held || link.href.startsWith('blob:')) {
      result.kept = true;
      return;
    }
    event.preventDefault();
    offered(result).then(() => link.click(), (error) => couldNotKeep(result, error.message));
  });
  item.append(element('span', 'message', `converted with ${data.fold ? 'trackfold' : 'trackunfold'}: `), link);
  // Converted, but perhaps not as its owner means: the program's warning.
  if (data.info?.warning) item.append(element('p', 'warning', data.info.warning));
  if (data.saved) link.after(element('span', 'saved', ` ${savedWords(entry.reserved, data.name)}`));
  const details = element('details');
  details.append(element('summary', '', 'What it is, and the report'), describe(data.info));
  const report = element('pre', 'report', data.report);
  report.tabIndex = 0;  // scrollable: reachable from the keyboard
  report.setAttribute('aria-label', `Report for ${file.name}`);
  details.append(report);
  item.append(details);
  if (result.hashes) {
    item.append(hashList(result));
    checksumsChanged();
  }
  await checkAgainstLists(item, result.hashes ? { name: file.name, hashes: { ...result.hashes, unfold: !data.fold } }
                                              : { name: file.name, unhashed: true });
  announce(`${entry.path}: converted`);
  if (saveFolder && !data.saved) save(result);
}

// Where "Save all to a folder…" writes, once chosen (for later choices too):
// each result as it is finished, under its link's name, in the folders its
// image came from.
let saveFolder = null;

// "disk-full.img" there already: "disk-full (1).img", then (2), and so on,
// as the programs number a name (`numbered`, from the worker: what comes
// before the number and after it).
async function freeName(folder, name, [before, after]) {
  for (let n = 0; ; ++n) {
    const candidate = n === 0 ? name : `${before}${n}${after}`;
    try {
      await folder.getFileHandle(candidate);
    } catch (error) {
      if (error.name === 'NotFoundError') return candidate;
      throw error;
    }
  }
}

// Results are saved one after another: each finds its name taken by those
// saved before it, so none is written over another, even where several
// results bear one name.
let saving = Promise.resolve();

// Makes the file a result of `entry` called `name` is to be written into,
// in its turn among the saves, under a name of its own.
function reserve(entry, name, numbered) {
  const into = saveFolder;
  const reserved = saving.then(async () => {
    let folder = into;
    for (const part of entry.folder) folder = await folder.getDirectoryHandle(part, { create: true });
    const free = await freeName(folder, name, numbered);
    return { into, parts: entry.folder, folder, name: free, handle: await folder.getFileHandle(free, { create: true }) };
  });
  saving = reserved.catch(() => {});
  return reserved;
}

// The file made for a result that was not finished goes, or it would keep the name.
// A worker stopped mid-write lets go of the file only a moment later.
async function discardReserved(entry) {
  const reserved = entry.reserved;
  entry.reserved = null;
  for (let tries = 0; reserved && tries < 10; ++tries) {
    try {
      await reserved.folder.removeEntry(reserved.name);
      return;
    } catch (error) {
      if (error.name === 'NotFoundError') return;
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  }
}

// Where a result was saved, beside its link.
function savedWords({ into, parts, name }, wanted) {
  const where = [into.name, ...parts, name].filter(Boolean).join('/');
  return name === wanted ? `saved as ${where}` : `saved as ${where}, as ${wanted} was there already`;
}

function save(result) {
  const into = saveFolder;
  const note = element('span', 'saved', ' waiting to be saved');
  result.item.querySelector('.saved')?.remove();
  result.item.querySelector('a.download').after(note);
  saving = saving.then(() => saveOne(into, result, note));
}

async function saveOne(into, result, note) {
  note.textContent = ' saving…';
  try {
    let folder = into;
    for (const part of result.folder) folder = await folder.getDirectoryHandle(part, { create: true });
    const name = await freeName(folder, result.name, result.numbered);
    const handle = await folder.getFileHandle(name, { create: true });
    const writable = await handle.createWritable();
    for (const part of result.parts ?? [result.blob]) await writable.write(part);
    await writable.close();
    result.kept = true;
    result.savedAs = [...result.folder, name].join('/');
    note.textContent = ` ${savedWords({ into, parts: result.folder, name }, result.name)}`;
    if (result.hashes) checksumsChanged();
    // Saved, it need not wait in memory: the link now gives the file saved.
    if (result.held) {
      const file = await handle.getFile();
      letGoOfOffer(result);
      if (result.url) URL.revokeObjectURL(result.url);
      Object.assign(result, { url: URL.createObjectURL(file), blob: file, parts: null, held: false });
      result.link.href = result.url;
    }
  } catch (error) {
    note.textContent = ` not saved: ${error.message}`;
  }
}

// The hashes of both layouts, beside a result: the image's as it was read
// and the result's as it was made, as trackinfo --hash gives them, each
// value selected whole by a click.
function hashList(result) {
  const details = element('details', 'hashes');
  details.append(element('summary', '', 'Hashes of both layouts'));
  for (const [name, values, how] of [[result.path.split('/').pop(), result.hashes.input, 'as read'],
                                     [result.name, result.hashes.result, 'as converted']]) {
    details.append(element('p', 'layout', `${name}, ${layoutWords[values.layout]}, ${how}:`));
    const list = document.createElement('dl');
    for (const [term, key] of [['size', 'size'], ['CRC32', 'crc32'], ['MD5', 'md5'], ['SHA-1', 'sha1'], ['SHA-256', 'sha256']]) {
      const value = element('dd');
      value.append(element('code', '', String(values[key])));
      list.append(element('dt', '', term), value);
    }
    details.append(list);
  }
  return details;
}

// The collection's checksum list, SHA-256, in the form sha256sum -c reads:
// each image under its path as chosen, and its result beside it under the
// name it was saved as, or else the name its link downloads, as trackinfo
// --checksums=sha256 names a result beside its image. Run where the chosen
// images lie with their results saved beside them, it checks them all.
// The module writes it, as trackinfo does; empty when no result has hashes.
function checksumList() {
  const lines = results.filter((result) => result.hashes).flatMap((result) => [
    [result.hashes.input.sha256, result.path],
    [result.hashes.result.sha256, result.savedAs ?? [...result.folder, result.name].join('/')]]);
  return lines.length ? askLists('checksums', { lines }) : Promise.resolve('');
}

// Where the list is saved, for the results shown: the save folder and the file there.
let checksumsFile = null;
let checksumsUrl = null;
let checksumsText = '';  // what the link gives

// A list the page keeps beside the results in the save folder `into`: the
// file `kept` made there before, or one made under a free name, numbered as
// the programs number a name that is taken.
async function keptListFile(into, kept, name) {
  if (kept?.into === into) return kept;
  const free = await freeName(into, name, listNumbering[name]);
  return { into, name: free, handle: await into.getFileHandle(free, { create: true }) };
}

async function writeWhole(handle, text) {
  const writable = await handle.createWritable();
  await writable.write(text);
  await writable.close();
}

// The results shown changed: the link gives the list anew, and in a save
// folder the list is written again, in its turn among the saves.
let checksumsAsked = 0;
async function checksumsChanged() {
  resultsListChanged().catch((error) => { ui.resultsDatSaved.textContent = ` list of the results not made: ${error.message}`; });
  const asked = ++checksumsAsked;
  let text;
  try {
    text = await checksumList();
  } catch (error) {
    if (asked === checksumsAsked) ui.checksumsSaved.textContent = ` checksum list not made: ${error.message}`;
    return;
  }
  if (asked !== checksumsAsked) return;  // a later change answers
  if (checksumsUrl) URL.revokeObjectURL(checksumsUrl);
  // Not text/plain: Chromium would name the download SHA256SUMS.txt.
  checksumsUrl = text ? URL.createObjectURL(new Blob([text], { type: 'application/octet-stream' })) : null;
  checksumsText = text;
  ui.checksums.href = checksumsUrl ?? '#checksums';
  ui.checksums.hidden = !text;
  if (!text) {
    checksumsFile = null;
    ui.checksumsSaved.textContent = '';
    return;
  }
  const into = saveFolder;
  if (!into) return;
  saving = saving.then(async () => {
    try {
      const list = await checksumList();  // the latest, once the saves before it are done
      checksumsFile = await keptListFile(into, checksumsFile, 'SHA256SUMS');
      await writeWhole(checksumsFile.handle, list);
      ui.checksumsSaved.textContent = ` checksum list saved as ${[into.name, checksumsFile.name].filter(Boolean).join('/')}`;
    } catch (error) {
      ui.checksumsSaved.textContent = ` checksum list not saved: ${error.message}`;
    }
  });
}

// Collectors' lists. A worker of their own hands a list's bytes to the
// module, which reads it as trackinfo does (expat, the same walk and words),
// keeps and indexes its entries, gives the verdict on each result from the
// hashes of both its layouts, and writes the list of the results. Nothing of
// the lists' rules is here. The worker is started when a list is first
// asked about.
let listWorker = null;
const listCalls = new Map();
let listCallId = 0;
// Stops reading the lists: their worker, and every list taken with it, is
// let go (a list of a million entries takes seconds), and the next list
// asked about starts a new one.
ui.stopLists.addEventListener('click', () => {
  ++listsChoice;
  listWorker?.terminate();
  listWorker = null;
  for (const call of listCalls.values()) call.reject(new Error('reading the lists was stopped'));
  listCalls.clear();
  lists = [];
  ui.stopLists.hidden = true;
  ui.listsTaken.replaceChildren();
  for (const target of checked) target.item.querySelector('.verdict')?.remove();
  ui.status.textContent = 'No list taken: reading the lists was stopped.';
  announce(ui.status.textContent);
});

function askLists(list, message = {}, transfer = []) {
  if (!listWorker) {
    listWorker = new Worker(workerUrl);
    listWorker.addEventListener('message', ({ data }) => {
      const call = listCalls.get(data.listAnswer);
      if (!call) return;
      listCalls.delete(data.listAnswer);
      if (data.error !== undefined) call.reject(new Error(data.error));
      else call.resolve(data.value);
    });
  }
  return new Promise((resolve, reject) => {
    const id = ++listCallId;
    listCalls.set(id, { resolve, reject });
    listWorker.postMessage({ ...message, list, id }, transfer);
  });
}
// The lists taken, in the order chosen: each its name, and either its
// entries kept and skipped, or why it was refused.
let lists = [];
const listsTaken = () => lists.some((list) => !list.refused);

// The entries skipped that are shown of a list: a list of another form may skip every one of thousands.
const SKIPPED_SHOWN = 100;

// Whether a file is a list rather than an image, as the module finds it from its first bytes.
async function isList(file) {
  try {
    const bytes = await file.slice(0, 64 << 10).arrayBuffer();
    return await askLists('looks', { bytes }, [bytes]);
  } catch {
    return false;
  }
}

// Reads the list `file`, number `number` of those taken, into `list`: its
// entries into the worker's index, or why it is refused, in trackinfo's
// words. Nothing is read once `current()` is false: a choice made since
// empties the index for its own lists.
async function readList(file, number, list, current) {
  if (!current()) return;
  const { kept, refused, skippedCount, skipped } = await askLists('read', { number, file, shown: SKIPPED_SHOWN });
  Object.assign(list, { kept, refused, skipped, skippedCount });
}

// Takes `chosen` as the lists to check against, in place of those taken
// before, and checks again the results shown. A choice made while a list
// is still being read takes over from it.
let listsChoice = 0;
async function takeLists(chosen) {
  const mine = ++listsChoice;
  const current = () => mine === listsChoice;
  lists = [];
  ui.stopLists.hidden = false;
  try {
    await askLists('forget');
    for (const file of chosen) {
      if (!current()) return;
      const list = { name: file.name, kept: 0, skipped: [], skippedCount: 0, refused: null };
      lists.push(list);
      ui.status.textContent = `Reading the list ${file.name}…`;
      try {
        await readList(file, lists.length - 1, list, current);
      } catch (error) {
        list.refused = error.message;
      }
    }
  } finally {
    if (current()) ui.stopLists.hidden = true;
  }
  if (!current()) return;
  showLists();
  for (const target of checked) {
    if (!current()) return;
    await checkAgainstLists(target.item, target.what);
  }
}

const entryCount = (n) => `${number(n)} entr${n === 1 ? 'y' : 'ies'}`;

function showLists() {
  const items = lists.map((list) => {
    const item = element('li');
    item.append(element('span', 'name', list.name), ' ');
    if (list.refused) {
      item.classList.add('failed');
      item.append(element('span', 'message', `refused: ${list.refused}`));
    } else {
      item.append(element('span', 'message', `${entryCount(list.kept)} taken`
                                             + (list.skippedCount ? `, ${number(list.skippedCount)} skipped:` : '')));
    }
    // Every entry skipped is said (the first so many), also of a list refused for having none left.
    if (list.skippedCount) {
      const skipped = element('ul', 'skipped');
      for (const rom of list.skipped) skipped.append(appendNamed(element('li'), rom.words, [rom.rom, rom.game]));
      if (list.skippedCount > list.skipped.length) {
        skipped.append(element('li', '', `and ${number(list.skippedCount - list.skipped.length)} more`));
      }
      item.append(skipped);
    }
    return item;
  });
  ui.listsTaken.replaceChildren(...items);
  const taken = lists.filter((list) => !list.refused).length;
  const words = lists.map((list) => `${list.name}: ${list.refused ?? entryCount(list.kept)}`).join('; ');
  ui.status.textContent = `${taken === 0 ? 'No list taken' : `Results are checked against ${taken === 1 ? 'the list' : `${taken} lists`}`}. ${words}`;
  announce(ui.status.textContent);
}

// Every result checked so far, to check again when the lists change.
let checked = [];

// Says beside a result what the lists find it to be, in trackinfo's words,
// and the list that holds the entry: `what` its name (no folder) and either
// the hashes of both layouts, or the file, checked as it is.
async function checkAgainstLists(item, what) {
  if (!checked.some((target) => target.item === item)) checked.push({ item, what });
  item.querySelector('.verdict')?.remove();
  if (!listsTaken()) return;
  const line = element('p', 'verdict');
  item.querySelector('.message').after(line);
  if (what.unhashed) {
    line.textContent = 'not checked against the lists: its hashes were not taken as it was converted; choose it again';
    return;
  }
  line.textContent = 'checking against the lists…';
  try {
    const { verdict, words, entry } = await askLists('match', what);
    line.dataset.verdict = verdict;
    line.textContent = '';
    appendNamed(line, `${words}${entry ? `, in ${lists[entry.list].name}` : ''}`,
                entry ? [entry.game, entry.rom, lists[entry.list].name] : []);
  } catch (error) {
    line.textContent = `not checked: ${error.message}`;
  }
}

// The list of the results in the collectors' form, both layouts of each
// image: the image as chosen and its result, as `trackinfo --write-dat
// both` writes it for those images. The link gives it; with a save folder
// it is written there too, and again as results come.
let resultsDatFile = null;
let resultsDatUrl = null;
let resultsDatAsked = 0;
let resultsDatText = '';  // what the link gives
const resultsImages = () => results.filter((result) => result.hashes).map((result) => ({
  name: result.path.split('/').pop(), unfold: !result.fold, input: result.hashes.input, result: result.hashes.result }));
async function resultsListChanged() {
  const asked = ++resultsDatAsked;
  const images = resultsImages();
  const made = images.length ? await askLists('write', { images }) : null;
  if (asked !== resultsDatAsked) return;  // a later change answers
  if (resultsDatUrl) URL.revokeObjectURL(resultsDatUrl);
  resultsDatUrl = made ? URL.createObjectURL(new Blob([made.text], { type: 'application/octet-stream' })) : null;
  ui.resultsDat.href = resultsDatUrl ?? '#results-dat';
  ui.resultsDat.hidden = !made;
  resultsDatText = made?.text ?? '';
  const leftOut = made?.leftOut.length ? ` (left out: ${made.leftOut.join(', ')}, whose names a list cannot carry)` : '';
  if (!made) {
    resultsDatFile = null;
    ui.resultsDatSaved.textContent = '';
    return;
  }
  ui.resultsDatSaved.textContent = leftOut;
  const into = saveFolder;
  if (!into) return;
  saving = saving.then(async () => {
    try {
      const list = asked === resultsDatAsked ? made.text : (await askLists('write', { images: resultsImages() })).text;
      resultsDatFile = await keptListFile(into, resultsDatFile, 'results.dat');
      await writeWhole(resultsDatFile.handle, list);
      ui.resultsDatSaved.textContent = ` list of the results saved as ${[into.name, resultsDatFile.name].filter(Boolean).join('/')}${leftOut}`;
    } catch (error) {
      ui.resultsDatSaved.textContent = ` list of the results not saved: ${error.message}`;
    }
  });
}

ui.saveAll.hidden = !('showDirectoryPicker' in window);
ui.saveAll.addEventListener('click', async () => {
  let handle;
  try {
    handle = await window.showDirectoryPicker({ mode: 'readwrite', id: 'trackfold' });
  } catch (error) {
    if (error.name !== 'AbortError') ui.savedTo.textContent = `Cannot save there: ${error.message}`;
    return;
  }
  saveFolder = handle;
  ui.downloadEach.disabled = true;
  ui.downloadNote.textContent = downloadWords(0);
  ui.savedTo.textContent = `Saving every result into ${handle.name || 'the chosen folder'}, as each is finished; `
                         + 'a name already there gets a number, as "disk-full (1).img".';
  for (const result of results) save(result);
});

// Converting, or results that were neither downloaded nor saved: leaving
// would lose them, so the browser asks first.
window.addEventListener('beforeunload', (event) => {
  if (batch || results.some((result) => !result.kept)) {
    event.preventDefault();
    event.returnValue = '';
  }
});

ui.stop.addEventListener('click', () => {
  if (!batch) return;
  batch.stopped = true;
  batch.worker.terminate();
  batch.stop?.();
});

const files = (n) => `${number(n)} file${n === 1 ? '' : 's'}`;

async function take(chosen) {
  cancel();
  if (chosen.length === 0) return;
  // Every choice in the same order, however it was made: a file dialog hands
  // files over in the browser's own order (Firefox: "game-10" before "game-2").
  const entries = [...chosen].sort(byPath);
  const mine = spare;
  spare = null;
  batch = mine;
  // Chosen once for the batch; a save folder, once chosen, takes every result instead.
  mine.downloadEach = ui.downloadEach.checked && !saveFolder;
  if (mine.downloadEach) ui.downloadNote.textContent = downloadWords(entries.length);
  ui.stop.hidden = false;
  // Every file is listed at once, those not yet reached as waiting.
  const items = entries.map((entry) => {
    const item = element('li');
    item.append(element('span', 'name', entry.path), ' ', element('span', 'step', 'waiting'));
    return item;
  });
  ui.list.append(...items);
  let done = 0;
  let reached = 0;
  let full = false;
  for (const [i, entry] of entries.entries()) {
    if (mine.stopped) break;
    // With nowhere to save them, results wait in memory: stop short of what the browser holds.
    if (!saveFolder && !mine.downloadEach && heldBytes() + Math.max(entry.size, fullSize) > HOLD) {
      full = true;
      break;
    }
    const item = items[i];
    ui.status.textContent = `Converting ${number(i + 1)} of ${files(entries.length)}: ${entry.path}`;
    if (entry.error) {
      item.querySelector('.step').remove();
      await showResult(item, entry, { type: 'error', message: entry.error });
      ++reached;
      continue;
    }
    let data = await convertOne(mine, entry, item);
    if (data.type === 'stalled') {  // a new worker tries once more
      await discardReserved(entry);
      if (batch !== mine) return;
      mine.worker.terminate();
      Object.assign(mine, startWorker());
      data = await convertOne(mine, entry, item);
      if (data.type === 'stalled') {
        item.querySelector('.step')?.remove();
        data = { type: 'error', message: 'the browser stopped reading it; choose it again' };
      }
    }
    if (data.type === 'stopped') await discardReserved(entry);
    if (batch !== mine) return;  // a newer choice took over
    if (data.type === 'stopped') break;
    // The result is shown in tasks of its own, each short: the link's URL
    // alone can take Chromium some 30 ms to make.
    await nextTask();
    if (batch !== mine) return;
    await showResult(item, entry, data);
    ++reached;
    if (data.type === 'done') ++done;
    const result = results[results.length - 1];
    if (mine.downloadEach && !saveFolder && result?.item === item && result.held) {
      await handOver(result);
      if (batch !== mine) return;
    }
  }
  mine.worker.terminate();  // its memory goes with it
  batch = null;
  spare = startWorker();
  ui.stop.hidden = true;
  const left = entries.length - reached;
  for (const item of items.slice(reached)) {
    const step = item.querySelector('.step') ?? item.appendChild(element('span', 'step'));
    step.textContent = full ? 'not converted: no room for it until the results above are saved'
                            : 'not converted: stopped before it was finished';
  }
  let words = `Ready: ${done} of ${entries.length} converted.`;
  if (full) {
    words = `Stopped after ${done} of ${files(entries.length)}: the results here take ${number(Math.round(heldBytes() / 2 ** 20))} MiB, `
          + `as much as this browser is given to keep; ${left} left, not converted. `
          + (ui.saveAll.hidden ? 'Download the results, then choose the files left again'
                               : 'Save them with "Save all to a folder…" (every later result is then saved as it is '
                               + 'finished, and not kept in memory), then choose the files left again')
          + ', or tick "Download each result as soon as it is made" first: then a batch of any size converts.';
  } else if (left > 0) {
    words = `Stopped: ${done} of ${files(entries.length)} converted, ${left} left, not converted.`;
  }
  const handed = results.filter((result) => result.handed).length;
  if (handed > 0) words += ` ${number(handed)} handed to the browser's downloads.`;
  ui.status.textContent = words;
  announce(words);
}

// An image to convert: its file, its size when chosen, its path inside the
// folder it came with ("disk.img" alone), and the folders of that path.
const entryOf = (file, path = file.name) => ({ file, size: file.size, path, folder: path.split('/').slice(0, -1) });

// A choice or a drop may hold lists beside the images: those are taken as
// the lists to check against, the rest converted. A choice of lists alone
// leaves the results as they are, checked again.
let choices = 0;
async function takeChosen(chosen) {
  const mine = ++choices;
  // Said at once, as the files are looked at before anything is converted or taken.
  if (chosen.length > 0) ui.status.textContent = `Looking at the ${files(chosen.length)} chosen…`;
  const found = [];
  const images = [];
  for (const entry of chosen) (!entry.error && await isList(entry.file) ? found : images).push(entry);
  if (mine !== choices) return;  // a newer choice came while these were looked at
  if (found.length > 0) await takeLists(found.map((entry) => entry.file));
  if (images.length > 0 || found.length === 0) take(images);
}

ui.listFile.addEventListener('change', () => {
  const chosen = Array.from(ui.listFile.files);
  ui.listFile.value = '';
  if (chosen.length > 0) takeLists(chosen);
});
ui.input.addEventListener('change', () => {
  takeChosen(Array.from(ui.input.files, (file) => entryOf(file)));
  ui.input.value = '';
});
ui.folder.addEventListener('change', () => {
  takeChosen(Array.from(ui.folder.files, (file) => entryOf(file, file.webkitRelativePath || file.name)));
  ui.folder.value = '';
});

// Every file under a dropped folder, its sub-folders too.
async function filesUnder(directory) {
  const found = [];
  const reader = directory.createReader();
  for (;;) {
    const batchOfEntries = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
    if (batchOfEntries.length === 0) break;
    found.push(...batchOfEntries);
  }
  const entries = [];
  for (const entry of found) {
    const path = entry.fullPath.replace(/^\//, '');
    if (entry.isDirectory) {
      entries.push(...(await filesUnder(entry)));
    } else {
      try {
        entries.push(entryOf(await new Promise((resolve, reject) => entry.file(resolve, reject)), path));
      } catch (error) {
        entries.push({ ...entryOf(new File([], entry.name), path), error: `cannot read: ${error.message}` });
      }
    }
  }
  return entries;
}

// A drop anywhere on the page is the page's: the browser would otherwise
// open or save the file. The highlight stays on while anything is dragged
// over the page, counted so that moving over a child does not make it flicker.
let dragDepth = 0;
document.addEventListener('dragenter', (event) => {
  event.preventDefault();
  if (++dragDepth === 1) ui.drop.classList.add('over');
});
document.addEventListener('dragleave', () => {
  if (--dragDepth <= 0) {
    dragDepth = 0;
    ui.drop.classList.remove('over');
  }
});
document.addEventListener('dragover', (event) => {
  event.preventDefault();
  event.dataTransfer.dropEffect = 'copy';
});
document.addEventListener('drop', (event) => {
  event.preventDefault();
  dragDepth = 0;
  ui.drop.classList.remove('over');
  // The entries must be taken before this handler returns; the folders are read after.
  const items = Array.from(event.dataTransfer.items ?? []).filter((item) => item.kind === 'file')
    .map((item) => ({ file: item.getAsFile(), entry: item.webkitGetAsEntry?.() }));
  const dropped = items.length > 0 ? items : Array.from(event.dataTransfer.files, (file) => ({ file }));
  // Selected text, or a link (the page's own Download, say): no choice, the results stay.
  if (dropped.length === 0) return;
  (async () => {
    const entries = [];
    for (const { file, entry } of dropped) {
      if (entry?.isDirectory) entries.push(...(await filesUnder(entry)));
      else if (file) entries.push(entryOf(file));
    }
    await takeChosen(entries);
  })();
});

spare.ready.then((data) => {
  fullSize = data.fullSize;
  listNumbering = data.numbering;
  layoutWords = data.layoutWords;
  collator = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });
  ui.input.disabled = false;
  ui.folder.disabled = false;
  ui.listFile.disabled = false;
  ui.status.textContent = 'Ready. Choose or drop stored-track or full-track images, or folders of them.';
});
