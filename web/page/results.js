// Each result: held in memory as the worker's buffers, offered as a Blob
// (the worker's, where it made one as it converted, or one made when its
// link is used), handed to the browser's downloads, or saved; and how it
// is shown.

// Every result offered for download, for the page's own bookkeeping: the
// buffers of its zones (`parts`), `held` in the page's memory until it is
// saved, then the file saved (`blob`); `kept` once it was downloaded or saved.
const results = [];

// A result waits as the worker's buffers, not as a Blob. Chromium keeps
// Blobs in a store of its own, whose limits it works out in the background
// some time after a profile's first Blob; until then it keeps at most
// 500 MiB of them, in memory alone, and a Blob made past that is broken: it
// cannot be read, downloaded or saved, and nothing says so until it is. So
// a Blob is made only for the download asked for or soon to be (a single
// image's, or each result's handed to the downloads as it is made),
// checked, and let go of soon after: the store never holds more than a
// result or two.
// Where no save folder is chosen, results wait in memory, and the page
// stops converting once they would take more than this, and says what to do.
const HOLD = Math.min(2 ** 30, ((navigator.deviceMemory ?? 8) * 2 ** 30) / 8);

let fullSize = 0;  // told by the worker

const heldBytes = () => results.reduce((sum, result) => sum + (result.held ? result.size : 0), 0);

// The Blob of a result held in memory is let go of this long after it was
// last asked for: the browser's download has taken it by then, and several
// downloads in a row hold no more than a few Blobs.
const OFFER_MS = 10000;

// A Blob of a result's buffers, made from a stream of them a piece at a
// time: `new Blob(buffers)` copies all 70 MB in one task, which held the
// page still for half a second in Chromium, where the stream is taken
// between the page's other tasks. Made so, Firefox keeps the Blob in a file
// of its own rather than in memory, and Chromium in its Blob store as it
// comes, the renderer holding no second copy meanwhile.
const PIECE = 1 << 20;
function blobOf(parts) {
  const pieces = (function* () {
    for (const part of parts) {
      for (let at = 0; at < part.byteLength; at += PIECE) yield new Uint8Array(part, at, Math.min(PIECE, part.byteLength - at));
    }
  })();
  return new Response(new ReadableStream({
    pull(controller) {
      const { value, done } = pieces.next();
      if (done) controller.close();
      else controller.enqueue(value);
    },
  }), { headers: { 'Content-Type': 'application/octet-stream' } }).blob();
}

// A Blob (or one being made) read at its end: one the browser's store
// refused reads as an error (NotReadableError), and would fail the download.
async function readable(making) {
  const blob = await making;
  await blob.slice(blob.size - 1).arrayBuffer();
  return blob;
}

// How the worker makes the Blob of a result it is asked to (see batch.js):
// in Chromium a result kept on the page is a Blob of each zone as it is
// made, beside the buffers, which stay ('beside'): a stream of the zones
// into its Blob store is taken in only as fast as the zones come in their
// order, much of it once the file is read. Firefox keeps a Blob made from a
// stream in a file of its own, slow to make, and one made of buffers in its
// memory at once: there a result kept on the page is a Blob of its zones,
// their buffers let go of ('zones'). A result handed to the downloads is
// streamed in both ('stream'), as the downloads hold Blobs in memory
// meanwhile.
const KEPT_AS_BLOB = /\bFirefox\//.test(navigator.userAgent);

// The Blob a result's link gives: the file saved, or the one the worker made
// as it converted (`made`: the result itself where it has no buffers), or
// else one made of its buffers; either read at its end first.
async function offered(result) {
  if (!result.held) return result.blob;
  if (!result.offer) {
    const { made, parts } = result;
    if (parts) result.made = null;  // its buffers stay, to make another
    const fromParts = () => (parts ? readable(blobOf(parts)) : Promise.reject(new Error('the browser could not read it back')));
    result.offer = (made ? readable(made).catch(fromParts) : fromParts()).then((blob) => ({ blob, url: URL.createObjectURL(blob) }));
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
  if (result.parts) result.made = null;
  const offer = result.offer;
  result.offer = null;
  offer?.then(({ url }) => URL.revokeObjectURL(url), () => {});
  if (result.held && result.link) result.link.href = PLACEHOLDER;
}
const PLACEHOLDER = '#download';

// "Download each result as soon as it is made": each result is handed to
// the browser's downloads once finished, as the Blob the worker made as it
// converted, or else one made of its buffers (blobOf), read at its end
// first (a Blob Chromium's store refused is made again a moment later, once
// the store has let go of those before it), and let go of a little later:
// the download holds the Blob by then, and the page keeps nothing of the
// result. Made from a buffer the Blob would be kept in Firefox's memory
// (its browser process grew by 0.7 GiB in 10 results). At most IN_FLIGHT such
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
    const { made } = result;
    result.made = null;
    try {
      blob = await readable(made ?? blobOf(result.parts));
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
  if (GIVE_BACK) for (const part of result.parts ?? []) part.transfer?.(0);
  const letGo = pause(HANDED_MS).then(() => {
    URL.revokeObjectURL(url);
    handing.delete(letGo);
  });
  handing.add(letGo);
  Object.assign(result, { parts: null, made: null, held: false, kept: true, handed: true });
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
  Object.assign(result, { parts: null, made: null, held: false, kept: true });
  const { item } = result;
  item.querySelector('a.download')?.remove();
  item.querySelector('.saved')?.remove();
  item.classList.add('failed');
  const message = item.querySelector('.message');
  message.textContent = 'could not be kept; convert it again';
  message.title = why;
  announce(`${item.querySelector('.name').textContent}: ${message.textContent}`);
}

// Shows the result of `entry`: a file chosen, or a member of an archive
// (`fileName` the name it is converted and listed under, `shown` the
// archive and the member as the programs show them).
async function showResult(item, entry, data) {
  const { file } = entry;
  const name = entry.fileName ?? file.name;
  const shown = entry.shown ?? entry.path;
  if (data.type === 'error') {
    await discardReserved(entry);
    item.classList.add('failed');
    item.append(element('span', 'message', `not converted: ${data.message}`));
    if (data.padTo) {
      item.append(' ', element('span', 'remedy', `To convert what it holds anyway, ${entry.fileName ? 'extract it, then ' : ''}`
        + `pad it with zeros to ${number(data.padTo)} bytes first (on Linux: truncate -s ${data.padTo} ${name}) and choose `
        + `${entry.fileName ? 'that' : 'it again'}.`));
    }
    // Checked against the lists as it is, if it can be read: a member by the
    // hashes the worker took of it, an archive that cannot be read not at all.
    await checkAgainstLists(item, { name, hashes: data.hashes ?? null,
                                    file: entry.error || entry.fileName || data.archived ? null : file });
    announce(`${shown}: not converted: ${data.message}`);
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
  const link = element('a', 'download', `Download ${data.shownName ?? data.name}`);
  // Named by the worker, as the programs name an image dropped on them: disk.img becomes disk-full.img.
  const result = { url, blob, parts: data.parts ?? null, made: data.blob ?? null,
                   size: data.parts?.reduce((sum, part) => sum + part.byteLength, 0) ?? data.blob?.size ?? 0,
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
  report.setAttribute('aria-label', `Report for ${shown}`);
  details.append(report);
  item.append(details);
  if (result.hashes) {
    item.append(hashList(result));
    checksumsChanged();
  }
  await checkAgainstLists(item, result.hashes ? { name, hashes: { ...result.hashes, unfold: !data.fold } }
                                              : { name, unhashed: true });
  announce(`${shown}: converted`);
  if (saveFolder && !data.saved) save(result);
}
