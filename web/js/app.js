// The explorer page. A Run sends the program's bytes to one worker per stage
// (eval, vm, mycpu, the trace, the machine), all at once; each pane shows its
// stage's bytes, cut where the driver's stage hook said, as soon as its stage
// answers. Stopping ends only the stages still running: what the others
// finished stays, and a long run has posted what it printed so far.
//
// A pane with a machine of its own (the register machine, the vm stepper) is
// one more stage: a worker of its own (startWorker), a pane module given that
// worker, and a line in STAGES and RUN_GROUPS.

import { fromBase64url, sameBytes, text, toBase64url, utf8 } from './codec.js';
import { createEditor } from './editor.js';
import { whyNot } from './explain.js';
import { createLinks } from './links.js';
import { createMachinePane } from './machine.js';
import { createStepperPane } from './stepper.js';
import { cpuLineStyler, describeByte, renderOutput, styleTreeLine, styleVmLine, treeLineStyler } from './render.js';
import { createTracePane } from './trace.js';
import { startWorker } from './workers.js';

const MODES = ['eval', 'vm', 'mycpu'];
const STAGES = ['eval', 'vm', 'mycpu', 'trace', 'machine', 'stepper'];
// What each Run button starts.
const RUN_GROUPS = { all: STAGES, eval: ['eval'], vm: ['vm', 'stepper'], mycpu: ['mycpu', 'machine'], trace: ['trace'] };
// The panes that show each mode's run.
const MODE_PANES = { eval: ['eval'], vm: ['vm-listing', 'vm-output'], mycpu: ['mycpu'] };
const STAGE_FRONT_END = 0;
const STAGE_MODE = 1;
const STAGE_RUN = 2;
const TRACE_FIRST_WINDOW = 64;
const DEFAULT_BUDGET = 10000000;
const MAX_BUDGET = 2000000000;
// More than this is not drawn: the browser would take seconds to lay it out.
const DISPLAY_LIMIT = 4 << 20;
// Chromium opens no address longer than 2 MiB; a link is kept well below.
const LINK_LIMIT = 1.5 * (1 << 20);
const STORAGE_KEY = 'zorva-explorer-program';
const KEPT_KEY = 'zorva-explorer-kept';
const THEME_KEY = 'zorva-explorer-theme';
const KEPT_COUNT = 5;
// Kept programs larger than this stay in this visit's menu only.
const KEPT_STORED_BYTES = 256 << 10;
const REMEMBER_MS = 300;
const DEFAULT_EXAMPLE = 'welcome.zv';

const $ = (selector) => document.querySelector(selector);
const pane = (id) => document.getElementById(`pane-${id}`);

const state = {
  bytes: new Uint8Array(0), // the program, as it is run
  edited: false, // the editor holds text that `bytes` does not have yet
  name: 'program.zv', // the name Save gives the file
  runId: 0,
  finished: 0,
  running: new Set(), // the stages still running
  stageRun: {}, // stage -> the run it belongs to
  runs: [null, null, null], // the answers of zorva eval, vm, mycpu (or the last progress)
  progress: [null, null, null], // a run's output so far, while it runs
  raw: {}, // pane id -> the bytes it shows, for checks against zorva
  timings: [],
  examples: [],
  kept: [], // {bytes, label}
  tree: { run: 0, drawn: false },
  diagnostics: [null, null, null], // each mode's diagnostic that names a place: {offset, length, text}
};

const workers = {};
let machine;
let stepper;
let links;
let trace;
let editor;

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
  const dot = document.querySelector(`.tabs [data-pane="${id}"] .dot`);
  if (dot) dot.dataset.status = label ? (failed ? '1' : '0') : '';
}

function setWhy(id, line) {
  const why = pane(id).querySelector(':scope > .why');
  if (why) why.textContent = line;
}

// Draws `bytes` in a pane's pre, with the heap dumps at `dumps` ([start,
// end) offsets into `bytes`); the raw bytes stay on the element.
function showBytes(id, bytes, styler, dumps = [], pre = pane(id).querySelector('pre.bytes')) {
  state.raw[id] = bytes;
  pre.raw = bytes;
  const shown = bytes.length > DISPLAY_LIMIT ? bytes.subarray(0, DISPLAY_LIMIT) : bytes;
  renderOutput(pre, shown, styler, dumps);
  return bytes.length > DISPLAY_LIMIT ? `Only the first ${DISPLAY_LIMIT} of ${bytes.length} bytes are drawn.` : '';
}

function clearPane(id, message) {
  showBytes(id, new Uint8Array(0));
  noteOf(id).textContent = message || '';
  setBadge(id, '', false);
  setWhy(id, '');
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

// The run's heap dumps that lie in the part of its output starting at
// `start` and `length` bytes long, as offsets into that part.
function dumpsIn(answer, start, length) {
  return (answer.dumps || []).filter(([from, to]) => from >= start && to <= start + length).map(([from, to]) => [from - start, to - start]);
}

// A lexer message names a byte offset; the line and column are counted here.
function lexerPosition(diagnostic, bytes) {
  const m = /en pos (\d+)$/.exec(diagnostic);
  if (!m || !diagnostic.startsWith('WARN:')) return null;
  const offset = Math.min(Number(m[1]), bytes.length);
  let line = 1;
  let lineStart = 0;
  for (let i = bytes.indexOf(0x0a); i >= 0 && i < offset; i = bytes.indexOf(0x0a, i + 1)) {
    line++;
    lineStart = i + 1;
  }
  return { line, column: offset - lineStart + 1 };
}

function lastLine(bytes) {
  // Only the end is decoded: the output may be megabytes.
  const tail = text(bytes.subarray(Math.max(0, bytes.length - 4096))).replace(/\n$/, '');
  return tail.slice(tail.lastIndexOf('\n') + 1);
}

// Why a run ended early, or '' when it ran to its end or to a diagnostic.
function endNote(answer) {
  if (answer.cut) return 'The output passed 32 MiB: the run was stopped there.';
  if (answer.budgetSpent) return `The step budget (${answer.budget} steps) ran out: the run was stopped here.`;
  return '';
}

function showFrontEnd(answer, bytes) {
  const parts = segments(answer);
  const limit = showBytes('tree', parts.frontEnd, treeLineStyler());
  links.set('tree', answer.places.tree);
  const note = noteOf('tree');
  note.textContent = limit;
  const failed = !parts.reached[STAGE_MODE];
  setBadge('tree', failed ? 'exit 1' : '', failed);
  editor.mark(0);
  if (failed) {
    const diagnostic = lastLine(parts.frontEnd);
    const at = lexerPosition(diagnostic, bytes);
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
function showStage(id, bytes, styler, why, dumps = []) {
  noteOf(id).textContent = [showBytes(id, bytes, styler, dumps), why].filter(Boolean).join(' ');
}

const progressNote = (answer) => `Running: this is what the run printed in its first ${answer.steps} steps; it goes on.`;
const stoppedNote = (answer) => `Stopped: this is what the run printed in its first ${answer.steps} steps.`;

// One mode's answer, or its progress (`partial`): the output so far.
function showRun(mode, answer, { partial = false, bytes = state.bytes, runId } = {}) {
  state.runs[mode] = answer;
  state.progress[mode] = partial ? answer : null;
  const parts = segments(answer);
  const ran = parts.reached[STAGE_MODE];
  if (runId === state.tree.run && !state.tree.drawn && (ran || !partial)) {
    state.tree.drawn = true;
    showFrontEnd(answer, bytes);
  }
  const why = partial ? progressNote(answer) : ran ? endNote(answer) : FRONT_END_STOPPED;
  const label = partial ? 'running' : !ran ? '' : answer.budgetSpent || answer.cut ? 'stopped' : `exit ${answer.status}`;
  const failed = !partial && (answer.status !== 0 || answer.budgetSpent || answer.cut);
  const diagnostic = !partial && ran && answer.status !== 0 ? lastLine(answer.output) : '';
  const reason = diagnostic ? whyNot(MODES[mode], diagnostic, text(bytes)) : '';
  if (!partial) showDiagnostic(mode, answer);
  if (mode === 0) {
    showStage('eval', parts.mode, null, why);
    setBadge('eval', label, failed);
    setWhy('eval', reason);
  } else if (mode === 1) {
    showStage('vm-listing', parts.mode, styleVmLine, parts.reached[STAGE_RUN] ? '' : why);
    links.set('chunk', answer.places.chunk);
    stepper.redrawListing();
    const runDumps = parts.reached[STAGE_RUN] ? dumpsIn(answer, answer.stages[STAGE_RUN], parts.run.length) : [];
    showStage('vm-output', parts.run, null, parts.reached[STAGE_RUN] ? why : ran ? COMPILER_STOPPED : why, runDumps);
    setBadge('vm-output', label, failed);
    setWhy('vm-output', reason);
  } else {
    showStage('mycpu', parts.mode, cpuLineStyler(), why);
    setBadge('mycpu', label, failed);
    setWhy('mycpu', reason);
    links.set('machine', answer.places.machine);
    machine.redrawListing();
  }
  if (Number(pane('terminal').dataset.mode || 0) === mode) showTerminal(mode);
}

// A run that ended with a diagnostic of a known place underlines it in the
// editor, its text beside its line; the same diagnostic of several modes (the
// front end's) is shown once, naming them all.
function showDiagnostic(mode, answer) {
  const [offset, line, , length] = answer.places.diagnostic;
  // Its line ends dropped, as the located form drops them.
  const text = answer.places.diagnosticText.replace(/\n/g, ' ').trimEnd();
  state.diagnostics[mode] = answer.status !== 0 && line > 0 && text ? { offset, length, text } : null;
  drawDiagnostics();
}

function drawDiagnostics() {
  const merged = [];
  state.diagnostics.forEach((d, mode) => {
    if (!d) return;
    const same = merged.find((m) => m.offset === d.offset && m.length === d.length && m.diagnostic === d.text);
    if (same) same.modes.push(MODES[mode]);
    else merged.push({ offset: d.offset, length: d.length, diagnostic: d.text, modes: [MODES[mode]] });
  });
  editor.setDiagnostics(merged.map((m) => ({ offset: m.offset, length: m.length, text: `${m.modes.join(', ')}: ${m.diagnostic}` })));
}

function showTerminal(mode) {
  pane('terminal').dataset.mode = String(mode);
  for (const tab of pane('terminal').querySelectorAll('[data-terminal]')) {
    tab.setAttribute('aria-selected', String(Number(tab.dataset.terminal) === mode));
  }
  const answer = state.runs[mode];
  if (!answer) {
    clearPane('terminal');
    return;
  }
  const partial = state.progress[mode] === answer;
  showStage('terminal', answer.output, styleTreeLine, partial ? progressNote(answer) : endNote(answer), answer.dumps);
  const stopped = answer.budgetSpent || answer.cut;
  if (partial) setBadge('terminal', 'running', false);
  else setBadge('terminal', stopped ? 'stopped' : `exit ${answer.status}`, stopped || answer.status !== 0);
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

let bytesNote = '';
let linkNote = '';

function showSourceNote() {
  $('#source-note').textContent = [bytesNote, linkNote].filter(Boolean).join(' ');
}

// The program as it is run: the editor's text once it has been edited.
function programBytes() {
  if (state.edited) {
    state.bytes = utf8(editor.value);
    state.edited = false;
  }
  return state.bytes;
}

// Takes `bytes` as the program; the editor shows them as text (the program
// it held stays in its undo history). Bytes that the editor cannot hold as
// they are (a carriage return, invalid UTF-8) stay the program until the text
// is edited.
function setProgram(bytes, name) {
  state.bytes = bytes;
  state.edited = false;
  if (name) state.name = name;
  editor.load(text(bytes));
  bytesNote = sameBytes(utf8(editor.value), bytes)
    ? ''
    : 'This program holds bytes the editor cannot show as they are (a carriage return, or bytes that are not UTF-8). Runs use them as loaded until you edit the text.';
  remember();
  matchMenu();
}

let rememberTimer = 0;

// The program into the address (when it fits in a link) and local storage.
function remember() {
  clearTimeout(rememberTimer);
  rememberTimer = 0;
  const bytes = programBytes();
  const encoded = toBase64url(bytes);
  const base = location.href.replace(/#.*$/, '');
  const link = `${base}#code=${encoded}`;
  if (link.length <= LINK_LIMIT) {
    history.replaceState(null, '', `#code=${encoded}`);
    linkNote = '';
  } else {
    history.replaceState(null, '', base);
    const mib = (n) => (n / (1 << 20)).toFixed(2);
    linkNote = `This program is too large for a link (${mib(link.length)} MiB as a link; links open up to ${mib(LINK_LIMIT)} MiB): Save keeps it as a .zv file.`;
  }
  $('#share').textContent = linkNote ? 'Save as .zv' : 'Copy link';
  $('#share').title = linkNote ? 'Too large for a link: save the program as a .zv file' : 'Copy a link that holds the program';
  showSourceNote();
  try {
    localStorage.setItem(STORAGE_KEY, encoded);
  } catch {
    // Storage may be full or off; the address or a saved file still holds it.
  }
}

function rememberSoon() {
  clearTimeout(rememberTimer);
  rememberTimer = setTimeout(remember, REMEMBER_MS);
}

// {bytes}, {error} when the address holds a link that cannot be read, or null
// when it holds none.
function programFromAddress() {
  if (!location.hash.startsWith('#code=')) return null;
  const encoded = location.hash.slice('#code='.length);
  const bytes = fromBase64url(encoded);
  if (bytes) return { bytes };
  const bad = /[^A-Za-z0-9_-]/.exec(encoded);
  return {
    error: bad
      ? `it holds "${bad[0]}" at character ${bad.index + 1}, which base64url has not`
      : `its ${encoded.length} characters are not a whole number of base64url bytes`,
  };
}

function programFromStorage() {
  try {
    const encoded = localStorage.getItem(STORAGE_KEY);
    return encoded === null ? null : fromBase64url(encoded);
  } catch {
    return null;
  }
}

function brokenLink(error) {
  linkNote = '';
  bytesNote = `This link's program cannot be read: ${error}. Nothing was opened; your kept programs are in the Program menu.`;
  showSourceNote();
  setStatus('The link cannot be read: nothing was opened.');
}

// ---------------------------------------------------------------- the menu

function firstLine(bytes) {
  const head = text(bytes.subarray(0, 200));
  const line = head.split('\n').find((l) => l.trim()) || '(empty)';
  return line.trim().slice(0, 40);
}

function loadKept() {
  try {
    const stored = JSON.parse(localStorage.getItem(KEPT_KEY) || '[]');
    state.kept = stored.map((encoded) => fromBase64url(encoded)).filter(Boolean).map((bytes) => ({ bytes, label: firstLine(bytes) }));
  } catch {
    state.kept = [];
  }
}

function storeKept() {
  try {
    const small = state.kept.filter((k) => k.bytes.length <= KEPT_STORED_BYTES).map((k) => toBase64url(k.bytes));
    localStorage.setItem(KEPT_KEY, JSON.stringify(small));
  } catch {
    // The menu still holds them for this visit.
  }
}

function drawKept() {
  const group = $('#kept');
  group.replaceChildren();
  state.kept.forEach((k, i) => {
    const option = document.createElement('option');
    option.value = `kept:${i}`;
    const lines = text(k.bytes.subarray(0, 1 << 20)).split('\n').length;
    option.textContent = `${k.label} (${k.bytes.length > 1 << 20 ? `${(k.bytes.length / (1 << 20)).toFixed(1)} MiB` : `${lines} lines`})`;
    group.append(option);
  });
  group.hidden = state.kept.length === 0;
}

const isExample = (bytes) => {
  if (bytes.length > 1 << 16) return null;
  const current = text(bytes);
  return state.examples.find((e) => e.text === current) || null;
};
const keptIndex = (bytes) => state.kept.findIndex((k) => sameBytes(k.bytes, bytes));

// The program in the editor, unless it is an example as it stands or empty,
// goes to the top of the kept programs before another one replaces it.
function keepCurrent() {
  const bytes = programBytes();
  if (!bytes.length || isExample(bytes)) return;
  const at = keptIndex(bytes);
  if (at >= 0) state.kept.splice(at, 1);
  state.kept.unshift({ bytes, label: firstLine(bytes) });
  state.kept.length = Math.min(state.kept.length, KEPT_COUNT);
  storeKept();
  drawKept();
}

// The menu shows what the editor holds: an example, a kept program, or
// "(your program)".
function matchMenu() {
  const bytes = programBytes();
  const example = isExample(bytes);
  const at = example ? -1 : keptIndex(bytes);
  $('#examples').value = example ? example.name : at >= 0 ? `kept:${at}` : '';
}

async function loadExamples() {
  const group = $('#example-list');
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
    group.append(option);
  }
  const select = $('#examples');
  select.addEventListener('change', () => {
    const value = select.value;
    const example = state.examples.find((e) => e.name === value);
    const kept = value.startsWith('kept:') ? state.kept[Number(value.slice(5))] : null;
    if (!example && !kept) {
      matchMenu();
      return;
    }
    const bytes = example ? utf8(example.text) : kept.bytes;
    keepCurrent();
    setProgram(bytes, example ? example.name : 'program.zv');
    setStatus(example ? `Opened ${example.name}; Ctrl+Z in the editor, or the Program menu, brings back what it held.` : 'Opened a kept program.');
    run();
  });
}

// ---------------------------------------------------------------- files

function saveFile() {
  const bytes = programBytes();
  const url = URL.createObjectURL(new Blob([bytes], { type: 'text/plain' }));
  const link = document.createElement('a');
  link.href = url;
  link.download = state.name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
  setStatus(`Saved as ${state.name} (${bytes.length} bytes).`);
}

async function openFile(file) {
  const bytes = new Uint8Array(await file.arrayBuffer());
  keepCurrent();
  setProgram(bytes, /\.zv$/.test(file.name) ? file.name : `${file.name}.zv`);
  setStatus(`Opened ${file.name} (${bytes.length} bytes).`);
  run();
}

// ---------------------------------------------------------------- running

function setRunningState() {
  const busy = state.running.size > 0;
  document.body.dataset.state = busy ? 'running' : 'idle';
  updateStop();
}

// Stop is for a run, or for the machine while it executes.
function updateStop() {
  $('#stop').disabled = state.running.size === 0 && !(machine && machine.busy) && !(stepper && stepper.busy);
}

function modeIndex(stage) {
  return MODES.indexOf(stage);
}

// One stage of run `runId`: its worker gets the program and its request.
async function runStage(stage, bytes, steps, runId) {
  const worker = workers[stage];
  const current = () => state.stageRun[stage] === runId;
  if (stage === 'machine') {
    await worker.call({ type: 'source', bytes });
    const answer = await worker.call({ type: 'cpuLoad', maxSteps: steps });
    if (current()) {
      machine.load(answer, steps);
      const diagnostic = answer.status !== 0 ? lastLine(answer.output) : '';
      setWhy('machine', diagnostic ? whyNot('mycpu', diagnostic, text(bytes)) : '');
    }
    return;
  }
  if (stage === 'stepper') {
    await worker.call({ type: 'source', bytes });
    const answer = await worker.call({ type: 'stepperLoad', budget: steps });
    if (current()) stepper.load(answer, steps);
    return;
  }
  if (stage === 'trace') {
    await worker.call({ type: 'source', bytes });
    const answer = await worker.call({ type: 'trace', first: 1, last: TRACE_FIRST_WINDOW, budget: steps });
    if (current()) trace.start(answer, steps);
    return;
  }
  const mode = modeIndex(stage);
  await worker.call({ type: 'source', bytes });
  const asked = performance.now();
  const answer = await worker.call({ type: 'run', mode, budget: steps }, (progress) => {
    if (!current()) return;
    progress.budget = steps;
    showRun(mode, progress, { partial: true, bytes, runId });
  });
  if (!current()) return;
  answer.budget = steps;
  state.timings[mode] = { worker: answer.ms, page: performance.now() - asked };
  showRun(mode, answer, { bytes, runId });
}

function clearStage(stage, message) {
  if (stage === 'machine') machine.clear('Loading the program onto the machine…');
  else if (stage === 'stepper') stepper.clear('Loading the program onto the stepper…');
  else if (stage === 'trace') trace.clear('Tracing…');
  else {
    const mode = modeIndex(stage);
    state.runs[mode] = null;
    state.progress[mode] = null;
    state.diagnostics[mode] = null;
    drawDiagnostics();
    if (stage === 'vm') links.set('chunk', null);
    if (stage === 'mycpu') links.set('machine', null);
    for (const id of MODE_PANES[stage]) clearPane(id, message);
    if (Number(pane('terminal').dataset.mode || 0) === mode) clearPane('terminal', message);
  }
}

// Runs the stages of `group` (RUN_GROUPS) on the program now in the editor.
async function run(group = 'all') {
  const stages = RUN_GROUPS[group];
  const bytes = programBytes();
  const steps = budget();
  const runId = ++state.runId;
  remember();
  matchMenu();
  // A new run does not wait for the one before it.
  for (const stage of stages) {
    if (workers[stage].busy()) stopStage(stage, false);
    state.stageRun[stage] = runId;
    state.running.add(stage);
    clearStage(stage, 'Running…');
  }
  // The tree comes from whichever mode answers first.
  if (stages.some((s) => MODES.includes(s))) {
    state.tree = { run: runId, drawn: false };
    clearPane('tree', 'Running…');
    links.set('tree', null);
  }
  if (group === 'all') state.timings = [];
  setRunningState();
  setStatus('Running…');
  const started = performance.now();
  const outcomes = await Promise.allSettled(
    stages.map((stage) =>
      runStage(stage, bytes, steps, runId).finally(() => {
        if (state.stageRun[stage] === runId) state.running.delete(stage);
      }),
    ),
  );
  if (runId === state.runId) {
    const failed = outcomes.find((o) => o.status === 'rejected' && !o.reason.stopped);
    const stopped = outcomes.some((o) => o.status === 'rejected' && o.reason.stopped);
    if (failed) setStatus(String(failed.reason.message || failed.reason));
    else if (stopped) setStatus('Stopped: what had finished is kept.');
    else setStatus(`Ran in ${Math.round(performance.now() - started)} ms.`);
  }
  state.finished = Math.max(state.finished, runId);
  document.body.dataset.runs = String(state.finished);
  setRunningState();
}

// Stops one stage's worker; what its panes show stays, with a note.
function stopStage(stage, noted = true) {
  workers[stage].stop();
  state.running.delete(stage);
  if (stage === 'machine') {
    machine.stopped();
    return;
  }
  if (stage === 'stepper') {
    stepper.stopped();
    return;
  }
  if (stage === 'trace') {
    trace.stopped();
    if (!trace.total) trace.clear('Stopped before the trace came back.');
    return;
  }
  if (!noted) return;
  const mode = modeIndex(stage);
  const progress = state.progress[mode];
  for (const id of MODE_PANES[stage]) {
    const note = noteOf(id);
    if (progress && note.textContent === progressNote(progress)) note.textContent = stoppedNote(progress);
    else if (note.textContent === 'Running…') note.textContent = 'Stopped before this stage finished.';
  }
  if (progress) {
    setBadge(stage === 'eval' ? 'eval' : stage === 'vm' ? 'vm-output' : 'mycpu', 'stopped', true);
    state.progress[mode] = null;
    if (Number(pane('terminal').dataset.mode || 0) === mode) {
      showStage('terminal', progress.output, styleTreeLine, stoppedNote(progress), progress.dumps);
      setBadge('terminal', 'stopped', true);
    }
  }
  if (state.tree.run === state.stageRun[stage] && !state.tree.drawn && noteOf('tree').textContent === 'Running…') {
    noteOf('tree').textContent = 'Stopped before the front end finished.';
  }
}

function stop() {
  for (const stage of STAGES) if (workers[stage].busy()) stopStage(stage);
  setRunningState();
}

// ---------------------------------------------------------------- look

const THEMES = ['system', 'light', 'dark'];

function applyTheme(theme) {
  if (theme === 'system') delete document.documentElement.dataset.theme;
  else document.documentElement.dataset.theme = theme;
  $('#theme').textContent = `Theme: ${theme}`;
  $('#theme').dataset.theme = theme;
}

function setupTheme() {
  let theme = 'system';
  try {
    theme = THEMES.includes(localStorage.getItem(THEME_KEY)) ? localStorage.getItem(THEME_KEY) : 'system';
  } catch {
    // No storage: the system's choice.
  }
  applyTheme(theme);
  $('#theme').addEventListener('click', () => {
    const next = THEMES[(THEMES.indexOf($('#theme').dataset.theme) + 1) % THEMES.length];
    applyTheme(next);
    try {
      localStorage.setItem(THEME_KEY, next);
    } catch {
      // Kept for this visit.
    }
  });
}

// On a narrow screen the panes are tabs: one is shown at a time.
function showTab(id) {
  for (const tab of document.querySelectorAll('.tabs [data-pane]')) {
    tab.setAttribute('aria-selected', String(tab.dataset.pane === id));
    if (tab.dataset.pane === id && tab.offsetParent) tab.scrollIntoView({ block: 'nearest', inline: 'nearest' });
  }
  for (const section of document.querySelectorAll('.grid > .pane')) section.classList.toggle('shown', section.id === `pane-${id}`);
  if (links) links.reveal(id);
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
    program: () => toBase64url(programBytes()),
    source: () => editor.value,
    editor: () => editor,
    runCount: () => state.runId,
    // The stepper's view: the machine at the step shown and a step before it.
    stepperBusy: () => stepper.busy,
    stepperMoves: () => stepper.moves,
    stepper: () => {
      const view = stepper.view;
      if (!view) return null;
      const arena = view.window && { from: view.window.from, bytes: toBase64url(view.window.bytes), changes: view.changes };
      return { state: view.state, before: view.before, status: stepper.status, output: toBase64url(view.output.bytes), skipped: view.output.skipped, arena };
    },
    // One mode of the last program run `runs` times over: each run's time from
    // the request to the answer, and inside the worker, in ms (for the speed
    // measurement).
    benchmark: async (mode, runs) => {
      const times = [];
      for (let i = 0; i < runs; i++) {
        const asked = performance.now();
        const answer = await workers[MODES[mode]].call({ type: 'run', mode, budget: budget() });
        times.push({ page: performance.now() - asked, worker: answer.ms });
      }
      return times;
    },
  };
}

function start() {
  setupTheme();
  editor = createEditor($('.editor'), {
    onChange: () => {
      state.edited = true;
      bytesNote = '';
      rememberSoon();
      if ($('#examples').value) $('#examples').value = '';
    },
    onRun: () => run(),
    onPoint: (line, how) => links.fromEditor(line, how),
    onCursor: () => stepper.cursorMoved(),
  });
  links = createLinks({ editor, pane });
  for (const stage of STAGES) workers[stage] = startWorker(stage);
  machine = createMachinePane(pane('machine'), {
    worker: () => workers.machine,
    listing: () => pane('mycpu').querySelector('pre.bytes'),
    onResult: (bytes) => {
      state.raw['machine-result'] = bytes;
    },
    onBusy: () => updateStop(),
    onDrawn: () => links.tag('machine'),
  });
  machine.onReset = async () => {
    machine.clear('Loading the program onto the machine…');
    const steps = budget();
    try {
      await workers.machine.call({ type: 'source', bytes: programBytes() });
      machine.load(await workers.machine.call({ type: 'cpuLoad', maxSteps: steps }), steps);
    } catch (error) {
      if (error.stopped) machine.stopped();
    }
  };
  stepper = createStepperPane(pane('stepper'), {
    worker: () => workers.stepper,
    listing: () => pane('vm-listing').querySelector('pre.bytes'),
    editorLine: () => editor.cursorLine,
    onBusy: () => updateStop(),
    onLoaded: () => links.tag('stepper'),
    onMoved: (line) => editor.setStepLine(line),
  });
  stepper.onReset = async () => {
    stepper.clear('Loading the program onto the stepper…');
    const steps = budget();
    try {
      await workers.stepper.call({ type: 'source', bytes: programBytes() });
      stepper.load(await workers.stepper.call({ type: 'stepperLoad', budget: steps }), steps);
    } catch (error) {
      if (error.stopped) stepper.stopped();
    }
  };
  trace = createTracePane(pane('trace'), {
    worker: () => workers.trace,
    budget,
    onStep: (k, bytes) => {
      state.raw['trace-step'] = bytes;
    },
  });
  for (const section of document.querySelectorAll('.heap-pane')) attachInspector(section);

  $('#run').addEventListener('click', () => run());
  for (const button of document.querySelectorAll('[data-run]')) {
    button.addEventListener('click', () => run(button.dataset.run));
  }
  $('#stop').addEventListener('click', stop);
  $('#share').addEventListener('click', async () => {
    remember();
    if (linkNote) {
      saveFile();
      return;
    }
    try {
      await navigator.clipboard.writeText(location.href);
      setStatus('The link is copied.');
    } catch {
      setStatus('The address bar holds the link.');
    }
  });
  $('#save').addEventListener('click', saveFile);
  $('#more').addEventListener('click', () => {
    const open = !$('.bar').hasAttribute('data-open');
    $('.bar').toggleAttribute('data-open', open);
    $('#more').setAttribute('aria-expanded', String(open));
  });
  $('#open').addEventListener('click', () => $('#open-file').click());
  $('#open-file').addEventListener('change', () => {
    const file = $('#open-file').files[0];
    $('#open-file').value = '';
    if (file) openFile(file);
  });
  for (const tab of pane('terminal').querySelectorAll('[data-terminal]')) {
    tab.addEventListener('click', () => showTerminal(Number(tab.dataset.terminal)));
  }
  for (const tab of document.querySelectorAll('.tabs [data-pane]')) {
    tab.addEventListener('click', () => showTab(tab.dataset.pane));
  }
  showTab('source');
  window.addEventListener('hashchange', () => {
    // A link followed, or the address edited: that program, run.
    const found = programFromAddress();
    if (!found) return;
    if (found.error) {
      brokenLink(found.error);
      return;
    }
    if (sameBytes(found.bytes, programBytes())) return;
    keepCurrent();
    setProgram(found.bytes);
    run();
  });
  exposeForTests();
  loadKept();
  drawKept();

  loadExamples().then(() => {
    $('#run').disabled = false;
    const found = programFromAddress();
    if (found && found.error) {
      brokenLink(found.error);
      document.body.dataset.state = 'idle';
      document.body.dataset.runs = '0';
      return;
    }
    const initial = found ? found.bytes : programFromStorage();
    if (initial) {
      setProgram(initial);
    } else {
      const example = state.examples.find((e) => e.name === DEFAULT_EXAMPLE) || state.examples[0];
      setProgram(utf8(example ? example.text : ''), example ? example.name : undefined);
    }
    run();
  });
}

start();
