// The page: takes the chosen or dropped images, has the worker convert them
// one after another, and offers each result for download beside its name.
// The main thread only keeps the page up to date; nothing is sent anywhere.
'use strict';

const ui = {
  input: document.getElementById('image-file'),
  folder: document.getElementById('image-folder'),
  saveAll: document.getElementById('save-all'),
  savedTo: document.getElementById('saved-to'),
  drop: document.getElementById('drop'),
  status: document.getElementById('status'),
  results: document.getElementById('results'),
  list: document.getElementById('result-list'),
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
// The batch being converted: its worker, and what it has offered so far.
let batch = null;
// Every result offered for download, for the page's own bookkeeping.
const results = [];

// 64931840 as "64,931,840". Not toLocaleString: its first call loads the
// locale data, a task of some 50 ms just when a result is shown.
const number = (n) => String(n).replace(/\B(?=(\d{3})+$)/g, ',');

// disk.img becomes disk-full.img, and disk-full.img disk-stored.img.
function resultName(name, fold) {
  const dot = name.lastIndexOf('.');
  const base = (dot > 0 ? name.slice(0, dot) : name).replace(/-(full|stored)$/, '');
  const extension = dot > 0 ? name.slice(dot) : '.img';
  return `${base}-${fold ? 'full' : 'stored'}${extension}`;
}

// What trackinfo says of the image.
function describe(info, size) {
  const rows = [['Size', `${number(size)} bytes`]];
  rows.push(['Layout', info.layout === 'unknown' ? 'unknown' : `${info.layout}-track`]);
  if (info.diskType >= 0) {
    rows.push(['Disk type', String(info.diskType)], ['Header', info.sound ? 'sound' : 'not sound']);
    info.altTracks.forEach((row, zone) => rows.push([`Alt tracks, zone ${zone}`, row.map((t) => t.toString(16)).join(' ')]));
    if (info.layout === 'full') rows.push(['Alt tracks blank', info.altTracksBlank ? 'yes' : 'no']);
  }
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

// Forgets the last batch: its worker is stopped mid-conversion if need be,
// and the memory behind its downloads is given back.
function cancel() {
  if (batch) batch.worker.terminate();
  batch = null;
  spare ??= startWorker();
  for (const result of results.splice(0)) URL.revokeObjectURL(result.url);
  ui.list.replaceChildren();
}

function convertOne(worker, file, item) {
  const progress = element('progress');
  progress.max = 1;
  progress.value = 0;
  progress.setAttribute('aria-label', `Progress of ${file.name}`);
  const step = element('span', 'step', 'waiting');
  item.append(progress, ' ', step);
  return new Promise((resolve) => {
    const id = Math.random();
    worker.onerror = (event) => {
      event.preventDefault();
      progress.remove();
      step.remove();
      resolve({ type: 'error', message: event.message || 'the converter stopped' });
    };
    worker.onmessage = ({ data }) => {
      if (data.id !== id) return;
      if (data.type === 'progress') {
        step.textContent = data.step;
        progress.value = data.step === 'reading' ? data.fraction * 0.9 : 0.9 + data.fraction * 0.1;
        return;
      }
      progress.remove();
      step.remove();
      resolve(data);
    };
    worker.postMessage({ id, file });
  });
}

const nextTask = () => new Promise((resolve) => setTimeout(resolve, 0));

async function showResult(item, entry, data) {
  const { file } = entry;
  if (data.type === 'error') {
    item.classList.add('failed');
    item.append(element('span', 'message', data.message));
    return;
  }
  const url = URL.createObjectURL(data.blob);
  await nextTask();
  if (!item.isConnected) {  // a newer choice took over meanwhile
    URL.revokeObjectURL(url);
    return;
  }
  const result = { url, blob: data.blob, name: resultName(file.name, data.fold), folder: entry.folder, item };
  results.push(result);
  const link = element('a', 'download', `Download ${resultName(file.name, data.fold)}`);
  link.href = url;
  link.download = resultName(file.name, data.fold);
  item.append(element('span', 'message', `converted with ${data.fold ? 'trackfold' : 'trackunfold'}: `), link);
  const details = element('details');
  details.append(element('summary', '', 'What it is, and the report'), describe(data.info, file.size));
  const report = element('pre', 'report', data.report);
  report.tabIndex = 0;  // scrollable: reachable from the keyboard
  report.setAttribute('aria-label', `Report for ${file.name}`);
  details.append(report);
  item.append(details);
  if (saveFolder) save(result);
}

// Where "Save all to a folder…" writes, once chosen (for later choices too):
// each result as it is finished, under its link's name, in the folders its
// image came from.
let saveFolder = null;

// "disk-full.img" there already: "disk-full (1).img", then (2), and so on.
async function freeName(folder, name) {
  const dot = name.lastIndexOf('.');
  const [base, extension] = dot > 0 ? [name.slice(0, dot), name.slice(dot)] : [name, ''];
  for (let n = 0; ; ++n) {
    const candidate = n === 0 ? name : `${base} (${n})${extension}`;
    try {
      await folder.getFileHandle(candidate);
    } catch (error) {
      if (error.name === 'NotFoundError') return candidate;
      throw error;
    }
  }
}

async function save(result) {
  const into = saveFolder;
  const note = element('span', 'saved', ' saving…');
  result.item.querySelector('a.download').after(note);
  try {
    let folder = into;
    for (const part of result.folder) folder = await folder.getDirectoryHandle(part, { create: true });
    const name = await freeName(folder, result.name);
    const writable = await (await folder.getFileHandle(name, { create: true })).createWritable();
    await writable.write(result.blob);  // the browser copies it, not this thread
    await writable.close();
    const where = [into.name, ...result.folder, name].filter(Boolean).join('/');
    note.textContent = name === result.name ? ` saved as ${where}`
                     : ` saved as ${where}, as ${result.name} was there already`;
  } catch (error) {
    note.textContent = ` not saved: ${error.message}`;
  }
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
  ui.savedTo.textContent = `Saving every result into ${handle.name || 'the chosen folder'}, as each is finished; `
                         + 'a name already there gets a number, as "disk-full (1).img".';
  for (const result of results) save(result);
});

async function take(entries) {
  cancel();
  if (entries.length === 0) return;
  const mine = spare;
  spare = null;
  batch = mine;
  ui.results.setAttribute('aria-busy', 'true');
  ui.status.textContent = `Converting ${entries.length} file${entries.length === 1 ? '' : 's'}…`;
  let done = 0;
  for (const entry of entries) {
    const item = element('li');
    item.append(element('span', 'name', entry.path), ' ');
    ui.list.append(item);
    if (entry.error) {
      await showResult(item, entry, { type: 'error', message: entry.error });
      continue;
    }
    const data = await convertOne(mine.worker, entry.file, item);
    // The result is shown in tasks of its own, each short: the link's URL
    // alone can take Chromium some 30 ms to make.
    await nextTask();
    if (batch !== mine) return;  // a newer choice took over
    await showResult(item, entry, data);
    if (data.type === 'done') ++done;
  }
  mine.worker.terminate();  // its memory goes with it
  batch = null;
  spare = startWorker();
  ui.results.setAttribute('aria-busy', 'false');
  ui.status.textContent = `Ready: ${done} of ${entries.length} converted.`;
}

// An image to convert: its file, its path inside the folder it came with
// ("disk.img" alone), and the folders of that path.
const entryOf = (file, path = file.name) => ({ file, path, folder: path.split('/').slice(0, -1) });

ui.input.addEventListener('change', () => {
  take(Array.from(ui.input.files, (file) => entryOf(file)));
  ui.input.value = '';
});
ui.folder.addEventListener('change', () => {
  take(Array.from(ui.folder.files, (file) => entryOf(file, file.webkitRelativePath || file.name))
    .sort((a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0)));
  ui.folder.value = '';
});

// Every file under a dropped folder, its sub-folders too, in name order.
async function filesUnder(directory) {
  const found = [];
  const reader = directory.createReader();
  for (;;) {
    const batchOfEntries = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
    if (batchOfEntries.length === 0) break;
    found.push(...batchOfEntries);
  }
  found.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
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
  (async () => {
    const entries = [];
    for (const { file, entry } of dropped) {
      if (entry?.isDirectory) entries.push(...(await filesUnder(entry)));
      else if (file) entries.push(entryOf(file));
    }
    take(entries);
  })();
});

spare.ready.then(() => {
  ui.input.disabled = false;
  ui.folder.disabled = false;
  ui.status.textContent = 'Ready. Choose or drop stored-track or full-track images, or folders of them.';
});
