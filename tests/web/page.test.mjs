// Proves the one-file page in headless Chromium and Firefox, each opening it
// alone from a folder of its own: it converts both ways byte for byte as the
// programs do, refuses in the programs' own words, takes several files and
// drops anywhere, stops a batch when asked or before it holds more than a
// browser keeps, passes axe-core, and sends nothing anywhere; converts a
// chosen folder and saves every result into a folder, none over another,
// and a folder of 40 images whose results are written as each is made
// (Chromium); and those 40 images with no save folder, each result handed
// to the browser's downloads as it is made, the browser's memory staying
// within bounds (Chromium and Firefox); gives the hashes of both layouts of the
// known-answer table and a checksum list that sha256sum -c passes beside the
// results saved.
import { test as nodeTest, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { closeSync, copyFileSync, existsSync, linkSync, mkdirSync, mkdtempSync, openSync, readFileSync, readSync,
         readdirSync, rmSync, statSync, truncateSync, writeFileSync } from 'node:fs';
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

// A browser that could not be started (a busy machine: its launch timed
// out, or it exited before it answered) is no result of the page's: it is
// started again, a bounded number of times, saying so, its profile new.
// Puppeteer gives up on any one call into the browser after 180 s by default,
// a wait for the page included, whatever that wait's own timeout: the
// longest wait here (a batch of forty, 600 s) sets the bound instead.
async function launched(options, attempts = 3) {
  for (let attempt = 1; ; attempt++) {
    try {
      return await puppeteer.launch({ protocolTimeout: 660000, ...options });
    } catch (error) {
      if (attempt >= attempts) throw error;
      console.error(`# could not start ${options.browser ?? 'the browser'} (${error.message.split('\n')[0]}); `
                    + `starting it again, attempt ${attempt + 1} of ${attempts}`);
      if (options.userDataDir) rmSync(options.userDataDir, { recursive: true, force: true });
      await new Promise((resolve) => setTimeout(resolve, 1000 * attempt));
    }
  }
}

// TRACKFOLD_BROWSERS=chromium (or firefox) proves the page in that engine
// alone, so that both can be proven side by side, each in a run of its own.
const engines = (process.env.TRACKFOLD_BROWSERS ?? 'chromium,firefox').split(',');
const inChromium = { skip: !engines.includes('chromium') && 'Chromium is not among TRACKFOLD_BROWSERS' };
const chosen = (name) => engines.includes(name);
// TRACKFOLD_PAGE_PART=forty runs the batches of forty images alone, =rest
// everything else, so that the two can run side by side.
const part = process.env.TRACKFOLD_PAGE_PART ?? 'all';
function test(name, ...rest) {
  if (part === 'all' || (part === 'forty') === name.startsWith('forty')) return nodeTest(name, ...rest);
  return nodeTest(name, { skip: `not in TRACKFOLD_PAGE_PART=${part}` }, () => {});
}

let dir;
// A file's SHA-256, read through one buffer kept for it (a 70 MB image read
// whole is 70 MB of fresh memory each time); a file unchanged since it was
// last hashed (the same file, size and times) is not read again.
const hashBuffer = Buffer.alloc(4 << 20);
const hashed = new Map();
function sha256(file) {
  const { ino, size, mtimeNs, ctimeNs } = statSync(file, { bigint: true });
  const key = `${ino} ${size} ${mtimeNs} ${ctimeNs}`;
  if (hashed.get(file)?.key === key) return hashed.get(file).hash;
  const hash = createHash('sha256');
  const fd = openSync(file, 'r');
  try {
    for (let got; (got = readSync(fd, hashBuffer, 0, hashBuffer.length, null)) > 0;) hash.update(hashBuffer.subarray(0, got));
  } finally {
    closeSync(fd);
  }
  hashed.set(file, { key, hash: hash.digest('hex') });
  return hashed.get(file).hash;
}

// What a program says of `file` after "PROGRAM: NAME: ".
// What `program` says of `file` after "PROGRAM: NAME: ": why it refuses it,
// or, with a `status` of 0, what it warns of converting it.
function programWords(program, file, status = 1) {
  // An output converted is let go of at once: the next refusal's output is no earlier disk.
  const out = path.join(dir, 'said.out');
  const run = spawnSync(path.join(native, program), [file, out]);
  rmSync(out, { force: true });
  const prefix = `${program}: ${file}: `;
  const err = run.stderr.toString();
  assert.equal(run.status, status, err);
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
  linkSync(at('disk-full.img'), at('disk.full'));  // as the README names it
  const full = readFileSync(at('disk-full.img'));
  // Track 0 of zone 0 is an alt track of this disk, as its report says: the image's first byte lies in it.
  assert.ok(report.includes('Alt Track, Zone 0 Track 0\n'));
  full[0] = 1;
  writeFileSync(at('damaged.img'), full);
  // A full-track image whose first track is a data track, so that its header
  // is its first bytes, as a stored-track image's is (zone 0's alt-track
  // row moved off track 0); padded to the next multiple of 512, as a copy
  // through a block device leaves it, and cut short, as an unfinished
  // download: neither is to be folded.
  execFileSync(path.join(native, 'make-sample-image'), [at('k0.img'), '3']);
  const k0 = readFileSync(at('k0.img'));
  for (let i = 0; i < 12; ++i) k0[32 + i] = 5 + 10 * i;
  writeFileSync(at('k0.img'), k0);
  execFileSync(path.join(native, 'trackfold'), [at('k0.img'), at('k0.full')]);
  copyFileSync(at('k0.full'), at('padded.img'));
  truncateSync(at('padded.img'), 70627840);
  copyFileSync(at('k0.full'), at('cut.img'));
  truncateSync(at('cut.img'), 66000000);
  // A blank disk with that header, of the stored-track size, reads as either layout: folded as its size says,
  // with a warning.
  writeFileSync(at('either.img'), k0.subarray(0, 232));
  truncateSync(at('either.img'), 64931840);
  assert.equal(spawnSync(path.join(native, 'trackfold'), [at('either.img'), at('either-full.img')]).status, 0);
  // The stored-track size, its header blank: no padding makes it a disk.
  writeFileSync(at('blank.img'), '');
  truncateSync(at('blank.img'), 64931840);
  // Names of one image, for batches bigger than a browser keeps: links, taking no room.
  const many = Array.from({ length: 24 }, (_, i) => `many-${i + 1}.img`);
  for (const name of [...many, 'game-10.img', 'Game-9.img', 'game-1.img']) linkSync(at('disk.img'), at(name));
  files = { report, at, many };
});

after(() => rmSync(dir, { recursive: true, force: true }));

// The known-answer table every build checks: name, size and the four hashes, by name.
const answers = new Map(readFileSync(path.join(root, 'tests/hash_answers.txt'), 'utf8').split('\n')
  .filter((line) => line && !line.startsWith('#')).map((line) => line.split(' '))
  .map(([name, size, crc32, md5, sha1, sha256]) => [name, { size: Number(size), crc32, md5, sha1, sha256 }]));
// The published vectors' bytes, as the table's comment gives them.
const vectors = { empty: '', abc: 'abc', 'two-block': 'abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq',
                  'million-a': 'a'.repeat(1000000), fox: 'The quick brown fox jumps over the lazy dog', check: '123456789' };

// The table's generated images, made once as the suite makes its files: the
// stored-track ones by make-sample-image, their full-track forms by trackfold.
let tableImages = null;
function knownImages() {
  if (tableImages) return tableImages;
  const at = (name) => path.join(dir, 'known', `${name}.img`);
  mkdirSync(path.join(dir, 'known'));
  const types = [0, 1, 2, 3, 4, 5, 6];
  for (const type of types) {
    execFileSync(path.join(native, 'make-sample-image'), [at(`sample-${type}-stored`), String(type)]);
    execFileSync(path.join(native, 'trackfold'), [at(`sample-${type}-stored`), at(`sample-${type}-full`)]);
  }
  copyFileSync(at('sample-3-stored'), at('sample-3-stored-padded'));
  truncateSync(at('sample-3-stored-padded'), 64931840 + 4096);
  // Each batch's image, and the table's name for its result's layout.
  tableImages = [
    [...types.map((type) => [`sample-${type}-stored`, `sample-${type}-full`]), ['sample-3-stored-padded', 'sample-3-full']],
    types.map((type) => [`sample-${type}-full`, `sample-${type}-stored`]),
  ].map((batch) => batch.map(([name, result]) => ({ name, result, file: at(name) })));
  return tableImages;
}

// The hashes each result shows, both layouts: [{ layout, size, crc32, md5, sha1, sha256 } as read, as converted].
const shownHashes = (page) => page.$$eval('#result-list li', (items) => items.map((li) =>
  Array.from(li.querySelectorAll('details.hashes dl'), (list) => {
    const [size, crc32, md5, sha1, sha256] = Array.from(list.querySelectorAll('dd code'), (code) => code.textContent);
    return { size: Number(size), crc32, md5, sha1, sha256 };
  })));

// Each case gives the page some files and says what each must become: a
// download equal to a file made by the programs, their words of refusal, or
// not converted as the batch was stopped first.
const cases = [
  { name: 'folds a stored-track image exactly as trackfold does',
    give: ['disk.img'], expect: [{ download: 'disk-full.img', same: 'disk-full.img', report: true }] },
  { name: 'unfolds the full-track image back to the input',
    give: ['disk-full.img'], expect: [{ download: 'disk-stored.img', same: 'disk.img', report: true }] },
  { name: 'names the result of disk.full as the README names the image it came from',
    give: ['disk.full'], expect: [{ download: 'disk.img', same: 'disk.img' }] },
  { name: 'refuses in the programs\' own words',
    give: ['backup.zip', 'damaged.img', 'notes.txt', 'short.img'],
    expect: [{ refusal: ['trackfold', 'backup.zip'] }, { refusal: ['trackunfold', 'damaged.img'] },
             { refusal: ['trackfold', 'notes.txt'] },
             { refusal: ['trackfold', 'short.img'],
               remedy: 'To convert what it holds anyway, pad it with zeros to 64,931,840 bytes first '
                     + '(on Linux: truncate -s 64931840 short.img) and choose it again.' }] },
  { name: 'a remedy is its finding\'s: a blank header of the stored-track size is refused with none',
    give: ['blank.img'], expect: [{ refusal: ['trackfold', 'blank.img'] }] },
  { name: 'a full-track image padded goes back, one cut short is refused, as the programs take them',
    give: ['cut.img', 'padded.img'],
    expect: [{ refusal: ['trackfold', 'cut.img'] }, { download: 'padded-stored.img', same: 'k0.img' }] },
  { name: 'warns of an image that reads as either layout, as trackfold does',
    give: ['either.img'], expect: [{ download: 'either-full.img', same: 'either-full.img', warning: ['trackfold', 'either.img'] }] },
  { name: 'converts several files in turn, a failure beside its name', screenshot: true,
    give: ['disk-full.img', 'disk.img', 'notes.txt'],
    expect: [{ download: 'disk-stored.img', same: 'disk.img' }, { download: 'disk-full.img', same: 'disk-full.img' },
             { refusal: ['trackfold', 'notes.txt'] }] },
  // A file dialog hands files over in the browser's order (Firefox: "game-10" first); the page sorts them as people do.
  { name: 'files chosen in any order are converted in the order people sort names',
    give: ['game-10.img', 'Game-9.img', 'game-1.img'], listed: ['game-1.img', 'Game-9.img', 'game-10.img'],
    expect: ['game-1-full.img', 'Game-9-full.img', 'game-10-full.img'].map((download) => ({ download, same: 'disk-full.img' })) },
  { name: 'a new choice cancels the one still converting', before: ['disk.img', 'disk-full.img'],
    give: ['notes.txt'], expect: [{ refusal: ['trackfold', 'notes.txt'] }] },
  { name: 'Cancel keeps what finished and says what was left', stop: true,
    give: ['disk-full.img', 'disk.img', 'notes.txt'],
    expect: [{ download: 'disk-stored.img', same: 'disk.img' }, { stopped: true }, { stopped: true }],
    status: 'Stopped: 1 of 3 files converted, 2 left, not converted.' },
  { name: 'a file removed since it was chosen is said to be', remove: 'gone.img',
    give: ['disk.img', 'gone.img'],
    expect: [{ download: 'disk-full.img', same: 'disk-full.img' },
             { refusal: 'could not be read: it was changed or removed since it was chosen; choose it again' }] },
  { name: 'a drop without files leaves the results as they were', dropText: true,
    give: ['notes.txt'], expect: [{ refusal: ['trackfold', 'notes.txt'] }] },
  // As many results as the browser is given to keep: the page stops short of it, keeps what it made and says what to do.
  { name: 'a batch too big to keep stops in time, saying what to do', many: 24 },
  { name: 'takes a drop outside the drop zone', drop: true,
    give: ['tiny.img'], expect: [{ refusal: 'too short to be a disk image: 1 of the 232 header bytes' }] },
];

// Waits until the page has finished with what it was given and says what it shows.
async function shown(page, count, timeout = 120000) {
  try {
    await page.waitForFunction((n) => document.querySelectorAll('#result-list li').length === n &&
      !document.querySelector('#result-list progress') &&
      /^(Ready:|Stopped)/.test(document.getElementById('status').textContent), { timeout, polling: 100 }, count);
  } catch (error) {
    // Where it stood, if the page still answers: a stalled page and a stalled browser look alike otherwise.
    // "reading" is the page's word until the worker says more: whether that worker's module got ready tells which.
    const where = await Promise.race([
      page.evaluate(async () => `${document.getElementById('status').textContent} | ${Array.from(
        document.querySelectorAll('#result-list li'), (li) => `${li.textContent.slice(0, 80)} ${
          li.querySelector('progress')?.value ?? ''}`).join(' | ')} | the batch's worker: ${await Promise.race([
        batch ? batch.ready.then(() => 'ready') : 'none', new Promise((resolve) => setTimeout(resolve, 1000, 'not ready'))])}`),
      new Promise((resolve) => setTimeout(resolve, 5000, 'the page did not answer in 5 s')),
    ]).catch((why) => `the page did not answer: ${why.message}`);
    error.message += `; the page showed: ${where}`;
    throw error;
  }
  return page.evaluate(() => Array.from(document.querySelectorAll('#result-list li'), (li) => ({
    name: li.querySelector('.name').textContent,
    message: li.querySelector('.message')?.textContent ?? '',
    remedy: li.querySelector('.remedy')?.textContent ?? null,
    step: li.querySelector('.step')?.textContent ?? null,
    warning: li.querySelector('.warning')?.textContent ?? null,
    failed: li.classList.contains('failed'),
    download: li.querySelector('a.download')?.getAttribute('download') ?? null,
    linked: li.querySelector('a.download')?.textContent ?? null,
    report: li.querySelector('pre.report')?.textContent ?? null,
    described: Array.from(li.querySelectorAll('dt'), (dt) => `  ${dt.textContent}: ${dt.nextElementSibling.textContent}`),
  })));
}

// Whether leaving the page now would make the browser ask first.
const asksBeforeLeaving = (page) => page.evaluate(() => {
  const leaving = new Event('beforeunload', { cancelable: true });
  window.dispatchEvent(leaving);
  return leaving.defaultPrevented;
});

// The status, and what the live region said last: the same once the page is done.
const said = (page) => page.evaluate(() => ({ status: document.getElementById('status').textContent,
                                              announced: document.getElementById('announce').textContent }));

// The SHA-256 of each result the page offers, read from the Blob its link
// hands the browser's download, one at a time, each let go of before the
// next, as a user downloads them.
const offeredSha256 = (page) => page.evaluate(async () => {
  const hashes = [];
  for (const result of trackfoldPage.results()) {
    const blob = await trackfoldPage.offered(result);
    const digest = await crypto.subtle.digest('SHA-256', await blob.arrayBuffer());
    trackfoldPage.letGoOfOffer(result);
    hashes.push(Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, '0')).join(''));
  }
  return hashes;
});

// A result held in memory, downloaded by a click on its link as a user
// does, into `into`: its SHA-256 once the file is complete. Or any link's,
// `index` being its selector.
async function downloaded(page, into, index, name, size = 70627520) {
  const session = await page.createCDPSession();
  await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: into });
  await page.evaluate((i) => (typeof i === 'number' ? trackfoldPage.results()[i].link : document.querySelector(i)).click(), index);
  const file = path.join(into, name);
  for (let waited = 0; !(existsSync(file) && statSync(file).size === size); waited += 100) {
    assert.ok(waited < 60000, `${name} was not downloaded: ${readdirSync(into).join(', ')}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  await session.detach();
  return sha256(file);
}

// Where the browser will not read a result back, the page says so beside it
// and offers no link: the browser's reads are made to fail, as Chromium's
// fail for a Blob its store refused, and the last result's link is clicked.
const refusedOffer = (page) => page.evaluate(async () => {
  const read = Blob.prototype.arrayBuffer;
  Blob.prototype.arrayBuffer = () => Promise.reject(new DOMException('The requested file could not be read', 'NotReadableError'));
  const { item, link } = trackfoldPage.results().at(-1);
  try {
    link.click();
    for (let waited = 0; item.querySelector('a.download') && waited < 10000; waited += 50)
      await new Promise((resolve) => setTimeout(resolve, 50));
  } finally {
    Blob.prototype.arrayBuffer = read;
  }
  return { message: item.querySelector('.message').textContent, link: Boolean(item.querySelector('a.download')),
           announced: document.getElementById('announce').textContent };
});

async function seriousViolations(page) {
  const found = await page.evaluate(async (source) => {
    if (!window.axe) (0, eval)(source);
    const { violations } = await window.axe.run(document, { resultTypes: ['violations'] });
    return violations.filter((v) => v.impact === 'serious' || v.impact === 'critical').map((v) => `${v.id}: ${v.help}`);
  }, axeSource);
  return found;
}

for (const { name: browserName, launch } of browsers.filter(({ name }) => chosen(name))) {
  test(`the page in ${browserName}`, async (t) => {
    // The page alone, copied into a folder of its own.
    const alone = path.join(dir, `alone-${browserName}`);
    mkdirSync(alone);
    copyFileSync(path.join(web, 'index.html'), path.join(alone, 'trackfold.html'));
    const browser = await launched({ ...launch, headless: true, userDataDir: path.join(dir, `profile-${browserName}`) });
    try {
      const page = await browser.newPage();
      await page.setViewport({ width: 1000, height: 1100 });
      await page.goto(pathToFileURL(path.join(alone, 'trackfold.html')).href, { waitUntil: 'load' });
      await page.waitForSelector('input#image-file:not([disabled])', { timeout: 120000 });
      const requests = [];
      page.on('request', (request) => requests.push(request.url()));
      assert.deepEqual(await seriousViolations(page), [], 'before a conversion');

      for (const c of cases) {
        await t.test(c.name, async () => {
          const give = c.many ? files.many.slice(0, c.many) : c.give;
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
            if (c.stop) {
              // The second file's answer never reaches the page, however soon the worker
              // gives it: Stop always comes first, on a busy machine too.
              await page.evaluate(() => {
                const worker = trackfoldPage.nextWorker();
                const handler = Object.getOwnPropertyDescriptor(Worker.prototype, 'onmessage');
                Object.defineProperty(worker, 'onmessage', { configurable: true, get() { return handler.get.call(this); },
                  set(answer) {
                    handler.set.call(this, (event) => {
                      const second = document.getElementById('status').textContent.startsWith('Converting 2 of 3');
                      if (!second || event.data.type === 'progress') answer(event);
                    });
                  } });
              });
            }
            if (c.remove) copyFileSync(files.at('disk.img'), files.at(c.remove));
            await input.uploadFile(...give.map(files.at));
            if (c.remove) rmSync(files.at(c.remove));  // while the first file converts
            if (c.stop) {
              // The status counts, and the file not yet reached waits.
              await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('Converting 2 of 3'),
                                         { timeout: 60000, polling: 10 });
              assert.equal(await page.$eval('#result-list li:nth-child(3) .step', (step) => step.textContent), 'waiting');
              await page.click('#stop');
            }
          }
          if (c.dropText) {
            await shown(page, give.length);
            // Text dragged onto the page, or the page's own link: handled at once, so its harm would show here.
            const left = await page.evaluate(() => {
              const data = new DataTransfer();
              data.setData('text/plain', 'some words');
              data.setData('text/uri-list', document.querySelector('a.download')?.href ?? 'blob:x');
              document.querySelector('footer').dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
              return document.querySelectorAll('#result-list li').length;
            });
            assert.equal(left, give.length, 'a drop without files emptied the list');
          }
          const items = await shown(page, give.length);
          const { status, announced } = await said(page);
          let { expect } = c;
          if (c.many) {
            const made = Number(status.match(/^Stopped after (\d+) of 24 files: /)?.[1]);
            assert.ok(made > 0 && made < c.many, status);
            expect = give.map((name, i) => (i < made ? { download: name.replace('.img', '-full.img'), same: 'disk-full.img' }
              : { stopped: 'not converted: no room for it until the results above are saved' }));
          }
          const hashes = await offeredSha256(page);
          assert.equal(hashes.length, expect.filter((want) => want.download).length, 'results of an earlier choice remain');
          let next = 0;
          expect.forEach((want, i) => {
            assert.equal(items[i].name, (c.listed ?? give)[i]);
            if (want.download) {
              assert.equal(items[i].failed, false, items[i].message);
              assert.equal(items[i].download, want.download);
              assert.equal(items[i].warning, want.warning ? programWords(want.warning[0], files.at(want.warning[1]), 0) : null);
              assert.equal(hashes[next++], sha256(files.at(want.same)), `${want.download} differs from the programs'`);
              if (want.report) {
                assert.equal(items[i].report, files.report);
                // What trackinfo says of it, between its name and its verdict.
                const said = execFileSync(path.join(native, 'trackinfo'), [files.at(give[i])]).toString().split('\n');
                assert.deepEqual(items[i].described, said.slice(1, -2));
              }
            } else if (want.stopped) {
              assert.equal(items[i].download, null);
              assert.equal(items[i].step, want.stopped === true ? 'not converted: stopped before it was finished' : want.stopped);
            } else {
              assert.equal(items[i].failed, true);
              assert.equal(items[i].download, null, 'a refused file offers a download');
              const words = typeof want.refusal === 'string' ? want.refusal
                          : programWords(want.refusal[0], files.at(want.refusal[1]));
              assert.equal(items[i].message, `not converted: ${words}`);
              assert.equal(items[i].remedy, want.remedy ?? null);
            }
          });
          if (c.status) assert.equal(status, c.status);
          assert.equal(announced, status);
          // Results that were neither downloaded nor saved: leaving asks first.
          assert.equal(await asksBeforeLeaving(page), hashes.length > 0);
          if (c.many) {
            if (browserName === 'chromium') {  // the link itself, clicked, downloads the right bytes
              const into = mkdtempSync(path.join(dir, 'downloads-'));
              assert.equal(await downloaded(page, into, 0, expect[0].download), sha256(files.at('disk-full.img')));
              rmSync(into, { recursive: true });
            }
            const refused = await refusedOffer(page);
            assert.deepEqual(refused, { message: 'could not be kept; convert it again', link: false,
                                        announced: `${give[hashes.length - 1]}: could not be kept; convert it again` });
          }
          assert.deepEqual(await seriousViolations(page), [], `after: ${c.name}`);
          if (c.screenshot)
            await page.screenshot({ path: path.join(web, `screenshot-${browserName}.png`), fullPage: true });
        });
      }
      await t.test('hashes both layouts as the known-answer table has them', async () => {
        // The published vectors through the workers' own hashing, cut in
        // pieces that come last first, as zones of a result may.
        const vectorHashes = await page.evaluate((inputs) => new Promise((resolve, reject) => {
          const source = atob(document.getElementById('worker-hashes').textContent.trim());
          const worker = new Worker(URL.createObjectURL(new Blob([source, `
            onmessage = async ({ data }) => {
              const out = {};
              for (const [name, text] of data) {
                const bytes = new TextEncoder().encode(text);
                const stream = await streamHashes();
                const pieces = [];
                for (let at = 0; at < bytes.length; at += 65521) pieces.push([at, bytes.subarray(at, at + 65521)]);
                for (const [at, piece] of pieces.reverse()) stream.add(at, piece);
                out[name] = stream.values();
              }
              postMessage({ type: 'vectors', out });
            };`], { type: 'text/javascript' })));
          worker.onerror = (event) => reject(new Error(event.message));
          worker.addEventListener('message', ({ data }) => {
            if (data.type !== 'vectors') return;
            worker.terminate();
            resolve(data.out);
          });
          worker.postMessage(inputs);
        }), Object.entries(vectors));
        for (const name of Object.keys(vectors)) assert.deepEqual(vectorHashes[name], answers.get(name), name);
        // The generated images, each way, with hashing asked for: what each
        // result shows, and the checksum list offered.
        await page.$eval('#hash', (box) => { box.checked = true; });
        for (const batch of knownImages()) {
          await (await page.$('input#image-file')).uploadFile(...batch.map((image) => image.file));
          const items = await shown(page, batch.length, 300000);
          const hashes = await shownHashes(page);
          // Listed as people sort names: each item's image by its name.
          const images = items.map((item) => batch.find((image) => `${image.name}.img` === item.name));
          // Each side named by its layout, as trackinfo --hash names it: the input's by its size, the result's the other.
          const layouts = await page.$$eval('#result-list li', (all) => all.map((li) =>
            Array.from(li.querySelectorAll('p.layout'), (p) => /, ([^,]+), as (?:read|converted):$/.exec(p.textContent)?.[1])));
          const layoutWords = (size) => ({ 64931840: 'stored-track', 70627520: 'full-track' }[size] ?? 'neither layout\'s size');
          images.forEach((image, i) => {
            assert.equal(items[i].failed, false, items[i].message);
            assert.deepEqual(hashes[i], [answers.get(image.name), answers.get(image.result)], image.name);
            assert.deepEqual(layouts[i], [layoutWords(answers.get(image.name).size), layoutWords(answers.get(image.result).size)],
                             image.name);
          });
          const list = images.map((image, i) =>
            `${answers.get(image.name).sha256}  ${image.name}.img\n${answers.get(image.result).sha256}  ${items[i].download}\n`).join('');
          // The module writes the list a moment after the last result shows.
          await page.waitForFunction((expected) => trackfoldPage.checksums() === expected, { timeout: 120000, polling: 100 }, list)
            .catch(() => {});
          const offered = await page.evaluate(() => ({ list: trackfoldPage.checksums(),
                                                       link: !document.getElementById('checksums').hidden }));
          assert.deepEqual(offered, { link: true, list });
        }
        await page.$eval('#hash', (box) => { box.checked = false; });
        // Open, for the checks of the whole page after this.
        await page.$$eval('details', (all) => all.forEach((details) => { details.open = true; }));
        assert.deepEqual(await seriousViolations(page), [], 'with the hashes shown');
      });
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

// Collectors' lists in the page, in both engines, against what trackinfo
// says of the same files and lists. A list dropped in with the images is
// taken by its content: each image, converted or refused, then shows the
// verdict trackinfo gives, in its words, with the list that holds the
// entry; an entry trackinfo skips is skipped at the same line, in the same
// words. Lists that cannot be read are refused, naming the list, its line
// and the model's words; one larger than a list may be, before it is read.
// The list of the results the page offers is one
// trackinfo --dat accepts for the images and their results.
const listDat = (games) => `<?xml version="1.0"?>
<!DOCTYPE datafile PUBLIC "-//Logiqx//DTD ROM Management Datafile//EN" "http://www.logiqx.com/Dats/datafile.dtd">
<datafile>
\t<header><name>page test</name></header>
${games.map(([game, rom]) => `\t<game name="${game}">\n\t\t${rom}\n\t</game>\n`).join('')}</datafile>
`;
// The <rom> trackinfo writes for `file` in `layout`, its attributes changed as given.
function romOf(layout, file, change = (rom) => rom) {
  const run = spawnSync(path.join(native, 'trackinfo'), ['--write-dat', layout, file]);
  assert.equal(run.status, 0, run.stderr.toString());
  return change(/<rom [^>]*\/>/.exec(run.stdout.toString())[0]);
}
let listFiles = null;
function makeLists() {
  if (listFiles) return listFiles;
  const at = (name) => path.join(dir, 'lists', name);
  mkdirSync(path.join(dir, 'lists'));
  // Each image, and the verdict trackinfo gives it against good.dat.
  const images = [['disk.img', 'as_it_is'], ['k0.img', 'other_layout'], ['damaged.img', 'bad_dump'],
                  ['notes.txt', 'differs'], ['blank.img', 'no_entry']];
  for (const [name] of images) linkSync(files.at(name), at(name));
  writeFileSync(at('k0.dat'), listDat([['K0', romOf('full', at('k0.img'))]]));
  writeFileSync(at('good.dat'), listDat([
    ['Disk', romOf('stored', at('disk.img'))],
    ['K0', romOf('full', at('k0.img'))],
    ['Damaged', romOf('full', at('damaged.img'), (rom) => rom.replace('/>', ' status="baddump"/>'))],
    ['Notes', '<rom name="notes.txt" size="17" crc="00000000"/>'],
    ['Odd', '<rom name="odd.img" size="12" crc="ABCDEF01"/>'],
  ]));
  const bad = {
    'entity.dat': '<?xml version="1.0"?>\n<!DOCTYPE datafile [\n<!ENTITY x SYSTEM "file:///etc/passwd">]>\n<datafile>&x;</datafile>\n',
    'laughs.dat': `<?xml version="1.0"?>\n<!DOCTYPE datafile [<!ENTITY a "ha">${Array.from({ length: 9 }, (_, i) =>
      `<!ENTITY ${'b'.repeat(i + 1)} "${(i ? 'b'.repeat(i) : 'a').replace(/^.*$/, (e) => `&${e};`.repeat(10))}">`).join('')}]>\n<datafile>&bbbbbbbbb;</datafile>\n`,
    'broken.dat': '<?xml version="1.0"?>\n<datafile>\n<game name="a">\n</datafile>\n',
    'other.xml': '<?xml version="1.0"?>\n<!-- a list of another form -->\n\n<softwarelist name="x"/>\n',
    'huge.dat': '',
    // An encoding expat does not know, whose escape would hide an entity from a scan of the bytes.
    'iso2022.dat': '<?xml version="1.0" encoding="ISO-2022-JP"?>\n<!DOC\x1b(BTYPE datafile [<!ENT\x1b(BITY g "x">]>\n<datafile>&g;</datafile>\n',
    // Attribute defaults that would make a good entry a bad dump, in UTF-16 as in UTF-8.
    'defaults16.dat': Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from('<?xml version="1.0" encoding="UTF-16"?>\n'
      + '<!DOCTYPE datafile [<!ATTLIST rom status CDATA "baddump">]>\n<datafile><game name="g">\n'
      + `${romOf('stored', at('disk.img'))}\n</game></datafile>\n`, 'utf16le')]),
    // An entity a DTD named (never read) might declare, in an attribute, which the parser would drop.
    'dropped.dat': '<?xml version="1.0"?>\n<!DOCTYPE datafile SYSTEM "http://127.0.0.1:9/datafile.dtd">\n<datafile>\n'
      + `<game name="&e;">\n${romOf('stored', at('disk.img'))}\n</game>\n</datafile>\n`,
    'zipped.dat': Buffer.from('PK\x03\x04\x14\x00\x00\x00list.dat', 'latin1'),
    // Every entry skipped: each said, and the list refused.
    'skipped.dat': '<?xml version="1.0"?>\n<datafile>\n<game name="g">\n<rom name="b.img" size="1" crc="XYZ"/>\n</game>\n</datafile>\n',
  };
  for (const [name, text] of Object.entries(bad)) writeFileSync(at(name), text);
  truncateSync(at('huge.dat'), 2 ** 30 + 1);  // past the largest list read, no room taken
  // Lists as expat reads them: UTF-16 of either order, with a byte-order mark or without;
  // ISO-8859-1 byte for byte, whose 0x85 is a control character, not an ellipsis; a line
  // ended by CR alone, or by CR LF, one line. Each keeps disk.img's entry and skips another.
  const encoded = (declaration, end) => [declaration,
    '<!DOCTYPE datafile PUBLIC "-//Logiqx//DTD ROM Management Datafile//EN" "http://www.logiqx.com/Dats/datafile.dtd">',
    '<datafile>', '\t<header><name>encodings</name></header>',
    '\t<game name="Disque \u00e9">', `\t\t${romOf('stored', at('disk.img'))}`, '\t</game>',
    '\t<game name="Odd">', '\t\t<rom name="odd\u0085.img" size="12" crc="abcdef01"/>', '\t</game>', '</datafile>', ''].join(end);
  const wide = Buffer.from(encoded('<?xml version="1.0" encoding="UTF-16"?>', '\n'), 'utf16le');
  const readable = {
    'utf16le.dat': Buffer.concat([Buffer.from([0xff, 0xfe]), wide]),
    'utf16be.dat': Buffer.from(wide).swap16(),
    'latin1.dat': Buffer.from(encoded('<?xml version="1.0" encoding="ISO-8859-1"?>', '\r\n'), 'latin1'),
    'cr.dat': Buffer.from(encoded('<?xml version="1.0"?>', '\r')),
  };
  for (const [name, bytes] of Object.entries(readable)) writeFileSync(at(name), bytes);
  listFiles = { at, images, bad: Object.keys(bad), readable: Object.keys(readable) };
  return listFiles;
}

// What trackinfo says of `files` against `list`: its JSON, and its standard error.
function trackinfoDat(list, ...checked) {
  const run = spawnSync(path.join(native, 'trackinfo'), ['--dat', list, '--json', ...checked]);
  return { status: run.status, json: run.status === 2 ? null : JSON.parse(run.stdout.toString()), err: run.stderr.toString() };
}

// trackinfo's words with the bytes it writes as \\ooo for a terminal (a control character's) given back.
const unescaped = (text) => Buffer.from(Buffer.from(text).toString('latin1')
  .replace(/\\([0-7]{3})/g, (_, octal) => String.fromCharCode(parseInt(octal, 8))), 'latin1').toString();

for (const { name: browserName, launch } of browsers.filter(({ name }) => chosen(name))) {
  test(`collectors' lists in ${browserName}`, async () => {
    const { at, images, bad, readable } = makeLists();
    const alone = mkdtempSync(path.join(dir, `lists-${browserName}-`));
    copyFileSync(path.join(web, 'index.html'), path.join(alone, 'trackfold.html'));
    const browser = await launched({ ...launch, headless: true, userDataDir: path.join(dir, `profile-lists-${browserName}`) });
    try {
      const page = await browser.newPage();
      await page.goto(pathToFileURL(path.join(alone, 'trackfold.html')).href, { waitUntil: 'load' });
      await page.waitForSelector('input#image-file:not([disabled])', { timeout: 120000 });
      const requests = [];
      page.on('request', (request) => requests.push(request.url()));
      // Bad lists, chosen as lists: each refused with its line and the model's words, as trackinfo refuses it.
      await (await page.$('input#list-file')).uploadFile(...bad.map(at));
      await page.waitForFunction((n) => document.querySelectorAll('#lists-taken > li').length === n, { timeout: 120000 }, bad.length);
      const refused = await page.$$eval('#lists-taken > li', (items) => items.map((li) => li.textContent));
      // One parser in both: the same words, the parser's own too, and every entry skipped said.
      bad.forEach((name, i) => {
        const lines = trackinfoDat(at(name), at('disk.img')).err.split('\n').filter(Boolean)
          .map((line) => line.replace(`trackinfo: ${at(name)}: `, ''));
        assert.ok(lines.length > 0, name);
        assert.equal(refused[i], `${name} refused: ${lines.at(-1)}${lines.slice(0, -1).join('')}`);
      });
      assert.match(await page.$eval('#status', (status) => status.textContent), /^No list taken\. entity\.dat: line 2: /);
      // Lists in the encodings expat knows: each taken as trackinfo takes it, its entry skipped at trackinfo's line.
      await (await page.$('input#list-file')).uploadFile(...readable.map(at));
      await page.waitForFunction((first) => document.querySelector('#lists-taken > li .name')?.textContent === first,
                                 { timeout: 120000 }, readable[0]);
      const taken = await page.$$eval('#lists-taken > li', (items) => items.map((li) => li.textContent));
      for (const [i, name] of readable.entries()) {
        const said = trackinfoDat(at(name), at('disk.img'));
        assert.equal(said.json?.[0].verdict, 'as_it_is', `${name}: ${said.err}`);
        const skips = said.err.split('\n').filter(Boolean).map((line) => line.replace(`trackinfo: ${at(name)}: `, ''));
        assert.equal(skips.length, 1, said.err);
        assert.equal(taken[i], `${name} 1 entry taken, 1 skipped:${unescaped(skips[0])}`);
        assert.equal(await page.evaluate((bytes) => trackfoldPage.isList(new File([new Uint8Array(bytes)], 'x.dat')),
                                         [...readFileSync(at(name))]), true, `${name} dropped with images`);
      }
      // The good list dropped in with the images: taken as a list, by its content.
      await (await page.$('input#image-file')).uploadFile(at('good.dat'), ...images.map(([name]) => at(name)));
      const items = await shown(page, images.length, 300000);
      const lists = await page.$$eval('#lists-taken > li', (all) => all.map((li) => li.textContent));
      const native = trackinfoDat(at('good.dat'), ...images.map(([name]) => at(name)));
      const skips = native.err.split('\n').filter(Boolean).map((line) => line.replace(`trackinfo: ${at('good.dat')}: `, ''));
      assert.equal(skips.length, 1, native.err);
      assert.deepEqual(lists, [`good.dat 4 entries taken, 1 skipped:${skips[0]}`]);
      const verdicts = await page.$$eval('#result-list li', (all) => all.map((li) => ({
        name: li.querySelector('.name').textContent, verdict: li.querySelector('.verdict')?.dataset.verdict,
        words: li.querySelector('.verdict')?.textContent })));
      const byName = new Map(verdicts.map((v) => [v.name, v]));
      for (const [[name, verdict], said] of images.map((image, i) => [image, native.json[i]])) {
        assert.equal(said.verdict, verdict, `trackinfo on ${name}`);
        assert.deepEqual(byName.get(name), { name, verdict, words: `${said.words}${said.list ? ', in good.dat' : ''}` });
      }
      assert.deepEqual(items.filter((item) => !item.failed).map((item) => item.name), ['disk.img', 'k0.img']);
      // Lists chosen while others are still read: the last choice alone is checked against.
      await page.evaluate((first, last) => Promise.all([trackfoldPage.takeLists([new File([first], 'good.dat')]),
                                                        trackfoldPage.takeLists([new File([last], 'k0.dat')])]),
                          readFileSync(at('good.dat'), 'utf8'), readFileSync(at('k0.dat'), 'utf8'));
      const [onlyK0] = trackinfoDat(at('k0.dat'), at('disk.img')).json;
      const nowShown = await page.$$eval('#result-list li', (all) => all.map((li) => [li.querySelector('.name').textContent,
                                                                                      li.querySelector('.verdict').dataset.verdict]));
      assert.deepEqual(nowShown.find(([name]) => name === 'disk.img'), ['disk.img', onlyK0.verdict]);
      // A long list's reading stopped: nothing taken, no verdict left, and the next list read anew.
      writeFileSync(at('long.dat'), `<?xml version="1.0"?>\n<datafile>\n${Array.from({ length: 1000000 }, (_, i) =>
        `<game name="g${i}"><rom name="r${i}.img" size="1" crc="0123abcd"/></game>\n`).join('')}</datafile>\n`);
      await (await page.$('input#list-file')).uploadFile(at('long.dat'));
      await page.waitForSelector('#stop-lists:not([hidden])');
      await page.click('#stop-lists');
      assert.deepEqual(await page.evaluate(() => ({ status: document.querySelector('#status').textContent, lists: trackfoldPage.lists().length,
                                                    verdicts: document.querySelectorAll('#result-list .verdict').length })),
                       { status: 'No list taken: reading the lists was stopped.', lists: 0, verdicts: 0 });
      await page.evaluate((k0) => trackfoldPage.takeLists([new File([k0], 'k0.dat')]), readFileSync(at('k0.dat'), 'utf8'));
      assert.equal(await page.$eval('#lists-taken > li', (li) => li.textContent), 'k0.dat 1 entry taken');
      // The list of the results: both layouts of each image converted, which trackinfo takes for them all.
      const made = await page.evaluate(() => trackfoldPage.resultsList());
      writeFileSync(path.join(alone, 'results.dat'), made);
      if (browserName === 'chromium') {
        assert.equal(await downloaded(page, alone, '#results-dat', 'results.dat', Buffer.byteLength(made)),
                     sha256(path.join(alone, 'results.dat')));
      }
      const check = trackinfoDat(path.join(alone, 'results.dat'), at('disk.img'), files.at('disk-full.img'), at('k0.img'),
                                 files.at('k0.full'));
      assert.equal(check.status, 0, `${check.err}${JSON.stringify(check.json)}`);
      assert.deepEqual(check.json.map((v) => v.verdict), ['as_it_is', 'as_it_is', 'as_it_is', 'as_it_is']);
      assert.deepEqual(check.json.map((v) => v.rom), ['disk.img', 'disk-full.img', 'k0.img', 'k0-full.img']);
      assert.deepEqual(await seriousViolations(page), []);
      const sent = requests.filter((url) => !url.startsWith('blob:') && !url.startsWith('data:'));
      assert.deepEqual(sent, [], 'requests after load');
    } finally {
      await browser.close();
    }
  });
}

// Archives, in both engines: the archives tests/archives/make-archives
// makes of the suite's image and its full-track form, chosen in a few
// batches (fewer results than a browser keeps), each file in each a result
// of its own, as tests/archives/cases.txt, the table every door's tests
// read, says: named "ARCHIVE: MEMBER" as the programs show it, an image
// converted to the programs' bytes under the name the table gives, a file
// that is no image refused in the words trackfold --member gives it, a
// problem and an archive that cannot be read said in the table's words
// (the archive library's own may follow in parentheses). Then, with hashes
// and a list made by trackinfo --write-dat of one archive dropped in with
// two, each member's verdict and the checksum list are trackinfo's.
let archivesMade = null;
function makeArchives() {
  if (archivesMade) return archivesMade;
  const folder = path.join(dir, 'archives');
  mkdirSync(folder);
  execFileSync('bash', [path.join(root, 'tests/archives/make-archives'), folder, files.at('disk.img'), files.at('disk-full.img')]);
  const rows = readFileSync(path.join(root, 'tests/archives/cases.txt'), 'utf8').split('\n')
    .filter((line) => line && !line.startsWith('#')).map((line) => line.split('\t')).filter((fields) => fields.length === 5)
    .map(([archive, member, kind, converted, words]) => ({ archive, member, kind, converted, words }));
  archivesMade = { folder, rows, names: [...new Set(rows.map((row) => row.archive))] };
  return archivesMade;
}
const isImageRow = (row) => row.kind === 'stored' || row.kind === 'full';

// What trackfold says of an archive's member that is no image, after "trackfold: ARCHIVE: MEMBER: ".
function memberWords(folder, archive, member) {
  const out = path.join(dir, 'said.out');
  const run = spawnSync(path.join(native, 'trackfold'), ['--member', member, archive, out], { cwd: folder });
  rmSync(out, { force: true });
  const prefix = `trackfold: ${archive}: ${member}: `;
  const err = run.stderr.toString();
  assert.equal(run.status, 1, err);
  assert.ok(err.startsWith(prefix), err);
  return err.slice(prefix.length).trimEnd();
}

for (const { name: browserName, launch } of browsers.filter(({ name }) => chosen(name))) {
  test(`archives in ${browserName}`, async () => {
    const { folder, rows, names } = makeArchives();
    const alone = mkdtempSync(path.join(dir, `archives-${browserName}-`));
    copyFileSync(path.join(web, 'index.html'), path.join(alone, 'trackfold.html'));
    const browser = await launched({ ...launch, headless: true, userDataDir: path.join(dir, `profile-archives-${browserName}`) });
    try {
      const page = await browser.newPage();
      await page.setViewport({ width: 1000, height: 1100 });
      await page.goto(pathToFileURL(path.join(alone, 'trackfold.html')).href, { waitUntil: 'load' });
      await page.waitForSelector('input#image-file:not([disabled])', { timeout: 120000 });
      const requests = [];
      page.on('request', (request) => requests.push(request.url()));
      // Batches of archives holding at most six images between them, each archive whole in one.
      const batches = [[]];
      for (const name of names) {
        const images = (batch) => rows.filter((row) => batch.includes(row.archive) && isImageRow(row)).length;
        if (images([...batches.at(-1), name]) > 6) batches.push([]);
        batches.at(-1).push(name);
      }
      const resultOf = { stored: sha256(files.at('disk-full.img')), full: sha256(files.at('disk.img')) };
      for (const batch of batches) {
        const batchRows = rows.filter((row) => batch.includes(row.archive));
        await (await page.$('input#image-file')).uploadFile(...batch.map((name) => path.join(folder, name)));
        const items = await shown(page, batchRows.length, 300000);
        const converted = items.filter((item) => !item.failed);
        const hashes = await offeredSha256(page);
        assert.equal(hashes.length, converted.length, 'results of an earlier choice remain');
        for (const archive of batch) {
          const its = items.filter((item) => item.name === archive || item.name.startsWith(`${archive}: `));
          const expected = batchRows.filter((row) => row.archive === archive);
          assert.deepEqual(its.map((item) => item.name),
                           expected.map((row) => (row.member === '-' ? archive : `${archive}: ${row.member}`)));
          expected.forEach((row, i) => {
            const item = its[i];
            if (isImageRow(row)) {
              assert.equal(item.failed, false, `${item.name}: ${item.message}`);
              // Downloaded under the member's own name, shown as the programs show it.
              assert.equal(item.download, unescaped(row.converted), item.name);
              assert.equal(item.linked, `Download ${row.converted}`, item.name);
              assert.equal(hashes[converted.indexOf(item)], resultOf[row.kind], `${item.name} differs from the programs'`);
              assert.equal(item.report, files.report, item.name);
              return;
            }
            assert.equal(item.failed, true, item.name);
            assert.equal(item.download, null, `${item.name} offers a download`);
            const words = row.kind === 'none' ? memberWords(folder, archive, row.member) : row.words;
            assert.ok(item.message === `not converted: ${words}` || item.message.startsWith(`not converted: ${words} (`),
                      `${item.name}: ${item.message}`);
          });
        }
        const { status, announced } = await said(page);
        assert.equal(status, `Ready: ${converted.length} of ${batchRows.length} converted.`);
        assert.equal(announced, status);
      }
      // The last batch, its problems beside its images: seen as a user sees it, and at a phone's width nothing sticks out.
      assert.deepEqual(await seriousViolations(page), [], 'with the archives\' results');
      await page.screenshot({ path: path.join(web, `screenshot-archives-${browserName}.png`), fullPage: true });
      await page.setViewport({ width: 360, height: 800 });
      const wider = await page.evaluate(() => Array.from(document.querySelectorAll('body *'))
        .filter((e) => e.getBoundingClientRect().right > document.documentElement.clientWidth + 1)
        .map((e) => e.tagName + (e.id ? `#${e.id}` : '')));
      assert.deepEqual(wider, [], 'sticks out at a phone\'s width');
      await page.setViewport({ width: 1000, height: 1100 });

      // Hashes, and a list of two.zip's images dropped in with it and with-readme.zip.
      const list = path.join(alone, 'two.dat');
      writeFileSync(list, execFileSync(path.join(native, 'trackinfo'), ['--write-dat', 'both', 'two.zip'], { cwd: folder }));
      await page.$eval('#hash', (box) => { box.checked = true; });
      const checked = ['two.zip', 'with-readme.zip'];
      await (await page.$('input#image-file')).uploadFile(list, ...checked.map((name) => path.join(folder, name)));
      await shown(page, 4, 300000);
      const verdicts = await page.$$eval('#result-list li', (all) => all.map((li) => ({
        name: li.querySelector('.name').textContent, verdict: li.querySelector('.verdict')?.dataset.verdict,
        words: li.querySelector('.verdict')?.textContent })));
      const run = spawnSync(path.join(native, 'trackinfo'), ['--dat', list, '--json', ...checked], { cwd: folder });
      const known = JSON.parse(run.stdout.toString());
      assert.deepEqual(verdicts, known.map((one) => ({ name: one.path, verdict: one.verdict,
                                                      words: `${one.words}${one.list ? ', in two.dat' : ''}` })));
      // The checksum list: each image as if extracted beside its archive, and its result, as trackinfo lists them
      // (less the file no program converts, which is no result).
      const sums = spawnSync(path.join(native, 'trackinfo'), ['--checksums=sha256', ...checked], { cwd: folder }).stdout.toString()
        .split('\n').filter((line) => line && !line.endsWith('  readme.txt')).map((line) => `${line}\n`).join('');
      await page.waitForFunction((expected) => trackfoldPage.checksums() === expected, { timeout: 120000, polling: 100 }, sums)
        .catch(() => {});
      assert.equal(await page.evaluate(() => trackfoldPage.checksums()), sums);
      await page.$eval('#hash', (box) => { box.checked = false; });
      const sent = requests.filter((url) => !url.startsWith('blob:') && !url.startsWith('data:'));
      assert.deepEqual(sent, [], 'requests after load');
    } finally {
      await browser.close();
    }
  });
}

// The page served from this machine at /trackfold.html, as the origin-private file system needs an origin.
async function serve() {
  const html = readFileSync(path.join(web, 'index.html'));
  const server = createServer((request, response) => {
    response.writeHead(request.url === '/trackfold.html' ? 200 : 404, { 'content-type': 'text/html' });
    response.end(request.url === '/trackfold.html' ? html : '');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return server;
}

// The page, fresh, with no folder to save into yet; its picker gives the origin-private file system.
async function openServed(browser, server) {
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
  await page.waitForSelector('input#image-folder:not([disabled])', { timeout: 120000 });
  return page;
}

// What is saved in the origin-private file system at `where`: its SHA-256, or its text.
const savedFile = (page, where, text) => page.evaluate(async (parts, asText) => {
  let folder = await navigator.storage.getDirectory();
  for (const part of parts.slice(0, -1)) folder = await folder.getDirectoryHandle(part);
  const file = await (await folder.getFileHandle(parts[parts.length - 1])).getFile();
  if (asText) return file.text();
  return Array.from(new Uint8Array(await crypto.subtle.digest('SHA-256', await file.arrayBuffer())),
                    (b) => b.toString(16).padStart(2, '0')).join('');
}, where.split('/'), text);
const notesOf = (page) => page.$$eval('.saved', (all) => all.map((note) => note.textContent.trim()));
const allSaved = (page, n) => page.waitForFunction((count) => document.querySelectorAll('.saved').length === count &&
  Array.from(document.querySelectorAll('.saved')).every((note) => note.textContent.includes('saved as')),
{ timeout: 60000, polling: 100 }, n);

// A chosen folder, every image under it converted and named by its path, in
// the order people sort names, and "Save all to a folder…" writing each
// result into the folder picked, where the origin-private file system stands
// in for the picker: clicked once all are converted, with three results of one
// name, and clicked while the first converts. Chromium alone takes a folder
// for an <input webkitdirectory> and has the picker; the file system needs an
// origin, so the page is served from this machine.
test('a chosen folder, saved into a folder, in chromium', inChromium, async () => {
  const batch = path.join(dir, 'batch');
  mkdirSync(path.join(batch, 'sub', 'deeper'), { recursive: true });
  mkdirSync(path.join(batch, 'Games'));
  copyFileSync(files.at('notes.txt'), path.join(batch, 'notes.txt'));
  copyFileSync(files.at('notes.txt'), path.join(batch, 'Games', 'Game-10.txt'));
  copyFileSync(files.at('notes.txt'), path.join(batch, 'Games', 'game-9.txt'));
  copyFileSync(files.at('disk.img'), path.join(batch, 'sub', 'disk.img'));
  copyFileSync(files.at('disk-full.img'), path.join(batch, 'sub', 'deeper', 'disk-full.img'));
  // Refused only once its last alt track is read, its result being written meanwhile: a byte
  // of data where the image's last long run of zeros begins, in an alt track of zone 15.
  const late = readFileSync(files.at('disk-full.img'));
  late[late.lastIndexOf(Buffer.alloc(1000))] = 1;
  writeFileSync(files.at('late.img'), late);
  // Three different images whose results all take the name x-full.img.
  const dup = path.join(dir, 'dup');
  mkdirSync(dup);
  const dupNames = ['x.img', 'x-stored.img', 'x'];
  const dupResults = {};
  dupNames.forEach((name, i) => {
    execFileSync(path.join(native, 'make-sample-image'), [path.join(dup, name), String(i + 1)]);
    execFileSync(path.join(native, 'trackfold'), [path.join(dup, name), path.join(dir, `dup-${i}.full`)]);
    dupResults[`dup/${name}`] = sha256(path.join(dir, `dup-${i}.full`));
  });
  const server = await serve();
  const browser = await launched({ ...browsers[0].launch, headless: true,
                                           userDataDir: path.join(dir, 'profile-folder') });
  const open = () => openServed(browser, server);
  try {
    // Save all, clicked once every result waits: each is saved under a name of its own, and says which.
    let page = await open();
    await (await page.$('input#image-folder')).uploadFile(dup);
    const dupItems = await shown(page, 3);
    assert.equal(await asksBeforeLeaving(page), true);
    await page.click('#save-all');
    await allSaved(page, 3);
    const dupNotes = await notesOf(page);
    const where = dupNotes.map((note) => note.match(/^saved as (\S+(?: \(\d\))?\.img)/)?.[1]);
    assert.deepEqual([...where].sort(), ['dup/x-full (1).img', 'dup/x-full (2).img', 'dup/x-full.img'], dupNotes.join('; '));
    for (const [i, item] of dupItems.entries())
      assert.equal(await savedFile(page, where[i]), dupResults[item.name], `${item.name}, ${dupNotes[i]}`);
    // Saved, each link now gives the file saved, and leaving loses nothing.
    assert.deepEqual(await offeredSha256(page), dupItems.map((item) => dupResults[item.name]));
    assert.equal(await asksBeforeLeaving(page), false);
    await page.close();

    page = await open();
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
    const items = await shown(page, 5);
    assert.deepEqual(items.map((item) => item.name), ['batch/Games/game-9.txt', 'batch/Games/Game-10.txt', 'batch/notes.txt',
                                                      'batch/sub/deeper/disk-full.img', 'batch/sub/disk.img']);
    assert.equal(items[2].message, `not converted: ${programWords('trackfold', files.at('notes.txt'))}`);
    assert.deepEqual(items.slice(3).map((item) => item.download), ['disk-stored.img', 'disk-full.img']);
    await allSaved(page, 2);
    const longTasks = await page.evaluate(() => window.longTasks);
    assert.deepEqual(await notesOf(page), ['saved as batch/sub/deeper/disk-stored.img',
                                           'saved as batch/sub/disk-full (1).img, as disk-full.img was there already']);
    assert.equal(await savedFile(page, 'batch/sub/deeper/disk-stored.img'), sha256(files.at('disk.img')));
    assert.equal(await savedFile(page, 'batch/sub/disk-full (1).img'), sha256(files.at('disk-full.img')));
    assert.equal(await savedFile(page, 'batch/sub/disk-full.img', true), 'an earlier file');
    // Chosen with the save folder there: refused once its result is being written, it leaves no file.
    await (await page.$('input#image-file')).uploadFile(files.at('late.img'));
    const [refused] = await shown(page, 1);
    assert.match(refused.message, /^not converted: alt track, zone 15 track [0-9a-f]+, holds data /);
    assert.equal(refused.message, `not converted: ${programWords('trackunfold', files.at('late.img'))}`);
    assert.deepEqual(await page.evaluate(async () => {
      const names = [];
      for await (const name of (await navigator.storage.getDirectory()).keys()) names.push(name);
      return names.sort();
    }), ['batch', 'dup']);
    // Converting never kept the page's own thread busy for long.
    // (How short its tasks are is measured by bench/page-bench.mjs: on a
    // machine busy with other work, any task may take longer than 50 ms.)
    assert.ok(longTasks.every((ms) => ms <= 1000), `main-thread tasks over a second: ${longTasks.join(', ')}`);
  } finally {
    await browser.close();
    server.close();
  }
});

// A folder of 40 images, Save all clicked first: each result is written into
// the save folder as it is made and none waits in the page, past the limit
// of results kept in memory; each file saved holds its image's result and
// nothing else is left there (no file of a result not finished). Five
// different images under 40 names, neighbours different, so that a result
// written under another's name shows. Chromium alone takes a folder for an
// <input webkitdirectory>.
// The folder `forty` of 40 images, made once: five different images under
// 40 names (links, taking no room), neighbours different; `expected[i % 5]`
// is the SHA-256 of the programs' result for the image named `names[i]`.
let fortyMade = null;
function fortyImages() {
  if (fortyMade) return fortyMade;
  const forty = path.join(dir, 'forty');
  mkdirSync(forty);
  const expected = [];
  for (let type = 0; type < 5; ++type) {
    const image = path.join(dir, `type-${type}.img`);
    execFileSync(path.join(native, 'make-sample-image'), [image, String(type)]);
    execFileSync(path.join(native, 'trackfold'), [image, path.join(dir, 'type.full')]);
    expected.push(sha256(path.join(dir, 'type.full')));
    rmSync(path.join(dir, 'type.full'));
  }
  const names = Array.from({ length: 40 }, (_, i) => `disk ${i + 1}.img`);
  names.forEach((name, i) => linkSync(path.join(dir, `type-${i % 5}.img`), path.join(forty, name)));
  fortyMade = { forty, names, expected };
  return fortyMade;
}

test('forty images saved as each is made, in chromium', inChromium, async () => {
  const { forty, names, expected } = fortyImages();
  const server = await serve();
  const browser = await launched({ ...browsers[0].launch, headless: true,
                                           userDataDir: path.join(dir, 'profile-forty') });
  try {
    const page = await openServed(browser, server);
    await page.click('#save-all');
    await page.waitForFunction(() => document.getElementById('saved-to').textContent.startsWith('Saving every result'));
    await (await page.$('input#image-folder')).uploadFile(forty);
    const items = await shown(page, 40, 600000);
    assert.equal((await said(page)).status, 'Ready: 40 of 40 converted.');
    assert.deepEqual(items.map((item) => item.name), names.map((name) => `forty/${name}`));
    assert.deepEqual(await notesOf(page), names.map((name) => `saved as forty/${name.replace('.img', '-full.img')}`));
    assert.equal(await page.evaluate(() => trackfoldPage.results().filter((result) => result.held).length), 0, 'results wait in memory');
    assert.equal(await asksBeforeLeaving(page), false);
    // The folder holds the results and nothing else; each link gives the file saved, which holds its image's result.
    const saved = await page.evaluate(async () => {
      const folder = await (await navigator.storage.getDirectory()).getDirectoryHandle('forty');
      const found = [];
      for await (const name of folder.keys()) found.push(name);
      return { found, linked: trackfoldPage.results().map((result) => result.blob.name) };
    });
    const resultNames = names.map((name) => name.replace('.img', '-full.img'));
    assert.deepEqual(saved.found.sort(), [...resultNames].sort());
    assert.deepEqual(saved.linked, resultNames);
    const hashes = await offeredSha256(page);
    names.forEach((name, i) => assert.equal(hashes[i], expected[i % 5], `the result of ${name}`));
  } finally {
    await browser.close();
    server.close();
  }
});

// The resident memory of a browser's processes together, in MiB: its own and all its descendants', from /proc.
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
      // The kernel's running count: smaps_rollup walks every page of a 1 GB browser, four times a second.
      kib += Number(/^VmRSS:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
    } catch { /* gone meanwhile */ }
  }
  return kib / 1024;
}

// The 40 images without a save folder, "Download each result as soon as it
// is made" ticked, the page opened from its file as installed: every result
// lands in the browser's downloads (a folder of the test's), under its own
// name with its own bytes, none stays in the page, and the browser's
// processes grow by no more than 600 MiB, which holding them would pass
// nine times over. The page says before the batch how many downloads to
// expect. Chromium takes the folder; Firefox, which takes no folder in an
// <input webkitdirectory> here, the same files chosen in its file dialog.
const downloadEngines = [
  { name: 'chromium', choose: (page, { forty }) => page.$('input#image-folder').then((input) => input.uploadFile(forty)),
    listed: (name) => `forty/${name}`,
    allow: async (browser, into) => {
      const session = await browser.target().createCDPSession();
      await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: into });
    } },
  { name: 'firefox', choose: (page, { forty, names }) => page.$('input#image-file')
    .then((input) => input.uploadFile(...names.map((name) => path.join(forty, name)))),
    listed: (name) => name,
    launch: (into) => ({ extraPrefsFirefox: { 'browser.download.dir': into, 'browser.download.folderList': 2,
                                              'browser.download.useDownloadDir': true,
                                              'browser.download.always_ask_before_handling_new_types': false } }) },
];
for (const engine of downloadEngines.filter(({ name }) => chosen(name))) {
  test(`forty images downloaded as each is made, without a save folder, in ${engine.name}`, async () => {
    const made = fortyImages();
    const { names, expected } = made;
    const into = mkdtempSync(path.join(dir, `downloads-${engine.name}-`));
    const alone = mkdtempSync(path.join(dir, `alone-downloads-${engine.name}-`));
    copyFileSync(path.join(web, 'index.html'), path.join(alone, 'trackfold.html'));
    const launch = browsers.find((b) => b.name === engine.name).launch;
    const browser = await launched({ ...launch, headless: true, ...engine.launch?.(into),
                                             userDataDir: path.join(dir, `profile-downloads-${engine.name}`) });
    const pid = browser.process().pid;
    let peak = 0;
    let sampler = null;
    try {
      await engine.allow?.(browser, into);
      const page = await browser.newPage();
      await page.goto(pathToFileURL(path.join(alone, 'trackfold.html')).href, { waitUntil: 'load' });
      await page.waitForSelector('input#image-file:not([disabled])', { timeout: 120000 });
      await page.click('#download-each');
      const start = browserMiB(pid);
      sampler = setInterval(() => { peak = Math.max(peak, browserMiB(pid)); }, 250);
      await engine.choose(page, made);
      // Said once the files chosen are looked at (lists among them are not downloads).
      await page.waitForFunction(() => /^\d+ files chosen/.test(document.getElementById('download-note').textContent),
                                 { timeout: 120000, polling: 10 });
      const told = await page.$eval('#download-note', (note) => note.textContent);
      assert.ok(told.startsWith('40 files chosen: up to 40 downloads, one for each image converted, each into the '
                                + 'browser\'s downloads'), told);
      assert.match(told, /Chromium asks once whether this page may "download multiple files": choose Allow/);
      const items = await shown(page, 40, 600000);
      clearInterval(sampler);
      assert.equal((await said(page)).status, 'Ready: 40 of 40 converted. 40 handed to the browser\'s downloads.');
      assert.deepEqual(items.map((item) => item.name), names.map(engine.listed));
      const resultNames = names.map((name) => name.replace('.img', '-full.img'));
      assert.deepEqual(await notesOf(page), resultNames.map((name) => `handed to the browser's downloads as ${name}`));
      assert.equal(await page.evaluate(() => trackfoldPage.results().filter((result) => result.held || result.parts).length), 0,
                   'results wait in memory');
      assert.equal(await asksBeforeLeaving(page), false);
      // Every download complete: the folder holds the 40 results and nothing else, each its image's result.
      const complete = () => readdirSync(into).length === 40
        && resultNames.every((name) => existsSync(path.join(into, name)) && statSync(path.join(into, name)).size === 70627520);
      for (let waited = 0; !complete(); waited += 250) {
        assert.ok(waited < 60000, `downloaded: ${readdirSync(into).sort().join(', ')}`);
        await new Promise((resolve) => setTimeout(resolve, 250));
      }
      resultNames.forEach((name, i) => assert.equal(sha256(path.join(into, name)), expected[i % 5], `the result of ${names[i]}`));
      // Save all, chosen after: what was handed to the downloads is not saved again, and the page goes on.
      if (await page.$eval('#save-all', (button) => !button.hidden)) {
        const errors = [];
        page.on('pageerror', (error) => errors.push(error.message));
        // A folder that takes whatever is written into it (a page opened from its file has no origin-private one).
        await page.evaluate(() => {
          const file = { createWritable: async () => ({ write: async () => {}, close: async () => {} }),
                         getFile: async () => new File([], 'saved') };
          const folder = { name: 'chosen',
                           getFileHandle: async (name, options) => {
                             if (options?.create) return file;
                             throw new DOMException(name, 'NotFoundError');
                           } };
          folder.getDirectoryHandle = async () => folder;
          window.showDirectoryPicker = async () => folder;
        });
        await page.click('#save-all');
        await page.waitForFunction(() => /^Saving every result/.test(document.getElementById('saved-to').textContent),
                                   { timeout: 30000 });
        assert.deepEqual(errors, []);
        assert.deepEqual(await notesOf(page), resultNames.map((name) => `handed to the browser's downloads as ${name}`));
      }
      console.log(`${engine.name}: the browser grew by ${Math.round(peak - start)} MiB, from ${Math.round(start)} MiB`);
      assert.ok(peak - start <= 600, `the browser grew by ${Math.round(peak - start)} MiB, from ${Math.round(start)} MiB`);
    } finally {
      clearInterval(sampler);
      await browser.close();
      rmSync(into, { recursive: true, force: true });
    }
  });
}

// Hashes asked for and Save all clicked first: the checksum list is saved
// into the save folder beside the results, equal to the one the page's link
// downloads, and sha256sum -c passes on it where the images lie with their
// results, as saved, beside them; so is the list of the results, which
// trackinfo --dat takes for them all. Chromium alone has the picker.
test('hashes with Save all: the checksum list passes sha256sum -c beside the results, in chromium', inChromium, async () => {
  const check = path.join(dir, 'check');
  mkdirSync(check);
  linkSync(files.at('disk.img'), path.join(check, 'a.img'));
  linkSync(files.at('disk-full.img'), path.join(check, 'b.img'));
  const server = await serve();
  const browser = await launched({ ...browsers[0].launch, headless: true,
                                           userDataDir: path.join(dir, 'profile-hashes') });
  try {
    const page = await openServed(browser, server);
    // Lists of the user's own already in the save folder: kept, the page's numbered as the programs number a name.
    const theirs = (name) => page.evaluate(async (file) => {
      const handle = await (await navigator.storage.getDirectory()).getFileHandle(file, { create: true });
      const writable = await handle.createWritable();
      await writable.write(`mine: ${file}\n`);
      await writable.close();
    }, name);
    await theirs('SHA256SUMS');
    await theirs('results.dat');
    await page.click('#hash');
    await page.click('#save-all');
    await page.waitForFunction(() => document.getElementById('saved-to').textContent.startsWith('Saving every result'));
    await (await page.$('input#image-file')).uploadFile(path.join(check, 'a.img'), path.join(check, 'b.img'));
    const items = await shown(page, 2);
    assert.deepEqual(items.map((item) => item.download), ['a-full.img', 'b-stored.img']);
    await allSaved(page, 2);
    await page.waitForFunction(() => document.getElementById('checksums-saved').textContent.includes('saved as')
                                     && trackfoldPage.checksums().split('\n').length === 5, { timeout: 120000, polling: 100 });
    // The last write of the list comes after the last result's: wait for the saves to settle.
    await page.evaluate(() => trackfoldPage.saves());
    assert.equal((await page.$eval('#checksums-saved', (note) => note.textContent)).trim(),
                 'checksum list saved as SHA256SUMS (1)');
    const saved = await savedFile(page, 'SHA256SUMS (1)', true);
    // The results as saved, through their links, beside their images.
    await downloaded(page, check, 0, 'a-full.img');
    await downloaded(page, check, 1, 'b-stored.img', 64931840);
    const listed = await downloaded(page, check, '#checksums', 'SHA256SUMS', Buffer.byteLength(saved));
    assert.equal(readFileSync(path.join(check, 'SHA256SUMS'), 'utf8'), saved);
    assert.equal(listed, sha256(path.join(check, 'SHA256SUMS')));
    const run = spawnSync('sha256sum', ['-c', 'SHA256SUMS'], { cwd: check });
    assert.equal(run.status, 0, `${run.stdout}${run.stderr}`);
    assert.equal(run.stdout.toString(), 'a.img: OK\na-full.img: OK\nb.img: OK\nb-stored.img: OK\n');
    // The list of the results, saved there too as the link gives it: trackinfo --dat takes every image and result.
    await page.waitForFunction(() => trackfoldPage.resultsList().split('<game ').length === 3
                                     && document.getElementById('results-dat-saved').textContent.includes('saved as'),
                               { timeout: 120000, polling: 100 });
    await page.evaluate(() => trackfoldPage.saves());
    const savedList = await savedFile(page, 'results (1).dat', true);
    assert.equal(savedList, await page.evaluate(() => trackfoldPage.resultsList()));
    for (const name of ['SHA256SUMS', 'results.dat']) assert.equal(await savedFile(page, name, true), `mine: ${name}\n`);
    writeFileSync(path.join(check, 'results.dat'), savedList);
    const known = trackinfoDat(path.join(check, 'results.dat'),
                               ...['a.img', 'a-full.img', 'b.img', 'b-stored.img'].map((name) => path.join(check, name)));
    assert.equal(known.status, 0, known.err);
    assert.deepEqual(known.json.map((said) => [said.verdict, said.game]),
                     [['as_it_is', 'a'], ['as_it_is', 'a'], ['as_it_is', 'b'], ['as_it_is', 'b']]);
  } finally {
    await browser.close();
    server.close();
  }
});
