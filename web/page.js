// The page: takes the chosen or dropped images, has the worker convert them
// one after another, and offers each result for download beside its name.
// The main thread only keeps the page up to date; nothing is sent anywhere.
'use strict';

const ui = {
  input: document.getElementById('image-file'),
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
// The words the page says itself, as the library words them.
let words = null;

// The batch being converted: its worker, and what it has offered so far.
let batch = null;
// Every result offered for download, for the page's own bookkeeping.
const results = [];

const number = (n) => n.toLocaleString('en-US');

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

function showResult(item, file, data) {
  if (data.type === 'error') {
    item.classList.add('failed');
    item.append(element('span', 'message', data.message));
    return;
  }
  const url = URL.createObjectURL(data.blob);
  results.push({ url, blob: data.blob, name: resultName(file.name, data.fold) });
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
}

async function take(entries) {
  cancel();
  if (entries.length === 0) return;
  const mine = spare;
  spare = null;
  batch = mine;
  ui.results.setAttribute('aria-busy', 'true');
  ui.status.textContent = `Converting ${entries.length} file${entries.length === 1 ? '' : 's'}…`;
  let done = 0;
  for (const { file, folder } of entries) {
    const item = element('li');
    item.append(element('span', 'name', file.name), ' ');
    ui.list.append(item);
    if (folder) {
      showResult(item, file, { type: 'error', message: words.directory });
      continue;
    }
    const data = await convertOne(mine.worker, file, item);
    if (batch !== mine) return;  // a newer choice took over
    showResult(item, file, data);
    if (data.type === 'done') ++done;
  }
  mine.worker.terminate();  // its memory goes with it
  batch = null;
  spare = startWorker();
  ui.results.setAttribute('aria-busy', 'false');
  ui.status.textContent = `Ready: ${done} of ${entries.length} converted.`;
}

ui.input.addEventListener('change', () => {
  take(Array.from(ui.input.files, (file) => ({ file, folder: false })));
  ui.input.value = '';
});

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
  const items = Array.from(event.dataTransfer.items ?? []).filter((item) => item.kind === 'file');
  const entries = items.length > 0
    ? items.map((item) => ({ file: item.getAsFile(), folder: item.webkitGetAsEntry?.()?.isDirectory === true }))
    : Array.from(event.dataTransfer.files, (file) => ({ file, folder: false }));
  take(entries.filter((entry) => entry.file));
});

spare.ready.then((ready) => {
  words = ready.words;
  ui.input.disabled = false;
  ui.status.textContent = 'Ready. Choose or drop stored-track or full-track images.';
});
