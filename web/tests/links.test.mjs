// The linked panes: pointing at a source line (or putting the editor's cursor
// on it) lights the tree nodes, the bytecode instructions (in the vm listing
// and the stepper) and the machine instructions of that line, and scrolls
// each pane to them; pointing at an instruction lights its line and its exact
// span in the editor, and the other panes' instructions of the line. A
// diagnostic underlines its span with its text beside the line.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { runProgram, useBrowser } from './support.mjs';

const session = useBrowser();

// A class with a constructor and a method, a function, a loop and calls.
const VM_PROGRAM = [
  'class Counter:', // 1
  '    fn init(self, start):', // 2
  '        self.n = start', // 3
  '    fn bump(self):', // 4
  '        self.n = self.n + 1', // 5
  '        return self.n', // 6
  'fn twice(x):', // 7
  '    return x + x', // 8
  'c = Counter(twice(2))', // 9
  'i = 0', // 10
  'while i < 3:', // 11
  '    c.bump()', // 12
  '    i = i + 1', // 13
  'println(c.bump())', // 14
  '',
].join('\n');

// The listing's instructions by line, worked out from the compiler's rules:
// an instruction has the place of the node being compiled when it is emitted
// (a definition's jump, parameter stores and last return are the
// definition's; a block's NOP is the block's, which starts at its first
// statement; a loop's test and back jump are the loop's, on its first line).
//  0 NOP | 1 JUMP, 2 STORE_VAR start, 3 STORE_VAR self, 8 RETURN (init) |
//  4 NOP, 5 LOAD_VAR start, 6 LOAD_VAR self, 7 SET_FIELD n |
//  9 JUMP, 10 STORE_VAR self, 21 RETURN (bump) | 11 NOP, 12-17 self.n = self.n + 1 |
//  18 LOAD_VAR self, 19 GET_FIELD n, 20 RETURN | 22 JUMP, 23 STORE_VAR x, 29 RETURN (twice) |
//  24 NOP, 25-28 return x + x | 30 CONST_INT 2, 31 CALL twice, 32 CALL Counter, 33 STORE_VAR c |
//  34 CONST_INT 0, 35 STORE_VAR i | 36-39 the test, 47 JUMP back | 40 NOP, 41 LOAD_VAR c,
//  42 CALL_METHOD bump | 43-46 i = i + 1 | 48 LOAD_VAR c, 49 CALL_METHOD bump, 50 CALL println;
//  51 HALT has no place.
const range = (from, to) => Array.from({ length: to - from + 1 }, (_, i) => from + i);
const VM_LINES = {
  1: [0],
  2: [1, 2, 3, 8],
  3: range(4, 7),
  4: [9, 10, 21],
  5: range(11, 17),
  6: range(18, 20),
  7: [22, 23, 29],
  8: range(24, 28),
  9: range(30, 33),
  10: [34, 35],
  11: [...range(36, 39), 47],
  12: range(40, 42),
  13: range(43, 46),
  14: range(48, 50),
};

// Points at line `line` of the editor (a diagnostic's text is a block of
// its own between two lines).
async function pointAtLine(line) {
  await session.page.locator('#pane-source .cm-content .cm-line').nth(line - 1).hover({ position: { x: 4, y: 6 } });
}

// The editor takes what the pointer lights at the next frame, and what the
// runs bring once they are quiet; reading its diagnostics gives it them now.
const nextFrame = () =>
  session.page.evaluate(() => {
    void window.zorvaExplorer.editor().diagnostics;
    return new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
  });

async function lit() {
  await nextFrame();
  return session.page.evaluate(() => {
    const indexes = (selector) => [...document.querySelectorAll(selector)].map((e) => Number(e.dataset.index)).sort((a, b) => a - b);
    const litLine = document.querySelector('#pane-source .cm-lit-line');
    const lines = [...document.querySelectorAll('#pane-source .cm-content .cm-line')];
    return {
      vm: indexes('#pane-vm-listing .vm-ins.lit'),
      stepper: indexes('#pane-stepper .vm-step-ins.lit'),
      mycpu: indexes('#pane-mycpu .cpu-ins.lit'),
      tree: [...document.querySelectorAll('#pane-tree .tree-line.lit')].map((e) => e.textContent.replace(/^[ |`-]*/, '')),
      editorLine: litLine ? lines.indexOf(litLine) + 1 : 0,
      editorSpan: [...document.querySelectorAll('#pane-source .cm-lit-span')].map((e) => e.textContent).join(''),
    };
  });
}

test('pointing at a source line lights its nodes and instructions in every pane: a class, a method, a call, a loop', async () => {
  await runProgram(session.page, Buffer.from(VM_PROGRAM));
  for (const [line, instructions] of Object.entries(VM_LINES)) {
    await pointAtLine(Number(line));
    const shown = await lit();
    assert.deepEqual(shown.vm, instructions, `line ${line}: the vm listing`);
    assert.deepEqual(shown.stepper, instructions, `line ${line}: the stepper's code`);
    assert.equal(shown.editorLine, Number(line), `line ${line}: the editor lights it`);
  }
  // The tree's nodes that start on the line.
  const nodes = {
    9: ['NODE_ASSIGN { name:"c" }', 'NODE_CALL("Counter")', 'NODE_CALL("twice")', 'NODE_INT_LIT(2)'],
    11: ['NODE_WHILE', "NODE_BINOP('<')", 'NODE_VAR("i")', 'NODE_INT_LIT(3)'],
    12: ['NODE_BLOCK', 'NODE_METHOD_CALL(.bump, 0 args)', 'NODE_VAR("c")'],
    4: ['NODE_FN_DEF("bump", self)'],
  };
  for (const [line, expected] of Object.entries(nodes)) {
    await pointAtLine(Number(line));
    assert.deepEqual((await lit()).tree, expected, `line ${line}: the tree's nodes`);
  }
  assert.deepEqual(session.page.errors, []);
});

test('pointing at an instruction lights its line and its span in the editor, and the line in the other panes', async () => {
  await runProgram(session.page, Buffer.from(VM_PROGRAM));
  const cases = [
    { index: 38, line: 11, span: 'i < 3' },
    { index: 42, line: 12, span: 'c.bump()' },
    { index: 32, line: 9, span: 'Counter(twice(2))' },
    { index: 7, line: 3, span: 'self.n = start' },
    { index: 47, line: 11, span: 'while i < 3:    c.bump()    i = i + 1' },
  ];
  for (const { index, line, span } of cases) {
    await session.page.hover(`#pane-vm-listing .vm-ins[data-index="${index}"]`);
    const shown = await lit();
    assert.equal(shown.editorLine, line, `instruction ${index}: its line`);
    assert.equal(shown.editorSpan, span, `instruction ${index}: its span`);
    assert.deepEqual(shown.stepper, VM_LINES[line], `instruction ${index}: the stepper's instructions of the line`);
    assert.deepEqual(shown.vm, VM_LINES[line], `instruction ${index}: and the listing's`);
  }
  // From the stepper's code and from the tree, too.
  await session.page.hover('#pane-stepper .vm-step-ins[data-index="27"]');
  assert.equal((await lit()).editorSpan, 'x + x');
  await session.page.hover('#pane-tree .tree-line[data-node="1"]');
  const fromTree = await lit();
  assert.equal(fromTree.editorLine, 1, 'the class definition');
  assert.deepEqual(fromTree.vm, VM_LINES[1]);
});

// The machine program's places, read from the module in a worker of the site.
async function machineLines(source) {
  return session.page.evaluate(async (text) => {
    const origin = location.origin;
    const code = `importScripts('${origin}/zorva.js');
      onmessage = async ({ data }) => {
        const zorva = await createZorva({ locateFile: (name) => '${origin}/' + name });
        const bytes = new TextEncoder().encode(data);
        zorva.HEAPU8.set(bytes, zorva._zx_source(bytes.length));
        zorva._zx_run(2, 1000000);
        const lines = [];
        for (let i = 0; i < zorva._zx_machine_count(); i++) lines.push(zorva.HEAP32[(zorva._zx_machine_span(i) >> 2) + 1]);
        postMessage(lines);
      };`;
    const worker = new Worker(URL.createObjectURL(new Blob([code], { type: 'text/javascript' })));
    const lines = await new Promise((done) => {
      worker.onmessage = ({ data }) => done(data);
      worker.postMessage(text);
    });
    worker.terminate();
    return lines;
  }, source);
}

test('the machine listing lights the instructions of a line of a loop and a call, and back', async () => {
  const source = 'fn twice(x):\n    return x + x\ni = 0\ns = 0\nwhile i < 3:\n    s = s + twice(i)\n    i = i + 1\n';
  await runProgram(session.page, Buffer.from(source));
  const lines = await machineLines(source);
  assert.ok(lines.length > 20);
  for (let line = 1; line <= 7; line++) {
    await pointAtLine(line);
    const expected = lines.map((l, i) => (l === line ? i : -1)).filter((i) => i >= 0);
    assert.ok(expected.length > 0, `line ${line} has machine instructions`);
    assert.deepEqual((await lit()).mycpu, expected, `line ${line}: the machine listing`);
  }
  for (const index of [0, lines.indexOf(6), lines.lastIndexOf(5)]) {
    await session.page.hover(`#pane-mycpu .cpu-ins[data-index="${index}"]`);
    const shown = await lit();
    assert.equal(shown.editorLine, lines[index], `machine instruction ${index}: its line`);
    assert.deepEqual(shown.mycpu, lines.map((l, i) => (l === lines[index] ? i : -1)).filter((i) => i >= 0));
  }
});

test("moving the editor's cursor lights the line and scrolls the listings to it", async () => {
  await runProgram(session.page, Buffer.from(VM_PROGRAM));
  await session.page.click('#pane-source .cm-content .cm-line:nth-child(1)');
  for (let i = 1; i < 14; i++) await session.page.keyboard.press('ArrowDown');
  const shown = await lit();
  assert.deepEqual(shown.vm, VM_LINES[14], 'line 14 is lit');
  const visible = await session.page.evaluate(() => {
    const inView = (element) => {
      const box = element.closest('.body, .vm-code').getBoundingClientRect();
      const at = element.getBoundingClientRect();
      return at.top >= box.top && at.bottom <= box.bottom;
    };
    return {
      vm: inView(document.querySelector('#pane-vm-listing .vm-ins.lit')),
      stepper: inView(document.querySelector('#pane-stepper .vm-step-ins.lit')),
    };
  });
  assert.deepEqual(visible, { vm: true, stepper: true }, 'scrolled into view in each pane');
});

test('a diagnostic underlines its span in the editor, with its text under the line', async () => {
  // The vm stops at the ADD of line 2; eval adds the bytes of the string.
  await runProgram(session.page, Buffer.from('x = 1\ny = x + "a"\nprintln(y)\n'));
  await nextFrame();
  const vm = await session.page.evaluate(() => ({
    underlined: [...document.querySelectorAll('#pane-source .cm-diagnostic')].map((e) => e.textContent),
    texts: [...document.querySelectorAll('#pane-source .cm-diagnostic-text')].map((e) => e.textContent),
  }));
  assert.ok(vm.underlined.includes('x + "a"'), `the ADD's span is underlined: ${JSON.stringify(vm)}`);
  assert.ok(vm.texts.some((t) => t.includes('vm: panic: var types mismatch on OP_ADD')), JSON.stringify(vm.texts));
  // The front end's diagnostic is every mode's: it is shown once.
  await runProgram(session.page, Buffer.from('x = 1 +\n'));
  await nextFrame();
  const parser = await session.page.evaluate(() => [...document.querySelectorAll('#pane-source .cm-diagnostic-text')].map((e) => e.textContent));
  assert.equal(parser.length, 1);
  assert.match(parser[0], /^eval, vm, mycpu: ERROR: /);
});
