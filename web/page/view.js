// The page: takes the chosen or dropped images, has a worker convert them
// one after another, and offers each result for download beside its name.
// The main thread only keeps the page up to date; nothing is sent anywhere.
// Its script is these files, one after another, each owning one thing:
// view.js (this: the page's elements and how things are shown in them),
// workers.js, results.js, saving.js, exports.js, lists.js, batch.js,
// choosing.js, start.js, and test-hook.js, what the tests read of it.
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

// Names as people sort them: numbers by value, case aside ("game-2" before
// "game-10"). Made once the page is loaded: its first use loads locale data.
let collator = null;
const byPath = (a, b) => collator.compare(a.path, b.path) || (a.path < b.path ? -1 : a.path > b.path ? 1 : 0);

// 64931840 as "64,931,840". Not toLocaleString: its first call loads the
// locale data, a task of some 50 ms just when a result is shown.
const number = (n) => String(n).replace(/\B(?=(\d{3})+$)/g, ',');

const files = (n) => `${number(n)} file${n === 1 ? '' : 's'}`;
const entryCount = (n) => `${number(n)} entr${n === 1 ? 'y' : 'ies'}`;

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

const nextTask = () => new Promise((resolve) => setTimeout(resolve, 0));

// Says a file's outcome to a screen reader, one file at a time, as it comes.
const announce = (text) => { ui.announce.textContent = text; };

// Each layout's words, by its name, as the module says them (told by the worker).
let layoutWords = {};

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
