// The register machine pane: it steps zorva-cpu's machine in its own worker and
// draws registers, stack and data words after each request, marking what the
// last instruction wrote and the next instruction in the mycpu listing.

import { text } from './codec.js';

const RUNNING = 0;
const HALTED = 1;
const CHANGE_REGISTER = 0;
const CHANGE_DATA = 1;
const CHANGE_STACK = 2;
const LOG_LINES = 200;
const WINDOW_AROUND = 4;
const ROLES = { 11: 'return / scratch', 12: 'data', 13: 'data address', 14: 'program counter' };

function hex(n) {
  return '0x' + (n >>> 0).toString(16).toUpperCase().padStart(4, '0');
}

function cellRow(cells, changed, title) {
  const row = document.createElement('tr');
  if (changed) row.className = 'changed';
  if (title) row.title = title;
  for (const [content, className] of cells) {
    const cell = document.createElement('td');
    cell.textContent = content;
    if (className) cell.className = className;
    row.append(cell);
  }
  return row;
}

export function createMachinePane(root, { worker, listing, onResult, onBusy, onDrawn = () => {} }) {
  const buttons = Object.fromEntries([...root.querySelectorAll('[data-cpu]')].map((b) => [b.dataset.cpu, b]));
  const line = root.querySelector('.machine-line');
  const registers = root.querySelector('.registers');
  const words = root.querySelector('.words');
  const stack = root.querySelector('.stack');
  const depth = root.querySelector('.depth');
  const codeWindow = root.querySelector('.code-window');
  const log = root.querySelector('.machine-log');
  const result = root.querySelector('.machine-result');
  const note = root.querySelector('.note');
  const badge = root.querySelector('h2 .badge');
  const body = root.querySelector('.machine-body');

  let program = null; // {instructions, names, budget}
  let state = null;
  let busy = false;
  let animating = false;
  let logLines = [];
  let generation = 0;

  function setBusy(value) {
    busy = value;
    onBusy(busy);
  }

  function updateButtons() {
    body.classList.toggle('empty', !state);
    const live = program && state && state.status === RUNNING;
    buttons.step.disabled = !live || busy;
    buttons.end.disabled = !live || busy;
    buttons.run.disabled = !live || (busy && !animating);
    buttons.run.textContent = animating ? 'Pause' : 'Run';
    buttons.reset.disabled = !program || (busy && !animating);
  }

  // The listing's instruction lines get their mnemonics and the marks.
  function markListing() {
    if (program) {
      for (const line of listing().querySelectorAll('.cpu-ins')) {
        const mnemonic = program.instructions[Number(line.dataset.index)];
        if (mnemonic !== undefined) line.dataset.asm = mnemonic;
      }
    }
    for (const old of listing().querySelectorAll('.cpu-ins.current, .cpu-ins.faulted')) {
      old.classList.remove('current', 'faulted');
    }
    if (!state || state.status === HALTED) return;
    const at = listing().querySelector(`.cpu-ins[data-index="${state.registers[14] >> 2}"]`);
    if (!at) return;
    at.classList.add(state.status === RUNNING ? 'current' : 'faulted');
    const scroller = at.closest('.body');
    const top = at.offsetTop - scroller.offsetTop;
    if (top < scroller.scrollTop || top > scroller.scrollTop + scroller.clientHeight - 40) {
      scroller.scrollTop = Math.max(0, top - scroller.clientHeight / 3);
    }
  }

  function draw() {
    const changes = state.changes || [];
    const changed = (kind, index) => changes.find((c) => c.kind === kind && c.index === index);
    const pc = state.registers[14];

    registers.replaceChildren();
    state.registers.forEach((value, r) => {
      const c = changed(CHANGE_REGISTER, r);
      const shown = r === 14 ? hex(value) : String(value | 0);
      const title = c ? `${c.before} -> ${c.after}` : '';
      registers.append(cellRow([[`REG${r}`, 'name'], [shown, 'value'], [ROLES[r] || '', 'role']], c, title));
    });

    words.replaceChildren();
    state.data.forEach((value, address) => {
      const name = program.names[address];
      const c = changed(CHANGE_DATA, address);
      const title = c ? `${c.before} -> ${c.after}` : '';
      words.append(cellRow([[name === null ? `word ${address}` : name, 'name'], [String(value), 'value']], c, title));
    });
    if (!state.data.length) words.append(cellRow([['(none)', 'name']]));

    stack.replaceChildren();
    depth.textContent = `(${state.depth} of 1024)`;
    for (let slot = state.depth - 1; slot >= 0; slot--) {
      const c = changed(CHANGE_STACK, slot);
      stack.append(cellRow([[`[${slot}]`, 'name'], [String(state.stack[slot]), 'value']], c));
    }
    const popped = changes.filter((c) => c.kind === CHANGE_STACK && c.index >= state.depth);
    for (const c of popped) stack.append(cellRow([[`[${c.index}]`, 'name'], [`popped ${c.before}`, 'value']], true));
    if (!state.depth && !popped.length) stack.append(cellRow([['(empty)', 'name']]));

    codeWindow.replaceChildren();
    const at = pc >> 2;
    const first = Math.max(0, at - WINDOW_AROUND);
    const last = Math.min(program.instructions.length - 1, at + WINDOW_AROUND);
    for (let i = first; i <= last; i++) {
      const item = document.createElement('li');
      item.dataset.index = String(i);
      item.textContent = `${hex(i * 4)}  ${program.instructions[i]}`;
      if (i === at && state.status !== HALTED) item.className = state.status === RUNNING ? 'current' : 'faulted';
      codeWindow.append(item);
    }

    const executed = `${state.steps} instruction${state.steps === 1 ? '' : 's'} executed`;
    if (state.status === RUNNING) {
      const next = program.instructions[at];
      line.textContent = `Running · ${executed} · next ${hex(pc)} ${next === undefined ? '(outside the code)' : next}`;
    } else if (state.status === HALTED) {
      line.textContent = `Halted · ${executed}`;
    } else {
      line.textContent = `Faulted · ${executed}`;
    }
    line.dataset.status = String(state.status);
    badge.textContent = state.status === RUNNING ? '' : state.status === HALTED ? 'halted' : 'fault';
    badge.dataset.status = state.status === RUNNING ? '' : state.status === HALTED ? '0' : '1';
    log.textContent = logLines.join('\n');
    log.scrollTop = log.scrollHeight;
    markListing();
    updateButtons();
    onDrawn();
  }

  function showResult(bytes) {
    result.textContent = text(bytes);
    result.raw = bytes;
    result.classList.toggle('failed', state === null || state.status !== HALTED);
    onResult(bytes);
  }

  async function request(count, withLog) {
    const mine = generation;
    setBusy(true);
    updateButtons();
    try {
      const answer = await worker().call({ type: 'cpuStep', count, log: withLog });
      if (mine !== generation) return;
      state = answer.state;
      if (withLog) logLines.push(...answer.lines);
      else if (state.stepLine) logLines.push('…', state.stepLine);
      if (logLines.length > LOG_LINES) logLines = logLines.slice(-LOG_LINES);
      if (answer.result) {
        animating = false;
        showResult(answer.result.output);
      }
      draw();
    } catch (error) {
      if (mine !== generation) return;
      animating = false;
      note.textContent = error.stopped ? 'Stopped: press Reset or Run to load the program again.' : String(error);
      program = null;
      updateButtons();
    } finally {
      if (mine === generation) {
        setBusy(false);
        updateButtons();
      }
    }
  }

  async function animate() {
    animating = true;
    updateButtons();
    while (animating && state && state.status === RUNNING) {
      await request(Number(buttons.speed.value), true);
      await new Promise((resolve) => requestAnimationFrame(resolve));
    }
    animating = false;
    updateButtons();
  }

  const pane = {
    clear(message) {
      generation++;
      program = null;
      state = null;
      animating = false;
      setBusy(false);
      logLines = [];
      for (const table of [registers, words, stack]) table.replaceChildren();
      codeWindow.replaceChildren();
      depth.textContent = '';
      log.textContent = '';
      result.textContent = '';
      result.raw = new Uint8Array(0);
      result.classList.remove('failed');
      line.textContent = message || '';
      badge.textContent = '';
      note.textContent = '';
      updateButtons();
    },
    // A cpuLoad answer: the program is on the machine, or the compile failed.
    load(answer, budget) {
      pane.clear();
      if (answer.status !== 0) {
        line.textContent = 'The program does not compile for the machine.';
        badge.textContent = 'exit 1';
        badge.dataset.status = '1';
        showResult(answer.output);
        return;
      }
      program = { instructions: answer.instructions, names: answer.names, budget };
      state = answer.state;
      note.textContent = `The machine stops with a fault after ${budget} instructions (the step budget).`;
      onResult(new Uint8Array(0));
      draw();
    },
    get busy() {
      return busy;
    },
    stopped() {
      generation++;
      setBusy(false);
      animating = false;
      program = null;
      note.textContent = 'Stopped: press Run to load the program again.';
      updateButtons();
    },
    redrawListing: markListing,
    onReset: null,
  };

  buttons.step.addEventListener('click', () => request(1, true));
  buttons.end.addEventListener('click', () => request(0x7fffffff, false));
  buttons.run.addEventListener('click', () => {
    if (animating) animating = false;
    else animate();
  });
  buttons.reset.addEventListener('click', () => pane.onReset && pane.onReset());
  updateButtons();
  return pane;
}
