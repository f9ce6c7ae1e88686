// The vm stepper against zorva vm and against the listing: every step of a
// small program leaves the stack and the variables the instructions say, with
// what each wrote marked; run to the end, every vm program prints what zorva
// vm prints; after each debugHeap() call the heap bytes are the dump zorva vm
// printed there; Step over, Run to line, breakpoints and Back stop where the
// listing says; the heap's records are boxes with an arrow for each handle.
// The listings below are worked out from the compiler's rules by hand.
import assert from 'node:assert/strict';
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, relative } from 'node:path';
import { test } from 'node:test';

import { decode, fromBase64url, native, root, runProgram, useBrowser } from './support.mjs';

const STATUS = { RUNNING: 0, HALTED: 1, FAILED: 2, BUDGET: 3 };
const LISTING_END = Buffer.from('=== End ===\n');

const session = useBrowser();

async function open(source) {
  await runProgram(session.page, Buffer.from(source));
}

const view = () => session.page.evaluate(() => window.zorvaExplorer.stepper());

// Clicks a stepper button (or types a step), then waits for its answer.
async function press(name, step) {
  const page = session.page;
  const moves = await page.evaluate(() => window.zorvaExplorer.stepperMoves());
  if (step !== undefined) {
    if ((await view()).state.steps === step) return view();
    await page.fill('#pane-stepper [data-vm="goto"]', String(step));
    await page.press('#pane-stepper [data-vm="goto"]', 'Enter');
  } else {
    await page.click(`#pane-stepper [data-vm="${name}"]`);
  }
  await page.waitForFunction((n) => window.zorvaExplorer.stepperMoves() > n && !window.zorvaExplorer.stepperBusy(), moves, { timeout: 60000 });
  return view();
}

// What the panes show: the stack (top first) and the variables as [name,
// value, marked] rows, the frames' titles, the record boxes and the arrows.
async function shown() {
  // The arrows are drawn a frame after their boxes.
  await session.page.waitForFunction(() => [...document.querySelectorAll('#pane-stepper .records-view')].every((r) => !r.arrowsAsked));
  return session.page.evaluate(() => {
    const rows = (selector) =>
      [...document.querySelectorAll(`#pane-stepper ${selector} tr`)].map((r) => [...r.cells].map((c) => c.textContent).concat(r.classList.contains('changed')));
    return {
      stack: rows('.vm-stack'),
      vars: rows('.vm-vars'),
      frames: [...document.querySelectorAll('#pane-stepper .frame')].map((f) => ({ title: f.querySelector('.frame-title').textContent, changed: f.classList.contains('changed') })),
      boxes: [...document.querySelectorAll('#pane-stepper .record')].map((b) => ({
        title: b.querySelector('.record-title').textContent,
        text: b.querySelector('.string-text')?.textContent ?? null,
        fields: [...b.querySelectorAll('.fields tr')].map((r) => [...r.cells].map((c) => c.textContent).concat(r.classList.contains('written'))),
        written: b.classList.contains('written'),
      })),
      arrows: [...document.querySelectorAll('#pane-stepper path.arrow')].map((p) => p.dataset.to),
      recordsNote: document.querySelector('#pane-stepper .records-note').textContent,
      line: document.querySelector('#pane-stepper .stepper-line').textContent,
      current: document.querySelector('#pane-vm-listing .vm-ins.current')?.dataset.index ?? null,
    };
  });
}

test('each step of a small program leaves the stack and variables the listing says, with its writes marked', async () => {
  // 0 NOP, 1 CONST_INT 1, 2 STORE_VAR x, 3 LOAD_VAR x, 4 CONST_INT 2, 5 ADD,
  // 6 STORE_VAR y, 7 LOAD_VAR y, 8 CALL println(1 args), 9 HALT.
  await open('x = 1\ny = x + 2\nprintln(y)\n');
  // After k steps: the stack from the bottom, the variables, the stack slots
  // and the variables the k-th instruction wrote, the slots it popped.
  const steps = [
    { stack: [], vars: [], wrote: [], stored: [], popped: [] },
    { stack: [], vars: [], wrote: [], stored: [], popped: [] },
    { stack: ['1'], vars: [], wrote: [0], stored: [], popped: [] },
    { stack: [], vars: [['x', '1']], wrote: [], stored: ['x'], popped: [0] },
    { stack: ['1'], vars: [['x', '1']], wrote: [0], stored: [], popped: [] },
    { stack: ['1', '2'], vars: [['x', '1']], wrote: [1], stored: [], popped: [] },
    { stack: ['3'], vars: [['x', '1']], wrote: [0], stored: [], popped: [1] },
    { stack: [], vars: [['x', '1'], ['y', '3']], wrote: [], stored: ['y'], popped: [0] },
    { stack: ['3'], vars: [['x', '1'], ['y', '3']], wrote: [0], stored: [], popped: [] },
    { stack: [], vars: [['x', '1'], ['y', '3']], wrote: [], stored: [], popped: [0] },
  ];
  for (let k = 0; k < steps.length; k++) {
    const expected = steps[k];
    const now = k === 0 ? await view() : await press('step');
    assert.equal(now.state.steps, k, `step ${k}`);
    assert.equal(now.state.ip, k, `step ${k}: no jump, so the next instruction is ${k}`);
    assert.equal(now.status, STATUS.RUNNING);
    const panes = await shown();
    assert.equal(panes.current, String(k), `step ${k}: the vm listing marks the next instruction`);
    const live = panes.stack.filter((r) => r[0] !== '(empty)' && !r[1].startsWith('popped'));
    assert.deepEqual(live.map((r) => r[1]), [...expected.stack].reverse(), `step ${k}: the stack, top first`);
    const marked = live.filter((r) => r[2]).map((r) => Number(r[0].slice(1, -1)));
    assert.deepEqual(marked, expected.wrote, `step ${k}: the slots the instruction wrote`);
    const popped = panes.stack.filter((r) => r[0] !== '(empty)' && r[1].startsWith('popped')).map((r) => Number(r[0].slice(1, -1)));
    assert.deepEqual(popped, expected.popped, `step ${k}: the slots it popped`);
    const vars = panes.vars.filter((r) => r[0] !== '(none defined)');
    assert.deepEqual(vars.map((r) => [r[0], r[1]]), expected.vars, `step ${k}: the variables`);
    assert.deepEqual(vars.filter((r) => r[2]).map((r) => r[0]), expected.stored, `step ${k}: the variable it stored`);
  }
  assert.equal(decode(fromBase64url((await view()).output)), '3\n', 'println has written 3');
  const end = await press('step');
  assert.equal(end.status, STATUS.HALTED, 'the tenth step is the HALT');
  assert.equal(end.state.steps, 10);
  assert.deepEqual(session.page.errors, []);
});

const golden = join(root, 'tests', 'golden');
const vmPrograms = [
  ...readdirSync(join(root, 'examples')).filter((n) => n.endsWith('.zv')).map((n) => join(root, 'examples', n)),
  ...readdirSync(golden, { withFileTypes: true })
    .filter((e) => e.isDirectory())
    .flatMap((e) => readdirSync(join(golden, e.name)).filter((n) => n.endsWith('.vm.expect')).map((n) => join(golden, e.name, n.replace(/\.vm\.expect$/, '.zv')))),
].sort();

test(`run to the end, the stepper prints what zorva vm prints (${vmPrograms.length} programs)`, async () => {
  assert.ok(vmPrograms.length > 40);
  for (const path of vmPrograms) {
    const name = relative(root, path);
    const reference = native('zorva', ['vm', path], dirname(path), 5);
    await runProgram(session.page, readFileSync(path));
    const start = await view();
    const end = reference.endless ? -1 : reference.output.indexOf(LISTING_END);
    if (!reference.endless && end < 0) {
      assert.equal(start, null, `${name}: the front end or the compiler stopped zorva vm: nothing to step`);
      continue;
    }
    const last = await press('continue');
    if (reference.endless) {
      assert.equal(last.status, STATUS.BUDGET, `${name}: it loops forever; the budget stops it`);
      continue;
    }
    const expected = reference.output.subarray(end + LISTING_END.length);
    const output = fromBase64url(last.output);
    assert.ok(expected.subarray(expected.length - output.length).equals(output), `${name}: the output is zorva vm's\n--- zorva\n${decode(expected)}\n--- stepper\n${decode(output)}`);
    assert.equal(output.length + last.skipped, expected.length, `${name}: all of it`);
    assert.equal(last.status, reference.status === 0 ? STATUS.HALTED : STATUS.FAILED, `${name}: halted, or stopped by a run-time error`);
  }
});

// The cells of the dumps zorva printed: [colour, byte] for each.
function dumpsOf(output) {
  const dumps = [];
  let cells = null;
  for (const line of decode(output).split('\n')) {
    const isRow = line.startsWith('[\x1b[');
    if (isRow) {
      if (!cells) dumps.push((cells = []));
      for (const m of line.matchAll(/\x1b\[([0-9;]*)m([0-9a-f]{2})\x1b\[0m/g)) cells.push([m[1], parseInt(m[2], 16)]);
    } else {
      cells = null;
    }
  }
  return dumps;
}

const KEY_OF = { 46: 'h', 41: 'p', '47;5;224': 'f', 32: 'u' };

// zorva vm's whole output for `source`.
function nativeVm(source) {
  const dir = mkdtempSync(join(tmpdir(), 'zorva-stepper-'));
  try {
    writeFileSync(join(dir, 'p.zv'), source);
    return native('zorva', ['vm', 'p.zv'], dir).output;
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

const machineOutput = (output) => output.subarray(output.indexOf(LISTING_END) + LISTING_END.length);

// The listing's instruction texts, by index, as the stepper shows them.
const codeTexts = () => session.page.evaluate(() => [...document.querySelectorAll('#pane-stepper .vm-step-ins')].map((li) => li.textContent.slice(6)));

async function toggleBreakpoint(index) {
  await session.page.click(`#pane-stepper .vm-step-ins[data-index="${index}"]`);
}

test('after each debugHeap() call the heap bytes are the dump zorva vm printed there', async () => {
  const source = [
    'class Pair:',
    '    fn init(self, a, b):',
    '        self.a = a',
    '        self.b = b',
    'p = Pair(1, "one")',
    'debugHeap()',
    'q = Pair(p, "two")',
    'i = 0',
    'while i < 3:',
    '    s = "tmp" + "x"',
    '    i = i + 1',
    'debugHeap()',
    'p = 0',
    'q = 0',
    'if 1:',
    '    debugHeap()',
    '',
  ].join('\n');
  const reference = nativeVm(source);
  const dumps = dumpsOf(reference);
  assert.equal(dumps.length, 3);
  await open(source);
  const texts = await codeTexts();
  const calls = texts.map((t, i) => (t === 'CALL debugHeap(0 args)' ? i : -1)).filter((i) => i >= 0);
  assert.equal(calls.length, 3, 'three calls of debugHeap in the listing');
  // A breakpoint before the instruction after each call: the call has printed.
  for (const i of calls) await toggleBreakpoint(i + 1);
  for (let d = 0; d < 3; d++) {
    const at = await press('continue');
    assert.equal(at.status, STATUS.RUNNING);
    assert.equal(at.state.ip, calls[d] + 1, `dump ${d + 1}: stopped after the call`);
    const cells = await session.page.evaluate(() =>
      [...document.querySelectorAll('#pane-stepper .vm-arena .c')].map((c) => [c.classList[1], parseInt(c.textContent, 16)]),
    );
    assert.equal(cells.length, dumps[d].length, `dump ${d + 1}: one cell per arena byte`);
    assert.deepEqual(cells, dumps[d].map(([colour, byte]) => [KEY_OF[colour], byte]), `dump ${d + 1}: every byte and its kind as zorva vm dumped them`);
    const printed = fromBase64url(at.output);
    assert.ok(machineOutput(reference).subarray(0, printed.length).equals(printed), `dump ${d + 1}: the output so far is the start of zorva vm's`);
    const drawn = await session.page.evaluate(() => document.querySelectorAll('#pane-stepper .vm-out .heap').length);
    assert.equal(drawn, d + 1, `dump ${d + 1}: the output so far draws the dumps it holds`);
  }
});

// 0 NOP, 1 JUMP -> 0011, 2 STORE_VAR n, 3 NOP, 4 LOAD_VAR n, 5 LOAD_VAR n,
// 6 ADD, 7 STORE_VAR m, 8 LOAD_VAR m, 9 RETURN, 10 RETURN, 11 CONST_INT 2,
// 12 CALL twice, 13 STORE_VAR a, 14 LOAD_VAR a, 15 CALL twice, 16 STORE_VAR b,
// 17 LOAD_VAR b, 18 CALL println, 19 HALT; the names n, m, twice, a, b, println.
const TWICE = 'fn twice(n):\n    m = n + n\n    return m\na = twice(2)\nb = twice(a)\nprintln(b)\n';
// The instructions run, in order, from the start.
const TWICE_PATH = [0, 1, 11, 12, 2, 3, 4, 5, 6, 7, 8, 9, 13, 14, 15, 2, 3, 4, 5, 6, 7, 8, 9, 16, 17, 18, 19];

test('Step follows the jumps and calls of the listing; Step over runs a whole call', async () => {
  await open(TWICE);
  const texts = await codeTexts();
  assert.equal(texts[12], 'CALL twice(1 args)');
  assert.equal(texts[16], 'STORE_VAR [4] b');
  for (let k = 1; k <= 6; k++) assert.equal((await press('step')).state.ip, TWICE_PATH[k], `step ${k}`);
  // Back to the call, then over it: twice(2) runs in eight more steps.
  await press(null, 3);
  const over = await press('over');
  assert.equal(over.state.steps, 12);
  assert.equal(over.state.ip, 13);
  assert.equal(over.state.frames.length, 0, 'the call has returned');
  assert.deepEqual(over.state.stack, [[0, 4]], 'its result on the stack');
  // Over an instruction that is no call is one step.
  assert.equal((await press('over')).state.steps, 13);
});

test('Run to line stops at the first arrival on the line, Continue at a breakpoint', async () => {
  await open(TWICE);
  const chunkLines = await session.page.evaluate(() =>
    [...document.querySelectorAll('#pane-stepper .vm-step-ins')].map((li) => Number(li.dataset.line || 0)),
  );
  const lineOf = (ip) => chunkLines[ip];
  for (const line of [2, 3, 5]) {
    await press(null, 0);
    // The editor's cursor on the line, then the button.
    await session.page.evaluate((l) => {
      const editor = window.zorvaExplorer.editor();
      editor.focus();
      editor.view.dispatch({ selection: { anchor: editor.view.state.doc.line(l).from } });
    }, line);
    const label = await session.page.textContent('#pane-stepper [data-vm="line"] .line-number');
    assert.equal(label, String(line), 'the button names the cursor\'s line');
    const at = await press('line');
    const k = TWICE_PATH.findIndex((ip, i) => i > 0 && lineOf(ip) === line && lineOf(TWICE_PATH[i - 1]) !== line);
    assert.ok(k > 0, `line ${line} is reached`);
    assert.equal(at.state.steps, k, `line ${line}: the first step that arrives on it`);
    assert.equal(at.state.ip, TWICE_PATH[k]);
  }
  await press(null, 0);
  await toggleBreakpoint(16);
  const stop = await press('continue');
  assert.equal(stop.state.steps, TWICE_PATH.indexOf(16), 'stopped before STORE_VAR b');
  assert.deepEqual(stop.state.stack, [[0, 8]], 'twice(twice(2))');
  await toggleBreakpoint(16);
  const end = await press('continue');
  assert.equal(end.status, STATUS.HALTED);
  assert.equal(end.state.steps, TWICE_PATH.length);
  assert.equal(decode(fromBase64url(end.output)), '8\n');
});

const LIST = [
  'class Node:',
  '    fn init(self, v, rest):',
  '        self.v = v',
  '        self.rest = rest',
  'fn build(n):',
  '    head = 0',
  '    i = 0',
  '    while i < n:',
  '        head = Node(i, head)',
  '        i = i + 1',
  '    return head',
  's = "ab"',
  't = s + "cd"',
  'list = build(3)',
  'println(list.v)',
  '',
].join('\n');

test('Back shows the step before, as a run made from the start gives it', async () => {
  await open(LIST);
  const at = {};
  for (const k of [58, 59, 60]) at[k] = (await press(null, k)).state;
  const sixty = await view();
  assert.deepEqual(sixty.before, at[59], 'a step behind is step 59');
  const back = await press('back');
  assert.deepEqual(back.state, at[59], 'Back gives step 59');
  assert.deepEqual(back.before, at[58]);
  assert.deepEqual((await press('step')).state, at[60], 'and Step step 60 again');
});

test('the heap records are boxes with an arrow for each handle', async () => {
  await open(LIST);
  const end = await press('continue');
  assert.equal(end.status, STATUS.HALTED);
  assert.equal(decode(fromBase64url(end.output)), '2\n');
  const panes = await shown();
  // Reachable at the end: the list's three nodes and the strings in s and t;
  // "cd" was collected at a block start inside build.
  const titles = panes.boxes.map((b) => b.title.replace(/ #\d+/, ''));
  assert.deepEqual(titles.sort(), ['Node', 'Node', 'Node', 'string', 'string'].sort());
  assert.deepEqual(panes.boxes.filter((b) => b.text !== null).map((b) => b.text).sort(), ['"ab"', '"abcd"']);
  // The roots s, t and list, and the fields rest of the first two nodes.
  assert.equal(panes.arrows.length, 5);
  const handles = new Set(end.state.records.map((r) => String(r.h)));
  assert.ok(panes.arrows.every((to) => handles.has(to)), 'each arrow ends at a record');
});

test("what the last instruction wrote is marked: a new record, a field, a variable, a collection's frees", async () => {
  // 0 NOP, 1 JUMP -> 0008, 2 STORE_VAR self, 3 NOP, 4 CONST_INT 1,
  // 5 LOAD_VAR self, 6 SET_FIELD f, 7 RETURN, 8 CALL P, 9 STORE_VAR p,
  // 10 CONST_INT 2, 11 LOAD_VAR p, 12 SET_FIELD f, 13 CONST_STRING "a",
  // 14 STORE_VAR s, 15 CONST_STRING "gone", 16 STORE_VAR t, 17 CONST_INT 0,
  // 18 STORE_VAR t, 19 CONST_INT 1, 20 JUMP_IF_ZERO, 21 NOP ...
  await open('class P:\n    fn init(self):\n        self.f = 1\np = P()\np.f = 2\ns = "a"\nt = "gone"\nt = 0\nif 1:\n    u = 1\n');
  const checks = [
    { step: 3, what: 'the constructor made the instance and opened a frame', check: (p) => p.boxes.length === 1 && p.boxes[0].written && p.frames.length === 1 && p.frames[0].changed },
    { step: 8, what: 'SET_FIELD wrote the field f = 1', check: (p) => p.boxes[0].fields.length === 1 && p.boxes[0].fields[0][0] === 'f' && p.boxes[0].fields[0][1] === '1' && p.boxes[0].fields[0][2] },
    { step: 10, what: 'STORE_VAR wrote p', check: (p) => p.vars.some((r) => r[0] === 'p' && r[2]) && !p.boxes[0].written },
    { step: 13, what: 'SET_FIELD wrote f = 2', check: (p) => p.boxes[0].fields[0][1] === '2' && p.boxes[0].fields[0][2] },
    { step: 14, what: 'CONST_STRING made a string', check: (p) => p.boxes.some((b) => b.text === '"a"' && b.written) },
    { step: 22, what: 'the NOP collected the string t dropped', check: (p) => p.recordsNote.startsWith('This collection freed 1 record.') && !p.boxes.some((b) => b.text === '"gone"') },
  ];
  for (const { step, what, check } of checks) {
    const now = await press(null, step);
    assert.equal(now.state.steps, step);
    const panes = await shown();
    assert.ok(check(panes), `step ${step}: ${what}\n${JSON.stringify(panes, null, 1)}`);
  }
});

test('Stop ends a long move; Reset loads the program again', async () => {
  const page = session.page;
  await open('while 1:\n    x = 1\n');
  // The stepper alone takes the largest budget: Reset loads it so.
  await page.fill('#budget', '2000000000');
  await page.click('#pane-stepper [data-vm="reset"]');
  await page.waitForFunction(() => window.zorvaExplorer.stepper()?.state.steps === 0 && !window.zorvaExplorer.stepperBusy());
  await page.click('#pane-stepper [data-vm="continue"]');
  await page.waitForFunction(() => window.zorvaExplorer.stepperBusy() && !document.getElementById('stop').disabled);
  await page.click('#stop');
  await page.waitForFunction(() => !window.zorvaExplorer.stepperBusy());
  assert.match(await page.textContent('#pane-stepper > .note'), /^Stopped: press Reset or Run/);
  assert.equal(await page.isDisabled('#pane-stepper [data-vm="step"]'), true, 'nothing to step until it is loaded again');
  const moves = await page.evaluate(() => window.zorvaExplorer.stepperMoves());
  await page.click('#pane-stepper [data-vm="reset"]');
  await page.waitForFunction(() => window.zorvaExplorer.stepper()?.state.steps === 0 && !window.zorvaExplorer.stepperBusy());
  assert.equal(await page.isDisabled('#pane-stepper [data-vm="step"]'), false);
  const step = await press('step');
  assert.equal(step.state.steps, 1);
  assert.ok((await page.evaluate(() => window.zorvaExplorer.stepperMoves())) > moves);
  await page.fill('#budget', '10000000');
});
