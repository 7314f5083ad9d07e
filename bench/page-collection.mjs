// A collection in the page: N stored-track images chosen at once (names of
// five different images, hard links taking no room), with or without a save
// folder (the origin-private file system standing in for the picker), in
// Chromium or Firefox, the page served from this machine. Says the time per
// image and the memory of all the browser's processes (the sum of their
// resident memory, and of their proportional share, which counts shared
// memory once), sampled twice a second: idle, after each tenth of the
// images, and at its peak. `blobs` instead holds 70,627,520-byte Blobs in
// a bare page, one after another, each read back once made, until one fails
// or stalls or N are held: where the engine's Blob storage stops.
// `downloads` ticks "Download each result as soon as it is made", the
// browser's downloads going into a folder of the bench's, where each file
// is checked against the programs' result for its image as it lands, then
// removed (400 results would take 28 GB); `file` opens the page from a
// file:// URL instead of serving it.
// node bench/page-collection.mjs chromium|firefox folder|none|blobs|downloads [N] [file]
// (after the default and web builds, or those TRACKFOLD_NATIVE_BUILD and
// TRACKFOLD_WEB_BUILD name, and npm ci in tests/web)
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { copyFileSync, existsSync, linkSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync,
         statSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const require = createRequire(path.join(root, 'tests/web/package.json'));
const { default: puppeteer } = await import(pathToFileURL(require.resolve('puppeteer-core')).href);
const [engineName = 'chromium', mode = 'folder', count = '40', from = 'served'] = process.argv.slice(2);
const n = Number(count);
const native = process.env.TRACKFOLD_NATIVE_BUILD ?? path.join(root, 'build/default');
const web = process.env.TRACKFOLD_WEB_BUILD ?? path.join(root, 'build/web');
const dir = mkdtempSync(path.join(tmpdir(), 'trackfold-page-collection-'));
const MiB = (kib) => Math.round(kib / 1024);

const downloads = path.join(dir, 'downloads');
mkdirSync(downloads);
const launch = {
  chromium: { browser: 'chrome', executablePath: '/usr/bin/chromium',
              args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'] },
  firefox: { browser: 'firefox', executablePath: '/usr/lib/firefox-esr/firefox-esr',
             extraPrefsFirefox: { 'browser.download.dir': downloads, 'browser.download.folderList': 2,
                                  'browser.download.useDownloadDir': true,
                                  'browser.download.always_ask_before_handling_new_types': false } },
}[engineName];

// The browser's process and all its descendants, from /proc.
function tree(rootPid) {
  const children = new Map();
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(pid));
    } catch { /* gone meanwhile */ }
  }
  const all = [];
  for (const queue = [rootPid]; queue.length > 0;) {
    const pid = queue.pop();
    all.push(pid);
    queue.push(...(children.get(pid) ?? []));
  }
  return all;
}

// The summed RSS and PSS of the browser's processes, in KiB, and the RSS of
// each kind of process (Chromium's --type; Firefox's last word, "tab" for
// a page's), to tell which grows.
function memory(rootPid) {
  let rss = 0;
  let pss = 0;
  const kinds = {};
  for (const pid of tree(rootPid)) {
    try {
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      const own = Number(/^Rss:\s+(\d+)/m.exec(rollup)[1]);
      rss += own;
      pss += Number(/^Pss:\s+(\d+)/m.exec(rollup)[1]);
      const line = readFileSync(`/proc/${pid}/cmdline`, 'utf8').replace(/\0/g, ' ');
      const kind = pid === rootPid ? 'browser' : /--type=(\S+)/.exec(line)?.[1] ?? /(-isForBrowser|\S+)\s*$/.exec(line)?.[1];
      kinds[kind] = (kinds[kind] ?? 0) + own;
    } catch { /* gone meanwhile */ }
  }
  return { rss, pss, kinds };
}

const blobsPage = `<!doctype html><meta charset="utf-8"><title>blobs</title><script>
window.held = [];
window.hold = async () => {
  const bytes = new Uint8Array(70627520);
  for (let i = 0; i < bytes.length; i += 4096) bytes[i] = (i >> 12) & 255;
  const blob = new Blob([bytes]);
  window.held.push(blob);
  const back = new Uint8Array(await blob.slice(17000 * 4096).arrayBuffer());
  return back[0] === (17000 & 255);
};
</script>`;

const server = createServer((request, response) => {
  const body = request.url === '/trackfold.html' ? readFileSync(path.join(web, 'index.html'))
             : request.url === '/blobs.html' ? blobsPage : null;
  response.writeHead(body ? 200 : 404, { 'content-type': 'text/html' });
  response.end(body ?? '');
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const origin = `http://127.0.0.1:${server.address().port}`;
const browser = await puppeteer.launch({ ...launch, headless: true, protocolTimeout: 3600000,
                                         userDataDir: path.join(dir, 'profile') });
const pid = browser.process().pid;
let peak = { rss: 0, pss: 0 };
const sampler = setInterval(() => {
  const now = memory(pid);
  // The kinds of process when the RSS peaked.
  peak = { rss: Math.max(peak.rss, now.rss), pss: Math.max(peak.pss, now.pss),
           kinds: now.rss >= peak.rss ? now.kinds : peak.kinds };
}, 500);
const say = (what, m) => console.log(`${what}: RSS ${MiB(m.rss)} MiB, PSS ${MiB(m.pss)} MiB (RSS ${
  Object.entries(m.kinds ?? {}).map(([kind, kib]) => `${kind} ${MiB(kib)}`).join(', ')})`);
try {
  if (mode === 'blobs') {
    const page = await browser.newPage();
    await page.goto(`${origin}/blobs.html`);
    say('idle', memory(pid));
    for (let i = 1; i <= n; ++i) {
      const start = Date.now();
      const outcome = await Promise.race([
        page.evaluate(() => window.hold()).then((right) => (right ? 'held' : 'read back wrong'), (error) => `failed: ${error.message}`),
        new Promise((resolve) => setTimeout(resolve, 60000, 'stalled for 60 s')),
      ]);
      say(`${i} Blobs (${(i * 70627520 / 2 ** 30).toFixed(2)} GiB), ${outcome} in ${Date.now() - start} ms`, memory(pid));
      if (outcome !== 'held') break;
    }
  } else {
    const images = path.join(dir, 'collection');
    mkdirSync(images);
    for (let type = 0; type < 5; ++type) execFileSync(path.join(native, 'make-sample-image'), [path.join(dir, `${type}.img`), String(type)]);
    const names = Array.from({ length: n }, (_, i) => path.join(images, `disk ${i + 1}.img`));
    names.forEach((name, i) => linkSync(path.join(dir, `${i % 5}.img`), name));
    const page = await browser.newPage();
    await page.evaluateOnNewDocument(() => { window.showDirectoryPicker = () => navigator.storage.getDirectory(); });
    if (from === 'file') {
      copyFileSync(path.join(web, 'index.html'), path.join(dir, 'trackfold.html'));
      await page.goto(pathToFileURL(path.join(dir, 'trackfold.html')).href);
    } else {
      await page.goto(`${origin}/trackfold.html`);
    }
    await page.waitForSelector('input#image-file:not([disabled])');
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 2000)));
    say('idle', memory(pid));
    if (mode === 'folder') {
      await page.click('#save-all');
      await page.waitForFunction(() => document.getElementById('saved-to').textContent.startsWith('Saving'));
    }
    // Each result downloaded is checked as it lands, then removed.
    const expected = [];
    let landed = 0;
    let wrong = 0;
    let watcher = null;
    if (mode === 'downloads') {
      for (let type = 0; type < 5; ++type) {
        execFileSync(path.join(native, 'trackfold'), [path.join(dir, `${type}.img`), path.join(dir, 'type.full')]);
        expected.push(createHash('sha256').update(readFileSync(path.join(dir, 'type.full'))).digest('hex'));
        rmSync(path.join(dir, 'type.full'));
      }
      if (engineName === 'chromium') {
        const session = await browser.target().createCDPSession();
        await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
      }
      await page.click('#download-each');
      const waiting = new Set(Array.from({ length: n }, (_, i) => i));
      watcher = setInterval(() => {
        for (const i of waiting) {
          const file = path.join(downloads, `disk ${i + 1}-full.img`);
          if (!existsSync(file) || statSync(file).size !== 70627520) continue;
          waiting.delete(i);
          ++landed;
          if (createHash('sha256').update(readFileSync(file)).digest('hex') !== expected[i % 5]) ++wrong;
          rmSync(file);
          break;  // one a turn: the page's state and the memory are sampled between
        }
      }, 200);
    }
    const start = Date.now();
    await (await page.$('input#image-file')).uploadFile(...names);
    let reported = 0;
    let status = '';
    let last = { finished: 0, at: Date.now() };
    for (;;) {
      await new Promise((resolve) => setTimeout(resolve, 500));
      const state = await Promise.race([
        page.evaluate(() => ({ status: document.getElementById('status').textContent,
                               finished: document.querySelectorAll('#result-list a.download, #result-list .saved').length,
                               at: document.querySelector('#result-list progress')?.parentNode.textContent,
                               progress: document.querySelector('#result-list progress')?.value })),
        new Promise((resolve) => setTimeout(resolve, 30000, null)),
      ]);
      if (!state) {
        console.log(`the page stopped answering after ${(Date.now() - start) / 1000} s`);
        break;
      }
      while (state.finished >= reported + Math.max(1, n / 10)) {
        reported += Math.max(1, n / 10);
        say(`${reported} converted at ${((Date.now() - start) / 1000).toFixed(0)} s`, memory(pid));
      }
      ({ status } = state);
      if (state.finished !== last.finished) last = { finished: state.finished, at: Date.now() };
      if (Date.now() - last.at > 120000) {
        console.log(`no image finished for 120 s, after ${state.finished}: "${status}"; "${state.at}" at ${state.progress}`);
        // Where the workers stand, for the record.
        for (const worker of page.workers()) {
          console.log(`  worker: ${JSON.stringify(await Promise.race([worker.evaluate(() => (typeof slices === 'undefined' ? 'the reader'
            : { slices: slices.map((slice) => slice.start), kept: kept.length, reading, waitingForFile: Boolean(answer) }))
            .catch((error) => error.message), new Promise((resolve) => setTimeout(resolve, 5000, 'no answer')),
          ]))}`);
        }
        break;
      }
      if (/^(Ready|Stopped)/.test(status)) {
        const seconds = (Date.now() - start) / 1000;
        console.log(`${status}\n${seconds.toFixed(1)} s, ${(seconds / state.finished).toFixed(2)} s per image converted`);
        break;
      }
    }
    say('at the end', memory(pid));
    if (watcher) {
      for (let waited = 0; landed < n && waited < 20000; waited += 500) await new Promise((resolve) => setTimeout(resolve, 500));
      clearInterval(watcher);
      console.log(`downloads: ${landed} of ${n} landed, ${wrong} with wrong bytes; left in the folder: ${
        readdirSync(downloads).join(', ') || 'nothing'}`);
    }
  }
  say(`${engineName}, ${mode}, peak`, peak);
} finally {
  clearInterval(sampler);
  await browser.close();
  server.close();
  rmSync(dir, { recursive: true, force: true });
}
