// Makes the one-file page: the template with its styles, the page's script
// inline (its files one after another, as one script), and the worker (the
// module's script, then the worker's scripts) as base64 inside it; the
// Content Security Policy allows exactly that script and that style, by
// hash.
// node bundle.mjs TEMPLATE MODULE VERSION OUTPUT --worker SCRIPT... --page SCRIPT...
import { createHash } from 'node:crypto';
import { readFileSync, writeFileSync } from 'node:fs';

const [template, module, version, output, ...rest] = process.argv.slice(2);
const workerAt = rest.indexOf('--worker');
const pageAt = rest.indexOf('--page');
if (workerAt !== 0 || pageAt < 2 || pageAt === rest.length - 1) {
  throw new Error('usage: node bundle.mjs TEMPLATE MODULE VERSION OUTPUT --worker SCRIPT... --page SCRIPT...');
}
const workerScripts = rest.slice(1, pageAt);
const pageScripts = rest.slice(pageAt + 1);
const read = (file) => readFileSync(file, 'utf8');
const hash = (text) => `'sha256-${createHash('sha256').update(text, 'utf8').digest('base64')}'`;

let html = read(template);
const style = html.slice(html.indexOf('<style>') + '<style>'.length, html.indexOf('</style>'));
const script = pageScripts.map(read).join('\n');
if (/<\/script/i.test(script)) throw new Error(`${pageScripts.join(', ')}: "</script" would end the script's element`);
const workerSource = Buffer.from([module, ...workerScripts].map(read).join('\n'), 'utf8').toString('base64');
for (const [mark, value] of [['@SCRIPT_HASH@', hash(script)], ['@STYLE_HASH@', hash(style)], ['@VERSION@', version],
                             ['@WORKER_SOURCE@', workerSource], ['@PAGE_SCRIPT@', script]]) {
  if (!html.includes(mark)) throw new Error(`${template} lacks ${mark}`);
  html = html.replace(mark, () => value);
}
writeFileSync(output, html);
