// What the page's tests reach of it, and all they reach: its results (and
// the Blob a result's link gives, made and let go of as a download does),
// the saves under way, the text each of its two lists' links gives, the
// lists taken; the worker the next choice takes, to hold back its answers;
// and lists taken as a choice of them takes them, two choices at once.
window.trackfoldPage = Object.freeze({
  results: () => results,
  offered: (result) => offered(result),
  letGoOfOffer: (result) => letGoOfOffer(result),
  saves: () => saving,
  checksums: () => checksumsText,
  resultsList: () => resultsDatText,
  lists: () => lists,
  nextWorker: () => spare.worker,
  isList: (file) => isList(file),
  takeLists: (chosen) => takeLists(chosen),
});
