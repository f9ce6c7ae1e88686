// Nothing is lost: Stop keeps every finished stage and what the running one
// had printed; each mode runs alone; choosing an example keeps the program
// it replaces; a link that cannot be read opens nothing; a program too large
// for a link is saved as a file instead; .zv files open and save byte for
// byte. Every pane is compared with the native zorva's output.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';

import { binaries, decode, fromBase64url, openPage, root, runProgram, sourceText, toBase64url, typeProgram, useBrowser } from './support.mjs';

const session = useBrowser({ page: false });
const PANIC = 'panic: WIP\n';
const LISTING_END = '=== End ===\n';

// The native outputs of `program`, cut where the page cuts them: the front
// end (from `zorva asm`), each mode's own part, the vm's listing and run.
function reference(t, program) {
  const dir = mkdtempSync(join(tmpdir(), 'zorva-runs-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  writeFileSync(join(dir, 'p.zv'), program);
  const asm = decode(spawnSync(join(binaries, 'zorva'), ['asm', 'p.zv'], { cwd: dir }).stdout);
  const echo = `=== CODE ===\n${program}\n`;
  const frontEnd = asm.slice(echo.length, asm.endsWith(PANIC) ? -PANIC.length : undefined);
  const modeStart = echo.length + frontEnd.length;
  // A run still going after two seconds is ended by timeout(1), which zorva
  // answers by writing out what it holds.
  const run = (mode) => {
    const { status, stdout: output } = spawnSync('timeout', ['2', join(binaries, 'zorva'), mode, 'p.zv'], { cwd: dir, maxBuffer: 1 << 26 });
    return { endless: status === 124, status, output: decode(output), part: decode(output).slice(modeStart) };
  };
  const vm = run('vm');
  const vmSplit = vm.part.indexOf(LISTING_END) + LISTING_END.length;
  return { frontEnd, eval: run('eval'), vm, mycpu: run('mycpu'), vmListing: vm.part.slice(0, vmSplit), vmRun: vm.part.slice(vmSplit) };
}

const paneText = (page, id) => page.textContent(`#pane-${id} pre.bytes`);
const note = (page, id) => page.textContent(`#pane-${id} > .note`);
const badge = (page, id) => page.textContent(`#pane-${id} h2 .badge`);

test('Stop keeps every finished stage, and what the runs still going had printed', async (t) => {
  // It prints, then loops for ever: eval and vm never end; the tree, the
  // listings and mycpu (which does not run the program) do.
  const program = 'x = 0\nprintln("before")\nwhile 1:\n    x = x + 1\n';
  const expected = reference(t, program);
  assert.ok(expected.eval.endless && expected.vm.endless, 'the program runs for ever natively');
  // What the native runs had printed when they were ended.
  assert.equal(expected.eval.part, 'before\n');
  assert.equal(expected.vmRun, 'before\n');
  const page = await openPage(session.browser, session.server.url);
  await page.fill('#budget', '2000000000');
  await runProgram(page, Buffer.from('println(1)\n'));
  await typeProgram(page, program);
  await page.press('#source', 'Control+Enter');
  // Both long runs have posted what they printed so far, and mycpu is done.
  await page.waitForFunction(
    () =>
      ['eval', 'vm-output'].every((id) => document.querySelector(`#pane-${id} > .note`).textContent.startsWith('Running: this is what the run printed')) &&
      document.querySelector('#pane-mycpu h2 .badge').textContent.startsWith('exit'),
    null,
    { timeout: 30000 },
  );
  await page.click('#stop');
  await page.waitForFunction(() => document.body.dataset.state === 'idle');

  assert.equal(await paneText(page, 'tree'), expected.frontEnd, 'the tree stays');
  assert.equal(await paneText(page, 'mycpu'), expected.mycpu.part, 'the finished mycpu listing stays');
  assert.equal(await badge(page, 'mycpu'), `exit ${expected.mycpu.status}`);
  assert.equal(await paneText(page, 'eval'), expected.eval.part, 'what eval had printed stays');
  assert.equal(await paneText(page, 'vm-listing'), expected.vmListing, 'the vm listing stays');
  assert.equal(await paneText(page, 'vm-output'), expected.vmRun, 'what vm had printed stays');
  for (const id of ['eval', 'vm-output']) {
    assert.match(await note(page, id), /^Stopped: this is what the run printed in its first \d+ steps\.$/, `${id} says where it stopped`);
    assert.equal(await badge(page, id), 'stopped');
  }
  assert.match(await page.textContent('#status'), /^Stopped/);
  await page.close();
});

test('each mode runs alone, and the other panes keep what they showed', async (t) => {
  const first = 'i = 0\nwhile i < 3:\n    print(i)\n    i = i + 1\nprintln()\n';
  const second = 'println(6 * 7)\n';
  const [a, b] = [reference(t, first), reference(t, second)];
  const page = await openPage(session.browser, session.server.url);
  await runProgram(page, Buffer.from(first));
  assert.equal(await paneText(page, 'eval'), a.eval.part);
  await typeProgram(page, second);
  const cases = [
    ['vm', () => paneText(page, 'vm-output'), b.vmRun],
    ['eval', () => paneText(page, 'eval'), b.eval.part],
    ['mycpu', () => paneText(page, 'mycpu'), b.mycpu.part],
  ];
  const shown = { vm: a.vmRun, eval: a.eval.part, mycpu: a.mycpu.part };
  for (const [mode, read, expected] of cases) {
    const runs = Number(await page.getAttribute('body', 'data-runs'));
    await page.click(`[data-run="${mode}"]`);
    await page.waitForFunction((n) => Number(document.body.dataset.runs) > n && document.body.dataset.state === 'idle', runs);
    shown[mode] = expected;
    assert.equal(await read(), expected, `${mode} ran the new program`);
    assert.equal(await paneText(page, 'vm-output'), shown.vm, `after ${mode} alone: the vm pane`);
    assert.equal(await paneText(page, 'eval'), shown.eval, `after ${mode} alone: the eval pane`);
    assert.equal(await paneText(page, 'mycpu'), shown.mycpu, `after ${mode} alone: the mycpu pane`);
  }
  await page.close();
});

test('choosing an example keeps the program it replaces: in the menu, and by undo', async () => {
  const page = await openPage(session.browser, session.server.url);
  const mine = 'x = 40\nprintln(x + 2)\n';
  await typeProgram(page, mine);
  for (const example of ['add.zv', 'loop.zv']) {
    const runs = Number(await page.getAttribute('body', 'data-runs'));
    await page.selectOption('#examples', example);
    await page.waitForFunction((n) => Number(document.body.dataset.runs) > n && document.body.dataset.state === 'idle', runs);
    assert.equal(await sourceText(page), readFileSync(join(root, 'examples', example), 'utf8'));
  }
  // An example as it stands is not kept: the one kept program is mine.
  const kept = await page.$$eval('#kept option', (list) => list.map((o) => [o.value, o.textContent]));
  assert.deepEqual(kept, [['kept:0', 'x = 40 (3 lines)']]);
  const runs = Number(await page.getAttribute('body', 'data-runs'));
  await page.selectOption('#examples', 'kept:0');
  await page.waitForFunction((n) => Number(document.body.dataset.runs) > n && document.body.dataset.state === 'idle', runs);
  assert.equal(await sourceText(page), mine, 'the menu brings it back');
  assert.equal(await paneText(page, 'eval'), '42\n');

  await page.selectOption('#examples', 'fib.zv');
  await page.click('.cm-content');
  await page.keyboard.press('Control+z');
  assert.equal(await sourceText(page), mine, 'undo brings it back too');
  await page.close();
});

const BROKEN = [
  ['a character base64url has not', '#code=eD0x$', /holds "\$" at character 5/],
  ['a length no bytes have', '#code=eD0xC', /its 5 characters are not a whole number of base64url bytes/],
  ['a space, written as %20', '#code=eD0x%20', /holds "%" at character 5/],
];

for (const [what, hash, reason] of BROKEN) {
  test(`a link with ${what} says so and opens nothing`, async () => {
    const context = await session.browser.newContext();
    const page = await context.newPage();
    // A stored program, which a broken link must neither open nor overwrite.
    await page.goto(`${session.server.url}#code=${toBase64url(Buffer.from('println("kept")\n'))}`);
    await page.waitForFunction(() => document.body.dataset.runs === '1' && document.body.dataset.state === 'idle');
    await page.goto(`${session.server.url}${hash}`);
    await page.reload();
    await page.waitForFunction(() => document.body.dataset.state === 'idle' && document.body.dataset.runs === '0');
    const note = await page.textContent('#source-note');
    assert.match(note, /^This link's program cannot be read: /);
    assert.match(note, reason);
    assert.match(await page.textContent('#status'), /^The link cannot be read: nothing was opened\.$/);
    assert.equal(await sourceText(page), '', 'no program is opened');
    assert.equal(await page.evaluate(() => window.zorvaExplorer.runCount()), 0, 'nothing ran');
    assert.equal(await page.evaluate(() => location.hash), hash, 'the link stays in the address, to be mended');
    const stored = await page.evaluate(() => localStorage.getItem('zorva-explorer-program'));
    assert.equal(decode(fromBase64url(stored)), 'println("kept")\n', 'the stored program is untouched');
    await context.close();
  });
}

test('a program too large for a link is saved as a .zv file instead; .zv files open and save byte for byte', async () => {
  const page = await openPage(session.browser, session.server.url);
  // Bytes a text editor would change: a carriage return, and a byte that is not UTF-8.
  const odd = Buffer.from('x = 1\r\nprintln("\xff")\n', 'latin1');
  await page.setInputFiles('#open-file', { name: 'odd.zv', mimeType: 'text/plain', buffer: odd });
  await page.waitForFunction(() => document.body.dataset.runs === '2' && document.body.dataset.state === 'idle');
  assert.ok(fromBase64url(await page.evaluate(() => window.zorvaExplorer.program())).equals(odd), 'the file is the program, byte for byte');
  const [saved] = await Promise.all([page.waitForEvent('download'), page.click('#save')]);
  assert.equal(saved.suggestedFilename(), 'odd.zv');
  assert.ok(readFileSync(await saved.path()).equals(odd), 'Save writes the same bytes');

  // A link holds 4 bytes for every 3 of the program: 1.5 MB make a link of
  // 2,000,000 characters and the address (1.91 MiB).
  const large = Buffer.from('x = 1\n'.repeat(250000));
  await page.setInputFiles('#open-file', { name: 'large.zv', mimeType: 'text/plain', buffer: large });
  await page.waitForFunction(() => document.body.dataset.runs === '3' && document.body.dataset.state === 'idle', null, { timeout: 60000 });
  assert.equal(await page.evaluate(() => location.hash), '', 'the address holds no link it could not open');
  assert.match(await page.textContent('#source-note'), /^This program is too large for a link \(1\.91 MiB as a link; links open up to 1\.50 MiB\)/);
  assert.equal(await page.textContent('#share'), 'Save as .zv');
  const [offered] = await Promise.all([page.waitForEvent('download'), page.click('#share')]);
  assert.equal(offered.suggestedFilename(), 'large.zv');
  assert.ok(readFileSync(await offered.path()).equals(large), 'the file holds the program');

  await typeProgram(page, 'println(1)\n');
  await page.waitForFunction(() => location.hash.startsWith('#code='));
  assert.equal(await page.textContent('#share'), 'Copy link', 'a small program is a link again');
  await page.close();
});
