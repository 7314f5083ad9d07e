// Once both workers have their module, the page is ready: the converting
// worker, and the lists' worker, which every file chosen is first asked
// whether it is a list (a question of no bytes is answered once its
// module is there). Both start with the page, side by side.

startListWorker();
Promise.all([spare.ready, askLists('looks', { bytes: new ArrayBuffer(0) }).catch(() => false)]).then(([data]) => {
  fullSize = data.fullSize;
  listNumbering = data.numbering;
  layoutWords = data.layoutWords;
  collator = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });
  ui.input.disabled = false;
  ui.folder.disabled = false;
  ui.listFile.disabled = false;
  ui.status.textContent = 'Ready. Choose or drop stored-track or full-track images, archives of them, or folders of them.';
});
