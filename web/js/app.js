// The explorer page: a Run sends the program's bytes to the runner worker
// (eval, vm, mycpu, the trace's first window) and the machine worker; each
// pane shows its stage's bytes, cut where the driver's stage hook said.

import { fromBase64url, sameBytes, text, toBase64url, utf8 } from './codec.js';
import { createEditor } from './editor.js';
import { createMachinePane } from './machine.js';
import { cpuLineStyler, renderOutput, describeByte, styleTreeLine, styleVmLine } from './render.js';
import { createTracePane } from './trace.js';
import { startWorker } from './workers.js';

const MODES = ['eval', 'vm', 'mycpu'];
const STAGE_FRONT_END = 0;
const STAGE_MODE = 1;
const STAGE_RUN = 2;
const TRACE_FIRST_WINDOW = 64;
const DEFAULT_BUDGET = 10000000;
const MAX_BUDGET = 2000000000;
// More than this is not drawn: the browser would take seconds to lay it out.
const DISPLAY_LIMIT = 4 << 20;
const STORAGE_KEY = 'zorva-explorer-program';
const DEFAULT_EXAMPLE = 'fib.zv';

const $ = (selector) => document.querySelector(selector);
const pane = (id) => document.getElementById(`pane-${id}`);

const state = {
  bytes: new Uint8Array(0), // the program, as it is run
  runId: 0,
  running: false,
  runs: [null, null, null], // the answers of zorva eval, vm, mycpu
  raw: {}, // pane id -> the bytes it shows, for checks against zorva
  timings: [],
  examples: [],
};

let runner;
let machineWorker;
let machine;
let trace;

function setStatus(message) {
  $('#status').textContent = message;
}

function budget() {
  const value = Math.floor(Number($('#budget').value));
  if (!Number.isFinite(value) || value < 1) return DEFAULT_BUDGET;
  return Math.min(value, MAX_BUDGET);
}

// ---------------------------------------------------------------- panes

function noteOf(id) {
  return pane(id).querySelector(':scope > .note');
}

function setBadge(id, label, failed) {
  const badge = pane(id).querySelector('h2 .badge');
  if (!badge) return;
  badge.textContent = label;
  badge.dataset.status = failed ? '1' : '0';
}

// Draws `bytes` in a pane's pre; the raw bytes stay on the element.
function showBytes(id, bytes, styler, pre = pane(id).querySelector('pre.bytes')) {
  state.raw[id] = bytes;
  pre.raw = bytes;
  const shown = bytes.length > DISPLAY_LIMIT ? bytes.subarray(0, DISPLAY_LIMIT) : bytes;
  renderOutput(pre, shown, styler);
  return bytes.length > DISPLAY_LIMIT ? `Only the first ${DISPLAY_LIMIT} of ${bytes.length} bytes are drawn.` : '';
}

function clearPane(id, message) {
  showBytes(id, new Uint8Array(0));
  noteOf(id).textContent = message || '';
  setBadge(id, '', false);
}

// The parts of one run's output, by the stage offsets: [echo, front end, the
// mode's output, the vm's run].
function segments(answer) {
  const out = answer.output;
  const cuts = [answer.stages[STAGE_FRONT_END], answer.stages[STAGE_MODE], answer.stages[STAGE_RUN]];
  let from = 0;
  const parts = [];
  for (const cut of cuts) {
    if (cut < 0) {
      parts.push(out.subarray(from));
      from = out.length;
    } else {
      parts.push(out.subarray(from, cut));
      from = cut;
    }
  }
  parts.push(out.subarray(from));
  return { echo: parts[0], frontEnd: parts[1], mode: parts[2], run: parts[3], reached: cuts.map((c) => c >= 0) };
}

// A lexer message names a byte offset; the line and column are counted here.
function lexerPosition(diagnostic) {
  const m = /en pos (\d+)$/.exec(diagnostic);
  if (!m || !diagnostic.startsWith('WARN:')) return null;
  const offset = Math.min(Number(m[1]), state.bytes.length);
  let line = 1;
  let lineStart = 0;
  for (let i = 0; i < offset; i++) {
    if (state.bytes[i] === 0x0a) {
      line++;
      lineStart = i + 1;
    }
  }
  return { line, column: offset - lineStart + 1 };
}

function lastLine(bytes) {
  const lines = text(bytes).replace(/\n$/, '').split('\n');
  return lines[lines.length - 1];
}

// Why a run ended early, or '' when it ran to its end or to a diagnostic.
function endNote(answer) {
  if (answer.cut) return 'The output passed 32 MiB: the run was stopped there.';
  if (answer.budgetSpent) return `The step budget (${answer.budget} steps) ran out: the run was stopped here.`;
  return '';
}

function showFrontEnd(answer) {
  const parts = segments(answer);
  const limit = showBytes('tree', parts.frontEnd, styleTreeLine);
  const note = noteOf('tree');
  note.textContent = limit;
  const failed = !parts.reached[STAGE_MODE];
  setBadge('tree', failed ? 'exit 1' : '', failed);
  editor.mark(0);
  if (failed) {
    const diagnostic = lastLine(parts.frontEnd);
    const at = lexerPosition(diagnostic);
    if (at) {
      editor.mark(at.line);
      note.textContent = `The lexer stopped the run at line ${at.line}, column ${at.column} (marked in the program).`;
    } else {
      note.textContent = diagnostic.startsWith('ERROR:')
        ? 'The parser stopped the run; its messages carry no position.'
        : 'The front end stopped the run.';
    }
  }
}

const FRONT_END_STOPPED = 'The front end stopped the run before this stage (see the tree pane).';
const COMPILER_STOPPED = 'The compiler stopped the run before the machine started (see the listing pane).';

// Draws one stage's bytes in its pane, with its notes: what is not drawn, why
// the stage is empty, why the run ended early.
function showStage(id, bytes, styler, why) {
  noteOf(id).textContent = [showBytes(id, bytes, styler), why].filter(Boolean).join(' ');
}

function showRun(mode, answer) {
  state.runs[mode] = answer;
  const parts = segments(answer);
  const ran = parts.reached[STAGE_MODE];
  const why = ran ? endNote(answer) : FRONT_END_STOPPED;
  const label = !ran ? '' : answer.budgetSpent || answer.cut ? 'stopped' : `exit ${answer.status}`;
  const failed = answer.status !== 0 || answer.budgetSpent || answer.cut;
  if (mode === 0) {
    showFrontEnd(answer);
    showStage('eval', parts.mode, null, why);
    setBadge('eval', label, failed);
  } else if (mode === 1) {
    showStage('vm-listing', parts.mode, styleVmLine, parts.reached[STAGE_RUN] ? '' : why);
    showStage('vm-output', parts.run, null, parts.reached[STAGE_RUN] ? why : ran ? COMPILER_STOPPED : why);
    setBadge('vm-output', label, failed);
  } else {
    showStage('mycpu', parts.mode, cpuLineStyler(), why);
    setBadge('mycpu', label, failed);
    machine.redrawListing();
  }
  if (Number($('#pane-terminal').dataset.mode || 0) === mode) showTerminal(mode);
}

function showTerminal(mode) {
  $('#pane-terminal').dataset.mode = String(mode);
  for (const tab of pane('terminal').querySelectorAll('[data-terminal]')) {
    tab.setAttribute('aria-selected', String(Number(tab.dataset.terminal) === mode));
  }
  const answer = state.runs[mode];
  if (!answer) {
    clearPane('terminal');
    return;
  }
  showStage('terminal', answer.output, styleTreeLine, endNote(answer));
  const stopped = answer.budgetSpent || answer.cut;
  setBadge('terminal', stopped ? 'stopped' : `exit ${answer.status}`, stopped || answer.status !== 0);
}

// ---------------------------------------------------------------- the heap panes

function attachInspector(section) {
  const slot = section.querySelector('.legend-slot');
  slot.append($('#legend').content.cloneNode(true));
  const inspect = slot.querySelector('.inspect');
  let lit = [];
  section.addEventListener('mouseover', (event) => {
    const cell = event.target.closest('.heap .c');
    if (!cell) return;
    const heap = cell.closest('.heap');
    const dump = heap.dump;
    const i = Number(cell.dataset.i);
    const info = describeByte(dump, i);
    inspect.textContent = info;
    cell.title = info;
    for (const old of lit) old.classList.remove('lit');
    lit = [];
    const b = dump.analysis.blockOf[i];
    if (b >= 0) {
      const block = dump.analysis.blocks[b];
      const cells = heap.querySelectorAll('.c');
      for (let j = block.start; j < block.end; j++) lit.push(cells[j]);
      for (const c of lit) c.classList.add('lit');
    }
  });
}

// ---------------------------------------------------------------- the program

let editor;
let bytesNote = '';

function showSourceNote() {
  $('#source-note').textContent = bytesNote;
}

// Takes `bytes` as the program; the editor shows them as text. Bytes that a
// text area cannot hold as they are (a carriage return, invalid UTF-8) stay
// the program until the text is edited.
function setProgram(bytes) {
  state.bytes = bytes;
  editor.value = text(bytes);
  bytesNote = sameBytes(utf8(editor.value), bytes)
    ? ''
    : 'This program holds bytes the editor cannot show as they are (a carriage return, or bytes that are not UTF-8). Runs use them as loaded until you edit the text.';
  showSourceNote();
  remember();
}

function remember() {
  const encoded = toBase64url(state.bytes);
  history.replaceState(null, '', `#code=${encoded}`);
  try {
    localStorage.setItem(STORAGE_KEY, encoded);
  } catch {
    // Storage may be full or off; the address still holds the program.
  }
}

function programFromAddress() {
  const m = /^#code=([A-Za-z0-9_-]*)$/.exec(location.hash);
  return m ? fromBase64url(m[1]) : null;
}

function programFromStorage() {
  try {
    const encoded = localStorage.getItem(STORAGE_KEY);
    return encoded === null ? null : fromBase64url(encoded);
  } catch {
    return null;
  }
}

async function loadExamples() {
  const select = $('#examples');
  try {
    const response = await fetch('examples.json');
    state.examples = await response.json();
  } catch {
    state.examples = [];
  }
  for (const example of state.examples) {
    const option = document.createElement('option');
    option.value = example.name;
    option.textContent = example.name;
    select.append(option);
  }
  select.addEventListener('change', () => {
    const example = state.examples.find((e) => e.name === select.value);
    if (!example) return;
    setProgram(utf8(example.text));
    run();
  });
}

function matchExample() {
  const current = text(state.bytes);
  const example = state.examples.find((e) => e.text === current);
  $('#examples').value = example ? example.name : '';
}

// ---------------------------------------------------------------- running

function setRunning(running) {
  state.running = running;
  document.body.dataset.state = running ? 'running' : 'idle';
  updateStop();
}

// Stop is for a run, or for the machine while it executes.
function updateStop() {
  $('#stop').disabled = !state.running && !(machine && machine.busy);
}

async function run() {
  // A new run does not wait for the one before it.
  stopBusyWorkers();
  const runId = ++state.runId;
  const bytes = state.bytes;
  const steps = budget();
  remember();
  matchExample();
  setRunning(true);
  setStatus('Running…');
  state.runs = [null, null, null];
  state.timings = [];
  for (const id of ['tree', 'eval', 'vm-listing', 'vm-output', 'mycpu', 'terminal']) clearPane(id, 'Running…');
  machine.clear('Loading the program onto the machine…');
  trace.clear('Tracing…');
  const current = () => runId === state.runId;
  const started = performance.now();

  const machineDone = (async () => {
    await machineWorker.call({ type: 'source', bytes });
    const answer = await machineWorker.call({ type: 'cpuLoad', maxSteps: steps });
    if (current()) machine.load(answer, steps);
  })();

  try {
    await runner.call({ type: 'source', bytes });
    for (let mode = 0; mode < MODES.length; mode++) {
      const asked = performance.now();
      const answer = await runner.call({ type: 'run', mode, budget: steps });
      if (!current()) return;
      answer.budget = steps;
      state.timings[mode] = { worker: answer.ms, page: performance.now() - asked };
      showRun(mode, answer);
    }
    const answer = await runner.call({ type: 'trace', first: 1, last: TRACE_FIRST_WINDOW, budget: steps });
    if (!current()) return;
    trace.start(answer, steps);
    await machineDone;
    if (!current()) return;
    setStatus(`Ran in ${Math.round(performance.now() - started)} ms.`);
  } catch (error) {
    if (!current()) return;
    if (error.stopped) {
      stopNotes();
      setStatus('Stopped.');
    } else {
      setStatus(String(error.message || error));
    }
  } finally {
    if (current()) setRunning(false);
    document.body.dataset.runs = String(runId);
  }
}

// Whatever had not come back when Stop was pressed says so.
function stopNotes() {
  for (const id of ['tree', 'eval', 'vm-listing', 'vm-output', 'mycpu', 'terminal']) {
    const note = noteOf(id);
    if (note.textContent === 'Running…') note.textContent = 'Stopped before this stage finished.';
  }
  if (!trace.total) trace.clear('Stopped.');
}

function stopBusyWorkers() {
  if (runner.busy()) {
    runner.stop();
    trace.stopped();
  }
  if (machineWorker.busy()) {
    machineWorker.stop();
    machine.stopped();
  }
}

function stop() {
  stopBusyWorkers();
  updateStop();
}

// ---------------------------------------------------------------- start

function exposeForTests() {
  // The page's own record of what it shows, for the browser tests and for
  // anyone comparing with the terminal: each pane's bytes, as base64url.
  window.zorvaExplorer = {
    raw: (id) => toBase64url(state.raw[id] || new Uint8Array(0)),
    rawOf: (selector) => toBase64url(document.querySelector(selector).raw || new Uint8Array(0)),
    run: (mode) => state.runs[mode] && { ...state.runs[mode], output: toBase64url(state.runs[mode].output) },
    timings: () => state.timings,
    program: () => toBase64url(state.bytes),
    runCount: () => state.runId,
    // One mode of the last program run `runs` times over: each run's time from
    // the request to the answer, and inside the worker, in ms (for the speed
    // measurement).
    benchmark: async (mode, runs) => {
      const times = [];
      for (let i = 0; i < runs; i++) {
        const asked = performance.now();
        const answer = await runner.call({ type: 'run', mode, budget: budget() });
        times.push({ page: performance.now() - asked, worker: answer.ms });
      }
      return times;
    },
  };
}

function start() {
  editor = createEditor($('.editor'), {
    onChange: (value) => {
      state.bytes = utf8(value);
      bytesNote = '';
      showSourceNote();
      remember();
      matchExample();
    },
    onRun: () => run(),
  });
  runner = startWorker('runner');
  machineWorker = startWorker('machine');
  machine = createMachinePane(pane('machine'), {
    worker: () => machineWorker,
    listing: () => pane('mycpu').querySelector('pre.bytes'),
    onResult: (bytes) => {
      state.raw['machine-result'] = bytes;
    },
    onBusy: () => updateStop(),
  });
  machine.onReset = async () => {
    machine.clear('Loading the program onto the machine…');
    const steps = budget();
    try {
      await machineWorker.call({ type: 'source', bytes: state.bytes });
      machine.load(await machineWorker.call({ type: 'cpuLoad', maxSteps: steps }), steps);
    } catch (error) {
      if (error.stopped) machine.stopped();
    }
  };
  trace = createTracePane(pane('trace'), {
    worker: () => runner,
    budget,
    onStep: (k, bytes) => {
      state.raw['trace-step'] = bytes;
    },
  });
  for (const section of document.querySelectorAll('.heap-pane')) attachInspector(section);

  $('#run').addEventListener('click', () => run());
  $('#stop').addEventListener('click', stop);
  $('#share').addEventListener('click', async () => {
    remember();
    try {
      await navigator.clipboard.writeText(location.href);
      setStatus('The link is copied.');
    } catch {
      setStatus('The address bar holds the link.');
    }
  });
  for (const tab of pane('terminal').querySelectorAll('[data-terminal]')) {
    tab.addEventListener('click', () => showTerminal(Number(tab.dataset.terminal)));
  }
  window.addEventListener('hashchange', () => {
    // A link followed, or the address edited: that program, run.
    const bytes = programFromAddress();
    if (!bytes) return;
    setProgram(bytes);
    run();
  });
  exposeForTests();

  loadExamples().then(() => {
    const initial = programFromAddress() || programFromStorage();
    if (initial) {
      setProgram(initial);
    } else {
      const example = state.examples.find((e) => e.name === DEFAULT_EXAMPLE) || state.examples[0];
      setProgram(utf8(example ? example.text : 'println("hello")\n'));
    }
    $('#run').disabled = false;
    run();
  });
}

start();
