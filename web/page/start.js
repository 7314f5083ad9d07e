// Once the module is ready, the page is; the lists' worker starts then.

spare.ready.then((data) => {
  startListWorker();
  fullSize = data.fullSize;
  listNumbering = data.numbering;
  layoutWords = data.layoutWords;
  collator = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });
  ui.input.disabled = false;
  ui.folder.disabled = false;
  ui.listFile.disabled = false;
  ui.status.textContent = 'Ready. Choose or drop stored-track or full-track images, archives of them, or folders of them.';
});
