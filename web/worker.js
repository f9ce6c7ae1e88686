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

function runFacts(status) {
  return {
    status,
    stages: [0, 1, 2].map((stage) => zorva._zx_stage_offset(stage)),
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
      shown.push({ step: zorva._zx_shown_step(i), offset: zorva._zx_shown_offset(i) });
    }
    return { ...runFacts(status), total: zorva._zx_trace_steps(), shown, output: takeOutput() };
  },

  cpuLoad({ maxSteps }) {
    const status = zorva._zx_cpu_load(maxSteps);
    const answer = { status, output: takeOutput() };
    if (status !== 0) return answer;
    const count = zorva._zx_cpu_instruction_count();
    answer.instructions = [];
    for (let i = 0; i < count; i++) answer.instructions.push(readString(zorva._zx_cpu_instruction_text(i)));
    answer.state = machineState();
    answer.names = [];
    for (let a = 0; a < answer.state.data.length; a++) answer.names.push(readString(zorva._zx_cpu_data_name(a)));
    return answer;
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
