// The layout at a desktop's size and a phone's, in the light and the dark
// scheme: no pane overlaps another, no text is drawn over other text inside a
// pane, nothing is wider than the window (the stepper's boxes and the linked
// panes lit included); on a phone the run bar stays on screen and the panes
// are tabs; panes can be made taller; the scheme follows
// the system and the switch. Screenshots of each state are kept as artefacts.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { artefacts, openPage, root, runProgram, useBrowser } from './support.mjs';

const session = useBrowser({ page: false });
const folder = join(artefacts, 'screenshots');

const SIZES = [
  ['desktop', 1440, 900],
  ['phone', 390, 844],
];
const SCHEMES = ['light', 'dark'];
const PROGRAMS = [
  ['welcome', join(root, 'examples', 'welcome.zv')],
  ['fib', join(root, 'examples', 'fib.zv')],
  ['heap', join(root, 'tests', 'golden', 'vm_gc', 'instance_field_bytes.zv')],
  ['machine', join(root, 'examples', 'add.zv')],
  ['stepper', join(root, 'examples', 'counter.zv')],
];

// Every shown pane's box, and each pane's text boxes: one rectangle per line
// of each text node, cut to what the scrolling boxes around it let be seen.
async function layout(page) {
  return page.evaluate(() => {
    const clipOf = (element) => {
      let clip = { left: -Infinity, top: -Infinity, right: Infinity, bottom: Infinity };
      for (let e = element; e && e !== document.body; e = e.parentElement) {
        const style = getComputedStyle(e);
        if (style.overflowX !== 'visible' || style.overflowY !== 'visible') {
          const r = e.getBoundingClientRect();
          clip = {
            left: Math.max(clip.left, r.left),
            top: Math.max(clip.top, r.top),
            right: Math.min(clip.right, r.right),
            bottom: Math.min(clip.bottom, r.bottom),
          };
        }
      }
      return clip;
    };
    const panes = [...document.querySelectorAll('.grid > .pane')].filter((p) => p.getClientRects().length);
    return {
      pageWidth: document.documentElement.scrollWidth,
      viewport: innerWidth,
      panes: panes.map((p) => {
        const r = p.getBoundingClientRect();
        const texts = [];
        const walker = document.createTreeWalker(p, NodeFilter.SHOW_TEXT);
        const range = document.createRange();
        for (let node = walker.nextNode(); node; node = walker.nextNode()) {
          if (!node.textContent.trim() || getComputedStyle(node.parentElement).visibility !== 'visible') continue;
          const clip = clipOf(node.parentElement);
          range.selectNodeContents(node);
          for (const box of range.getClientRects()) {
            const cut = {
              left: Math.max(box.left, clip.left),
              top: Math.max(box.top, clip.top),
              right: Math.min(box.right, clip.right),
              bottom: Math.min(box.bottom, clip.bottom),
            };
            if (cut.right - cut.left < 1 || cut.bottom - cut.top < 1) continue;
            texts.push({ ...cut, text: node.textContent.trim().slice(0, 30) });
          }
        }
        return { id: p.id, left: r.left, top: r.top + scrollY, right: r.right, bottom: r.bottom + scrollY, texts };
      }),
    };
  });
}

// Boxes that share more than a pixel each way.
const overlap = (a, b) => Math.min(a.right, b.right) - Math.max(a.left, b.left) > 1 && Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top) > 1;

function checkLayout({ pageWidth, viewport, panes }, what) {
  assert.ok(pageWidth <= viewport, `${what}: the page is no wider than the window (${pageWidth} > ${viewport})`);
  for (const a of panes) {
    assert.ok(a.left >= 0 && a.right <= viewport, `${what}: ${a.id} lies inside the window`);
    for (const b of panes) if (a !== b) assert.ok(!overlap(a, b), `${what}: ${a.id} and ${b.id} do not overlap`);
    const texts = [...a.texts].sort((x, y) => x.top - y.top);
    for (let i = 0; i < texts.length; i++) {
      for (let j = i + 1; j < texts.length && texts[j].top < texts[i].bottom; j++) {
        assert.ok(!overlap(texts[i], texts[j]), `${what}: in ${a.id}, "${texts[i].text}" and "${texts[j].text}" are drawn over each other`);
      }
    }
  }
}

async function shoot(page, name) {
  await page.screenshot({ path: join(folder, `${name}.png`) });
}

for (const [size, width, height] of SIZES) {
  for (const scheme of SCHEMES) {
    test(`${size} (${width}x${height}), ${scheme}: no pane overlaps another, no text is drawn over text`, async () => {
      mkdirSync(folder, { recursive: true });
      const page = await openPage(session.browser, session.server.url, { width, height, colorScheme: scheme });
      const tabs = await page.$$eval('.tabs [data-pane]', (list) => list.map((t) => t.dataset.pane));
      for (const [shot, path] of PROGRAMS) {
        await runProgram(page, readFileSync(path));
        if (shot === 'machine') {
          if (size === 'phone') await page.click('.tabs [data-pane="machine"]');
          for (let i = 0; i < 12; i++) await page.click('#pane-machine [data-cpu="step"]');
          await page.waitForFunction(() => document.querySelector('#pane-machine .machine-log').textContent.split('\n').length === 12);
          if (size === 'phone') await page.click('.tabs [data-pane="trace"]');
          await page.click('#pane-trace [data-trace="last"]');
        }
        if (shot === 'stepper') {
          // Inside the second call of bump: a frame, an instance and arrows.
          if (size === 'phone') await page.click('.tabs [data-pane="stepper"]');
          await page.fill('#pane-stepper [data-vm="goto"]', '40');
          await page.press('#pane-stepper [data-vm="goto"]', 'Enter');
          await page.waitForFunction(() => window.zorvaExplorer.stepper()?.state.steps === 40 && !window.zorvaExplorer.stepperBusy());
          if (size === 'desktop') await page.hover('#pane-vm-listing .vm-ins[data-index="16"]');
        }
        const name = `${size}-${scheme}-${shot}`;
        if (size === 'desktop') {
          await page.evaluate(() => scrollTo(0, 0));
          await shoot(page, name);
          await page.screenshot({ path: join(folder, `${name}-full.png`), fullPage: true });
          checkLayout(await layout(page), name);
        } else {
          // One pane at a time: each tab shows its pane alone.
          for (const tab of tabs) {
            await page.click(`.tabs [data-pane="${tab}"]`);
            const shown = await page.$$eval('.grid > .pane', (list) => list.filter((p) => p.getClientRects().length).map((p) => p.id));
            assert.deepEqual(shown, [`pane-${tab}`], `${name}: the ${tab} tab shows its pane alone`);
            await shoot(page, `${name}-${tab}`);
            checkLayout(await layout(page), `${name}-${tab}`);
          }
          await page.click('.tabs [data-pane="source"]');
        }
      }
      assert.deepEqual(page.errors, []);
      await page.close();
    });
  }
}

test('on a phone the run bar stays on screen while a pane scrolls to its end', async () => {
  const page = await openPage(session.browser, session.server.url, { width: 390, height: 844 });
  await runProgram(page, readFileSync(join(root, 'examples', 'fib.zv')));
  await page.click('.tabs [data-pane="vm-listing"]');
  const body = page.locator('#pane-vm-listing .body');
  const scrolled = await body.evaluate((b) => {
    b.scrollTop = b.scrollHeight;
    return b.scrollTop;
  });
  assert.ok(scrolled > 0, 'the listing is longer than the screen');
  await page.mouse.wheel(0, 3000);
  const run = await page.locator('#run').boundingBox();
  assert.ok(run.y >= 0 && run.y + run.height <= 844, 'Run is on screen');
  const pane = await page.locator('#pane-vm-listing').boundingBox();
  assert.ok(pane.y + pane.height <= 844 + 1, 'the pane ends on screen, so its own end is reached by scrolling it');

  // The bar's other tools fold under More, and unfold over nothing.
  assert.equal(await page.isVisible('#budget'), false, 'the step budget is folded away');
  await page.click('#more');
  for (const id of ['budget', 'share', 'open', 'save', 'theme']) assert.ok(await page.isVisible(`#${id}`), `${id} is shown`);
  await page.screenshot({ path: join(folder, 'phone-light-more.png') });
  checkLayout(await layout(page), 'phone, More open');
  const bar = await page.locator('.top').boundingBox();
  const below = await page.locator('#pane-vm-listing').boundingBox();
  assert.ok(bar.y + bar.height <= below.y + 1, 'the pane starts below the unfolded bar');
  await page.close();
});

test('a pane is made taller by dragging its corner', async () => {
  const page = await openPage(session.browser, session.server.url, { width: 1440, height: 900 });
  for (const id of ['source', 'eval', 'vm-output', 'trace']) {
    const pane = page.locator(`#pane-${id}`);
    await pane.scrollIntoViewIfNeeded();
    const before = await pane.boundingBox();
    await page.mouse.move(before.x + before.width - 3, before.y + before.height - 3);
    await page.mouse.down();
    await page.mouse.move(before.x + before.width - 3, before.y + before.height + 117, { steps: 5 });
    await page.mouse.up();
    const after = await pane.boundingBox();
    assert.ok(Math.abs(after.height - before.height - 120) <= 4, `${id}: ${before.height} -> ${after.height}, 120 px taller`);
  }
  await page.close();
});

// Relative luminance of a CSS rgb() colour, 0 (black) to 1 (white).
function luminance(colour) {
  const [r, g, b] = colour.match(/\d+(\.\d+)?/g).slice(0, 3).map((c) => {
    const v = Number(c) / 255;
    return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

test('the scheme follows the system setting, and the switch overrides it', async () => {
  const colours = (page) =>
    page.evaluate(() => {
      const of = (selector) => getComputedStyle(document.querySelector(selector));
      return {
        page: of('body').backgroundColor,
        text: of('body').color,
        pane: of('#pane-eval').backgroundColor,
        editor: of('.cm-editor').backgroundColor,
        keyword: of('.tok-keyword').color,
        theme: document.querySelector('#theme').textContent,
      };
    });
  for (const scheme of SCHEMES) {
    const context = await session.browser.newContext({ colorScheme: scheme, viewport: { width: 1440, height: 900 } });
    const page = await context.newPage();
    await page.goto(session.server.url);
    await page.waitForFunction(() => document.body.dataset.runs === '1' && document.body.dataset.state === 'idle');
    await runProgram(page, readFileSync(join(root, 'examples', 'loop.zv')));
    const seen = [];
    // system, then light, then dark, then system again; the last choice is kept.
    for (let i = 0; i < 4; i++) {
      seen.push(await colours(page));
      await page.click('#theme');
    }
    const dark = (c) => luminance(c.page) < 0.05 && luminance(c.pane) < 0.05 && luminance(c.editor) < 0.05 && luminance(c.text) > 0.5;
    const light = (c) => luminance(c.page) > 0.7 && luminance(c.pane) > 0.9 && luminance(c.editor) > 0.9 && luminance(c.text) < 0.05;
    assert.deepEqual(seen.map((c) => c.theme), ['Theme: system', 'Theme: light', 'Theme: dark', 'Theme: system']);
    assert.ok(scheme === 'dark' ? dark(seen[0]) : light(seen[0]), `${scheme} system: the page is ${scheme} (${JSON.stringify(seen[0])})`);
    assert.ok(light(seen[1]), 'the switch at light');
    assert.ok(dark(seen[2]), 'the switch at dark');
    assert.notEqual(seen[1].keyword, seen[2].keyword, 'the colouring has its own colours in each scheme');
    await page.reload();
    await page.waitForFunction(() => document.body.dataset.runs === '1' && document.body.dataset.state === 'idle');
    assert.equal((await colours(page)).theme, 'Theme: light', 'the choice is kept for the next visit');
    await context.close();
  }
});
