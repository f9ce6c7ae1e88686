// The trace pane against zorva-trace: every step shown is what
// `zorva-trace --color=always --steps N` adds to `zorva eval`'s output (found by
// its banner, as long as the outputs' difference), with the output before it.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, relative } from 'node:path';
import { test } from 'node:test';

import { decode, fromBase64url, native, root, runProgram, stripAnsi, useBrowser } from './support.mjs';

const session = useBrowser();

function referenceStep(path, k, evalOutput) {
  const single = native('zorva-trace', ['--color=always', `--steps=${k}`, path], dirname(path)).output;
  const at = single.indexOf(Buffer.from(`===== VM Step: ${k} =====\n`));
  assert.ok(at >= 0, `step ${k} is shown`);
  const length = single.length - evalOutput.length;
  return { bytes: single.subarray(at, at + length), before: single.subarray(0, at) };
}

async function shownStep(k) {
  await session.page.waitForFunction(
    (n) =>
      document.querySelector('#pane-trace [data-trace="number"]').value === String(n) &&
      document.querySelector('#pane-trace .trace-node').textContent.startsWith(`===== VM Step: ${n} =====\n`),
    k,
    { timeout: 60000 },
  );
  return session.page.evaluate(() => ({
    raw: window.zorvaExplorer.raw('trace-step'),
    text: document.querySelector('#pane-trace .trace-node').textContent + document.querySelector('#pane-trace .trace-heap').textContent,
    output: document.querySelector('#pane-trace .trace-output').textContent,
    count: document.querySelector('#pane-trace .trace-count').textContent,
  }));
}

function checkStep(shown, reference, modeStart, what) {
  assert.ok(fromBase64url(shown.raw).equals(reference.bytes), `${what}: the step's bytes are zorva-trace's`);
  assert.equal(shown.text, stripAnsi(decode(reference.bytes)), `${what}: the step's text`);
  assert.equal(shown.output, decode(reference.before.subarray(modeStart)), `${what}: the output before the step`);
}

const programs = [
  join(root, 'tests', 'golden', 'trace', 'if_collects.zv'),
  join(root, 'tests', 'golden', 'trace', 'print_then_assign.zv'),
  join(root, 'tests', 'golden', 'trace', 'undefined_variable.zv'),
  join(root, 'examples', 'loop.zv'),
];

for (const path of programs) {
  test(`trace of ${relative(root, path)}: every step as zorva-trace shows it`, async () => {
    const evalRun = native('zorva', ['eval', path], dirname(path));
    const full = native('zorva-trace', ['--color=always', path], dirname(path)).output;
    // A banner may follow print's output on the same line.
    const total = [...decode(full).matchAll(/===== VM Step: \d+ =====\n/g)].length;
    const asm = native('zorva', ['asm', path], dirname(path)).output;
    const modeStart = asm.length - 'panic: WIP\n'.length;

    await runProgram(session.page, readFileSync(path));
    let shown = await shownStep(1);
    assert.equal(shown.count, `of ${total}`, 'the number of steps');
    checkStep(shown, referenceStep(path, 1, evalRun.output), modeStart, 'step 1');

    // Forward one by one (past the first window on a long run), then the last
    // step and one far back, each fetched again by its own window.
    const walk = Math.min(total, 90);
    for (let k = 2; k <= walk; k++) {
      await session.page.click('#pane-trace [data-trace="next"]');
      checkStep(await shownStep(k), referenceStep(path, k, evalRun.output), modeStart, `step ${k}`);
    }
    await session.page.click('#pane-trace [data-trace="first"]');
    await shownStep(1);
    await session.page.click('#pane-trace [data-trace="last"]');
    checkStep(await shownStep(total), referenceStep(path, total, evalRun.output), modeStart, 'the last step');
    const middle = Math.ceil(total / 2);
    await session.page.fill('#pane-trace [data-trace="number"]', String(middle));
    await session.page.dispatchEvent('#pane-trace [data-trace="number"]', 'change');
    checkStep(await shownStep(middle), referenceStep(path, middle, evalRun.output), modeStart, `step ${middle}`);
  });
}

test('the slider moves through a long run, window by window', async (t) => {
  const dir = mkdtempSync(join(tmpdir(), 'zorva-trace-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  const path = join(dir, 'count.zv');
  writeFileSync(path, 'i = 0\nwhile i < 60:\n    print(i)\n    i = i + 1\nprintln("")\n');
  await runProgram(session.page, readFileSync(path));
  await shownStep(1);
  const evalOutput = native('zorva', ['eval', path], dir).output;
  const asm = native('zorva', ['asm', path], dir).output;
  const total = Number((await session.page.textContent('#pane-trace .trace-count')).replace('of ', ''));
  assert.ok(total > 300, 'the run takes several windows of steps');
  for (const k of [total - 3, 150, 151, 3, total]) {
    await session.page.fill('#pane-trace [data-trace="slider"]', String(k));
    checkStep(await shownStep(k), referenceStep(path, k, evalOutput), asm.length - 'panic: WIP\n'.length, `slider at ${k}`);
  }
});
