// Times the page against trackfold on the same image on this machine: from
// choosing the file to the download link, the longest task of the page's
// main thread meanwhile, and the renderer's peak memory (Chromium, Linux).
// node bench/page-bench.mjs [RUNS]   (after the default and web builds, and
// npm ci in tests/web, whose puppeteer-core it uses)
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const require = createRequire(path.join(root, 'tests/web/package.json'));
const { default: puppeteer } = await import(pathToFileURL(require.resolve('puppeteer-core')).href);
const runs = Number(process.argv[2] ?? 7);
const native = path.join(root, 'build/default');
const dir = mkdtempSync(path.join(tmpdir(), 'trackfold-page-bench-'));
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// The peak resident memory of Chromium's renderers, from /proc.
function rendererPeakKiB() {
  let peak = 0;
  let idle = 0;  // the page loaded, before any conversion
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      if (!readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('--type=renderer')) continue;
      peak = Math.max(peak, Number(/VmHWM:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]));
    } catch { /* gone meanwhile */ }
  }
  return peak;
}

try {
  const image = path.join(dir, 'disk.img');
  execFileSync(path.join(native, 'make-sample-image'), [image, '0']);
  const programTimes = [];
  for (let i = 0; i < runs + 1; ++i) {
    const start = process.hrtime.bigint();
    execFileSync(path.join(native, 'trackfold'), [image, path.join(dir, 'disk.full')]);
    if (i > 0) programTimes.push(Number(process.hrtime.bigint() - start) / 1e6);
  }
  const pageTimes = [];
  const longest = [];
  let peak = 0;
  let idle = 0;  // the page loaded, before any conversion
  for (let i = 0; i < runs + 1; ++i) {
    // A fresh browser each run, so that the peak is one conversion's.
    const browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true,
      args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'] });
    const page = await browser.newPage();
    await page.goto(pathToFileURL(path.join(root, 'build/web/index.html')).href);
    await page.waitForSelector('input#image-file:not([disabled])');
    await page.evaluate(() => {
      window.longestTask = 0;
      new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) window.longestTask = Math.max(window.longestTask, entry.duration);
      }).observe({ type: 'longtask', buffered: false });
    });
    if (i > 0) idle = Math.max(idle, rendererPeakKiB());
    const input = await page.$('input#image-file');
    const start = Date.now();
    await input.uploadFile(image);
    await page.waitForSelector('a.download', { timeout: 60000, polling: 10 });
    const elapsed = Date.now() - start;
    if (i > 0) {
      pageTimes.push(elapsed);
      longest.push(await page.evaluate(() => window.longestTask));
      peak = Math.max(peak, rendererPeakKiB());
    }
    await browser.close();
  }
  const program = median(programTimes);
  const pageTime = median(pageTimes);
  console.log(`trackfold: median ${program.toFixed(0)} ms over ${runs} runs (its image synced to disk)`);
  console.log(`the page, choosing to download link: median ${pageTime} ms (${(pageTime / program).toFixed(2)}x trackfold)`);
  console.log(`the page's longest main-thread task while converting: ${Math.max(...longest).toFixed(0)} ms at most`);
  console.log(`renderer peak resident memory: ${(peak / 1024).toFixed(0)} MiB, ${(idle / 1024).toFixed(0)} MiB before ` +
              'converting (input 62 MiB + output 67 MiB)');
} finally {
  rmSync(dir, { recursive: true, force: true });
}
