// The page itself: the address and local storage, the example menu, marked
// lexer errors and the heap pane's hover. The layout is layout.test.mjs's.
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { openPage, root, runProgram, sourceText, toBase64url, typeProgram, useBrowser } from './support.mjs';

const session = useBrowser({ page: false });

const text = (page, selector) => page.textContent(selector);

test('the program is kept in the address and in local storage', async () => {
  const context = await session.browser.newContext();
  const first = await context.newPage();
  const program = 'println("shared")\n';
  await first.goto(`${session.server.url}#code=${toBase64url(Buffer.from(program))}`);
  await first.waitForFunction(() => document.body.dataset.runs === '1' && document.body.dataset.state === 'idle');
  assert.equal(await sourceText(first), program, 'a link opens its program');
  assert.equal(await text(first, '#pane-eval pre.bytes'), 'shared\n', 'and runs it');

  await typeProgram(first, 'x = 1\nprintln(x + 1)\n');
  // The address follows an edit once typing pauses.
  await first.waitForFunction((h) => location.hash === h, `#code=${toBase64url(Buffer.from('x = 1\nprintln(x + 1)\n'))}`);
  const hash = await first.evaluate(() => location.hash);
  assert.equal(hash, `#code=${toBase64url(Buffer.from('x = 1\nprintln(x + 1)\n'))}`, 'an edit is in the address');

  const second = await context.newPage();
  await second.goto(session.server.url);
  await second.waitForFunction(() => document.body.dataset.runs === '1' && document.body.dataset.state === 'idle');
  assert.equal(await sourceText(second), 'x = 1\nprintln(x + 1)\n', 'a visit without a link takes the stored program');
  assert.equal(await text(second, '#pane-eval pre.bytes'), '2\n');
  await context.close();
});

test('nothing is loaded from outside the page\'s folder', async () => {
  const page = await session.browser.newPage();
  const requests = [];
  page.on('request', (request) => requests.push(request.url()));
  await page.goto(session.server.url);
  await page.waitForFunction(() => document.body.dataset.runs === '1' && document.body.dataset.state === 'idle');
  const outside = requests.filter((url) => !url.startsWith(session.server.url) && !url.startsWith('data:'));
  assert.deepEqual(outside, []);
  assert.ok(requests.some((url) => url.endsWith('/zorva.wasm')), 'the module comes from the folder');
  await page.close();
});

test('a program with a carriage return keeps its bytes until it is edited', async () => {
  const page = await openPage(session.browser, session.server.url);
  await runProgram(page, Buffer.from('x = 1\r\ny = 2\n'));
  assert.match(await text(page, '#source-note'), /^This program holds bytes the editor cannot show/);
  assert.equal(await text(page, '#pane-tree pre.bytes'), "WARN: caracter no reconocido '\r' en pos 5\n");
  assert.equal(await text(page, '.cm-lineNumbers .cm-gutterElement.marked'), '1');
  // The editor shows the line break as it shows any: an edit must change the
  // text it shows (typing the same text over it may not count as one).
  await typeProgram(page, 'x = 1\ny = 3\n');
  await page.press('#source', 'Control+Enter');
  await page.waitForFunction(() => document.body.dataset.runs === '3' && document.body.dataset.state === 'idle');
  assert.equal(await text(page, '#source-note'), '');
  assert.match(await text(page, '#pane-tree pre.bytes'), /^=== INFO ===\n/);
  await page.close();
});

test('the example menu holds every program in examples/, and choosing one runs it', async () => {
  const page = await openPage(session.browser, session.server.url);
  const names = readdirSync(join(root, 'examples')).filter((n) => n.endsWith('.zv')).sort();
  const options = await page.$$eval('#example-list option', (list) => list.map((o) => o.value));
  assert.deepEqual(options, names);
  await page.selectOption('#examples', 'add.zv');
  await page.waitForFunction(() => document.body.dataset.runs === '2' && document.body.dataset.state === 'idle');
  assert.equal(await sourceText(page), readFileSync(join(root, 'examples', 'add.zv'), 'utf8'));
  assert.match(await text(page, '#pane-mycpu pre.bytes'), /^========= BINARY =========\n/);
  await page.close();
});

test('a lexer error is shown in the tree pane and marks its line in the program', async () => {
  const page = await openPage(session.browser, session.server.url);
  await typeProgram(page, 'x = 1\ny = 2\nz = 3 # 4\n');
  await page.press('#source', 'Control+Enter');
  await page.waitForFunction(() => document.body.dataset.runs === '2' && document.body.dataset.state === 'idle');
  // '#' is byte 18: line 3, column 7.
  assert.equal(await text(page, '#pane-tree pre.bytes'), "WARN: caracter no reconocido '#' en pos 18\n");
  assert.equal(await text(page, '#pane-tree .diagnostic'), "WARN: caracter no reconocido '#' en pos 18");
  assert.equal(await text(page, '.cm-lineNumbers .cm-gutterElement.marked'), '3');
  assert.equal(await text(page, '#pane-tree > .note'), 'The lexer stopped the run at line 3, column 7 (marked in the program).');
  assert.equal(await text(page, '#pane-eval > .note'), 'The front end stopped the run before this stage (see the tree pane).');
  await typeProgram(page, 'x = 1\n');
  assert.equal(await page.$('.cm-lineNumbers .cm-gutterElement.marked'), null, 'an edit clears the mark');
  await page.close();
});

test('pointing at a heap byte tells its offset, its block\'s handle, size and kind', async () => {
  const page = await openPage(session.browser, session.server.url);
  await runProgram(page, readFileSync(join(root, 'tests', 'golden', 'vm_gc', 'instance_field_bytes.zv')));
  const inspect = async (i) => {
    await page.hover(`#pane-vm-output .heap .c[data-i="${i}"]`);
    return text(page, '#pane-vm-output .legend .inspect');
  };
  // The instance: its record at 16 (40 bytes), field names at 72 (32), field
  // values at 120 (128); the chain ends at 248.
  assert.equal(await inspect(0), 'byte 0x0000 (0) = 28 · header byte 0 (size) · block: handle 16, size 40, in use');
  assert.equal(await inspect(16), 'byte 0x0010 (16) = 05 · payload byte 0 · block: handle 16, size 40, in use');
  assert.equal(await inspect(64), 'byte 0x0040 (64) = 01 · header byte 8 (in_use) · block: handle 72, size 32, in use');
  assert.equal(await inspect(128), 'byte 0x0080 (128) = 05 · payload byte 8 · block: handle 120, size 128, in use');
  assert.equal(await inspect(300), 'byte 0x012C (300) = 00 · untouched: behind the end of the chain at 248');
  const lit = await page.$$eval('#pane-vm-output .heap .c.lit', (cells) => cells.map((c) => Number(c.dataset.i)));
  assert.deepEqual(lit, [], 'an untouched byte belongs to no block');
  await inspect(130);
  const block = await page.$$eval('#pane-vm-output .heap .c.lit', (cells) => cells.map((c) => Number(c.dataset.i)));
  assert.equal(block.length, 144, 'the block of the byte is lit: its header and its 128 payload bytes');
  assert.equal(block[0], 104);
  await page.close();
});
