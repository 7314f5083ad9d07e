// What the page makes of all its results together: the checksum list and
// the list of the results in the collectors' form, each a link, and in a
// save folder a file kept up to date.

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
