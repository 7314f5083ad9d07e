// "Save all to a folder…": the folder chosen, the names results take
// there, and the saves one after another.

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
    for (const part of result.parts ?? [result.made ?? result.blob]) await writable.write(part);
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
      Object.assign(result, { url: URL.createObjectURL(file), blob: file, parts: null, made: null, held: false });
      result.link.href = result.url;
    }
  } catch (error) {
    note.textContent = ` not saved: ${error.message}`;
  }
}

// How the lists kept in a save folder are numbered when their names are
// taken, as the programs number names (told by the worker).
let listNumbering = {};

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
  // A result handed to the browser's downloads is there already, and its
  // bytes are gone from the page: nothing of it is left to save.
  for (const result of results) if (!result.handed) save(result);
});
