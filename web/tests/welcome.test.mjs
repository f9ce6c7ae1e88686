// The first page: with no link and nothing stored it opens an example that
// every mode runs, as the native programs do; and where a mode cannot run a
// program, its pane says why in one line, beside the diagnostic zorva prints.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { test } from 'node:test';

import { decode, native, openPage, root, runProgram, sourceText, useBrowser } from './support.mjs';

const session = useBrowser({ page: false });
const MODE_PANES = { eval: 'eval', vm: 'vm-output', mycpu: 'mycpu' };
const lastLine = (output) => decode(output).trimEnd().split('\n').pop();

test('the first page opens welcome.zv, which every mode runs to its end', async () => {
  const path = join(root, 'examples', 'welcome.zv');
  const page = await openPage(session.browser, session.server.url);
  assert.equal(await sourceText(page), readFileSync(path, 'utf8'));
  assert.equal(await page.inputValue('#examples'), 'welcome.zv');
  for (const [mode, id] of Object.entries(MODE_PANES)) {
    const reference = native('zorva', [mode, path], dirname(path));
    assert.equal(reference.status, 0, `zorva ${mode} runs it`);
    assert.equal(await page.textContent(`#pane-${id} h2 .badge`), 'exit 0', `${mode}: the badge`);
    assert.equal(await page.textContent(`#pane-${id} > .why`), '', `${mode}: nothing to explain`);
  }
  // The machine ends with the words zorva-cpu prints.
  await page.click('#pane-machine [data-cpu="end"]');
  await page.waitForFunction(() => document.querySelector('#pane-machine .machine-result').textContent !== '');
  assert.equal(await page.textContent('#pane-machine .machine-result'), decode(native('zorva-cpu', [path], dirname(path)).output));
  assert.equal(await page.textContent('#pane-machine h2 .badge'), 'halted');
  assert.equal(await page.textContent('#pane-trace h2 .badge'), 'exit 0');
  assert.deepEqual(page.errors, []);
  await page.close();
});

// Programs a mode cannot run, and the line its pane shows. The names come
// from the programs: fib.zv calls fib, counter.zv makes a Counter, and the
// first built-in loop.zv calls is println.
const CASES = [
  ['examples/fib.zv', 'eval', "eval has no functions of the program's own: the call of fib() stopped it; vm runs them."],
  ['examples/fib.zv', 'mycpu', 'mycpu has no built-in functions: print() is one of eval and vm, so no machine program is made.'],
  ['examples/counter.zv', 'eval', 'eval has no classes: Counter() makes an instance of the class Counter, and only vm runs classes.'],
  ['examples/counter.zv', 'mycpu', 'mycpu has no classes: Counter() makes an instance of the class Counter, and only vm runs classes.'],
  ['examples/loop.zv', 'mycpu', 'mycpu has no built-in functions: println() is one of eval and vm, so no machine program is made.'],
  ['examples/add.zv', 'eval', "eval has no functions of the program's own: the call of add() stopped it; vm runs them."],
  ['tests/golden/vm_gc/instance_field_bytes.zv', 'eval', 'eval has no classes: P() makes an instance of the class P, and only vm runs classes.'],
  ['debug.zv', 'eval', 'debugHeap() is a built-in of vm only.'],
  ['nowhere.zv', 'eval', 'nosuch() is defined nowhere: not in the program, and not a built-in of eval.'],
  ['nowhere.zv', 'vm', 'nosuch() is defined nowhere: not a function or class of the program, and not a built-in of vm.'],
  ['nowhere.zv', 'mycpu', 'nosuch() is defined nowhere: mycpu has only the functions the program defines with fn.'],
];
const WRITTEN = { 'debug.zv': 'println(1)\ndebugHeap()\n', 'nowhere.zv': 'x = nosuch(1)\n' };

test('where a mode cannot run a program, its pane says why in one line', async (t) => {
  const dir = mkdtempSync(join(tmpdir(), 'zorva-why-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  for (const [name, program] of Object.entries(WRITTEN)) writeFileSync(join(dir, name), program);
  const page = await openPage(session.browser, session.server.url);
  for (const [file, mode, line] of CASES) {
    const path = WRITTEN[file] ? join(dir, file) : join(root, file);
    await runProgram(page, readFileSync(path));
    const reference = native('zorva', [mode, path], dirname(path));
    const id = MODE_PANES[mode];
    const shown = {
      why: await page.textContent(`#pane-${id} > .why`),
      badge: await page.textContent(`#pane-${id} h2 .badge`),
      diagnostic: await page.textContent(`#pane-${id} .diagnostic`),
    };
    assert.equal(reference.status, 1, `${file}: zorva ${mode} stops`);
    assert.equal(shown.badge, 'exit 1', `${file} in ${mode}: the badge`);
    assert.equal(shown.diagnostic, lastLine(reference.output), `${file} in ${mode}: zorva's diagnostic is shown`);
    assert.equal(shown.why, line, `${file} in ${mode}`);
    const height = await page.$eval(`#pane-${id} > .why`, (why) => why.getBoundingClientRect().height / parseFloat(getComputedStyle(why).lineHeight));
    assert.ok(height < 3.5, `${file} in ${mode}: a line, two where the pane is narrow`);
    if (mode === 'mycpu') {
      assert.equal(await page.textContent('#pane-machine > .why'), shown.why, `${file}: the machine pane says it too`);
    }
    // The other modes that run it say nothing.
    for (const [other, otherId] of Object.entries(MODE_PANES)) {
      if (native('zorva', [other, path], dirname(path)).status === 0) {
        assert.equal(await page.textContent(`#pane-${otherId} > .why`), '', `${file}: ${other} runs it`);
      }
    }
  }
  await page.close();
});
