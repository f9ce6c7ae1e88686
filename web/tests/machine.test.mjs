// The register machine pane against zorva-cpu: run to the end, the same result
// and data words; stepped, the same trace lines as `zorva-cpu --trace`, with
// the words each instruction wrote and the next instruction marked.
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { basename, dirname, join } from 'node:path';
import { test } from 'node:test';

import { decode, fromBase64url, native, root, runProgram, useBrowser } from './support.mjs';

const golden = join(root, 'tests', 'golden');
const zv = (folder) =>
  readdirSync(folder)
    .filter((name) => name.endsWith('.zv'))
    .sort()
    .map((name) => join(folder, name));
const programs = [
  ...zv(join(root, 'examples')),
  ...['cpu_runs', 'cpu_faults', 'cpu_trace', 'mycpu_worked', 'mycpu_mended', 'mycpu_errors'].flatMap((f) => zv(join(golden, f))),
];

const session = useBrowser();

async function machineResult() {
  return session.page.evaluate(() => ({
    raw: window.zorvaExplorer.rawOf('#pane-machine .machine-result'),
    text: document.querySelector('#pane-machine .machine-result').textContent,
    words: [...document.querySelectorAll('#pane-machine .words tr')].map((row) => [...row.cells].map((c) => c.textContent)),
    line: document.querySelector('#pane-machine .machine-line').textContent,
  }));
}

// "name = value" lines of zorva-cpu, in address order.
function wordsOf(output) {
  return decode(output)
    .split('\n')
    .map((line) => /^(\S+) = (-?\d+)$/.exec(line))
    .filter(Boolean)
    .map((m) => [m[1], m[2]]);
}

test(`run to the end: the same data words and result as zorva-cpu (${programs.length} programs)`, async () => {
  for (const path of programs) {
    const name = basename(path);
    const reference = native('zorva-cpu', [path], dirname(path));
    await runProgram(session.page, readFileSync(path));
    const end = session.page.locator('#pane-machine [data-cpu="end"]');
    if (await end.isEnabled()) {
      await end.click();
      await session.page.waitForFunction(() => document.querySelector('#pane-machine .machine-result').textContent !== '', null, {
        timeout: 60000,
      });
    }
    const shown = await machineResult();
    assert.ok(fromBase64url(shown.raw).equals(reference.output), `${name}: the result is zorva-cpu's\n--- zorva-cpu\n${decode(reference.output)}\n--- page\n${shown.text}`);
    assert.equal(shown.text, decode(reference.output), `${name}: the result's text`);
    if (reference.status === 0) {
      const named = shown.words.filter((row) => !row[0].startsWith('word '));
      assert.deepEqual(named, wordsOf(reference.output), `${name}: the data words table`);
      assert.match(shown.line, /^Halted/, `${name}: halted`);
    }
  }
});

// A trace line's writes: [what, after] with what "REGn", "[name]" or "stack[i]".
function writesOf(line) {
  const writes = line.slice(37);
  return [...writes.matchAll(/(REG\d+|\[[^\]]+\]|stack\[\d+\]) ([^\s,]+) -> ([^\s,]+)/g)].map((m) => ({ what: m[1], before: m[2], after: m[3] }));
}

test('stepping: each step writes zorva-cpu --trace\'s line and marks what it changed', async () => {
  const path = join(golden, 'cpu_trace', 'twice.zv');
  const trace = decode(native('zorva-cpu', ['--trace', path], dirname(path)).output)
    .split('\n')
    .filter((line) => /^0x[0-9A-F]{4}  /.test(line));
  assert.equal(trace.length, 25, 'the README counts 25 instructions');
  await runProgram(session.page, readFileSync(path));
  const step = session.page.locator('#pane-machine [data-cpu="step"]');
  for (let i = 0; i < trace.length; i++) {
    await step.click();
    await session.page.waitForFunction((n) => {
      const log = document.querySelector('#pane-machine .machine-log').textContent;
      return log !== '' && log.split('\n').length === n;
    }, i + 1);
    const shown = await session.page.evaluate(() => {
      const rows = (selector) =>
        [...document.querySelectorAll(`#pane-machine ${selector} tr`)].map((row) => ({
          cells: [...row.cells].map((c) => c.textContent),
          changed: row.classList.contains('changed'),
        }));
      const current = document.querySelector('#pane-mycpu .cpu-ins.current');
      return {
        log: document.querySelector('#pane-machine .machine-log').textContent.split('\n'),
        registers: rows('.registers'),
        words: rows('.words'),
        stack: rows('.stack'),
        current: current ? current.dataset.address : null,
        window: document.querySelector('#pane-machine .code-window li.current')?.textContent || null,
      };
    });
    assert.deepEqual(shown.log, trace.slice(0, i + 1), `step ${i + 1}: the log is zorva-cpu's trace`);
    for (const write of writesOf(trace[i])) {
      let row;
      if (write.what.startsWith('REG')) row = shown.registers[Number(write.what.slice(3))];
      else if (write.what.startsWith('[')) row = shown.words.find((r) => r.cells[0] === write.what.slice(1, -1));
      else row = shown.stack.find((r) => r.cells[0] === write.what.slice(5));
      assert.ok(row && row.changed, `step ${i + 1}: ${write.what} is marked as changed`);
      const popped = write.what.startsWith('stack') && row.cells[1].startsWith('popped');
      assert.equal(row.cells[1], popped ? `popped ${write.before}` : write.after, `step ${i + 1}: ${write.what}'s new value`);
    }
    const changedCount = [...shown.registers, ...shown.words, ...shown.stack].filter((r) => r.changed).length;
    assert.equal(changedCount, writesOf(trace[i]).length, `step ${i + 1}: only what the instruction wrote is marked`);
    if (i + 1 < trace.length) {
      const next = trace[i + 1].slice(0, 6);
      assert.equal(shown.current, next, `step ${i + 1}: the next instruction is marked in the listing`);
      assert.ok(shown.window.startsWith(next), `step ${i + 1}: and in the code window`);
    } else {
      assert.equal(shown.current, null, 'after RR_HALT no instruction is marked');
    }
  }
  const result = await machineResult();
  assert.equal(result.text, decode(native('zorva-cpu', [path], dirname(path)).output), 'the result after the last step');
});

test('reset loads the program again', async () => {
  const path = join(root, 'examples', 'add.zv');
  await runProgram(session.page, readFileSync(path));
  await session.page.click('#pane-machine [data-cpu="end"]');
  await session.page.waitForFunction(() => document.querySelector('#pane-machine .machine-result').textContent !== '');
  await session.page.click('#pane-machine [data-cpu="reset"]');
  await session.page.waitForFunction(() => document.querySelector('#pane-machine .machine-line').textContent.startsWith('Running · 0 instructions'));
  const shown = await machineResult();
  assert.equal(shown.text, '', 'no result before the run');
  assert.ok(shown.words.every((row) => row[1] === '0'), 'every data word is 0 again');
});
