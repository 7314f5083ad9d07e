// The collectors' lists taken, what the page shows of them, and each
// result's verdict against them; the module reads and matches them in the
// lists' worker (workers.js).

// Stops reading the lists: their worker, and every list taken with it, is
// let go (a list of a million entries takes seconds), and the next list
// asked about starts a new one.
ui.stopLists.addEventListener('click', () => {
  ++listsChoice;
  listWorker?.terminate();
  listWorker = null;
  for (const call of listCalls.values()) call.reject(new Error('reading the lists was stopped'));
  listCalls.clear();
  lists = [];
  ui.stopLists.hidden = true;
  ui.listsTaken.replaceChildren();
  for (const target of checked) target.item.querySelector('.verdict')?.remove();
  ui.status.textContent = 'No list taken: reading the lists was stopped.';
  announce(ui.status.textContent);
});

// The lists taken, in the order chosen: each its name, and either its
// entries kept and skipped, or why it was refused.
let lists = [];
const listsTaken = () => lists.some((list) => !list.refused);

// The entries skipped that are shown of a list: a list of another form may skip every one of thousands.
const SKIPPED_SHOWN = 100;

// Whether a file is a list rather than an image, as the module finds it from its first bytes.
async function isList(file) {
  try {
    const bytes = await file.slice(0, 64 << 10).arrayBuffer();
    return await askLists('looks', { bytes }, [bytes]);
  } catch {
    return false;
  }
}

// Reads the list `file`, number `number` of those taken, into `list`: its
// entries into the worker's index, or why it is refused, in trackinfo's
// words. Nothing is read once `current()` is false: a choice made since
// empties the index for its own lists.
async function readList(file, number, list, current) {
  if (!current()) return;
  const { kept, refused, skippedCount, skipped } = await askLists('read', { number, file, shown: SKIPPED_SHOWN });
  Object.assign(list, { kept, refused, skipped, skippedCount });
}

// Takes `chosen` as the lists to check against, in place of those taken
// before, and checks again the results shown. A choice made while a list
// is still being read takes over from it.
let listsChoice = 0;
async function takeLists(chosen) {
  const mine = ++listsChoice;
  const current = () => mine === listsChoice;
  lists = [];
  ui.stopLists.hidden = false;
  try {
    await askLists('forget');
    for (const file of chosen) {
      if (!current()) return;
      const list = { name: file.name, kept: 0, skipped: [], skippedCount: 0, refused: null };
      lists.push(list);
      ui.status.textContent = `Reading the list ${file.name}…`;
      try {
        await readList(file, lists.length - 1, list, current);
      } catch (error) {
        list.refused = error.message;
      }
    }
  } finally {
    if (current()) ui.stopLists.hidden = true;
  }
  if (!current()) return;
  showLists();
  for (const target of checked) {
    if (!current()) return;
    await checkAgainstLists(target.item, target.what);
  }
}

function showLists() {
  const items = lists.map((list) => {
    const item = element('li');
    item.append(element('span', 'name', list.name), ' ');
    if (list.refused) {
      item.classList.add('failed');
      item.append(element('span', 'message', `refused: ${list.refused}`));
    } else {
      item.append(element('span', 'message', `${entryCount(list.kept)} taken`
                                             + (list.skippedCount ? `, ${number(list.skippedCount)} skipped:` : '')));
    }
    // Every entry skipped is said (the first so many), also of a list refused for having none left.
    if (list.skippedCount) {
      const skipped = element('ul', 'skipped');
      for (const rom of list.skipped) skipped.append(appendNamed(element('li'), rom.words, [rom.rom, rom.game]));
      if (list.skippedCount > list.skipped.length) {
        skipped.append(element('li', '', `and ${number(list.skippedCount - list.skipped.length)} more`));
      }
      item.append(skipped);
    }
    return item;
  });
  ui.listsTaken.replaceChildren(...items);
  const taken = lists.filter((list) => !list.refused).length;
  const words = lists.map((list) => `${list.name}: ${list.refused ?? entryCount(list.kept)}`).join('; ');
  ui.status.textContent = `${taken === 0 ? 'No list taken' : `Results are checked against ${taken === 1 ? 'the list' : `${taken} lists`}`}. ${words}`;
  announce(ui.status.textContent);
}

// Every result checked so far, to check again when the lists change.
let checked = [];

// Says beside a result what the lists find it to be, in trackinfo's words,
// and the list that holds the entry: `what` its name (no folder) and either
// the hashes of both layouts, or the file, checked as it is.
async function checkAgainstLists(item, what) {
  if (!checked.some((target) => target.item === item)) checked.push({ item, what });
  item.querySelector('.verdict')?.remove();
  if (!listsTaken()) return;
  const line = element('p', 'verdict');
  item.querySelector('.message').after(line);
  if (what.unhashed) {
    line.textContent = 'not checked against the lists: its hashes were not taken as it was converted; choose it again';
    return;
  }
  line.textContent = 'checking against the lists…';
  try {
    const { verdict, words, entry } = await askLists('match', what);
    line.dataset.verdict = verdict;
    line.textContent = '';
    appendNamed(line, `${words}${entry ? `, in ${lists[entry.list].name}` : ''}`,
                entry ? [entry.game, entry.rom, lists[entry.list].name] : []);
  } catch (error) {
    line.textContent = `not checked: ${error.message}`;
  }
}
