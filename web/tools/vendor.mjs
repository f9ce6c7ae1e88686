// Copies the page's npm modules (the editor, CodeMirror, and what it imports)
// out of node_modules into the built site, each with its licence, and writes
// index.html with an import map naming them, so the page loads only files of
// its own folder and needs no bundler.
//   node tools/vendor.mjs NODE_MODULES OUT_DIR INDEX_HTML
import { copyFileSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';

const [modules, out, html] = process.argv.slice(2);
// What the page's own modules import.
const ROOTS = ['@codemirror/state', '@codemirror/view', '@codemirror/commands', '@codemirror/language', '@lezer/highlight'];
const LICENCES = ['LICENSE', 'LICENSE.md', 'LICENSE.txt'];

const imports = {};

function entryOf(pkg) {
  const manifest = JSON.parse(readFileSync(join(modules, pkg, 'package.json'), 'utf8'));
  let entry = manifest.exports;
  if (entry && typeof entry === 'object' && '.' in entry) entry = entry['.'];
  if (entry && typeof entry === 'object') entry = entry.import || entry.default;
  if (entry && typeof entry === 'object') entry = entry.default;
  entry = typeof entry === 'string' ? entry : manifest.module;
  if (!entry) throw new Error(`${pkg} names no ES module`);
  return { entry: entry.replace(/^\.\//, ''), version: manifest.version };
}

function copy(pkg) {
  if (imports[pkg]) return;
  const { entry, version } = entryOf(pkg);
  const target = join(out, pkg, entry);
  mkdirSync(dirname(target), { recursive: true });
  copyFileSync(join(modules, pkg, entry), target);
  const licence = LICENCES.find((name) => existsSync(join(modules, pkg, name)));
  if (!licence) throw new Error(`${pkg} ${version} ships no licence file`);
  copyFileSync(join(modules, pkg, licence), join(out, pkg, licence));
  imports[pkg] = `./vendor/${pkg}/${entry}`;
  const source = readFileSync(target, 'utf8');
  for (const [, name] of source.matchAll(/(?:^|[\s;])(?:import|export)\b[^'"]*?from\s*['"]([^'"./][^'"]*)['"]/g)) copy(name);
  for (const [, name] of source.matchAll(/(?:^|[\s;])import\s*['"]([^'"./][^'"]*)['"]/g)) copy(name);
}

for (const pkg of ROOTS) copy(pkg);
const map = JSON.stringify({ imports: Object.fromEntries(Object.entries(imports).sort()) }, null, 1);
const page = readFileSync(html, 'utf8');
const marker = '<!-- import map -->';
if (!page.includes(marker)) throw new Error(`${html} has no ${marker}`);
writeFileSync(join(dirname(out), 'index.html'), page.replace(marker, `<script type="importmap">\n${map}\n</script>`));
