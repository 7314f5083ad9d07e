// Times the page reading a collectors' list, in Chromium and Firefox, from
// choosing it to its line under "Lists" (entries taken), beside trackinfo
// --dat reading the same list: ENTRIES roms as trackinfo --write-dat both
// writes them (SHA-256 and all), made by trackfold-list-bench. A fresh
// browser each run; the median of RUNS.
// node bench/page-lists.mjs [ENTRIES] [RUNS]   (after the default and web
// builds, and npm ci in tests/web, whose puppeteer-core it uses)
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const require = createRequire(path.join(root, 'tests/web/package.json'));
const { default: puppeteer } = await import(pathToFileURL(require.resolve('puppeteer-core')).href);
const [entries = '100000', runs = '3'] = process.argv.slice(2);
const native = process.env.TRACKFOLD_NATIVE_BUILD ?? path.join(root, 'build/default');
const web = process.env.TRACKFOLD_WEB_BUILD ?? path.join(root, 'build/web');
const dir = mkdtempSync(path.join(tmpdir(), 'trackfold-page-lists-'));
const list = path.join(dir, 'list.dat');
const image = path.join(dir, 'disk.img');
execFileSync(path.join(native, 'trackfold-list-bench'), [entries, list], { stdio: 'ignore' });
execFileSync(path.join(native, 'make-sample-image'), [image, '3'], { stdio: 'ignore' });
const median = (values) => values.sort((a, b) => a - b)[Math.floor(values.length / 2)];

const launch = {
  chromium: { browser: 'chrome', executablePath: '/usr/bin/chromium',
              args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'] },
  firefox: { browser: 'firefox', executablePath: '/usr/lib/firefox-esr/firefox-esr' },
};

try {
  const trackinfo = [];
  for (let run = 0; run < Number(runs); ++run) {
    const start = process.hrtime.bigint();
    spawnSync(path.join(native, 'trackinfo'), ['--dat', list, image], { stdio: 'ignore' });
    trackinfo.push(Number(process.hrtime.bigint() - start) / 1e6);
  }
  console.log(`trackinfo --dat, a list of ${entries} entries: ${median(trackinfo).toFixed(0)} ms`);
  for (const [name, options] of Object.entries(launch)) {
    const times = [];
    for (let run = 0; run < Number(runs); ++run) {
      const browser = await puppeteer.launch({ ...options, headless: true, userDataDir: path.join(dir, `profile-${name}-${run}`) });
      try {
        const page = await browser.newPage();
        await page.goto(pathToFileURL(path.join(web, 'index.html')).href, { waitUntil: 'load' });
        await page.waitForSelector('input#image-file:not([disabled])', { timeout: 60000 });
        const input = await page.$('input#list-file');
        const start = Date.now();
        await input.uploadFile(list);
        await page.waitForFunction(() => /taken|refused/.test(document.querySelector('#lists-taken > li')?.textContent ?? ''),
                                   { timeout: 600000, polling: 20 });
        times.push(Date.now() - start);
        const said = await page.$eval('#lists-taken > li', (li) => li.textContent);
        if (!said.includes(`${entries}`.replace(/\B(?=(\d{3})+$)/g, ','))) throw new Error(said);
      } finally {
        await browser.close();
      }
    }
    console.log(`the page in ${name}, the same list: ${median(times)} ms (${(median(times) / median(trackinfo)).toFixed(1)}x trackinfo)`);
  }
} finally {
  rmSync(dir, { recursive: true, force: true });
}
