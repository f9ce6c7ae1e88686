// What the browser tests share: a static server for the built site on
// 127.0.0.1 (a free port), headless Chromium through Playwright, the native
// programs that give the reference outputs, and the page's own hooks.
import { spawnSync } from 'node:child_process';
import { createReadStream, existsSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join, normalize, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import { after, before } from 'node:test';

import { chromium } from 'playwright-core';

export const root = resolve(fileURLToPath(new URL('../..', import.meta.url)));
export const site = resolve(process.env.ZORVA_WEB_SITE || join(root, 'build-web'));
export const binaries = resolve(process.env.ZORVA_BIN_DIR || join(root, 'build'));
export const artefacts = resolve(process.env.ZORVA_WEB_ARTEFACTS || join(site, '..', 'build-web-artefacts'));

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json; charset=utf-8',
  '.wasm': 'application/wasm',
};

// Serves `site` on 127.0.0.1 only. Resolves to {url, close}.
export function serve() {
  const server = createServer((request, response) => {
    const path = decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname);
    const file = normalize(join(site, path === '/' ? 'index.html' : path));
    if (!file.startsWith(site) || !existsSync(file) || !statSync(file).isFile()) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'Content-Type': TYPES[extname(file)] || 'application/octet-stream', 'Cache-Control': 'no-store' });
    createReadStream(file).pipe(response);
  });
  return new Promise((done) => {
    server.listen(0, '127.0.0.1', () => {
      done({ url: `http://127.0.0.1:${server.address().port}/`, close: () => new Promise((closed) => server.close(closed)) });
    });
  });
}

export function chromiumPath() {
  if (process.env.ZORVA_CHROMIUM) return process.env.ZORVA_CHROMIUM;
  for (const name of ['chromium', 'chromium-browser']) {
    const found = spawnSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).stdout.trim();
    if (found) return found;
  }
  throw new Error('no chromium on PATH');
}

// Playwright drives the Chromium on PATH; it never downloads a browser.
export async function launch() {
  return chromium.launch({ executablePath: chromiumPath(), headless: true });
}

// A native run: its exit status and its exact standard output; `endless`
// when it was still running after `seconds`.
export function native(program, args, cwd, seconds = 60) {
  const result = spawnSync(join(binaries, program), args, { cwd, maxBuffer: 1 << 28, timeout: seconds * 1000 });
  if (result.error && result.error.code === 'ETIMEDOUT') return { endless: true };
  if (result.error) throw result.error;
  return { status: result.status, output: result.stdout };
}

export function fromBase64url(encoded) {
  return Buffer.from(encoded, 'base64url');
}

export function toBase64url(bytes) {
  return Buffer.from(bytes).toString('base64url');
}

export const ANSI = /\x1b\[[0-9;]*m/g;

export function stripAnsi(text) {
  return text.replace(ANSI, '');
}

// Decodes as the page does (invalid UTF-8 becomes U+FFFD).
export function decode(bytes) {
  return new TextDecoder().decode(bytes);
}

// Opens the page and waits until its first run is over.
export async function openPage(browser, url, { width = 1440, height = 900, hash = '', colorScheme = 'light' } = {}) {
  const page = await browser.newPage({ viewport: { width, height }, colorScheme });
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  page.on('console', (message) => {
    if (message.type() === 'error') errors.push(message.text());
  });
  await page.goto(url + hash);
  await page.waitForFunction(() => document.body.dataset.runs === '1' && document.body.dataset.state === 'idle', null, { timeout: 60000 });
  page.errors = errors;
  return page;
}

// Runs `bytes` as a shared link would (the address carries them) and waits
// until every stage has come back.
export async function runProgram(page, bytes) {
  const before = await page.evaluate(() => Number(document.body.dataset.runs || 0));
  await page.evaluate((hash) => {
    // The same address again fires no hashchange: run it with the button.
    if (location.hash === hash) document.getElementById('run').click();
    else location.hash = hash;
  }, `#code=${toBase64url(bytes)}`);
  await page.waitForFunction((n) => Number(document.body.dataset.runs) > n && document.body.dataset.state === 'idle', before, {
    timeout: 60000,
  });
}

// Types `text` over the program, as a paste would, and waits until the page
// has taken it: the editor reads what was typed in a later frame, and a key
// pressed before then would run the program it replaced.
export async function typeProgram(page, text) {
  await page.fill('#source', text);
  await page.waitForFunction((t) => window.zorvaExplorer.source() === t, text);
}

// The program in the editor.
export function sourceText(page) {
  return page.evaluate(() => window.zorvaExplorer.source());
}

// The server, the browser and (unless `page` is false) one page opened on the
// site, for every test of a file: session.server, .browser and .page.
export function useBrowser({ page = true } = {}) {
  const session = {};
  before(async () => {
    session.server = await serve();
    session.browser = await launch();
    if (page) session.page = await openPage(session.browser, session.server.url);
  });
  after(async () => {
    await session.browser?.close();
    await session.server?.close();
  });
  return session;
}
