// Makes the one-file page: the template with its styles, the page's script
// inline (its files one after another, as one script), and the workers'
// scripts as base64 inside it: the hashes every worker takes (--hashes),
// the start the two workers share (the module's script and those given
// after --start), then each worker's own (--convert, --lists, and the
// hashers' --hasher); the page joins them. The Content Security Policy
// allows exactly that script and that style, by hash.
// node bundle.mjs TEMPLATE MODULE VERSION OUTPUT --hashes SCRIPT... --start SCRIPT... --convert SCRIPT...
//   --lists SCRIPT... --hasher SCRIPT... --page SCRIPT...
import { createHash } from 'node:crypto';
import { readFileSync, writeFileSync } from 'node:fs';

const [template, module, version, output, ...rest] = process.argv.slice(2);
const groups = {};
for (let i = 0, group = null; i < rest.length; ++i) {
  if (rest[i].startsWith('--')) groups[group = rest[i].slice(2)] = [];
  else if (group) groups[group].push(rest[i]);
  else throw new Error(`${rest[i]}: a script before --hashes, --start, --convert, --lists, --hasher or --page`);
}
const groupNames = ['hashes', 'start', 'convert', 'lists', 'hasher', 'page'];
for (const group of Object.keys(groups)) {
  if (!groupNames.includes(group)) throw new Error(`--${group}: not one of --${groupNames.join(', --')}`);
}
for (const group of groupNames) {
  if (!groups[group]?.length) throw new Error(`no scripts after --${group}`);
}
const read = (file) => readFileSync(file, 'utf8');
const hash = (text) => `'sha256-${createHash('sha256').update(text, 'utf8').digest('base64')}'`;
const base64 = (files) => Buffer.from(files.map(read).join('\n'), 'utf8').toString('base64');

let html = read(template);
const style = html.slice(html.indexOf('<style>') + '<style>'.length, html.indexOf('</style>'));
const script = groups.page.map(read).join('\n');
if (/<\/script/i.test(script)) throw new Error(`${groups.page.join(', ')}: "</script" would end the script's element`);
for (const [mark, value] of [['@SCRIPT_HASH@', hash(script)], ['@STYLE_HASH@', hash(style)], ['@VERSION@', version],
                             ['@WORKER_HASHES@', base64(groups.hashes)], ['@WORKER_START@', base64([module, ...groups.start])],
                             ['@WORKER_CONVERT@', base64(groups.convert)], ['@WORKER_LISTS@', base64(groups.lists)],
                             ['@WORKER_HASHER@', base64(groups.hasher)],
                             ['@PAGE_SCRIPT@', script]]) {
  if (!html.includes(mark)) throw new Error(`${template} lacks ${mark}`);
  html = html.replace(mark, () => value);
}
writeFileSync(output, html);
