// Writes the language's tables for the page: the lexer's token kinds (the
// ZORVA_TOKEN_KINDS list of src/frontend/token.h), so that the editor colours
// with the lexer's own kinds, keywords and characters, and the built-in
// functions with their modes (ZORVA_BUILTINS of src/frontend/builtin.h), so
// that a pane can say which mode has the function a run stopped at.
//   node tools/language_tables.mjs src/frontend > js/tables.js
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

const header = readFileSync(join(process.argv[2], 'token.h'), 'utf8');
const list = /#define ZORVA_TOKEN_KINDS\(X\)((?:[^\n]*\\\n)+[^\n]*)/.exec(header);
if (!list) throw new Error('no ZORVA_TOKEN_KINDS list in ' + process.argv[2]);
const kinds = [...list[1].matchAll(/X\((\w+), (nullptr|"(?:[^"\\]|\\.)*"), (\w+)\)/g)].map(([, kind, text, rule]) => ({
  kind,
  text: text === 'nullptr' ? null : JSON.parse(text),
  rule,
}));
const count = /static_assert\(TOKEN_KIND_COUNT == (\d+)/.exec(header);
if (!count || kinds.length !== Number(count[1])) {
  throw new Error(`read ${kinds.length} token kinds, but token.h counts ${count ? count[1] : 'none'}`);
}

const builtinHeader = readFileSync(join(process.argv[2], 'builtin.h'), 'utf8');
const modeWords = { IN_EVAL: 'eval', IN_VM: 'vm' };
const builtins = [...builtinHeader.matchAll(/X\((BUILTIN_\w+), "(\w+)", ([\w |]+)\)/g)].map(([, , name, modes]) => ({
  name,
  modes: modes.split('|').map((m) => modeWords[m.trim()]),
}));
if (!builtins.length || builtins.some((b) => b.modes.includes(undefined))) throw new Error('builtin.h: the built-ins were not read');

const rows = (list) => `[\n${list.map((k) => '  ' + JSON.stringify(k)).join(',\n')},\n]`;
process.stdout.write(
  '// Written by web/tools/language_tables.mjs from src/frontend/token.h and\n' +
    '// builtin.h: the lexer\'s token kinds in their order, each with its fixed\n' +
    '// text and its lexer rule, and the built-in functions with their modes.\n' +
    `export const TOKEN_KINDS = ${rows(kinds)};\n` +
    `export const BUILTINS = ${rows(builtins)};\n`,
);
