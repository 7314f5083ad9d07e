// Times the page against the browser's own floor, in Chromium and Firefox:
// from choosing a stored-track image to its download's bytes being there (a
// Blob behind the link that reads to its last byte, the link clicked as
// soon as it shows), timed inside the page, a fresh browser
// each run, beside three bare pages that do no more than any page must (read
// the file, make a Blob of the full-track size): the whole file, 8 MiB
// slices, or one stream through a buffer used again; the floor is the
// fastest of the three. The pages take turns within each run (the page,
// then the floors, then the page again...), so that whatever else the
// machine does falls on all alike, and the load average is noted with each
// time. `hashes` also times the page with its hashes asked for (both
// layouts, four hashes each). Also the longest main-thread task, each
// page's renderer growth in memory (its content process's, from /proc: a
// floor that holds the result twice shows it), and three conversions in
// turn in one browser, a new tab each. Where
// TRACKFOLD_WEB_BUILD_BESIDE names another web build, its page takes its
// turn too, as "the other page": two builds compared in one run.
// node bench/page-bench.mjs [RUNS] [hashes]   (after the default and web
// builds, or those TRACKFOLD_NATIVE_BUILD and TRACKFOLD_WEB_BUILD name, and
// npm ci in tests/web, whose puppeteer-core it uses)
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { loadavg, tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const require = createRequire(path.join(root, 'tests/web/package.json'));
const { default: puppeteer } = await import(pathToFileURL(require.resolve('puppeteer-core')).href);
const runs = Number(process.argv[2] ?? 5);
const withHashes = process.argv[3] === 'hashes';
const beside = process.env.TRACKFOLD_WEB_BUILD_BESIDE;
// The builds, as the page's tests take them.
const native = process.env.TRACKFOLD_NATIVE_BUILD ?? path.join(root, 'build/default');
const web = process.env.TRACKFOLD_WEB_BUILD ?? path.join(root, 'build/web');
const dir = mkdtempSync(path.join(tmpdir(), 'trackfold-page-bench-'));
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const FULL_SIZE = 70627520;

const engines = [
  { name: 'Chromium', renderer: '--type=renderer',
    launch: { browser: 'chrome', executablePath: '/usr/bin/chromium',
              args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'] } },
  { name: 'Firefox', renderer: '-isForBrowser',
    launch: { browser: 'firefox', executablePath: '/usr/lib/firefox-esr/firefox-esr' } },
];

// Both bare pages show a link when done, as the page does, and watch their
// main thread with a timer that should fire every 10 ms.
const bare = (name, convert) => `<!doctype html><meta charset="utf-8"><title>${name}</title>
<input type="file" id="image-file"><ul id="result-list"></ul>
<script>
${watch}
const FULL_SIZE = ${FULL_SIZE};
document.getElementById('image-file').addEventListener('change', async (event) => {
  const file = event.target.files[0];
  ${convert}
  const link = document.createElement('a');
  link.className = 'download';
  link.href = URL.createObjectURL(blob);
  link.textContent = 'Download';
  document.getElementById('result-list').append(link);
});
</script>`;

// The longest stretch the main thread was busy: from the long-task API
// where there is one, else from the lateness of a 10 ms timer.
const watch = `window.longestTask = 0;
if (PerformanceObserver.supportedEntryTypes?.includes('longtask')) {
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) window.longestTask = Math.max(window.longestTask, entry.duration);
  }).observe({ type: 'longtask' });
} else {
  let last = performance.now();
  setInterval(() => {
    const now = performance.now();
    window.longestTask = Math.max(window.longestTask, now - last - 10);
    last = now;
  }, 10);
}`;

const pages = {
  // Reads the file whole, copies it into a buffer of the full-track size, makes a Blob.
  whole: bare('whole', `const input = new Uint8Array(await file.arrayBuffer());
  const output = new Uint8Array(FULL_SIZE);
  output.set(input);
  const blob = new Blob([output]);`),
  // Reads 8 MiB slices, the next read started before the last is copied, and makes a Blob of the parts.
  slices: bare('slices', `const SLICE = 8 << 20;
  const parts = [];
  let next = file.slice(0, SLICE).arrayBuffer();
  for (let at = 0; at < file.size; at += SLICE) {
    const part = await next;
    if (at + SLICE < file.size) next = file.slice(at + SLICE, at + 2 * SLICE).arrayBuffer();
    parts.push(new Uint8Array(part).slice());
  }
  parts.push(new Uint8Array(FULL_SIZE - file.size));
  const blob = new Blob(parts);`),
  // Reads the file as one stream into a buffer used again, each piece copied into a buffer of the full-track size.
  stream: bare('stream', `const reader = file.stream().getReader({ mode: 'byob' });
  const output = new Uint8Array(FULL_SIZE);
  let buffer = new ArrayBuffer(8 << 20);
  for (let at = 0; ;) {
    const { value, done } = await reader.read(new Uint8Array(buffer));
    if (done) break;
    output.set(value, at);
    at += value.byteLength;
    buffer = value.buffer;
  }
  const blob = new Blob([output]);`),
};

// The peak resident memory of each of the engine's content processes, by pid, from /proc.
function rendererPeaksKiB(engine) {
  const peaks = new Map();
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      if (!readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes(engine.renderer)) continue;
      peaks.set(pid, Number(/VmHWM:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]));
    } catch { /* gone meanwhile */ }
  }
  return peaks;
}

// How much the peak of any one content process grew since `before`.
function growthKiB(engine, before) {
  let growth = 0;
  for (const [pid, peak] of rendererPeaksKiB(engine)) growth = Math.max(growth, peak - (before.get(pid) ?? 0));
  return growth;
}

// Timed inside the page, from the file's choice (its input's change
// event, before the page's own listener) to the moment a download's bytes
// are there: its link followed, with a Blob behind it that can be read to
// its last byte (a Blob's bytes may still be on their way into the
// browser's store when it is made; the download would wait for them). The
// download itself is stopped there, as its bytes are all there is to
// time. The link is clicked as soon as it shows, by an observer in the
// page, as a user would: clicked from here, a round trip to the browser and
// back for each step, the time would hold 10 to 100 ms of this script's
// own (Firefox's most), which no page could take off.
const blobThere = `window.addEventListener('change', (event) => {
  if (event.target.type === 'file') window.chosenAt ??= performance.now();
}, true);
const blobs = new Map();
const makeUrl = URL.createObjectURL;
URL.createObjectURL = (blob) => {
  const url = makeUrl.call(URL, blob);
  blobs.set(url, blob);
  return url;
};
window.addEventListener('click', (event) => {
  const link = event.target.closest?.('a.download');
  if (!link || !blobs.has(link.href)) return;
  event.preventDefault();
  const blob = blobs.get(link.href);
  blob.slice(blob.size - 1).arrayBuffer().then(() => { window.blobThere ??= performance.now(); });
}, true);
new MutationObserver((changes, observer) => {
  const link = document.querySelector('a.download');
  if (!link) return;
  observer.disconnect();
  link.click();
}).observe(document.body, { childList: true, subtree: true });`;

// Opens `url` in `browser`, chooses `image` (with the page's hashes, if
// `hash`), and waits for its download's Blob.
async function convertIn(browser, url, image, engine, hash = false) {
  const page = await browser.newPage();
  await page.goto(url);
  await page.waitForSelector('input#image-file:not([disabled])');
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 300)));  // settled after load
  if (!(await page.evaluate(() => 'longestTask' in window))) await page.evaluate(watch);
  await page.evaluate(blobThere);
  if (hash) await page.click('#hash');
  await page.evaluate(() => { window.longestTask = 0; });
  const before = rendererPeaksKiB(engine);
  const input = await page.$('input#image-file');
  await input.uploadFile(image);
  await page.waitForFunction(() => window.blobThere !== undefined, { timeout: 120000, polling: 10 });
  const ms = Math.round(await page.evaluate(() => window.blobThere - window.chosenAt));
  return { page, ms, longest: await page.evaluate(() => window.longestTask),
           growthKiB: growthKiB(engine, before) };
}

try {
  const image = path.join(dir, 'disk.img');
  execFileSync(path.join(native, 'make-sample-image'), [image, '0']);
  const urls = { page: pathToFileURL(path.join(web, 'index.html')).href };
  if (beside) urls.other = pathToFileURL(path.join(beside, 'index.html')).href;
  if (withHashes) urls.hashed = urls.page;
  for (const [name, html] of Object.entries(pages)) {
    writeFileSync(path.join(dir, `${name}.html`), html);
    urls[name] = pathToFileURL(path.join(dir, `${name}.html`)).href;
  }
  const load = () => loadavg()[0];
  const range = (values) => `${Math.min(...values).toFixed(1)}–${Math.max(...values).toFixed(1)}`;
  // TRACKFOLD_BROWSERS=chromium or firefox takes one engine, as the page's tests do.
  const wanted = process.env.TRACKFOLD_BROWSERS?.split(',');
  for (const engine of engines.filter((e) => !wanted || wanted.includes(e.name.toLowerCase()))) {
    // The page first in each run, the floors after, any other page between.
    const order = ['page', ...(beside ? ['other'] : []), 'whole', 'slices', 'stream', ...(withHashes ? ['hashed'] : [])];
    const times = Object.fromEntries(order.map((name) => [name, []]));
    const loads = Object.fromEntries(order.map((name) => [name, []]));
    let longest = 0;
    const growths = Object.fromEntries(order.map((name) => [name, 0]));
    // A warm-up, then each page in turn, a fresh browser each time.
    for (let run = 0; run <= runs; ++run) {
      for (const name of order) {
        const browser = await puppeteer.launch({ ...engine.launch, headless: true,
                                                 userDataDir: mkdtempSync(path.join(dir, 'profile-')) });
        try {
          const result = await convertIn(browser, urls[name], image, engine, name === 'hashed');
          if (run > 0) {
            times[name].push(result.ms);
            loads[name].push(load());
          }
          if (run > 0) growths[name] = Math.max(growths[name], result.growthKiB);
          if (run > 0 && name === 'page') longest = Math.max(longest, result.longest);
        } finally {
          await browser.close();
        }
      }
    }
    // One browser that converts three times, a new tab each.
    const browser = await puppeteer.launch({ ...engine.launch, headless: true,
                                             userDataDir: mkdtempSync(path.join(dir, 'profile-')) });
    const inTurn = [];
    try {
      for (let i = 0; i < 3; ++i) {
        const result = await convertIn(browser, urls.page, image, engine);
        inTurn.push(result.longest);
        await result.page.close();
      }
    } finally {
      await browser.close();
    }
    const floors = ['whole', 'slices', 'stream'];
    const floor = Math.min(...floors.map((name) => median(times[name])));
    const fastest = floors.find((name) => median(times[name]) === floor);
    const line = (name, words) => `  ${words.padEnd(26)} ${median(times[name])} ms (${times[name].join(', ')}; load ${range(loads[name])}; `
      + `renderer +${(growths[name] / 1024).toFixed(0)} MiB)`;
    console.log(`${engine.name}, median of ${runs} runs, from choosing the file to its download's Blob, ${new Date().toISOString()}:`);
    console.log(line('whole', 'bare page, whole file:'));
    console.log(line('slices', 'bare page, 8 MiB slices:'));
    console.log(line('stream', 'bare page, one stream:'));
    console.log(`  the floor: ${floor} ms (${fastest})`);
    for (const [name, words] of [['page', 'the page:'], ['other', 'the other page:']]) {
      if (times[name]) console.log(`${line(name, words)}, ${(median(times[name]) / floor).toFixed(2)}x the floor`);
    }
    if (withHashes) {
      console.log(`${line('hashed', 'the page, with hashes:')}, ${(median(times.hashed) / median(times.page)).toFixed(2)}x the page without`);
    }
    console.log(`  longest main-thread task: ${longest.toFixed(0)} ms in a fresh browser; ` +
                `${inTurn.map((ms) => ms.toFixed(0)).join(', ')} ms converting three times in one`);

  }
} finally {
  rmSync(dir, { recursive: true, force: true });
}
