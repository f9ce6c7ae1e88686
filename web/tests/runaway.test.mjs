// A program that loops forever never freezes the page: Stop ends the run at
// once while clicks are answered, and the step budget ends it with a clear
// message, the machine's at zorva-cpu --max-steps' own line.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';

import { decode, fromBase64url, native, typeProgram, useBrowser } from './support.mjs';

const ENDLESS = 'x = 0\nwhile 1:\n    x = x + 1\n';
// Generous bounds for a loaded machine; an answer normally takes a few ms.
const ANSWER_MS = 500;
const STOP_MS = 3000;
// A fresh worker warms up (two seconds at most) before it runs the new program.
const RESTART_MS = 6000;

const session = useBrowser();

async function type(program) {
  await typeProgram(session.page, program);
  await session.page.press('#source', 'Control+Enter');
}

test('Stop ends a runaway run at once, and the page answers while it runs', async () => {
  await session.page.fill('#budget', '2000000000');
  await type(ENDLESS);
  await session.page.waitForFunction(() => document.body.dataset.state === 'running');
  await session.page.waitForTimeout(700);
  assert.equal(await session.page.getAttribute('body', 'data-state'), 'running', 'the run is still going');

  for (const tab of ['1', '2', '0']) {
    const started = Date.now();
    await session.page.click(`#pane-terminal [data-terminal="${tab}"]`);
    await session.page.waitForFunction((t) => document.querySelector(`#pane-terminal [data-terminal="${t}"]`).getAttribute('aria-selected') === 'true', tab);
    assert.ok(Date.now() - started < ANSWER_MS, `a click is handled within ${ANSWER_MS} ms while the run goes on`);
  }
  const frame = await session.page.evaluate(
    () => new Promise((done) => {
      const asked = performance.now();
      requestAnimationFrame(() => done(performance.now() - asked));
    }),
  );
  assert.ok(frame < ANSWER_MS, 'the page still draws frames');

  const stopped = Date.now();
  await session.page.click('#stop');
  await session.page.waitForFunction(() => document.body.dataset.state === 'idle', null, { timeout: STOP_MS });
  assert.ok(Date.now() - stopped < STOP_MS, 'Stop ends the run');
  assert.match(await session.page.textContent('#pane-eval > .note'), /Stopped/);
  assert.match(await session.page.textContent('#status'), /Stopped/);

  // A fresh worker runs the next program.
  await session.page.fill('#budget', '10000000');
  await type('println(42)\n');
  await session.page.waitForFunction(() => document.body.dataset.state === 'idle' && document.querySelector('#pane-eval pre.bytes').textContent === '42\n', null, {
    timeout: 30000,
  });
});

test('a new run while a runaway one goes on starts at once', async () => {
  await session.page.fill('#budget', '2000000000');
  await type(ENDLESS);
  await session.page.waitForFunction(() => document.body.dataset.state === 'running');
  await session.page.waitForTimeout(300);
  const started = Date.now();
  await type('println(7)\n');
  await session.page.waitForFunction(() => document.body.dataset.state === 'idle' && document.querySelector('#pane-eval pre.bytes').textContent === '7\n', null, {
    timeout: RESTART_MS,
  });
  assert.ok(Date.now() - started < RESTART_MS, 'the new program ran without waiting for the old one');
  await session.page.fill('#budget', '10000000');
});

test('the step budget ends a runaway run with a message in each pane', async (t) => {
  const budget = 100000;
  await session.page.fill('#budget', String(budget));
  await type(ENDLESS);
  await session.page.waitForFunction(() => document.body.dataset.state === 'idle' && document.querySelector('#pane-trace .trace-count').textContent !== 'no steps', null, {
    timeout: 60000,
  });
  const message = `The step budget (${budget} steps) ran out: the run was stopped here.`;
  assert.equal(await session.page.textContent('#pane-eval > .note'), message);
  assert.equal(await session.page.textContent('#pane-vm-output > .note'), message);
  assert.equal(await session.page.textContent('#pane-eval h2 .badge'), 'stopped');
  assert.match(await session.page.textContent('#pane-trace > .note'), new RegExp(`^The step budget \\(${budget} steps\\) ran out after \\d+ traced steps\\.$`));

  const dir = mkdtempSync(join(tmpdir(), 'zorva-runaway-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  writeFileSync(join(dir, 'endless.zv'), ENDLESS);
  const reference = native('zorva-cpu', ['--max-steps', String(budget), 'endless.zv'], dir);
  assert.equal(reference.status, 1);
  await session.page.click('#pane-machine [data-cpu="end"]');
  await session.page.waitForFunction(() => document.querySelector('#pane-machine .machine-result').textContent !== '');
  assert.equal(await session.page.textContent('#pane-machine .machine-result'), decode(reference.output), 'the fault line of zorva-cpu --max-steps');
  await session.page.fill('#budget', '10000000');
});

test('a run that prints without end is cut at 32 MiB of output and stopped', async () => {
  await session.page.fill('#budget', '2000000000');
  await type('while 1:\n    println("0123456789012345678901234567890123456789")\n');
  await session.page.waitForFunction(() => document.body.dataset.state === 'idle', null, { timeout: 120000 });
  // The pane draws its first 4 MiB and says so.
  const cut = /^Only the first 4194304 of \d+ bytes are drawn\. The output passed 32 MiB: the run was stopped there\.$/;
  assert.match(await session.page.textContent('#pane-eval > .note'), cut);
  assert.match(await session.page.textContent('#pane-vm-output > .note'), cut);
  for (const mode of [0, 1]) {
    const run = await session.page.evaluate((m) => window.zorvaExplorer.run(m), mode);
    assert.equal(run.cut, true);
    assert.equal(fromBase64url(run.output).length, 32 << 20, 'the output is kept up to 32 MiB exactly');
  }
  await session.page.fill('#budget', '10000000');
});
