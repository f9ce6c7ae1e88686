// Every golden program through the page: each pane holds exactly the bytes the
// native zorva prints for its stage, with the stage boundaries worked out from
// zorva's own output (the echo, and `zorva asm`'s front end before "panic: WIP").
import assert from 'node:assert/strict';
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, relative } from 'node:path';
import { test } from 'node:test';

import { decode, fromBase64url, native, root, runProgram, stripAnsi, useBrowser } from './support.mjs';

const golden = join(root, 'tests', 'golden');
const programs = readdirSync(golden, { withFileTypes: true })
  .filter((entry) => entry.isDirectory())
  .flatMap((folder) =>
    readdirSync(join(golden, folder.name))
      .filter((name) => name.endsWith('.zv'))
      .map((name) => join(golden, folder.name, name)),
  )
  .sort();

const PANIC = Buffer.from('panic: WIP\n');
const LISTING_END = Buffer.from('=== End ===\n');

const session = useBrowser();

// What the page holds after a run: each pane's raw bytes and text, and each
// mode's whole output and status.
async function pageState() {
  const state = await session.page.evaluate(() => {
    const explorer = window.zorvaExplorer;
    const panes = {};
    for (const id of ['tree', 'eval', 'vm-listing', 'vm-output', 'mycpu', 'terminal']) {
      panes[id] = { raw: explorer.raw(id), text: document.querySelector(`#pane-${id} pre.bytes`).textContent };
    }
    return { panes, runs: [0, 1, 2].map((mode) => explorer.run(mode)) };
  });
  for (const pane of Object.values(state.panes)) pane.raw = fromBase64url(pane.raw);
  for (const run of state.runs) run.output = fromBase64url(run.output);
  return state;
}

function checkPane(pane, expected, what) {
  assert.ok(pane.raw.equals(expected), `${what}: the pane's bytes differ from zorva's\n--- zorva\n${decode(expected)}\n--- page\n${decode(pane.raw)}`);
  assert.equal(pane.text, stripAnsi(decode(expected)), `${what}: the pane's text differs from zorva's (colours aside)`);
}

test(`every golden program: each pane equals zorva's output for its stage (${programs.length} programs)`, async () => {
  assert.ok(programs.length > 100, 'the golden programs are found');
  for (const path of programs) {
    const name = relative(golden, path);
    const bytes = readFileSync(path);
    const cwd = dirname(path);
    // A program that loops forever natively (the machine's fault programs) is
    // one the page must stop by its budget.
    const reference = ['eval', 'vm', 'mycpu'].map((mode) => native('zorva', [mode, path], cwd, 3));
    const asm = native('zorva', ['asm', path], cwd);

    await runProgram(session.page, bytes);
    const state = await pageState();

    const nul = bytes.indexOf(0);
    const echo = Buffer.concat([Buffer.from('=== CODE ===\n'), nul < 0 ? bytes : bytes.subarray(0, nul), Buffer.from('\n')]);
    assert.ok(asm.output.subarray(0, echo.length).equals(echo), `${name}: zorva's echo is the text`);
    const frontEndRan = asm.output.subarray(asm.output.length - PANIC.length).equals(PANIC);
    const frontEnd = asm.output.subarray(echo.length, asm.output.length - (frontEndRan ? PANIC.length : 0));

    for (let mode = 0; mode < 3; mode++) {
      const run = state.runs[mode];
      if (reference[mode].endless) {
        assert.equal(run.budgetSpent, true, `${name}: mode ${mode} loops forever, and the budget stops it`);
        continue;
      }
      assert.ok(run.output.equals(reference[mode].output), `${name}: the page's whole output of mode ${mode} is zorva's`);
      assert.equal(run.status, reference[mode].status, `${name}: mode ${mode} exit status`);
      assert.equal(run.budgetSpent, false, `${name}: mode ${mode} within the budget`);
    }
    checkPane(state.panes.tree, frontEnd, `${name} tree`);
    const modeStart = echo.length + frontEnd.length;
    if (!reference[0].endless) {
      checkPane(state.panes.eval, reference[0].output.subarray(modeStart), `${name} eval`);
      // The whole-output pane shows the eval run unless another tab is chosen.
      checkPane(state.panes.terminal, reference[0].output, `${name} whole output`);
    }
    if (!reference[1].endless) {
      // The vm listing ends with its end line; what follows is the machine's run.
      const vm = reference[1].output.subarray(modeStart);
      const end = vm.indexOf(LISTING_END);
      const listing = end < 0 ? vm : vm.subarray(0, end + LISTING_END.length);
      checkPane(state.panes['vm-listing'], listing, `${name} vm listing`);
      checkPane(state.panes['vm-output'], vm.subarray(listing.length), `${name} vm output`);
    }
    checkPane(state.panes.mycpu, reference[2].output.subarray(modeStart), `${name} mycpu`);
  }
  assert.deepEqual(session.page.errors, [], 'no script errors on the page');
});

test('heap dumps are drawn cell by cell, every cell in one of the four kinds', async () => {
  await runProgram(session.page, readFileSync(join(golden, 'vm_gc', 'instance_field_bytes.zv')));
  const cells = await session.page.evaluate(() => {
    const all = [...document.querySelectorAll('#pane-vm-output .heap .c')];
    return { count: all.length, unknown: all.filter((c) => c.classList.contains('x')).length, kinds: [...new Set(all.map((c) => c.className))] };
  });
  assert.equal(cells.count, 1024, 'one cell per arena byte of the 1024-byte arena');
  assert.equal(cells.unknown, 0, 'no colour outside the legend');
  assert.deepEqual(cells.kinds.sort(), ['c h', 'c p', 'c u']);
});

test('a dump too big for a cell per byte is drawn as plain rows, with the same text', async (t) => {
  const dir = mkdtempSync(join(tmpdir(), 'zorva-dump-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  const path = join(dir, 'big.zv');
  // A string of 2^15 characters: the arena grows to 128 KiB.
  writeFileSync(path, 's = "x"\ni = 0\nwhile i < 15:\n    s = s + s\n    i = i + 1\ndebugHeap()\n');
  const vm = native('zorva', ['vm', path], dir).output;
  await runProgram(session.page, readFileSync(path));
  const shown = await session.page.evaluate(() => ({
    text: document.querySelector('#pane-vm-output pre.bytes').textContent,
    plain: document.querySelectorAll('#pane-vm-output .heap.plain').length,
    cells: document.querySelectorAll('#pane-vm-output .heap .c').length,
  }));
  assert.equal(shown.plain, 1, 'one dump, drawn as plain rows');
  assert.equal(shown.cells, 0);
  const run = vm.subarray(vm.indexOf(LISTING_END) + LISTING_END.length);
  assert.equal(shown.text, stripAnsi(decode(run)));
});
