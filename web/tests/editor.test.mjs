// The program editor: colours by the lexer's token kinds (keywords read from
// token.h), the keys of an indented language, and a program of megabytes that
// stays quick to open, edit and paste into.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { openPage, root, sourceText, toBase64url, useBrowser } from './support.mjs';

const session = useBrowser();

// Each line's coloured runs: [text, style] for every stretch of one style;
// spaces outside any token split runs and are left out.
async function colours(page) {
  return page.$$eval('.cm-line', (lines) =>
    lines.map((line) => {
      const runs = [];
      let current = null;
      const walker = document.createTreeWalker(line, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        const styled = node.parentElement.closest('[class*="tok-"]');
        const style = styled ? [...styled.classList].find((c) => c.startsWith('tok-')).slice(4) : '';
        for (const ch of node.textContent) {
          if (ch === ' ' && !style) {
            current = null;
          } else if (current && current[1] === style) {
            current[0] += ch;
          } else {
            current = [ch, style];
            runs.push(current);
          }
        }
      }
      return runs;
    }),
  );
}

async function setText(text) {
  await session.page.evaluate((t) => {
    window.zorvaExplorer.editor().value = t;
  }, text);
}

// Names of the styles: the lexer's kinds as the editor draws them.
const K = 'keyword';
const N = 'variableName';
const I = 'number';
const S = 'string';
const O = 'operator';
const C = 'comment';
const E = 'invalid';

// Each line, and the tokens the lexer makes of it (adjacent tokens of one
// style with no space between are one run).
const LINES = [
  ['while i < 10:', [['while', K], ['i', N], ['<', O], ['10', I], [':', O]]],
  ['    s = "a:b" + "c"', [['s', N], ['=', O], ['"a:b"', S], ['+', O], ['"c"', S]]],
  ['x = f(1, y.z) == 2', [['x', N], ['=', O], ['f', N], ['(', O], ['1', I], [',', O], ['y', N], ['.', O], ['z', N], [')', O], ['==', O], ['2', I]]],
  // Only the exact lower-case words are keywords; digits then letters are two tokens.
  ['iffy = If + 12ab', [['iffy', N], ['=', O], ['If', N], ['+', O], ['12', I], ['ab', N]]],
  // A fraction is an integer, a dot and an integer.
  ['x = 3.14', [['x', N], ['=', O], ['3', I], ['.', O], ['14', I]]],
  ['a != b', [['a', N], ['!=', O], ['b', N]]],
  // The lexer stops at these: "!" alone, "#", a tab, a letter outside ASCII.
  ['a ! b', [['a', N], ['!', E], ['b', N]]],
  ['x = 1 # one', [['x', N], ['=', O], ['1', I], ['#', E], ['one', N]]],
  ['x =\t1', [['x', N], ['=', O], ['\t', E], ['1', I]]],
  ['café = 1', [['caf', N], ['é', E], ['=', O], ['1', I]]],
  // A comment is a line that starts with two slashes; its text is still lexed.
  ['// a comment: 1 + 2', [['//', C], ['a', C], ['comment:', C], ['1', C], ['+', C], ['2', C]]],
  ['    // indented', [['//', C], ['indented', C]]],
  ["// don't", [['//', C], ['don', C], ["'", E], ['t', C]]],
  // Two slashes after a statement are two operators, not a comment.
  ['x = 4 // 2', [['x', N], ['=', O], ['4', I], ['//', O], ['2', I]]],
];

test('every line is coloured by the tokens the lexer makes of it', async () => {
  await setText(LINES.map(([line]) => line).join('\n') + '\n');
  const shown = await colours(session.page);
  LINES.forEach(([line, tokens], i) => {
    const expected = [];
    let at = 0;
    for (const [tokenText, style] of tokens) {
      const start = line.indexOf(tokenText, at);
      const last = expected[expected.length - 1];
      if (last && last[1] === style && start === at) last[0] += tokenText;
      else expected.push([tokenText, style]);
      at = start + tokenText.length;
    }
    assert.deepEqual(shown[i], expected, `line ${i + 1}: ${JSON.stringify(line)}`);
  });
});

test('a quote in a comment opens a string that runs on over lines, as in the lexer', async () => {
  await setText('// say "hi\nx = 1\ny = 2"\nz = 3\n');
  const shown = await colours(session.page);
  assert.deepEqual(shown.slice(0, 4), [
    [['//', C], ['say', C], ['"hi', S]],
    [['x = 1', S]],
    [['y = 2"', S]],
    [['z', N], ['=', O], ['3', I]],
  ]);
});

test("every keyword of token.h is coloured as a keyword, and the word with a letter more is a name", async () => {
  const header = readFileSync(join(root, 'src', 'frontend', 'token.h'), 'utf8');
  const keywords = [...header.matchAll(/X\(TOKEN_\w+, "(\w+)", KEYWORD\)/g)].map((m) => m[1]);
  assert.ok(keywords.length >= 5, 'token.h names its keywords');
  await setText(keywords.map((k) => `${k} ${k}s`).join('\n'));
  const shown = await colours(session.page);
  keywords.forEach((k, i) => assert.deepEqual(shown[i], [[k, K], [`${k}s`, N]], k));
});

// Each case: the text with | at the cursor (or [ and ] around the selection),
// the keys, and the text after them with the cursor.
const KEYS = [
  ['Enter after a colon adds a level', 'while x:|', ['Enter'], 'while x:\n    |'],
  ['Enter keeps the indent', '    x = 1|', ['Enter'], '    x = 1\n    |'],
  ['Enter after a nested colon', '    if x:|', ['Enter', 'y'], '    if x:\n        y|'],
  ['Enter in the middle of a line takes the spaces after the cursor into the indent', 'if x: |  y', ['Enter'], 'if x: \n    |y'],
  ['Enter after a comment ending in a colon keeps the indent', '// note:|', ['Enter'], '// note:\n|'],
  ['Backspace in an indent removes a level', '        |x', ['Backspace'], '    |x'],
  ['Backspace at six spaces goes back to four', '      |x', ['Backspace'], '    |x'],
  ['Backspace after text removes one character', '    ab|', ['Backspace'], '    a|'],
  ['Tab inserts spaces to the next level', 'ab|', ['Tab'], 'ab  |'],
  ['Tab at the start of a line', '|x', ['Tab'], '    |x'],
  ['Tab indents every selected line', '[a\nb]', ['Tab'], '    [a\n    b]'],
  ['Shift+Tab dedents every selected line', '[    a\n        b]', ['Shift+Tab'], '[a\n    b]'],
  ['Shift+Tab dedents the line of the cursor', '        x|', ['Shift+Tab'], '    x|'],
  ['Ctrl+Z undoes', 'x|', ['y', 'Control+z'], 'x|'],
];

function parseCase(marked) {
  const cursor = marked.indexOf('|');
  if (cursor >= 0) return { text: marked.replace('|', ''), anchor: cursor, head: cursor };
  const anchor = marked.indexOf('[');
  const head = marked.indexOf(']') - 1;
  return { text: marked.replace('[', '').replace(']', ''), anchor, head };
}

function markCase(text, anchor, head) {
  if (anchor === head) return text.slice(0, head) + '|' + text.slice(head);
  const [from, to] = [Math.min(anchor, head), Math.max(anchor, head)];
  return text.slice(0, from) + '[' + text.slice(from, to) + ']' + text.slice(to);
}

test('the keys of an indented language', async () => {
  const page = session.page;
  for (const [what, before, keys, after] of KEYS) {
    const start = parseCase(before);
    await page.evaluate(({ text, anchor, head }) => {
      const editor = window.zorvaExplorer.editor();
      editor.value = text;
      editor.view.dispatch({ selection: { anchor, head } });
      editor.focus();
    }, start);
    for (const key of keys) await page.keyboard.press(key);
    const state = await page.evaluate(() => {
      const { view } = window.zorvaExplorer.editor();
      const { anchor, head } = view.state.selection.main;
      return { text: view.state.doc.toString(), anchor, head, focused: view.hasFocus };
    });
    assert.equal(markCase(state.text, state.anchor, state.head), after, what);
    assert.ok(state.focused, `${what}: the editor keeps the focus`);
  }
});

test('Escape, then Tab, moves the focus on; Ctrl+Enter runs', async () => {
  const page = session.page;
  await setText('println(5)\n');
  await page.click('.cm-content');
  await page.keyboard.press('Escape');
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => window.zorvaExplorer.editor().view.hasFocus), false, 'the editor let the focus go');
  const runs = Number(await page.getAttribute('body', 'data-runs'));
  await page.click('.cm-content');
  await page.keyboard.press('Control+Enter');
  await page.waitForFunction((n) => Number(document.body.dataset.runs) > n && document.body.dataset.state === 'idle', runs);
  assert.equal(await page.textContent('#pane-eval pre.bytes'), '5\n');
});

// How long a keystroke takes to reach the screen: from its keydown to the
// next frame drawn after the editor has taken it.
async function keystrokeMs(page, key) {
  await page.evaluate(() => {
    window.keystroke = new Promise((done) => {
      const listener = () => {
        const started = performance.now();
        requestAnimationFrame(() => setTimeout(() => done(performance.now() - started)));
      };
      document.querySelector('.cm-content').addEventListener('keydown', listener, { once: true, capture: true });
    });
  });
  await page.keyboard.press(key);
  return page.evaluate(() => window.keystroke);
}

// Generous for a loaded machine; the issue measured 6 to 20 seconds.
const KEYSTROKE_MS = 300;
const OPEN_MS = 1500;

test('a 1.4 MiB link opens without freezing the page, and the program stays quick to edit', async () => {
  let program = '';
  const line = 'x = x + 1\n';
  while (toBase64url(Buffer.from(program)).length < 1.4 * (1 << 20) - 2 * line.length * 1000) program += line.repeat(1000);
  const link = `#code=${toBase64url(Buffer.from(program))}`;
  assert.ok(link.length > 1.35 * (1 << 20) && link.length < 1.5 * (1 << 20), `a link of ${link.length} characters`);
  const page = await session.browser.newPage({ viewport: { width: 1440, height: 900 } });
  await page.addInitScript(() => {
    window.longTasks = [];
    new PerformanceObserver((list) => window.longTasks.push(...list.getEntries().map((e) => e.duration))).observe({ type: 'longtask', buffered: true });
  });
  await page.goto(session.server.url + link);
  await page.waitForFunction(() => document.body.dataset.runs === '1' && document.body.dataset.state === 'idle', null, { timeout: 60000 });
  assert.equal(await sourceText(page), program, 'the link opens its program');
  const longest = Math.max(0, ...(await page.evaluate(() => window.longTasks)));
  assert.ok(longest < OPEN_MS, `no task of the page took ${OPEN_MS} ms or more (the longest: ${Math.round(longest)} ms)`);
  const drawn = await page.$$eval('.cm-lineNumbers .cm-gutterElement', (list) => list.length);
  assert.ok(drawn < 200, `only the lines in view are numbered (${drawn} of ${program.split('\n').length})`);
  await page.click('.cm-content');
  for (const key of ['a', 'b', 'c']) {
    const ms = await keystrokeMs(page, key);
    assert.ok(ms < KEYSTROKE_MS, `a keystroke reaches the screen in ${Math.round(ms)} ms`);
  }
  await page.close();
});

test('after pasting 5 MB a keystroke still reaches the screen at once', async () => {
  const page = await openPage(session.browser, session.server.url);
  const pasted = 'y = 2\n'.repeat((5 << 20) / 6);
  await page.click('.cm-content');
  await page.evaluate((text) => {
    const data = new DataTransfer();
    data.setData('text/plain', text);
    document.querySelector('.cm-content').dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
  }, pasted);
  const length = await page.evaluate(() => window.zorvaExplorer.editor().length);
  assert.ok(length >= pasted.length, 'the text is pasted');
  for (const key of ['a', 'b', 'c', 'd']) {
    const ms = await keystrokeMs(page, key);
    assert.ok(ms < KEYSTROKE_MS, `a keystroke reaches the screen in ${Math.round(ms)} ms`);
  }
  assert.deepEqual(page.errors, []);
  await page.close();
});
