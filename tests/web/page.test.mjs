// Proves the one-file page in headless Chromium and Firefox, each opening it
// alone from a folder of its own: it converts both ways byte for byte as the
// programs do, refuses in the programs' own words, takes several files and
// drops anywhere, passes axe-core, and sends nothing anywhere; converts a
// chosen folder and saves every result into a folder (Chromium).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, truncateSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import puppeteer from 'puppeteer-core';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const native = process.env.TRACKFOLD_NATIVE_BUILD ?? path.join(root, 'build/default');
const web = process.env.TRACKFOLD_WEB_BUILD ?? path.join(root, 'build/web');
const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

const browsers = [
  { name: 'chromium', launch: { browser: 'chrome', executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
      args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
             '--disable-component-update', '--disable-sync'] } },
  { name: 'firefox', launch: { browser: 'firefox',
      executablePath: process.env.FIREFOX ?? '/usr/lib/firefox-esr/firefox-esr' } },
];

let dir;
const sha256 = (file) => createHash('sha256').update(readFileSync(file)).digest('hex');

// What a program says of `file` after "PROGRAM: NAME: ".
function programWords(program, file) {
  const run = spawnSync(path.join(native, program), [file, path.join(dir, 'refused.out')]);
  const prefix = `${program}: ${file}: `;
  const err = run.stderr.toString();
  assert.equal(run.status, 1, err);
  assert.ok(err.startsWith(prefix), err);
  return err.slice(prefix.length).trimEnd();
}

let files;

before(() => {
  dir = mkdtempSync(path.join(tmpdir(), 'trackfold-web-'));
  const at = (name) => path.join(dir, name);
  execFileSync(path.join(native, 'make-sample-image'), [at('disk.img'), '4']);
  const report = execFileSync(path.join(native, 'trackfold'), [at('disk.img'), at('disk-full.img')]).toString();
  writeFileSync(at('notes.txt'), 'not a disk image\n');
  copyFileSync(at('disk.img'), at('short.img'));
  truncateSync(at('short.img'), 30000000);
  // Longer than a stored-track image, noise where a header would be, a sixth byte of 0: no disk image.
  writeFileSync(at('backup.zip'), Buffer.from(Array.from({ length: 232 }, (_, i) => (i === 5 ? 0 : (i * 167 + 13) & 255))));
  truncateSync(at('backup.zip'), 90000114);
  const full = readFileSync(at('disk-full.img'));
  // Track 0 of zone 0 is an alt track of this disk, as its report says: the image's first byte lies in it.
  assert.ok(report.includes('Alt Track, Zone 0 Track 0\n'));
  full[0] = 1;
  writeFileSync(at('damaged.img'), full);
  files = { report, at };
});

after(() => rmSync(dir, { recursive: true, force: true }));

// Each case gives the page some files and says what each must become: a
// download equal to a file made by the programs, or their words of refusal.
const cases = [
  { name: 'folds a stored-track image exactly as trackfold does',
    give: ['disk.img'], expect: [{ download: 'disk-full.img', same: 'disk-full.img', report: true }] },
  { name: 'unfolds the full-track image back to the input',
    give: ['disk-full.img'], expect: [{ download: 'disk-stored.img', same: 'disk.img', report: true }] },
  { name: 'refuses in the programs\' own words',
    give: ['notes.txt', 'short.img', 'damaged.img', 'backup.zip'],
    expect: [{ refusal: ['trackfold', 'notes.txt'] }, { refusal: ['trackfold', 'short.img'] },
             { refusal: ['trackunfold', 'damaged.img'] }, { refusal: ['trackfold', 'backup.zip'] }] },
  { name: 'converts several files in turn, a failure beside its name', screenshot: true,
    give: ['disk.img', 'notes.txt', 'disk-full.img'],
    expect: [{ download: 'disk-full.img', same: 'disk-full.img' }, { refusal: ['trackfold', 'notes.txt'] },
             { download: 'disk-stored.img', same: 'disk.img' }] },
  { name: 'a new choice cancels the one still converting', before: ['disk.img', 'disk-full.img'],
    give: ['notes.txt'], expect: [{ refusal: ['trackfold', 'notes.txt'] }] },
  { name: 'takes a drop outside the drop zone', drop: true,
    give: ['tiny.img'], expect: [{ refusal: 'too short to be a disk image: 1 of the 232 header bytes' }] },
];

// Waits until the page has finished with what it was given and says what it shows.
async function shown(page, count) {
  await page.waitForFunction((n) => document.querySelectorAll('#result-list li').length === n &&
    document.getElementById('results').getAttribute('aria-busy') === 'false' &&
    document.getElementById('status').textContent.startsWith('Ready:'), { timeout: 120000, polling: 100 }, count);
  return page.evaluate(() => Array.from(document.querySelectorAll('#result-list li'), (li) => ({
    name: li.querySelector('.name').textContent,
    message: li.querySelector('.message')?.textContent ?? '',
    failed: li.classList.contains('failed'),
    download: li.querySelector('a.download')?.getAttribute('download') ?? null,
    report: li.querySelector('pre.report')?.textContent ?? null,
  })));
}

// The SHA-256 of each result the page offers, from the Blob behind its link.
const offeredSha256 = (page) => page.evaluate(async () => Promise.all(results.map(async ({ blob }) => {
  const digest = await crypto.subtle.digest('SHA-256', await blob.arrayBuffer());
  return Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, '0')).join('');
})));

async function seriousViolations(page) {
  const found = await page.evaluate(async (source) => {
    if (!window.axe) (0, eval)(source);
    const { violations } = await window.axe.run(document, { resultTypes: ['violations'] });
    return violations.filter((v) => v.impact === 'serious' || v.impact === 'critical').map((v) => `${v.id}: ${v.help}`);
  }, axeSource);
  return found;
}

for (const { name: browserName, launch } of browsers) {
  test(`the page in ${browserName}`, async (t) => {
    // The page alone, copied into a folder of its own.
    const alone = path.join(dir, `alone-${browserName}`);
    mkdirSync(alone);
    copyFileSync(path.join(web, 'index.html'), path.join(alone, 'trackfold.html'));
    const browser = await puppeteer.launch({ ...launch, headless: true, userDataDir: path.join(dir, `profile-${browserName}`) });
    try {
      const page = await browser.newPage();
      await page.setViewport({ width: 1000, height: 1100 });
      await page.goto(pathToFileURL(path.join(alone, 'trackfold.html')).href, { waitUntil: 'load' });
      await page.waitForSelector('input#image-file:not([disabled])', { timeout: 30000 });
      const requests = [];
      page.on('request', (request) => requests.push(request.url()));
      assert.deepEqual(await seriousViolations(page), [], 'before a conversion');

      for (const c of cases) {
        await t.test(c.name, async () => {
          if (c.drop) {
            const prevented = await page.evaluate(() => {
              const data = new DataTransfer();
              data.items.add(new File(['x'], 'tiny.img'));
              const drop = new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true });
              document.querySelector('footer').dispatchEvent(drop);
              return drop.defaultPrevented;
            });
            assert.equal(prevented, true, 'the browser would have taken the drop');
          } else {
            const input = await page.$('input#image-file');
            if (c.before) {
              await input.uploadFile(...c.before.map(files.at));
              await page.waitForFunction(() => document.querySelector('#result-list progress'), { polling: 10 });
            }
            await input.uploadFile(...c.give.map(files.at));
          }
          const items = await shown(page, c.give.length);
          const hashes = await offeredSha256(page);
          assert.equal(hashes.length, c.expect.filter((want) => want.download).length, 'results of an earlier choice remain');
          let next = 0;
          c.expect.forEach((want, i) => {
            assert.equal(items[i].name, c.give[i]);
            if (want.download) {
              assert.equal(items[i].failed, false, items[i].message);
              assert.equal(items[i].download, want.download);
              assert.equal(hashes[next++], sha256(files.at(want.same)), `${want.download} differs from the programs'`);
              if (want.report) assert.equal(items[i].report, files.report);
            } else {
              assert.equal(items[i].failed, true);
              const words = typeof want.refusal === 'string' ? want.refusal
                          : programWords(want.refusal[0], files.at(want.refusal[1]));
              assert.equal(items[i].message, words);
            }
          });
          assert.deepEqual(await seriousViolations(page), [], `after: ${c.name}`);
          if (c.screenshot)
            await page.screenshot({ path: path.join(web, `screenshot-${browserName}.png`), fullPage: true });
        });
      }
      if (browserName === 'chromium') {  // the dark scheme, where the engine lets a test ask for it
        await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: 'dark' }]);
        assert.deepEqual(await seriousViolations(page), [], 'in the dark scheme');
        await page.screenshot({ path: path.join(web, 'screenshot-dark.png'), fullPage: true });
      }
      // At a phone's width nothing sticks out of the page.
      await page.setViewport({ width: 360, height: 800 });
      const wider = await page.evaluate(() => Array.from(document.querySelectorAll('body *'))
        .filter((e) => e.getBoundingClientRect().right > document.documentElement.clientWidth + 1)
        .map((e) => e.tagName + (e.id ? `#${e.id}` : '')));
      assert.deepEqual(wider, [], 'sticks out at a phone\'s width');
      const sent = requests.filter((url) => !url.startsWith('blob:') && !url.startsWith('data:'));
      assert.deepEqual(sent, [], 'requests after load');
    } finally {
      await browser.close();
    }
  });
}

// A chosen folder, every image under it converted and named by its path, and
// "Save all to a folder…" writing each result into the folder picked, where
// the origin-private file system stands in for the picker. Chromium alone
// takes a folder for an <input webkitdirectory> and has the picker; the
// file system needs an origin, so the page is served from this machine.
test('a chosen folder, saved into a folder, in chromium', async () => {
  const batch = path.join(dir, 'batch');
  mkdirSync(path.join(batch, 'sub', 'deeper'), { recursive: true });
  copyFileSync(files.at('notes.txt'), path.join(batch, 'notes.txt'));
  copyFileSync(files.at('disk.img'), path.join(batch, 'sub', 'disk.img'));
  copyFileSync(files.at('disk-full.img'), path.join(batch, 'sub', 'deeper', 'disk-full.img'));
  const page_ = readFileSync(path.join(web, 'index.html'));
  const server = createServer((request, response) => {
    response.writeHead(request.url === '/trackfold.html' ? 200 : 404, { 'content-type': 'text/html' });
    response.end(request.url === '/trackfold.html' ? page_ : '');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const browser = await puppeteer.launch({ ...browsers[0].launch, headless: true,
                                           userDataDir: path.join(dir, 'profile-folder') });
  try {
    const page = await browser.newPage();
    await page.evaluateOnNewDocument(() => {
      window.showDirectoryPicker = () => navigator.storage.getDirectory();
      // The main thread's longest task from here on.
      window.longTasks = [];
      new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) window.longTasks.push(entry.duration);
      }).observe({ type: 'longtask' });
    });
    await page.goto(`http://127.0.0.1:${server.address().port}/trackfold.html`, { waitUntil: 'load' });
    await page.waitForSelector('input#image-folder:not([disabled])', { timeout: 30000 });
    // A result of that name is there already: the new one must not replace it.
    await page.evaluate(async () => {
      const root = await navigator.storage.getDirectory();
      const sub = await (await root.getDirectoryHandle('batch', { create: true })).getDirectoryHandle('sub', { create: true });
      const writable = await (await sub.getFileHandle('disk-full.img', { create: true })).createWritable();
      await writable.write('an earlier file');
      await writable.close();
    });
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 300)));  // past the last task of loading
    await page.evaluate(() => { window.longTasks = []; });
    await (await page.$('input#image-folder')).uploadFile(batch);
    await page.click('#save-all');  // while the first image converts
    const items = await shown(page, 3);
    assert.deepEqual(items.map((item) => item.name), ['batch/notes.txt', 'batch/sub/deeper/disk-full.img', 'batch/sub/disk.img']);
    assert.equal(items[0].message, programWords('trackfold', files.at('notes.txt')));
    assert.deepEqual(items.slice(1).map((item) => item.download), ['disk-stored.img', 'disk-full.img']);
    await page.waitForFunction(() => Array.from(document.querySelectorAll('.saved')).every((note) => note.textContent.includes('saved as')) &&
      document.querySelectorAll('.saved').length === 2, { timeout: 60000, polling: 100 });
    const longTasks = await page.evaluate(() => window.longTasks);
    const notes = await page.$$eval('.saved', (all) => all.map((note) => note.textContent.trim()));
    assert.deepEqual(notes, ['saved as batch/sub/deeper/disk-stored.img',
                             'saved as batch/sub/disk-full (1).img, as disk-full.img was there already']);
    const saved = await page.evaluate(async () => {
      const digest = async (file) => Array.from(new Uint8Array(await crypto.subtle.digest('SHA-256', await file.arrayBuffer())),
                                               (b) => b.toString(16).padStart(2, '0')).join('');
      const root = await navigator.storage.getDirectory();
      const sub = await (await root.getDirectoryHandle('batch')).getDirectoryHandle('sub');
      const deeper = await sub.getDirectoryHandle('deeper');
      return {
        stored: await digest(await (await deeper.getFileHandle('disk-stored.img')).getFile()),
        full: await digest(await (await sub.getFileHandle('disk-full (1).img')).getFile()),
        earlier: await (await (await sub.getFileHandle('disk-full.img')).getFile()).text(),
      };
    });
    assert.equal(saved.stored, sha256(files.at('disk.img')));
    assert.equal(saved.full, sha256(files.at('disk-full.img')));
    assert.equal(saved.earlier, 'an earlier file');
    // Converting never kept the page's own thread busy for long.
    assert.ok(longTasks.every((ms) => ms <= 50), `main-thread tasks over 50 ms: ${longTasks.join(', ')}`);
  } finally {
    await browser.close();
    server.close();
  }
});
