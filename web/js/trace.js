// The trace pane: zorva-trace's steps one at a time, a window of them held at
// once; any other step is fetched by running again with its window. A step
// runs from where the trace hook put its banner to the end of the dump the
// dump hook reported after it.

import { text } from './codec.js';
import { placeOn } from './links.js';
import { renderOutput, styleTreeLine } from './render.js';

const WINDOW = 64;
const BEHIND = 16;
const KEEP_WINDOWS = 6;

// Each shown step's parts, as byte offsets into the window's output: the
// banner and subtree [start, dump), the dump [dump, end), the dump being the
// first one the dump hook reported after the banner (none when the output was
// cut before it).
function parseWindow(answer) {
  const out = answer.output;
  const steps = new Map();
  const dumps = answer.dumps || [];
  answer.shown.forEach(({ step, offset }, i) => {
    const next = i + 1 < answer.shown.length ? answer.shown[i + 1].offset : out.length;
    const dump = dumps.find(([from]) => from >= offset && from < next);
    const parts = dump ? { start: offset, dump: dump[0], end: dump[1] } : { start: offset, dump: next, end: next };
    steps.set(step, { ...parts, span: answer.shown[i].span });
  });
  const numbers = [...steps.keys()];
  return {
    first: numbers.length ? numbers[0] : 0,
    last: numbers.length ? numbers[numbers.length - 1] : -1,
    output: out,
    steps,
    modeStart: answer.stages[1],
    answer,
  };
}

// The program's own output before step `k`: everything from the start of the
// mode's output that lies outside the shown steps.
function outputBefore(window, k) {
  const out = window.output;
  const parts = [];
  let from = window.modeStart;
  for (const [number, s] of window.steps) {
    if (number > k) break;
    parts.push(out.subarray(from, s.start));
    from = s.end;
  }
  return parts.map((p) => text(p)).join('');
}

export function createTracePane(root, { worker, budget, onStep }) {
  const controls = Object.fromEntries([...root.querySelectorAll('[data-trace]')].map((c) => [c.dataset.trace, c]));
  const count = root.querySelector('.trace-count');
  const node = root.querySelector('.trace-node');
  const heap = root.querySelector('.trace-heap');
  const output = root.querySelector('.trace-output');
  const note = root.querySelector('.note');
  const badge = root.querySelector('h2 .badge');

  let total = 0;
  let current = 0;
  let windows = [];
  let generation = 0;
  let pendingStep = 0;

  function setControls() {
    const none = total === 0;
    controls.slider.max = String(Math.max(1, total));
    controls.number.max = String(Math.max(1, total));
    controls.slider.value = String(current || 1);
    controls.number.value = String(current || 1);
    for (const c of Object.values(controls)) c.disabled = none;
    controls.first.disabled = none || current <= 1;
    controls.previous.disabled = none || current <= 1;
    controls.next.disabled = none || current >= total;
    controls.last.disabled = none || current >= total;
    count.textContent = none ? 'no steps' : `of ${total}`;
  }

  function windowFor(k) {
    return windows.find((w) => w.steps.has(k));
  }

  function draw(window, k) {
    const s = window.steps.get(k);
    const out = window.output;
    node.raw = out.subarray(s.start, s.dump);
    heap.raw = out.subarray(s.dump, s.end);
    renderOutput(node, node.raw, styleTreeLine);
    renderOutput(heap, heap.raw, null, s.end > s.dump ? [[0, s.end - s.dump]] : []);
    output.textContent = outputBefore(window, k);
    placeOn(node.closest('.trace-node-block'), s.span);
    output.scrollTop = output.scrollHeight;
    current = k;
    setControls();
    onStep(k, out.subarray(s.start, s.end));
  }

  async function fetchWindow(k) {
    const first = Math.max(1, k - BEHIND);
    const answer = await worker().call({ type: 'trace', first, last: first + WINDOW - 1, budget: budget() });
    const window = parseWindow(answer);
    windows.push(window);
    if (windows.length > KEEP_WINDOWS) windows.shift();
    return window;
  }

  let fetching = false;

  // Draws step k, fetching its window first when no window holds it. While a
  // fetch runs, later requests only move the step wanted; the newest wins.
  async function show(k) {
    if (!total) return;
    pendingStep = Math.min(Math.max(1, k), total);
    const held = windowFor(pendingStep);
    if (held) {
      draw(held, pendingStep);
      return;
    }
    if (fetching) return;
    fetching = true;
    const mine = generation;
    try {
      for (;;) {
        const wanted = pendingStep;
        note.textContent = `Fetching the steps around ${wanted}…`;
        const window = await fetchWindow(wanted);
        if (mine !== generation) return;
        if (!window.steps.has(wanted)) {
          note.textContent = `Step ${wanted} did not come back from the run.`;
          return;
        }
        if (pendingStep === wanted || windowFor(pendingStep)) {
          note.textContent = describeEnd();
          draw(windowFor(pendingStep), pendingStep);
          return;
        }
      }
    } catch (error) {
      if (mine === generation) note.textContent = error.stopped ? 'Stopped.' : String(error);
    } finally {
      if (mine === generation) fetching = false;
    }
  }

  let endFacts = null;

  function describeEnd() {
    if (!endFacts) return '';
    const { status, budgetSpent, cut, budgetValue, totalSteps } = endFacts;
    if (cut) return 'The trace passed 32 MiB of output: the run was stopped there.';
    if (budgetSpent) return `The step budget (${budgetValue} steps) ran out after ${totalSteps} traced steps.`;
    return status === 0 ? `The run ended after ${totalSteps} steps.` : `The run ended with a diagnostic after ${totalSteps} steps (exit 1).`;
  }

  const pane = {
    clear(message) {
      generation++;
      fetching = false;
      total = 0;
      current = 0;
      windows = [];
      endFacts = null;
      for (const pre of [node, heap]) {
        pre.replaceChildren();
        pre.raw = new Uint8Array(0);
      }
      placeOn(node.closest('.trace-node-block'), null);
      output.textContent = '';
      note.textContent = message || '';
      badge.textContent = '';
      setControls();
    },
    // The answer of the first window's run.
    start(answer, budgetValue) {
      pane.clear();
      const window = parseWindow(answer);
      total = answer.total;
      windows = [window];
      endFacts = { status: answer.status, budgetSpent: answer.budgetSpent, cut: answer.cut, budgetValue, totalSteps: total };
      badge.textContent = answer.budgetSpent || answer.cut ? 'stopped' : `exit ${answer.status}`;
      badge.dataset.status = answer.status === 0 && !answer.budgetSpent && !answer.cut ? '0' : '1';
      note.textContent = total ? describeEnd() : 'The front end stopped the run: there are no steps.';
      setControls();
      if (total) draw(window, 1);
    },
    show,
    stopped() {
      generation++;
      fetching = false;
      note.textContent = 'Stopped.';
    },
    get current() {
      return current;
    },
    get total() {
      return total;
    },
  };

  controls.first.addEventListener('click', () => show(1));
  controls.previous.addEventListener('click', () => show(current - 1));
  controls.next.addEventListener('click', () => show(current + 1));
  controls.last.addEventListener('click', () => show(total));
  controls.slider.addEventListener('input', () => show(Number(controls.slider.value)));
  controls.number.addEventListener('change', () => show(Number(controls.number.value)));
  setControls();
  return pane;
}
