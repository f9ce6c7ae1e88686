// The heap's records as boxes: a string with its text, an instance with its
// class and its fields; an arrow runs from every root and field that holds a
// handle to the box of the record it names. The records the last instruction
// made or wrote are marked; those no root reaches are drawn faded, since the
// next collection frees them. Every text is set with textContent.

import { text } from './codec.js';

const SVG = 'http://www.w3.org/2000/svg';
const OBJECT = 2; // a value's type: a handle
const STRING = 2; // a record's kind (OBJ_STRING); the other is an instance
// More boxes than this are not drawn: the arrows would be lost in them.
export const MAX_BOXES = 120;

function element(tag, className, content) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (content !== undefined) node.textContent = content;
  return node;
}

// A string's text as the box shows it: its bytes decoded as the output is,
// line ends and escapes made visible.
export function shownText(record) {
  const decoded = text(Uint8Array.from(record.bytes)).replace(/\n/g, '\\n').replace(/\x1b/g, '\\e');
  return `"${decoded}${record.length > record.bytes.length ? '…' : ''}"`;
}

// What a value is called in the panes: an integer as itself, an object by its
// kind (a string's text, an instance's class) and handle.
export function valueLabel(value, records, classes) {
  if (value[0] !== OBJECT) return String(value[1]);
  const record = records.get(value[1]);
  if (!record) return `object #${value[1]}`;
  if (record.kind === STRING) return `${shownText(record)} #${value[1]}`;
  return `${classes[record.class] ?? 'instance'} #${value[1]}`;
}

// Draws `state`'s records into `root` (a .records-view): the roots on the
// left, the boxes beside them. `marks` says what the last instruction did:
// {made: Set of handles, fields: Map of handle -> Set of name indexes}.
export function drawRecords(root, { state, names, classes, marks }) {
  const byHandle = new Map(state.records.map((r) => [r.h, r]));
  const rootsColumn = element('div', 'roots');
  const boxes = element('div', 'boxes');
  const svg = document.createElementNS(SVG, 'svg');
  svg.classList.add('arrows');
  svg.setAttribute('aria-hidden', 'true');
  const id = `arrow-head-${Math.random().toString(36).slice(2)}`;
  const defs = document.createElementNS(SVG, 'defs');
  const marker = document.createElementNS(SVG, 'marker');
  const head = { id, viewBox: '0 0 10 10', refX: '9', refY: '5', markerWidth: '7', markerHeight: '7', orient: 'auto-start-reverse' };
  for (const [name, value] of Object.entries(head)) marker.setAttribute(name, value);
  const tip = document.createElementNS(SVG, 'path');
  tip.setAttribute('d', 'M0 0 L10 5 L0 10 z');
  marker.append(tip);
  defs.append(marker);
  svg.append(defs);
  root.replaceChildren(svg, rootsColumn, boxes);
  root.dataset.arrowHead = id;

  const pointer = (value, label) => {
    const cell = element('span', 'value', label);
    if (value[0] === OBJECT) {
      cell.classList.add('handle');
      cell.dataset.to = String(value[1]);
    }
    return cell;
  };

  rootsColumn.append(element('div', 'roots-title', 'roots'));
  for (const [slot, type, payload] of state.vars) {
    if (type !== OBJECT) continue;
    const row = element('div', 'root');
    row.append(element('span', 'name', names[slot] ?? `[${slot}]`), pointer([type, payload], '•'));
    rootsColumn.append(row);
  }
  state.stack.forEach((value, slot) => {
    if (value[0] !== OBJECT) return;
    const row = element('div', 'root');
    row.append(element('span', 'name', `stack[${slot}]`), pointer(value, '•'));
    rootsColumn.append(row);
  });
  state.frames.forEach((frame, f) => {
    for (const [slot, type, payload] of frame.saved) {
      if (type !== OBJECT || state.vars.some((v) => v[0] === slot && v[1] === type && v[2] === payload)) continue;
      const row = element('div', 'root saved');
      row.append(element('span', 'name', `frame ${f}: ${names[slot] ?? slot}`), pointer([type, payload], '•'));
      rootsColumn.append(row);
    }
    if (frame.instance && frame.instance[0] === OBJECT) {
      const row = element('div', 'root saved');
      row.append(element('span', 'name', `frame ${f}: new`), pointer(frame.instance, '•'));
      rootsColumn.append(row);
    }
  });
  if (rootsColumn.children.length === 1) rootsColumn.append(element('div', 'none', '(no object held)'));

  for (const record of state.records.slice(0, MAX_BOXES)) {
    const box = element('div', 'record');
    box.dataset.h = String(record.h);
    if (record.depth < 0) box.classList.add('garbage');
    if (marks.made.has(record.h)) box.classList.add('written');
    const title = element('div', 'record-title');
    const kind = record.kind === STRING ? 'string' : classes[record.class] ?? 'instance';
    title.append(element('span', 'kind', kind), element('span', 'handle-of', ` #${record.h}`));
    if (record.depth < 0) title.append(element('span', 'garbage-note', ' unreachable'));
    box.append(title);
    if (record.kind === STRING) {
      box.append(element('div', 'string-text', shownText(record)));
      box.append(element('div', 'record-facts', `length ${record.length} · characters at #${record.chars}`));
    } else {
      const fields = element('table', 'fields');
      const written = marks.fields.get(record.h) || new Set();
      for (const [name, type, payload] of record.fields) {
        const row = element('tr');
        if (written.has(name)) row.className = 'written';
        const cell = element('td');
        cell.append(pointer([type, payload], type === OBJECT ? `#${payload}` : String(payload)));
        row.append(element('td', 'name', names[name] ?? `[${name}]`), cell);
        fields.append(row);
      }
      if (!record.fields.length) fields.append(element('tr', 'none', '(no field set)'));
      box.append(fields);
      box.append(element('div', 'record-facts', `${record.count} of ${record.capacity} fields · names #${record.names} · values #${record.values}`));
    }
    boxes.append(box);
  }
  if (!state.records.length) boxes.append(element('div', 'none', '(no record in the arena)'));
  const more = state.recordCount - Math.min(state.records.length, MAX_BOXES);
  if (more > 0) boxes.append(element('div', 'none', `${more} more record${more === 1 ? '' : 's'} not drawn (the nearest to the roots come first)`));
  arrowsSoon(root);
}

// The arrows are drawn at the next frame, once the boxes are laid out: asking
// for the boxes' places now would lay the whole page out at once, every draw.
export function arrowsSoon(root) {
  if (root.arrowsAsked) return;
  root.arrowsAsked = true;
  requestAnimationFrame(() => {
    root.arrowsAsked = false;
    drawArrows(root);
  });
}

// The arrows, from each handle to its record's box; a handle whose record is
// not drawn gets none.
export function drawArrows(root) {
  const svg = root.querySelector('svg.arrows');
  if (!svg) return;
  if (!root.querySelector('[data-to]')) {
    for (const old of svg.querySelectorAll('path.arrow')) old.remove();
    return;
  }
  for (const old of svg.querySelectorAll('path.arrow')) old.remove();
  const frame = root.getBoundingClientRect();
  svg.setAttribute('width', String(root.scrollWidth));
  svg.setAttribute('height', String(root.scrollHeight));
  const boxes = new Map([...root.querySelectorAll('.record')].map((b) => [b.dataset.h, b]));
  for (const from of root.querySelectorAll('[data-to]')) {
    const box = boxes.get(from.dataset.to);
    if (!box) continue;
    const a = from.getBoundingClientRect();
    const b = box.getBoundingClientRect();
    if (!a.width || !b.width) continue;
    const sx = a.right - frame.left;
    const sy = a.top + a.height / 2 - frame.top;
    let tx = b.left - frame.left;
    let ty = b.top + Math.min(14, b.height / 2) - frame.top;
    if (tx < sx) {
      // A box behind the handle: come in from above it.
      tx = b.left + b.width / 2 - frame.left;
      ty = b.top - frame.top;
    }
    const bend = Math.max(24, Math.abs(tx - sx) / 2);
    const path = document.createElementNS(SVG, 'path');
    path.classList.add('arrow');
    if (from.closest('tr.written, .root.written')) path.classList.add('written');
    path.setAttribute('d', `M${sx} ${sy} C${sx + bend} ${sy}, ${tx - (ty === b.top - frame.top ? 0 : bend)} ${ty - (ty === b.top - frame.top ? bend : 0)}, ${tx} ${ty}`);
    path.setAttribute('marker-end', `url(#${root.dataset.arrowHead})`);
    path.dataset.to = from.dataset.to;
    svg.append(path);
  }
}
