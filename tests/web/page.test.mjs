// Proves the page in headless Chromium, opened from the file system: it
// converts a generated image both ways byte for byte as the programs do,
// shows their report, names a bad file's fault, and sends nothing anywhere.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import puppeteer from 'puppeteer-core';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const native = process.env.TRACKFOLD_NATIVE_BUILD ?? path.join(root, 'build/default');
const web = process.env.TRACKFOLD_WEB_BUILD ?? path.join(root, 'build/web');

let dir;
let browser;
let page;
const requestsAfterLoad = [];
let report;

const sha256 = (file) => createHash('sha256').update(readFileSync(file)).digest('hex');

before(async () => {
  dir = mkdtempSync(path.join(tmpdir(), 'trackfold-web-'));
  execFileSync(path.join(native, 'make-sample-image'), [path.join(dir, 'disk.img'), '4']);
  report = execFileSync(path.join(native, 'trackfold'), [path.join(dir, 'disk.img'), path.join(dir, 'disk-full.img')]).toString();
  browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    userDataDir: path.join(dir, 'profile'),
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync'],
  });
  page = await browser.newPage();
  await page.setViewport({ width: 1000, height: 1100 });
  await page.goto(pathToFileURL(path.join(web, 'index.html')).href, { waitUntil: 'load' });
  await page.waitForSelector('input#image-file:not([disabled])', { timeout: 30000 });
  page.on('request', (request) => requestsAfterLoad.push(request.url()));
});

after(async () => {
  await browser?.close();
  rmSync(dir, { recursive: true, force: true });
});

// Gives the page `file` through its file input and waits for its verdict.
async function choose(file) {
  const input = await page.$('input#image-file');
  await input.uploadFile(file);
  await page.waitForFunction(
    (name) => document.getElementById('status').textContent.includes('Converted') ||
              (document.getElementById('error').textContent.startsWith(name)),
    { timeout: 120000 }, path.basename(file));
  return page.evaluate(() => ({
    error: document.getElementById('error').textContent,
    info: document.getElementById('info').textContent,
    report: document.getElementById('report').textContent,
    name: document.getElementById('download').getAttribute('download'),
    href: document.getElementById('download').getAttribute('href'),
  }));
}

// The SHA-256 of what the page offers for download, computed in the page.
const offeredSha256 = () => page.evaluate(async () => {
  const bytes = await (await fetch(document.getElementById('download').href)).arrayBuffer();
  const digest = await crypto.subtle.digest('SHA-256', bytes);
  return Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, '0')).join('');
});

test('folds a stored-track image exactly as trackfold does', async () => {
  const shown = await choose(path.join(dir, 'disk.img'));
  assert.equal(shown.error, '');
  assert.match(shown.info, /Layoutstored-track/);
  assert.match(shown.info, /Disk type4/);
  assert.equal(shown.report, report);
  assert.equal(shown.name, 'disk-full.img');
  assert.match(shown.href, /^blob:/);
  assert.equal(await offeredSha256(), sha256(path.join(dir, 'disk-full.img')));
  await page.screenshot({ path: path.join(web, 'screenshot.png'), fullPage: true });
});

test('unfolds the full-track image back to the input', async () => {
  const shown = await choose(path.join(dir, 'disk-full.img'));
  assert.equal(shown.error, '');
  assert.match(shown.info, /Layoutfull-track/);
  assert.match(shown.info, /Alt tracks blankyes/);
  assert.equal(shown.report, report);
  assert.equal(shown.name, 'disk-stored.img');
  assert.equal(await offeredSha256(), sha256(path.join(dir, 'disk.img')));
});

test('a bad file gets a clear message and nothing to download', async () => {
  writeFileSync(path.join(dir, 'notes.txt'), 'not a disk image\n');
  const small = await choose(path.join(dir, 'notes.txt'));
  assert.match(small.error, /^notes\.txt: neither a stored-track image .* 17 bytes$/);
  assert.equal(small.href, null);

  const full = readFileSync(path.join(dir, 'disk-full.img'));
  const info = JSON.parse(execFileSync(path.join(native, 'trackinfo'), ['--json', path.join(dir, 'disk-full.img')]))[0];
  full[0x28a1e00 + 35360 * info.alt_tracks[9][3] + 35359] = 1;  // the last byte of an alt track
  writeFileSync(path.join(dir, 'damaged.img'), full);
  const damaged = await choose(path.join(dir, 'damaged.img'));
  assert.equal(damaged.error, 'damaged.img: an alt track holds data that the stored-track layout has no place for');
  assert.equal(damaged.href, null);
});

test('nothing is requested after the page has loaded', () => {
  const sent = requestsAfterLoad.filter((url) => !url.startsWith('blob:') && !url.startsWith('data:'));
  assert.deepEqual(sent, []);
});
