// How files come to the page: chosen, as a folder, or dropped, lists among
// them taken apart.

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
