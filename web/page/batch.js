// The batch being converted: its worker, one file after another, stopped
// or cancelled, and what is said when it is over.

let spare = startWorker();
// The batch being converted: its worker, and how to stop the file it is on.
let batch = null;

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

// Converts `entry`'s file, or, with `next`, the next member of the archive
// it is, into `target` (the entry, as a result of it is named) shown in
// `item`. A member is named as the worker reads its header: the archive's
// path and the member as the programs show it ("disk.zip: disk.img"), the
// result by the member's last part, beside the archive.
function convertOne(mine, entry, target, item, say, next = false) {
  const { worker } = mine;
  const { file } = entry;
  const step = item.querySelector('.step');
  const progress = element('progress');
  progress.max = 1;
  progress.value = 0;
  progress.setAttribute('aria-label', `Progress of ${entry.path}`);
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
      if (data.type === 'member') {
        Object.assign(target, { shown: `${entry.path}: ${data.shown}`, fileName: data.name,
                                path: [...entry.folder, data.name].join('/') });
        item.querySelector('.name').textContent = target.shown;
        progress.setAttribute('aria-label', `Progress of ${target.shown}`);
        say(target.shown);
        return;
      }
      if (data.type === 'name') {  // it converts: the file it is written into, made here
        asked = true;
        const answer = (message) => {
          asked = false;
          heard = Date.now();
          worker.postMessage(message);
        };
        reserve(target, data.name, data.numbered).then((reserved) => {
          target.reserved = reserved;
          if (over) discardReserved(target);  // stopped meanwhile
          else answer({ id, handle: reserved.handle });
        }, (error) => answer({ id, refused: error.message }));
        return;
      }
      if (data.type === 'progress') {
        step.textContent = data.step;
        // An archive's member is inflated in one call: how far is not known until it is done.
        if (data.step === 'inflating') progress.removeAttribute('value');
        else progress.value = data.step === 'reading' ? data.fraction * 0.9 : 0.9 + data.fraction * 0.1;
        return;
      }
      progress.remove();
      step.remove();
      resolve(data);
    };
    // Where a save folder is chosen, the worker writes the result into it, and the page keeps nothing of it.
    // Hashing is asked for, each file as it is reached: without it, a batch goes at its own pace.
    // A list taken needs the hashes of both layouts, ticked or not.
    // The worker makes the download's Blob as it converts where it is soon
    // wanted, but Chromium's Blob store is to hold no more than a result or
    // two (see results.js): for a single image, and for each result handed
    // to the downloads as it is made.
    // An archive's later members are no single image: Chromium's Blob beside the buffers is for a result alone.
    const blob = saveFolder || !mine.blobs ? null : mine.downloadEach ? 'stream' : KEPT_AS_BLOB ? 'zones' : 'beside';
    worker.postMessage({ id, ...(next ? { next } : { file, size: entry.size }), save: Boolean(saveFolder),
                         hash: ui.hash.checked || listsTaken(),
                         blob: next && blob === 'beside' ? null : blob });
  });
}

const STALLED_MS = 30000;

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

// A file's item in the list of results, not yet reached.
function listed(path) {
  const item = element('li');
  item.append(element('span', 'name', path), ' ', element('span', 'step', 'waiting'));
  return item;
}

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
  mine.blobs = mine.downloadEach || entries.length === 1;
  if (mine.downloadEach) ui.downloadNote.textContent = downloadWords(entries.length);
  ui.stop.hidden = false;
  // Every file is listed at once, those not yet reached as waiting.
  const items = entries.map((entry) => listed(entry.path));
  const itemOf = new Map(entries.map((entry, i) => [entry, items[i]]));
  ui.list.append(...items);
  let done = 0;
  let reached = 0;  // of the items, in order: each a file, or a member of an archive, or an archive that cannot be read
  let full = false;
  batchLoop:
  for (const [i, entry] of entries.entries()) {
    if (mine.stopped) break;
    let item = itemOf.get(entry);
    // An archive's members each get an item of their own, as each is reached, after the one before.
    for (let next = false; ; next = true) {
      // With nowhere to save them, results wait in memory: stop short of what the browser holds.
      if (!saveFolder && !mine.downloadEach && heldBytes() + Math.max(next ? 0 : entry.size, fullSize) > HOLD) {
        full = true;
        break batchLoop;
      }
      const say = (what) => { ui.status.textContent = `Converting ${number(i + 1)} of ${files(entries.length)}: ${what}`; };
      say(entry.path);
      if (entry.error) {
        item.querySelector('.step').remove();
        await showResult(item, entry, { type: 'error', message: entry.error });
        ++reached;
        break;
      }
      const target = { ...entry, reserved: null };
      let data = await convertOne(mine, entry, target, item, say, next);
      if (data.type === 'stalled') {  // a new worker tries once more
        // Ended first: the file it was writing into cannot be removed while
        // it holds it open, and would be left half written, its name taken.
        mine.worker.terminate();
        await discardReserved(target);
        if (batch !== mine) return;
        Object.assign(mine, startWorker());
        // An archive's later member is not read again: its archive was in the worker stopped.
        data = next ? { type: 'stalled' } : await convertOne(mine, entry, target, item, say);
        if (data.type === 'stalled') {
          item.querySelector('.step')?.remove();
          data = { type: 'error', message: 'the browser stopped reading it; choose it again' };
        }
      }
      if (data.type === 'stopped') await discardReserved(target);
      if (batch !== mine) return;  // a newer choice took over
      if (data.type === 'stopped') break batchLoop;
      if (data.type === 'end') {  // no member left after all
        items.splice(items.indexOf(item), 1);
        item.remove();
        break;
      }
      // The result is shown in tasks of its own, each short: the link's URL
      // alone can take Chromium some 30 ms to make.
      await nextTask();
      if (batch !== mine) return;
      await showResult(item, target, data);
      ++reached;
      if (data.type === 'done') ++done;
      const result = results[results.length - 1];
      if (mine.downloadEach && !saveFolder && result?.item === item && result.held) {
        await handOver(result);
        if (batch !== mine) return;
      } else if (result?.item === item && result.made) {
        // The Blob the worker made as it converted is offered at once: it
        // costs nothing more, and a click finds it there.
        offered(result).catch((error) => couldNotKeep(result, error.message));
      }
      if (!data.more) break;
      const following = listed(entry.path);
      item.after(following);
      items.splice(items.indexOf(item) + 1, 0, following);
      item = following;
    }
  }
  mine.worker.terminate();  // its memory goes with it
  batch = null;
  spare = startWorker();
  ui.stop.hidden = true;
  const left = items.length - reached;
  for (const item of items.slice(reached)) {
    const step = item.querySelector('.step') ?? item.appendChild(element('span', 'step'));
    step.textContent = full ? 'not converted: no room for it until the results above are saved'
                            : 'not converted: stopped before it was finished';
  }
  let words = `Ready: ${done} of ${items.length} converted.`;
  if (full) {
    words = `Stopped after ${done} of ${files(items.length)}: the results here take ${number(Math.round(heldBytes() / 2 ** 20))} MiB, `
          + `as much as this browser is given to keep; ${left} left, not converted. `
          + (ui.saveAll.hidden ? 'Download the results, then choose the files left again'
                               : 'Save them with "Save all to a folder…" (every later result is then saved as it is '
                               + 'finished, and not kept in memory), then choose the files left again')
          + ', or tick "Download each result as soon as it is made" first: then a batch of any size converts.';
  } else if (left > 0) {
    words = `Stopped: ${done} of ${files(items.length)} converted, ${left} left, not converted.`;
  }
  const handed = results.filter((result) => result.handed).length;
  if (handed > 0) words += ` ${number(handed)} handed to the browser's downloads.`;
  ui.status.textContent = words;
  announce(words);
}
