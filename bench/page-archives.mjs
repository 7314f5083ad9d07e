// Archives in the page against the plain image they hold: one file chosen
// at a time in a fresh browser, the page opened from its file, its result
// held on the page (not downloaded), in Chromium or Firefox. Says, for the
// plain stored-track image and for each archive of it that
// tests/archives/make-archives makes (a zip, deflated and stored, gzip, xz,
// 7z, and a zip of two images), the time from choosing it to the status
// "Ready", and how far the browser's processes grew (their resident memory
// summed from /proc, sampled every 10 ms, the peak less the idle page's),
// beside what the results held take: an archive may cost the page no more
// than one image beyond its results, the member inflated into the worker's
// memory. The median of RUNS.
// node bench/page-archives.mjs chromium|firefox [RUNS]
// (after the default and web builds, or those TRACKFOLD_NATIVE_BUILD and
// TRACKFOLD_WEB_BUILD name, and npm ci in tests/web)
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { loadavg, tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const require = createRequire(path.join(root, 'tests/web/package.json'));
const { default: puppeteer } = await import(pathToFileURL(require.resolve('puppeteer-core')).href);
const [engineName = 'chromium', runsText = '3'] = process.argv.slice(2);
const runs = Number(runsText);
const native = process.env.TRACKFOLD_NATIVE_BUILD ?? path.join(root, 'build/default');
const web = process.env.TRACKFOLD_WEB_BUILD ?? path.join(root, 'build/web');
const dir = mkdtempSync(path.join(tmpdir(), 'trackfold-page-archives-'));
const launch = {
  chromium: { browser: 'chrome', executablePath: '/usr/bin/chromium',
              args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'] },
  firefox: { browser: 'firefox', executablePath: '/usr/lib/firefox-esr/firefox-esr' },
}[engineName];

// The summed resident memory of the browser's process and its descendants, in MiB.
function browserMiB(rootPid) {
  const children = new Map();
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(pid));
    } catch { /* gone meanwhile */ }
  }
  let kib = 0;
  for (const queue = [rootPid]; queue.length > 0;) {
    const pid = queue.pop();
    queue.push(...(children.get(pid) ?? []));
    try {
      kib += Number(/^VmRSS:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
    } catch { /* gone meanwhile */ }
  }
  return kib / 1024;
}

try {
  execFileSync(path.join(native, 'make-sample-image'), [path.join(dir, 'disk.img'), '4']);
  execFileSync(path.join(native, 'trackfold'), [path.join(dir, 'disk.img'), path.join(dir, 'disk-full.img')]);
  const archives = path.join(dir, 'archives');
  mkdirSync(archives);
  execFileSync('bash', [path.join(root, 'tests/archives/make-archives'), archives, path.join(dir, 'disk.img'),
                        path.join(dir, 'disk-full.img')]);
  copyFileSync(path.join(web, 'index.html'), path.join(dir, 'trackfold.html'));
  // Each case: what is chosen, and how many results it makes; the plain images first, to compare with.
  const cases = [['disk.img', [path.join(dir, 'disk.img')], 1],
                 ['disk.img and disk-full.img', [path.join(dir, 'disk.img'), path.join(dir, 'disk-full.img')], 2],
                 ...['disk.zip', 'stored-method.zip', 'disk.img.gz', 'disk.img.xz', 'disk.7z']
                   .map((name) => [name, [path.join(archives, name)], 1]),
                 ['two.zip', [path.join(archives, 'two.zip')], 2]];
  const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
  console.log(`${engineName}, median of ${runs}, load ${loadavg().map((l) => l.toFixed(1)).join(' ')}`);
  for (const [name, chosen, results] of cases) {
    const times = [];
    const growths = [];
    for (let run = 0; run < runs; ++run) {
      const profile = path.join(dir, 'profile');
      rmSync(profile, { recursive: true, force: true });
      const browser = await puppeteer.launch({ ...launch, headless: true, userDataDir: profile, protocolTimeout: 600000 });
      try {
        const pid = browser.process().pid;
        const page = await browser.newPage();
        await page.goto(pathToFileURL(path.join(dir, 'trackfold.html')).href);
        await page.waitForSelector('input#image-file:not([disabled])');
        await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 2000)));
        const idle = browserMiB(pid);
        let peak = idle;
        const sampler = setInterval(() => { peak = Math.max(peak, browserMiB(pid)); }, 10);
        const start = Date.now();
        await (await page.$('input#image-file')).uploadFile(...chosen);
        await page.waitForFunction(() => /^Ready:/.test(document.getElementById('status').textContent),
                                   { timeout: 300000, polling: 20 });
        times.push(Date.now() - start);
        clearInterval(sampler);
        const status = await page.$eval('#status', (element) => element.textContent);
        if (status !== `Ready: ${results} of ${results} converted.`) throw new Error(`${name}: ${status}`);
        growths.push(peak - idle);
      } finally {
        await browser.close();
      }
    }
    console.log(`${name}: ${median(times)} ms (${times.join(', ')}); the browser grew by ${Math.round(median(growths))} MiB `
              + `(${growths.map(Math.round).join(', ')}), its ${results} result${results > 1 ? 's' : ''} held `
              + `${Math.round(results * 70627520 / 2 ** 20)} MiB`);
  }
} finally {
  rmSync(dir, { recursive: true, force: true });
}
