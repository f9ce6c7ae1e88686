// Heap dumps are drawn only where the dump hook reported one: a program that
// prints a line shaped like a dump row (a string may hold the escape
// character), or a source that is one, shows it as text, escape characters
// kept, in every pane, while the real dumps beside it are drawn as cells.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';

import { decode, native, runProgram, stripAnsi, useBrowser } from './support.mjs';

const session = useBrowser();

// Three cells, as the dump writes a header, a payload and an untouched byte.
const ROW = '[\x1b[46m28\x1b[0m\x1b[41m07\x1b[0m\x1b[32m00\x1b[0m]';
const LISTING_END = '=== End ===\n';

function nativeOutput(mode, source) {
  const dir = mkdtempSync(join(tmpdir(), 'zorva-dumps-'));
  try {
    writeFileSync(join(dir, 'p.zv'), source);
    return decode(native('zorva', [mode, 'p.zv'], dir).output);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

function pane(selector) {
  return session.page.evaluate((s) => {
    const pre = document.querySelector(s);
    return {
      text: pre.textContent,
      dumps: pre.querySelectorAll('.heap').length,
      cells: pre.querySelectorAll('.heap .c').length,
      marks: pre.querySelectorAll('.esc').length,
    };
  }, selector);
}

test('program output shaped like a dump row is text; the dump beside it is cells', async () => {
  const source = `println("${ROW}")\ndebugHeap()\nprintln("${ROW}")\n`;
  const output = nativeOutput('vm', source);
  const run = output.slice(output.indexOf(LISTING_END) + LISTING_END.length);
  // The row and a line end, debugHeap's line end, the dump, the row again.
  const dump = run.slice(ROW.length + 2, run.length - ROW.length - 1);
  assert.ok(run.startsWith(`${ROW}\n\n[`) && dump.endsWith(']\n'), 'the run is laid out as the program says');
  await runProgram(session.page, Buffer.from(source));
  const vm = await pane('#pane-vm-output pre.bytes');
  assert.equal(vm.dumps, 1, 'one dump drawn');
  assert.equal(vm.cells, 1024, 'a cell for each byte of the arena');
  assert.equal(vm.text, `${ROW}\n\n${stripAnsi(dump)}${ROW}\n`, "the rows stay as the program printed them; only the dump's colours become styles");
  assert.equal(vm.marks, 2 * 6, 'each escape character of the two rows is shown');
  // The whole output of vm mode: the echo holds the string too.
  await session.page.click('#pane-terminal [data-terminal="1"]');
  const whole = await pane('#pane-terminal pre.bytes');
  assert.equal(whole.dumps, 1);
  assert.equal(whole.text, output.replace(dump, stripAnsi(dump)));
});

test('in eval, in the trace and in an echo, a row the program holds is never a dump', async () => {
  const source = `println("${ROW}")\nx = 1\n`;
  await runProgram(session.page, Buffer.from(source));
  const evalOutput = nativeOutput('eval', source);
  const evalPane = await pane('#pane-eval pre.bytes');
  assert.equal(evalPane.dumps, 0, 'eval prints no dump');
  assert.equal(evalPane.text, `${ROW}\n`);
  await session.page.click('#pane-terminal [data-terminal="0"]');
  const whole = await pane('#pane-terminal pre.bytes');
  assert.equal(whole.dumps, 0);
  assert.equal(whole.text, evalOutput);
  // Every traced step shows the heap before it, one dump; the program's row
  // is in the output so far once the println has run.
  const total = await session.page.evaluate(() => Number(document.querySelector('#pane-trace [data-trace="slider"]').max));
  assert.ok(total >= 3);
  for (let step = 1; step <= total; step++) {
    await session.page.fill('#pane-trace [data-trace="number"]', String(step));
    await session.page.dispatchEvent('#pane-trace [data-trace="number"]', 'change');
    await session.page.waitForFunction((k) => document.querySelector('#pane-trace [data-trace="slider"]').value === String(k), step);
    const heap = await pane('#pane-trace .trace-heap');
    assert.equal(heap.dumps, 1, `step ${step}: the heap before it`);
    assert.equal(heap.cells, 1024);
  }
  const so = await session.page.textContent('#pane-trace .trace-output');
  assert.equal(so, `${ROW}\n`, 'the output before the last step is the row, as text');
  // A source that is a dump row: the lexer stops at '[', and the echo shows it.
  await runProgram(session.page, Buffer.from(`${ROW}\n`));
  await session.page.click('#pane-terminal [data-terminal="0"]');
  const echo = await pane('#pane-terminal pre.bytes');
  assert.equal(echo.dumps, 0);
  assert.equal(echo.text, nativeOutput('eval', `${ROW}\n`));
});
