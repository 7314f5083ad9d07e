// Makes the one-file page: the template with its styles, the page's script
// inline, and the worker (the module's script, then the worker's own) as
// base64 inside it; the Content Security Policy allows exactly that script
// and that style, by hash. Scripts named after OUTPUT go into the worker
// between the module's and the worker's own.
// node bundle.mjs TEMPLATE MODULE WORKER PAGE VERSION OUTPUT [SCRIPT...]
import { createHash } from 'node:crypto';
import { readFileSync, writeFileSync } from 'node:fs';

const [template, module, worker, page, version, output, ...between] = process.argv.slice(2);
const read = (file) => readFileSync(file, 'utf8');
const hash = (text) => `'sha256-${createHash('sha256').update(text, 'utf8').digest('base64')}'`;

let html = read(template);
const style = html.slice(html.indexOf('<style>') + '<style>'.length, html.indexOf('</style>'));
const script = read(page);
if (/<\/script/i.test(script)) throw new Error(`${page} holds "</script", which would end its element`);
const workerSource = Buffer.from([module, ...between, worker].map(read).join('\n'), 'utf8').toString('base64');
for (const [mark, value] of [['@SCRIPT_HASH@', hash(script)], ['@STYLE_HASH@', hash(style)], ['@VERSION@', version],
                             ['@WORKER_SOURCE@', workerSource], ['@PAGE_SCRIPT@', script]]) {
  if (!html.includes(mark)) throw new Error(`${template} lacks ${mark}`);
  html = html.replace(mark, () => value);
}
writeFileSync(output, html);
