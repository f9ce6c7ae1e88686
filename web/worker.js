// The explorer's Web Worker: one instance of the WebAssembly module answering
// the page's requests ({id, type, ...} to {id, ...} or {id, error}) one at a
// time, so a long run never blocks the page; Stop terminates the worker. The
// page starts one worker per stage (eval, vm, mycpu, the trace, the machine),
// named after it, so stopping one stage keeps what the others finished.
'use strict';
importScripts('zorva.js');

let zorva = null;

// The last run's output, copied out of the module's memory.
function takeOutput() {
  const start = zorva._zx_output();
  return zorva.HEAPU8.slice(start, start + zorva._zx_output_size());
}

// The heap dumps the last run reported: [start, end) output offsets.
function dumps() {
  const at = zorva._zx_dumps() >> 2;
  const words = zorva.HEAP32.subarray(at, at + 2 * zorva._zx_dump_count());
  const pairs = [];
  for (let i = 0; i < words.length; i += 2) pairs.push([words[i], words[i + 1]]);
  return pairs;
}

// A table of places of the last run: [offset, line, column, length] for each
// entry, as zx_tree_span and the others give them.
function spanTable(count, entry) {
  const n = count();
  const table = new Int32Array(4 * n);
  for (let i = 0; i < n; i++) {
    const at = entry(i) >> 2;
    table.set(zorva.HEAP32.subarray(at, at + 4), 4 * i);
  }
  return table;
}

// The four words of a place stay only until the next entry that gives one.
function places() {
  const at = zorva._zx_diagnostic_span() >> 2;
  const diagnostic = Array.from(zorva.HEAP32.subarray(at, at + 4));
  return {
    tree: spanTable(zorva._zx_tree_count, zorva._zx_tree_span),
    chunk: spanTable(zorva._zx_chunk_count, zorva._zx_chunk_span),
    machine: spanTable(zorva._zx_machine_count, zorva._zx_machine_span),
    diagnostic,
    diagnosticText: zorva.UTF8ToString(zorva._zx_diagnostic()),
  };
}

function runFacts(status) {
  return {
    status,
    stages: [0, 1, 2].map((stage) => zorva._zx_stage_offset(stage)),
    dumps: dumps(),
    places: places(),
    budgetSpent: zorva._zx_budget_spent() === 1,
    cut: zorva._zx_output_cut() === 1,
  };
}

function setSource(bytes) {
  const at = zorva._zx_source(bytes.length);
  zorva.HEAPU8.set(bytes, at);
}

function readString(pointer) {
  return pointer ? zorva.UTF8ToString(pointer) : null;
}

// The machine's state as the page draws it (see zx_cpu_state for the words).
function machineState() {
  const at = zorva._zx_cpu_state();
  if (!at) return null;
  const words = zorva.HEAP32.subarray(at >> 2, (at >> 2) + 37);
  const [status, depth, dataCount, lastAt, changeCount, faultKind] = words;
  const changes = [];
  for (let i = 0; i < changeCount; i++) {
    const w = 21 + 4 * i;
    changes.push({ kind: words[w], index: words[w + 1], before: words[w + 2], after: words[w + 3] });
  }
  const stackAt = zorva._zx_cpu_stack() >> 2;
  const dataAt = zorva._zx_cpu_data() >> 2;
  return {
    status,
    depth,
    lastAt: lastAt >>> 0,
    faultKind,
    steps: zorva._zx_cpu_steps(),
    registers: Array.from(words.subarray(6, 21), (r) => r >>> 0),
    changes,
    stack: Array.from(zorva.HEAP32.subarray(stackAt, stackAt + depth)),
    data: Array.from(zorva.HEAP32.subarray(dataAt, dataAt + dataCount)),
    stepLine: readString(zorva._zx_cpu_step_text()),
  };
}

const CPU_RUNNING = 0;
// The page's default step budget: a run within it is made once.
const FIRST_SLICE = 10000000;

// What zorva-cpu prints once the machine has stopped.
function machineResult() {
  const status = zorva._zx_cpu_result();
  return { status, output: takeOutput() };
}

// ---- the vm stepper

const ARENA_WINDOW = 1 << 16; // the bytes of the arena sent at a time
const OUTPUT_TAIL = 1 << 16; // the end of the machine's output sent
const MAX_CHANGES = 4096;
const ROW = 40;

function json(pointer) {
  return pointer ? JSON.parse(zorva.UTF8ToString(pointer)) : null;
}

function arenaOf(behind) {
  const at = zorva._zx_vm_arena(behind);
  return at ? zorva.HEAPU8.subarray(at, at + zorva._zx_vm_arena_size(behind)) : null;
}

// The byte ranges [from, to) where two arenas differ (a byte past the shorter
// one differs when it is not zero), close ranges joined. Equal stretches are
// passed four bytes at a time where both arenas have them.
function changedRanges(before, after) {
  const ranges = [];
  if (!before) return ranges;
  const length = Math.max(before.length, after.length);
  const aligned = before.byteOffset % 4 === 0 && after.byteOffset % 4 === 0;
  const words = aligned ? Math.min(before.length, after.length) >> 2 : 0;
  const a = new Uint32Array(before.buffer, before.byteOffset, words);
  const b = new Uint32Array(after.buffer, after.byteOffset, words);
  let i = 0;
  while (i < length && ranges.length < MAX_CHANGES) {
    if ((i & 3) === 0 && i >> 2 < words) {
      let w = i >> 2;
      while (w < words && a[w] === b[w]) w++;
      i = w << 2;
      if (i >= length) break;
    }
    if ((before[i] || 0) === (after[i] || 0)) {
      i++;
      continue;
    }
    let end = i + 1;
    while (end < length && (before[end] || 0) !== (after[end] || 0)) end++;
    const last = ranges[ranges.length - 1];
    if (last && i - last[1] < 8) last[1] = end;
    else ranges.push([i, end]);
    i = end;
  }
  return ranges;
}

// The stepper's machine at the step shown and a step before it, with a window
// of the arena's bytes: from `at` (rounded down to a row), or from the row of
// the first byte the last instruction changed.
function stepperView(at = -1) {
  const state = json(zorva._zx_vm_state(0));
  const before = json(zorva._zx_vm_state(1));
  const output = takeStepperOutput();
  if (!state) return { state, before, output };
  const arena = arenaOf(0);
  const prior = arenaOf(1);
  const changes = changedRanges(prior, arena);
  let from = 0;
  if (arena.length > ARENA_WINDOW) {
    from = at >= 0 ? at : changes.length ? changes[0][0] : 0;
    from = Math.max(0, Math.min(from - (from % ROW), arena.length - ARENA_WINDOW));
    from -= from % ROW;
  }
  const to = Math.min(arena.length, from + ARENA_WINDOW);
  return { state, before, output, changes, window: { from, bytes: arena.slice(from, to), ...arenaBlocks(arena, from, to) } };
}

// The blocks of the chain that overlap [from, to), [header, size, in use]
// each, and the end of the chain, walked as the heap dump walks it.
function arenaBlocks(arena, from, to) {
  const view = new DataView(arena.buffer, arena.byteOffset, arena.byteLength);
  const blocks = [];
  let p = 0;
  while (p + 16 <= arena.length) {
    const size = view.getUint32(p, true) + view.getUint32(p + 4, true) * 2 ** 32;
    if (size === 0) break;
    const end = size > arena.length - p - 16 ? arena.length : p + 16 + size;
    if (end > from && p < to) blocks.push([p, end - p - 16, view.getUint32(p + 8, true) === 1]);
    p = end;
  }
  return { blocks, chainEnd: p };
}

// The machine's output so far, its last OUTPUT_TAIL bytes at most, and the
// heap dumps in them.
function takeStepperOutput() {
  const start = zorva._zx_vm_output();
  const size = zorva._zx_vm_output_size();
  const tables = stepperTables;
  const runStart = tables ? tables.runOffset : size;
  const from = Math.max(runStart, size - OUTPUT_TAIL);
  const at = zorva._zx_vm_dumps() >> 2;
  const words = zorva.HEAP32.subarray(at, at + 2 * zorva._zx_vm_dump_count());
  const dumps = [];
  for (let i = 0; i < words.length; i += 2) if (words[i] >= from) dumps.push([words[i] - from, words[i + 1] - from]);
  return { bytes: zorva.HEAPU8.slice(start + from, start + size), skipped: from - runStart, dumps };
}

let stepperTables = null;

const STEPPER_MOVES = {
  goto: (arg) => zorva._zx_vm_goto(arg),
  over: () => zorva._zx_vm_over(),
  line: (arg) => zorva._zx_vm_to_line(arg),
  breakpoint: () => zorva._zx_vm_to_breakpoint(),
};

const handlers = {
  source({ bytes }) {
    setSource(bytes);
    return {};
  },

  // A run with a budget above FIRST_SLICE is made first with that many steps,
  // then with four times as many, and so on: runs are deterministic, so each
  // shorter run's output is the start of the longer one's, and each is posted
  // as {id, progress} while the next one runs. Stop then keeps what the
  // program had printed. A run within FIRST_SLICE is made once.
  run({ id, mode, budget }) {
    let slice = budget > FIRST_SLICE ? FIRST_SLICE : budget;
    for (;;) {
      const started = performance.now();
      const status = zorva._zx_run(mode, slice);
      const ms = performance.now() - started;
      const answer = { ...runFacts(status), ms, output: takeOutput(), steps: slice };
      if (!answer.budgetSpent || slice >= budget) return answer;
      self.postMessage({ id, progress: true, ...answer }, [answer.output.buffer]);
      slice = Math.min(budget, slice * 4);
    }
  },

  trace({ first, last, budget }) {
    const status = zorva._zx_trace(first, last, budget);
    const shown = [];
    for (let i = 0; i < zorva._zx_shown_count(); i++) {
      const at = zorva._zx_shown_span(i) >> 2;
      shown.push({ step: zorva._zx_shown_step(i), offset: zorva._zx_shown_offset(i), span: Array.from(zorva.HEAP32.subarray(at, at + 4)) });
    }
    return { ...runFacts(status), total: zorva._zx_trace_steps(), shown, output: takeOutput() };
  },

  cpuLoad({ maxSteps }) {
    const status = zorva._zx_cpu_load(maxSteps);
    const answer = { status, output: takeOutput(), places: places() };
    if (status !== 0) return answer;
    const count = zorva._zx_cpu_instruction_count();
    answer.instructions = [];
    for (let i = 0; i < count; i++) answer.instructions.push(readString(zorva._zx_cpu_instruction_text(i)));
    answer.state = machineState();
    answer.names = [];
    for (let a = 0; a < answer.state.data.length; a++) answer.names.push(readString(zorva._zx_cpu_data_name(a)));
    return answer;
  },

  // The stepper loaded with the source (status 0), or the front end's or the
  // compiler's diagnostic in the output (status 1).
  stepperLoad({ budget }) {
    stepperTables = null;
    const status = zorva._zx_vm_load(budget);
    if (status !== 0) {
      const start = zorva._zx_vm_output();
      return { status, output: zorva.HEAPU8.slice(start, start + zorva._zx_vm_output_size()) };
    }
    stepperTables = json(zorva._zx_vm_tables());
    const start = zorva._zx_vm_output();
    const listing = zorva.UTF8ToString(start + stepperTables.listingOffset, stepperTables.runOffset - stepperTables.listingOffset);
    const texts = [];
    for (const line of listing.split('\n')) {
      const m = /^(\d{4})  (.*)$/.exec(line);
      if (m) texts[Number(m[1])] = m[2];
    }
    return { status, tables: stepperTables, texts, view: stepperView() };
  },

  // Moves the stepper (STEPPER_MOVES) and answers with its view.
  stepperMove({ how, arg, at }) {
    const started = performance.now();
    const status = STEPPER_MOVES[how](arg);
    const ms = performance.now() - started;
    return { status, ms, view: stepperView(at) };
  },

  stepperView({ at }) {
    return { view: stepperView(at) };
  },

  stepperBreakpoint({ index, on }) {
    zorva._zx_vm_breakpoint(index, on ? 1 : 0);
    return {};
  },

  // `count` instructions at most; with `log`, each one's trace line.
  cpuStep({ count, log }) {
    const lines = [];
    let status = CPU_RUNNING;
    if (log) {
      for (let i = 0; i < count && status === CPU_RUNNING; i++) {
        status = zorva._zx_cpu_step(1);
        if (status !== 2) lines.push(readString(zorva._zx_cpu_step_text()));
      }
    } else {
      status = zorva._zx_cpu_step(count);
    }
    const answer = { state: machineState(), lines };
    if (status !== CPU_RUNNING) answer.result = machineResult();
    return answer;
  },
};

// Runs before the first request, so that the engine has compiled the hot
// loops with its optimising tier by the time the user presses Run. The engine
// first runs baseline code, which is steady too, and compiles in the
// background, so the eval and vm workers repeat a small program in their mode
// (the trace worker traces it) until no run
// has been faster than the fastest for 20 rounds (40 rounds at least, two
// seconds at most). Between rounds it sleeps a millisecond: on a single core
// the compiler's thread runs only then.
const WARMED = { eval: [0], vm: [1], trace: [] };

async function warmUp(modes) {
  const text = 'fn f(n):\n    if n < 2:\n        return n\n    return f(n - 1) + f(n - 2)\n' +
    'x = f(16)\ni = 0\nwhile i < 20000:\n    i = i + 1\n';
  setSource(new TextEncoder().encode(text));
  const started = performance.now();
  let fastest = Infinity;
  let sinceFastest = 0;
  for (let round = 0; (round < 40 || sinceFastest < 20) && performance.now() - started < 2000; round++) {
    const before = performance.now();
    for (const mode of modes) zorva._zx_run(mode, 10000000);
    if (!modes.length) zorva._zx_trace(1, 20, 10000000);
    const took = performance.now() - before;
    if (took < fastest * 0.95) {
      fastest = took;
      sinceFastest = 0;
    } else {
      sinceFastest++;
    }
    await new Promise((resume) => setTimeout(resume, 1));
  }
  zorva._zx_trace(1, 20, 10000000);
  setSource(new Uint8Array(0));
}

const ready = createZorva().then(async (module) => {
  zorva = module;
  if (WARMED[self.name]) await warmUp(WARMED[self.name]);
});

self.onmessage = async (event) => {
  const request = event.data;
  await ready;
  try {
    const answer = handlers[request.type](request);
    const transfer = [];
    if (answer.output) transfer.push(answer.output.buffer);
    if (answer.result) transfer.push(answer.result.output.buffer);
    self.postMessage({ id: request.id, ...answer }, transfer);
  } catch (error) {
    self.postMessage({ id: request.id, error: String(error && error.stack ? error.stack : error) });
  }
};
