// The vm stepper pane: zorva vm's own machine, without fused operations, run
// one listing instruction at a time in a worker of its own (web/vm_stepper.h):
// Step, Step over (a whole call), Run to the editor's line, Continue (to a
// breakpoint or the end), Back (the run is made again from the start), and any
// step by number. It draws the operand stack, the variables, the frames with
// their saved variables, the heap as boxes with arrows and as the arena's
// bytes, and the output so far, marking what the last instruction wrote; the
// vm listing marks the next instruction. Every text is set with textContent.

import { arenaDump, arenaElement, renderOutput } from './render.js';
import { arrowsSoon, drawRecords, valueLabel } from './records.js';

export const STATUS = { RUNNING: 0, HALTED: 1, FAILED: 2, BUDGET: 3, CUT: 4, NOT_LOADED: 5 };
const OBJECT = 2;
const OP = { STORE_VAR: 11, CALL: 14, RETURN: 15, NOP: 16, SET_FIELD: 19, CALL_METHOD: 20 };

function element(tag, className, content) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (content !== undefined) node.textContent = content;
  return node;
}

function row(cells, className) {
  const tr = element('tr', className);
  for (const [content, cellClass, to] of cells) {
    const td = element('td', cellClass, content);
    if (to !== undefined) {
      td.classList.add('handle');
      td.dataset.to = String(to);
    }
    tr.append(td);
  }
  return tr;
}

const same = (a, b) => a && b && a[0] === b[0] && a[1] === b[1];
const pad = (n) => String(n).padStart(4, '0');

// What the last instruction wrote, from the machine before and after it and
// the instruction itself: the stack slots it pushed or changed, the
// variables it stored or a return gave back, the frames it opened, the
// records it made, the fields it set, and the records a collection freed.
export function writtenBy(before, after, instruction) {
  const marks = { stack: new Set(), vars: new Set(), frame: -1, made: new Set(), fields: new Map(), freed: [] };
  if (!before) return marks;
  after.stack.forEach((value, i) => {
    if (i >= before.sp || !same(before.stack[i], value)) marks.stack.add(i);
  });
  const old = new Map(before.vars.map(([slot, type, payload]) => [slot, [type, payload]]));
  for (const [slot, type, payload] of after.vars) {
    if (!same(old.get(slot), [type, payload])) marks.vars.add(slot);
  }
  const [op, operand] = instruction;
  if (op === OP.STORE_VAR) marks.vars.add(operand);
  if (after.frames.length > before.frames.length) marks.frame = after.frames.length - 1;
  const earlier = new Map(before.records.map((r) => [r.h, r]));
  const now = new Set(after.records.map((r) => r.h));
  for (const record of after.records) {
    const was = earlier.get(record.h);
    if (!was || was.kind !== record.kind) {
      marks.made.add(record.h);
      continue;
    }
    if (!record.fields) continue;
    const fields = new Set();
    const previous = new Map((was.fields || []).map(([name, type, payload]) => [name, [type, payload]]));
    for (const [name, type, payload] of record.fields) {
      if (!same(previous.get(name), [type, payload])) fields.add(name);
    }
    if (fields.size) marks.fields.set(record.h, fields);
  }
  if (op === OP.SET_FIELD && before.sp > 0 && before.stack[before.sp - 1][0] === OBJECT) {
    const h = before.stack[before.sp - 1][1];
    if (!marks.fields.has(h)) marks.fields.set(h, new Set());
    marks.fields.get(h).add(operand);
  }
  // Only a collection frees, and it sees every record there is.
  if (before.records.length === before.recordCount) marks.freed = before.records.filter((r) => !now.has(r.h)).map((r) => r.h);
  return marks;
}

export function createStepperPane(root, { worker, listing, editorLine, onBusy, onLoaded = () => {}, onMoved = () => {} }) {
  const buttons = Object.fromEntries([...root.querySelectorAll('[data-vm]')].map((b) => [b.dataset.vm, b]));
  const line = root.querySelector('.stepper-line');
  const code = root.querySelector('.vm-code');
  const stack = root.querySelector('.vm-stack');
  const vars = root.querySelector('.vm-vars');
  const frames = root.querySelector('.vm-frames');
  const records = root.querySelector('.records-view');
  const recordsNote = root.querySelector('.records-note');
  const arena = root.querySelector('.vm-arena');
  const arenaNote = root.querySelector('.arena-note');
  const output = root.querySelector('.vm-out');
  const note = root.querySelector(':scope > .note');
  const badge = root.querySelector('h2 .badge');
  const body = root.querySelector('.stepper-body');

  let program = null; // {tables, texts, budget}
  let view = null;
  let status = STATUS.NOT_LOADED;
  let busy = false;
  let generation = 0;
  let lastMs = 0;
  let moves = 0; // answers drawn, for whoever waits for one
  let stoppedByUser = false; // Stop ended a move: Reset loads the program again
  const breakpoints = new Set();

  function setBusy(value) {
    busy = value;
    onBusy(busy);
    updateButtons();
  }

  function updateButtons() {
    const loaded = Boolean(program && view && view.state);
    const live = loaded && status === STATUS.RUNNING;
    const steps = loaded ? view.state.steps : 0;
    body.classList.toggle('empty', !loaded);
    for (const name of ['step', 'over', 'line', 'continue']) buttons[name].disabled = !live || busy;
    buttons.back.disabled = !loaded || steps === 0 || busy;
    buttons.reset.disabled = !(program || stoppedByUser) || busy;
    buttons.goto.disabled = !loaded || busy;
    buttons.line.querySelector('.line-number').textContent = String(editorLine());
  }

  const text = (i) => (program && program.texts[i] !== undefined ? program.texts[i] : '');
  const lineOf = (i) => (program && program.tables.code[i] ? program.tables.code[i][3] : 0);

  function drawCode() {
    code.replaceChildren();
    const count = program.tables.count;
    for (let i = 0; i < count; i++) {
      const item = element('li', 'vm-step-ins');
      item.dataset.index = String(i);
      item.dataset.line = String(lineOf(i));
      if (breakpoints.has(i)) item.classList.add('breakpoint');
      item.title = 'Click to set or clear a breakpoint before this instruction';
      item.append(element('span', 'bp'), element('span', 'address', pad(i)), document.createTextNode(`  ${text(i)}`));
      code.append(item);
    }
  }

  // Marks the instruction at ip; scrolls the code to it when `scroll` (not at
  // a load, when it is the first: reading places then would lay the page out
  // while every pane is being drawn).
  function markCode(scroll) {
    for (const old of code.querySelectorAll('.current, .last, .faulted')) old.classList.remove('current', 'last', 'faulted');
    if (!view || !view.state) return;
    const { ip } = view.state;
    if (view.before) code.children[view.before.ip]?.classList.add('last');
    const at = code.children[ip];
    if (!at) return;
    at.classList.add(status === STATUS.FAILED ? 'faulted' : status === STATUS.HALTED ? 'last' : 'current');
    if (scroll) scrollWithin(code, at);
    else code.scrollTop = 0;
  }

  // Scrolls `scroller` (only it) so that `item` is in view, at the next frame:
  // reading places now would lay the page out in the middle of drawing it.
  function scrollWithin(scroller, item) {
    requestAnimationFrame(() => {
      if (!item.isConnected) return;
      const top = item.offsetTop - scroller.offsetTop;
      if (top < scroller.scrollTop || top > scroller.scrollTop + scroller.clientHeight - item.offsetHeight) {
        scroller.scrollTop = Math.max(0, top - scroller.clientHeight / 3);
      }
    });
  }

  // The vm listing pane marks the next instruction, and scrolls to it when
  // `scroll`.
  function markListing(scroll = false) {
    const pre = listing();
    for (const old of pre.querySelectorAll('.vm-ins.current, .vm-ins.faulted')) old.classList.remove('current', 'faulted');
    if (!view || !view.state || status === STATUS.HALTED) return;
    const at = pre.querySelector(`.vm-ins[data-index="${view.state.ip}"]`);
    if (!at) return;
    at.classList.add(status === STATUS.FAILED ? 'faulted' : 'current');
    const scroller = at.closest('.body');
    if (scroller && scroll) scrollWithin(scroller, at);
  }

  function describeStatus() {
    const { steps, ip } = view.state;
    const counted = `${steps} instruction${steps === 1 ? '' : 's'} run`;
    const next = `${pad(ip)} ${text(ip)}${lineOf(ip) ? ` (line ${lineOf(ip)})` : ''}`;
    switch (status) {
      case STATUS.RUNNING: return `Step ${steps} · ${counted} · next ${next}`;
      case STATUS.HALTED: return `Halted at ${pad(ip)} HALT · ${counted}`;
      case STATUS.FAILED: return `A run-time error stopped the machine at ${next} · ${counted}`;
      case STATUS.BUDGET: return `The step budget (${program.budget} steps) ran out · next ${next}`;
      case STATUS.CUT: return `The output passed 32 MiB: the run was stopped · next ${next}`;
      default: return '';
    }
  }

  // `moved`: the user moved the machine, and the code and listing follow it.
  function draw(moved = true) {
    const { state, before } = view;
    const { names, classes, code: instructions } = program.tables;
    const last = before ? instructions[before.ip] : [-1, 0, 0, 0];
    const marks = writtenBy(before, state, last);
    const byHandle = new Map(state.records.map((r) => [r.h, r]));
    const label = (value) => valueLabel(value, byHandle, classes);
    const to = (value) => (value[0] === OBJECT ? value[1] : undefined);

    line.textContent = describeStatus();
    line.dataset.status = String(status);
    badge.textContent = status === STATUS.RUNNING ? `step ${state.steps}` : status === STATUS.HALTED ? 'halted' : status === STATUS.FAILED ? 'error' : 'stopped';
    badge.dataset.status = status === STATUS.RUNNING || status === STATUS.HALTED ? '0' : '1';
    buttons.goto.value = String(state.steps);

    stack.replaceChildren();
    if (!state.sp) stack.append(row([['(empty)', 'name']]));
    for (let slot = state.sp - 1; slot >= 0; slot--) {
      const value = state.stack[slot];
      const frameBase = state.frames.some((f) => f.base === slot);
      const className = [marks.stack.has(slot) ? 'changed' : '', frameBase ? 'base' : ''].filter(Boolean).join(' ');
      stack.append(row([[`[${slot}]`, 'name'], [label(value), 'value', to(value)]], className));
    }
    if (before) {
      for (let slot = state.sp; slot < before.sp; slot++) {
        stack.append(row([[`[${slot}]`, 'name'], [`popped ${label(before.stack[slot])}`, 'value']], 'changed popped'));
      }
    }

    vars.replaceChildren();
    for (const [slot, type, payload] of state.vars) {
      vars.append(row([[names[slot] ?? `[${slot}]`, 'name'], [label([type, payload]), 'value', to([type, payload])]], marks.vars.has(slot) ? 'changed' : ''));
    }
    if (!state.vars.length) vars.append(row([['(none defined)', 'name']]));

    frames.replaceChildren();
    if (!state.frames.length) frames.append(element('div', 'none', '(the top level: no call is active)'));
    state.frames.forEach((frame, f) => {
      const call = instructions[frame.returnIp - 1] || [];
      const callee = call[0] === OP.CALL || call[0] === OP.CALL_METHOD ? names[call[1]] : '?';
      const box = element('div', 'frame');
      if (marks.frame === f) box.classList.add('changed');
      const head = frame.init ? `${f}: ${callee}() builds a new instance (init)` : `${f}: ${callee}()`;
      box.append(element('div', 'frame-title', head));
      box.append(element('div', 'frame-facts', `returns to ${pad(frame.returnIp)} · stack base ${frame.base}`));
      const saved = element('table', 'saved');
      for (const [slot, type, payload] of frame.saved) {
        saved.append(row([[names[slot] ?? `[${slot}]`, 'name'], [label([type, payload]), 'value', to([type, payload])]]));
      }
      if (!frame.saved.length) saved.append(row([['(the caller had no variable)', 'name']]));
      const details = element('details');
      details.open = f === state.frames.length - 1;
      details.append(element('summary', null, `the caller's variables (${frame.saved.length})`), saved);
      box.append(details);
      frames.append(box);
    });

    drawRecords(records, { state, names, classes, marks });
    const freed = marks.freed.length ? `This collection freed ${marks.freed.length} record${marks.freed.length === 1 ? '' : 's'}. ` : '';
    const count = `${state.recordCount} record${state.recordCount === 1 ? '' : 's'} in the arena of ${state.capacity} bytes.`;
    recordsNote.textContent = freed + count;

    const window = view.window;
    const dump = arenaDump(window);
    arena.replaceChildren(arenaElement(dump, view.changes || []));
    const shownTo = window.from + window.bytes.length;
    arenaNote.textContent =
      (window.from > 0 || shownTo < state.capacity ? `Bytes ${window.from} to ${shownTo - 1} of ${state.capacity}. ` : '') +
      (view.changes && view.changes.length ? 'The bytes the last instruction changed are outlined.' : 'The last instruction changed no byte.');

    renderOutput(output, view.output.bytes, null, view.output.dumps);
    output.raw = view.output.bytes;
    if (view.output.skipped) output.prepend(document.createTextNode(`(… ${view.output.skipped} bytes before)\n`));

    note.textContent = lastMs ? `The last move took ${lastMs.toFixed(1)} ms in the worker.` : '';
    markCode(moved);
    markListing(moved);
    updateButtons();
    onMoved(status === STATUS.HALTED ? 0 : lineOf(state.ip));
  }

  async function request(message) {
    if (busy || !program) return;
    const mine = generation;
    setBusy(true);
    try {
      const answer = await worker().call(message);
      if (mine !== generation) return;
      if (answer.status !== undefined) status = answer.status;
      lastMs = answer.ms || 0;
      view = answer.view;
      draw();
      moves++;
    } catch (error) {
      if (mine !== generation) return;
      note.textContent = error.stopped ? 'Stopped: press Reset or Run to load the program again.' : String(error);
      program = null;
    } finally {
      if (mine === generation) setBusy(false);
    }
  }

  const move = (how, arg) => request({ type: 'stepperMove', how, arg });

  const pane = {
    clear(message) {
      generation++;
      program = null;
      stoppedByUser = false;
      view = null;
      status = STATUS.NOT_LOADED;
      lastMs = 0;
      busy = false;
      onBusy(false);
      breakpoints.clear();
      for (const part of [code, stack, vars, frames, records, arena, output]) part.replaceChildren();
      for (const part of [recordsNote, arenaNote]) part.textContent = '';
      line.textContent = message || '';
      badge.textContent = '';
      note.textContent = '';
      markListing();
      updateButtons();
      onMoved(0);
    },
    // A stepperLoad answer: the machine at step 0, or the front end's or the
    // compiler's diagnostic.
    load(answer, budget) {
      pane.clear();
      if (answer.status !== 0) {
        line.textContent = 'The front end or the compiler stopped the run: there is no machine to step (see the tree and listing panes).';
        badge.textContent = 'exit 1';
        badge.dataset.status = '1';
        return;
      }
      program = { tables: answer.tables, texts: answer.texts, budget };
      status = answer.view.state.status;
      view = answer.view;
      drawCode();
      onLoaded();
      draw(false);
    },
    stopped() {
      generation++;
      busy = false;
      onBusy(false);
      program = null;
      stoppedByUser = true;
      note.textContent = 'Stopped: press Reset or Run to load the program again.';
      updateButtons();
    },
    get busy() {
      return busy;
    },
    get view() {
      return view;
    },
    get status() {
      return status;
    },
    get moves() {
      return moves;
    },
    redrawListing: markListing,
    // The editor's cursor moved: the Run to line button follows it.
    cursorMoved: updateButtons,
    onReset: null,
  };

  buttons.step.addEventListener('click', () => move('goto', view.state.steps + 1));
  buttons.back.addEventListener('click', () => move('goto', view.state.steps - 1));
  buttons.over.addEventListener('click', () => move('over'));
  buttons.line.addEventListener('click', () => move('line', editorLine()));
  buttons.continue.addEventListener('click', () => move('breakpoint'));
  buttons.reset.addEventListener('click', () => pane.onReset && pane.onReset());
  buttons.goto.addEventListener('change', () => {
    const step = Math.floor(Number(buttons.goto.value));
    if (Number.isFinite(step) && step >= 0) move('goto', step);
  });
  code.addEventListener('click', (event) => {
    const item = event.target.closest('.vm-step-ins');
    if (!item || !program) return;
    const index = Number(item.dataset.index);
    const on = !breakpoints.has(index);
    if (on) breakpoints.add(index);
    else breakpoints.delete(index);
    item.classList.toggle('breakpoint', on);
    worker().call({ type: 'stepperBreakpoint', index, on }).catch(() => {});
  });
  // A handle lights the box of its record.
  body.addEventListener('mouseover', (event) => {
    const from = event.target.closest('[data-to]');
    for (const old of body.querySelectorAll('.record.pointed, path.arrow.pointed')) old.classList.remove('pointed');
    if (!from) return;
    for (const lit of body.querySelectorAll(`.record[data-h="${from.dataset.to}"], path.arrow[data-to="${from.dataset.to}"]`)) lit.classList.add('pointed');
  });
  new ResizeObserver(() => arrowsSoon(records)).observe(records);
  updateButtons();
  return pane;
}
