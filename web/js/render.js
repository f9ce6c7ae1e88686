// The bytes zorva prints as readable HTML: an element's textContent is always
// the output without the dump's colour sequences, so the page can be checked
// against the terminal byte for byte. Styling uses spans and attributes only.
// Only the byte ranges the dump hook reported are drawn as heap dumps: a
// program may print a line that looks like a dump row (a string can hold the
// escape character), and that line stays text.

import { text } from './codec.js';

export const ANSI = /\x1b\[[0-9;]*m/g;

export function stripAnsi(s) {
  return s.replace(ANSI, '');
}

// A row of the coloured heap dump, exactly as the heap dump writes it: "[",
// then each byte as its colour, two hex digits and the reset, then "]".
const DUMP_ROW = /^\[(?:\x1b\[[0-9;]*m[0-9a-f]{2}\x1b\[0m)*\]$/;
const DUMP_CELL = /\x1b\[([0-9;]*)m([0-9a-f]{2})\x1b\[0m/g;
const ROW_BYTES = 40;
// Bigger dumps are shown as plain rows: a span per byte would stall the page.
const MAX_CELLS = 1 << 16;

// The dump's colours and what each says a byte belongs to.
export const BYTE_CLASSES = {
  '46': { key: 'h', name: 'header of a block in use' },
  '41': { key: 'p', name: 'payload of a block in use' },
  '47;5;224': { key: 'f', name: 'free block' },
  '32': { key: 'u', name: 'untouched space behind the end of the chain' },
};
const UNKNOWN_CLASS = { key: 'x', name: 'unknown colour' };

const HEADER_BYTES = 16;
const HEADER_FIELDS = [
  [0, 8, 'size'],
  [8, 12, 'in_use'],
  [12, 16, 'marked'],
];

function element(tag, className, content) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (content !== undefined) node.textContent = content;
  return node;
}

function littleEndian(bytes, at, count) {
  let value = 0;
  for (let i = count - 1; i >= 0; i--) value = value * 256 + (bytes[at + i] || 0);
  return value;
}

// The blocks of one dump, found the way the dump classified its bytes: a
// chain of headers from offset 0, each followed by `size` payload bytes, up
// to the first byte the dump marks untouched.
export function dumpBlocks(bytes, keys) {
  const blocks = [];
  const blockOf = new Int32Array(bytes.length).fill(-1);
  let p = 0;
  while (p + HEADER_BYTES <= bytes.length && (keys[p] === 'h' || keys[p] === 'f')) {
    const size = littleEndian(bytes, p, 8);
    const end = Math.min(bytes.length, p + HEADER_BYTES + size);
    blocks.push({ start: p, handle: p + HEADER_BYTES, size, end, inUse: keys[p] === 'h' });
    blockOf.fill(blocks.length - 1, p, end);
    if (end <= p) break;
    p = end;
  }
  return { blocks, blockOf, chainEnd: p };
}

function hex(n, digits) {
  return '0x' + n.toString(16).toUpperCase().padStart(digits, '0');
}

// What the heap pane says about byte `i` of a dump (or of a window of the
// arena starting at byte `dump.from`).
export function describeByte(dump, i) {
  const { bytes, keys, analysis } = dump;
  const base = dump.from || 0;
  const parts = [`byte ${hex(base + i, 4)} (${base + i}) = ${bytes[i].toString(16).padStart(2, '0')}`];
  const b = analysis.blockOf[i];
  if (b < 0) {
    parts.push(`untouched: behind the end of the chain at ${base + analysis.chainEnd}`);
    return parts.join(' · ');
  }
  const block = analysis.blocks[b];
  const state = block.inUse ? 'in use' : 'free';
  if (keys[i] === 'h' || (i - block.start < HEADER_BYTES && !block.inUse)) {
    const field = HEADER_FIELDS.find(([from, to]) => i - block.start >= from && i - block.start < to);
    parts.push(`header byte ${i - block.start} (${field[2]})`);
  } else {
    parts.push(`payload byte ${i - block.handle}`);
  }
  parts.push(`block: handle ${base + block.handle}, size ${block.size}, ${state}`);
  return parts.join(' · ');
}

// A window of an arena, `bytes` from offset `from`, with the blocks that
// overlap it ([header offset, size, in use]) and the end of the chain, as a
// dump the heap pane can draw and describe.
export function arenaDump({ from, bytes, blocks, chainEnd }) {
  const keys = new Array(bytes.length).fill('u');
  const blockOf = new Int32Array(bytes.length).fill(-1);
  const list = [];
  for (const [header, size, inUse] of blocks) {
    const start = header - from;
    const handle = start + HEADER_BYTES;
    const end = handle + size;
    list.push({ start, handle, size, end, inUse });
    for (let i = Math.max(0, start); i < Math.min(end, bytes.length); i++) {
      keys[i] = !inUse ? 'f' : i < handle ? 'h' : 'p';
      blockOf[i] = list.length - 1;
    }
  }
  return { rows: null, keys, bytes, from, analysis: { blocks: list, blockOf, chainEnd: chainEnd - from } };
}

// An arena window as the heap pane draws a dump: a row of 40 cells per 40
// bytes, labelled with the offset of its first byte; the cells of `written`
// ([from, to) arena offsets) are marked.
export function arenaElement(dump, written = []) {
  const heap = element('div', 'heap');
  heap.dump = dump;
  const isWritten = (at) => written.some(([from, to]) => at >= from && at < to);
  for (let start = 0; start < dump.bytes.length; start += ROW_BYTES) {
    const line = element('div', 'hrow');
    line.dataset.offset = String(dump.from + start);
    line.append(element('span', 'bracket', '['));
    for (let i = start; i < Math.min(start + ROW_BYTES, dump.bytes.length); i++) {
      const cell = element('span', 'c ' + dump.keys[i], dump.bytes[i].toString(16).padStart(2, '0'));
      cell.dataset.i = String(i);
      if (isWritten(dump.from + i)) cell.classList.add('written');
      line.append(cell);
    }
    line.append(element('span', 'bracket', ']'), document.createTextNode('\n'));
    heap.append(line);
  }
  return heap;
}

// Parses consecutive dump rows into one dump.
function parseDump(rows) {
  const keys = [];
  const values = [];
  for (const row of rows) {
    for (const [, sgr, digits] of row.matchAll(DUMP_CELL)) {
      keys.push((BYTE_CLASSES[sgr] || UNKNOWN_CLASS).key);
      values.push(parseInt(digits, 16));
    }
  }
  const bytes = Uint8Array.from(values);
  return { rows, keys, bytes, analysis: dumpBlocks(bytes, keys) };
}

// One dump as a grid of cells, one row per dump row. The brackets and line
// ends stay in the text (hidden by the style), so the text is the dump's own.
function dumpElement(dump) {
  const heap = element('div', 'heap');
  heap.dump = dump;
  if (dump.keys.length > MAX_CELLS) {
    heap.classList.add('plain');
    heap.textContent = dump.rows.map(stripAnsi).join('\n') + '\n';
    return heap;
  }
  let i = 0;
  dump.rows.forEach((row, r) => {
    const line = element('div', 'hrow');
    line.dataset.offset = String(r * ROW_BYTES);
    line.append(element('span', 'bracket', '['));
    for (const [, , digits] of row.matchAll(DUMP_CELL)) {
      const cell = element('span', 'c ' + dump.keys[i], digits);
      cell.dataset.i = String(i);
      line.append(cell);
      i++;
    }
    line.append(element('span', 'bracket', ']'), document.createTextNode('\n'));
    heap.append(line);
  });
  return heap;
}

const DIAGNOSTIC = /^(WARN|ERROR|error|panic):/;

// Text, with each escape character (a program's string may hold one) in a
// span of its own that the style draws as a visible mark; the text is kept.
function appendText(target, s) {
  if (!s.includes('\x1b')) {
    target.append(document.createTextNode(s));
    return;
  }
  s.split('\x1b').forEach((part, i) => {
    if (i) target.append(element('span', 'esc', '\x1b'));
    if (part) target.append(document.createTextNode(part));
  });
}

// Text lines, each [line, its line end or ''], with every diagnostic marked;
// `styleLine` may wrap a line in an element of its own.
function appendLines(target, lines, styleLine) {
  let buffer = '';
  for (const [line, end] of lines) {
    const styled = DIAGNOSTIC.test(line) ? element('span', 'diagnostic', line) : styleLine && styleLine(line);
    if (!styled) {
      buffer += line + end;
      continue;
    }
    if (buffer) appendText(target, buffer);
    target.append(styled);
    buffer = end;
  }
  if (buffer) appendText(target, buffer);
}

// Text lines of `bytes`, each [line, its line end or ''].
function linesOf(bytes) {
  const lines = text(bytes).split('\n');
  return lines.map((line, i) => [line, i < lines.length - 1 ? '\n' : '']);
}

// Renders `bytes` into `target`: text lines (styled by `styleLine`), and the
// heap dumps at `dumps`, [start, end) byte offsets into `bytes` in order, as
// the dump hook reported them. Returns the dumps, in order.
export function renderOutput(target, bytes, styleLine, dumps = []) {
  target.replaceChildren();
  const drawn = [];
  let from = 0;
  for (const [start, end] of dumps) {
    if (start < from || end > bytes.length || end <= start) continue;
    const rows = text(bytes.subarray(start, end)).split('\n');
    if (rows[rows.length - 1] === '') rows.pop();
    if (!rows.length || !rows.every((row) => DUMP_ROW.test(row))) continue;
    appendLines(target, linesOf(bytes.subarray(from, start)).filter(([line, end]) => line || end), styleLine);
    const dump = parseDump(rows);
    drawn.push(dump);
    target.append(dumpElement(dump));
    from = end;
  }
  appendLines(target, linesOf(bytes.subarray(from)).filter(([line, end]) => line || end), styleLine);
  return drawn;
}

// The tree outline: branch marks dimmed, node kinds marked.
const TREE_LINE = /^((?:[ |] {3})*)([`|]-- )(NODE_[A-Z_]+|UNKNOWN)(.*)$/;

export function styleTreeLine(line) {
  if (line === '=== INFO ===' || line === '=== CODE ===') return element('span', 'banner', line);
  const m = TREE_LINE.exec(line);
  if (!m) return null;
  const span = element('span', 'tree-line');
  span.append(element('span', 'branch', m[1] + m[2]), element('span', 'kind', m[3]), document.createTextNode(m[4]));
  return span;
}

// The tree pane's outline: each node's line is numbered in order, so that the
// tree's table of places (zx_tree_span) finds it. A string holding line ends
// takes more lines than one; only a node's first line has its mark.
export function treeLineStyler() {
  let node = 0;
  return (line) => {
    const span = styleTreeLine(line);
    if (span && span.classList.contains('tree-line')) span.dataset.node = String(node++);
    return span;
  };
}

// The vm listing: section lines, addresses and opcodes.
const VM_SECTION = /^=== .* ===$/;
const VM_INSTRUCTION = /^(\d{4})( {2})([A-Z_]+)(.*)$/;

export function styleVmLine(line) {
  if (VM_SECTION.test(line)) return element('span', 'banner', line);
  const m = VM_INSTRUCTION.exec(line);
  if (!m) return null;
  const span = element('span', 'vm-ins');
  span.dataset.index = String(Number(m[1]));
  span.append(element('span', 'address', m[1]), document.createTextNode(m[2]), element('span', 'opcode', m[3]));
  span.append(document.createTextNode(m[4]));
  return span;
}

// The mycpu listing: each instruction line is numbered as it comes, so the
// machine pane can mark the one at a code address (index * 4).
const CPU_INSTRUCTION = /^0x[0-9A-F]{4} 0x[0-9A-F]{4} 0x[0-9A-F]{4} 0x[0-9A-F]{4}$/;

export function cpuLineStyler() {
  let index = 0;
  return (line) => {
    if (line === '========= BINARY =========') return element('span', 'banner', line);
    if (line.startsWith('# ')) return element('span', 'comment', line);
    if (!CPU_INSTRUCTION.test(line)) return null;
    const span = element('span', 'cpu-ins', line);
    span.dataset.index = String(index);
    span.dataset.address = hex(index * 4, 4);
    index++;
    return span;
  };
}
