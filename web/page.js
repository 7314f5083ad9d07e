// The page: reads the chosen image, says what it is, converts it in the right
// direction with the WebAssembly build of the C library, and offers the
// result as a download. Nothing is sent anywhere.
'use strict';

const STORED_SIZE = 64931840;
const FULL_SIZE = 70627520;
const HEADER_SIZE = 232;
const REPORT_SIZE = 8192;
const LAYOUT_STORED = 1;
const LAYOUT_FULL = 2;
const INFO_SIZE = 4 * 4 + 16 * 12; // struct trackfold_info

const ui = {
  drop: document.getElementById('drop'),
  input: document.getElementById('image-file'),
  status: document.getElementById('status'),
  error: document.getElementById('error'),
  info: document.getElementById('info'),
  download: document.getElementById('download'),
  report: document.getElementById('report'),
  version: document.getElementById('version'),
};

let lib = null;
let downloadUrl = null;

function number(n) { return n.toLocaleString('en-US'); }

// Runs `body` with `size` bytes of the library's memory, freed afterwards.
function withMemory(size, body) {
  const pointer = lib._malloc(size);
  if (!pointer) throw new Error('not enough memory for the image');
  try { return body(pointer); } finally { lib._free(pointer); }
}

function identify(image) {
  return withMemory(INFO_SIZE, (info) => {
    lib._trackfold_identify(image.pointer, image.size, info);
    const view = new DataView(lib.HEAPU8.buffer, info, INFO_SIZE);
    const altTracks = [];
    for (let zone = 0; zone < 16; ++zone)
      altTracks.push(Array.from(lib.HEAPU8.subarray(info + 16 + 12 * zone, info + 28 + 12 * zone)));
    return {
      layout: view.getInt32(0, true),
      diskType: view.getInt32(4, true),
      sound: view.getInt32(8, true) === 1,
      altTracksBlank: view.getInt32(12, true) === 1,
      altTracks,
    };
  });
}

function reportOf(storedHeader) {
  return withMemory(REPORT_SIZE, (text) => {
    const status = lib._trackfold_report(storedHeader, HEADER_SIZE, text, REPORT_SIZE, 0);
    return status === 0 ? lib.UTF8ToString(text) : '';
  });
}

function showInfo(name, size, info) {
  const rows = [['File', name], ['Size', `${number(size)} bytes`]];
  const layout = info.layout === LAYOUT_STORED ? 'stored-track' : info.layout === LAYOUT_FULL ? 'full-track' : 'unknown';
  rows.push(['Layout', layout]);
  if (info.diskType >= 0) {
    rows.push(['Disk type', String(info.diskType)]);
    rows.push(['Header', info.sound ? 'sound' : 'not sound']);
    info.altTracks.forEach((row, zone) =>
      rows.push([`Alt tracks, zone ${zone}`, row.map((t) => t.toString(16)).join(' ')]));
    if (info.layout === LAYOUT_FULL) rows.push(['Alt tracks blank', info.altTracksBlank ? 'yes' : 'no']);
  } else if (info.layout !== 0) {
    rows.push(['Disk header', 'none found']);
  }
  const list = document.createElement('dl');
  for (const [term, value] of rows) {
    const dt = document.createElement('dt');
    dt.textContent = term;
    const dd = document.createElement('dd');
    dd.textContent = value;
    list.append(dt, dd);
  }
  ui.info.replaceChildren(list);
}

// disk.img becomes disk-full.img, and disk-full.img disk-stored.img.
function resultName(name, fold) {
  const dot = name.lastIndexOf('.');
  const base = (dot > 0 ? name.slice(0, dot) : name).replace(/-(full|stored)$/, '');
  const extension = dot > 0 ? name.slice(dot) : '.img';
  return `${base}-${fold ? 'full' : 'stored'}${extension}`;
}

function clear() {
  ui.error.textContent = '';
  ui.info.replaceChildren();
  ui.report.textContent = '';
  ui.download.hidden = true;
  ui.download.removeAttribute('href');
  ui.download.removeAttribute('download');
  if (downloadUrl) URL.revokeObjectURL(downloadUrl);
  downloadUrl = null;
}

function fail(message) {
  ui.error.textContent = message;
  ui.status.textContent = 'Nothing was converted.';
}

async function convert(file) {
  clear();
  ui.status.textContent = `Reading ${file.name}…`;
  const bytes = new Uint8Array(await file.arrayBuffer());
  withMemory(Math.max(bytes.length, 1), (pointer) => {
    lib.HEAPU8.set(bytes, pointer);
    const image = { pointer, size: bytes.length };
    const info = identify(image);
    showInfo(file.name, bytes.length, info);
    if (info.layout !== LAYOUT_STORED && info.layout !== LAYOUT_FULL) {
      fail(`${file.name}: neither a stored-track image (${number(STORED_SIZE)} bytes) nor a ` +
           `full-track image (${number(FULL_SIZE)} bytes): ${number(bytes.length)} bytes`);
      return;
    }
    const fold = info.layout === LAYOUT_STORED;
    const outSize = fold ? FULL_SIZE : STORED_SIZE;
    withMemory(outSize, (out) => {
      ui.status.textContent = `Converting ${file.name}…`;
      const status = fold ? lib._trackfold_fold(pointer, bytes.length, out, outSize)
                          : lib._trackfold_unfold(pointer, bytes.length, out, outSize);
      if (status !== 0) {
        fail(`${file.name}: ${lib.UTF8ToString(lib._trackfold_strerror(status))}`);
        return;
      }
      // The report trackfold prints for the stored-track image of this disk.
      ui.report.textContent = reportOf(fold ? pointer : out);
      const result = lib.HEAPU8.slice(out, out + outSize);
      downloadUrl = URL.createObjectURL(new Blob([result], { type: 'application/octet-stream' }));
      ui.download.href = downloadUrl;
      ui.download.download = resultName(file.name, fold);
      ui.download.textContent = `Download ${ui.download.download}`;
      ui.download.hidden = false;
      ui.status.textContent = `Converted to the ${fold ? 'full-track' : 'stored-track'} layout ` +
        `(${number(outSize)} bytes) with ${fold ? 'trackfold' : 'trackunfold'}.`;
    });
  });
}

function take(file) {
  if (!file || !lib) return;
  convert(file).catch((error) => fail(`${file.name}: ${error.message}`));
}

ui.input.addEventListener('change', () => take(ui.input.files[0]));
ui.drop.addEventListener('dragover', (event) => { event.preventDefault(); ui.drop.classList.add('over'); });
ui.drop.addEventListener('dragleave', () => ui.drop.classList.remove('over'));
ui.drop.addEventListener('drop', (event) => {
  event.preventDefault();
  ui.drop.classList.remove('over');
  take(event.dataTransfer.files[0]);
});

createTrackfoldModule().then((module) => {
  lib = module;
  ui.version.textContent = lib.UTF8ToString(lib._trackfold_version_string());
  ui.input.disabled = false;
  ui.status.textContent = 'Ready. Choose a stored-track or a full-track image.';
}, (error) => fail(`The converter could not start: ${error.message}`));
