// The explorer's speed against the native zorva: fib(25) in vm mode, run in
// the page (one run = the request to the worker until its answer, output
// included) and by the native binary (one run = the whole process, timed by
// bench/timed_run from its own spawn to its exit), the two alternating round
// by round: ROUNDS rounds of RUNS page runs (asked in one go, so that nothing
// else talks to the browser meanwhile) and RUNS native runs. The browser is
// stopped (SIGSTOP to its process group) while the native runs are timed, so
// each side has the core to itself. Pin it to one idle core, browser included:
//   taskset -c N node web/bench.mjs [ROUNDS] [RUNS]
// or leave the browser to the scheduler and pin only the native runs:
//   node web/bench.mjs [ROUNDS] [RUNS] --native-core N
// The first run is the page's own run when it opens a link to the program
// (the worker has warmed up by then); the others come after it.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { artefacts, binaries, launch, openPage, root, serve, toBase64url } from './tests/support.mjs';

const options = process.argv.slice(2);
const core = options.indexOf('--native-core');
const nativeCore = core >= 0 ? options.splice(core, 2)[1] : null;
const rounds = Number(options[0] || 6);
const runs = Number(options[1] || 10);

const source = readFileSync(join(root, 'bench', 'programs', 'fib.zv'), 'utf8').replace('fib(32)', 'fib(25)');
if (!source.includes('fib(25)')) throw new Error('bench/programs/fib.zv no longer calls fib(32)');
const dir = mkdtempSync(join(tmpdir(), 'zorva-bench-'));
const path = join(dir, 'fib25.zv');
writeFileSync(path, source);
mkdirSync(artefacts, { recursive: true });
const timedRun = join(artefacts, 'timed_run');
if (!existsSync(timedRun)) execFileSync('g++', ['-O2', '-o', timedRun, join(root, 'bench', 'timed_run.cpp')]);

function wallMs(line) {
  if (!/ status=0 /.test(line)) throw new Error(`the native run failed: ${line}`);
  return Number(/wall_ns=(\d+)/.exec(line)[1]) / 1e6;
}

// `count` native runs; the browser's processes wait meanwhile.
function nativeRuns(browserGroup, count) {
  const command = [timedRun, '60', '/dev/null', join(binaries, 'zorva'), 'vm', path];
  if (nativeCore !== null) command.unshift('taskset', '-c', nativeCore);
  const times = [];
  process.kill(-browserGroup, 'SIGSTOP');
  try {
    for (let i = 0; i < count; i++) times.push(wallMs(execFileSync(command[0], command.slice(1), { encoding: 'utf8' })));
  } finally {
    process.kill(-browserGroup, 'SIGCONT');
  }
  return times;
}

// The process group Playwright started the browser in: that of our child.
function processGroupOfChild() {
  const rows = execFileSync('ps', ['-o', 'pid=,pgid=', '--ppid', String(process.pid)], { encoding: 'utf8' })
    .trim()
    .split('\n')
    .map((row) => row.trim().split(/\s+/).map(Number))
    .filter(([pid, group]) => pid === group);
  if (rows.length !== 1) throw new Error("the browser's process group is not found");
  return rows[0][1];
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const range = (values) => `${Math.min(...values).toFixed(1)} to ${Math.max(...values).toFixed(1)}`;

const server = await serve();
const browser = await launch();
try {
  const page = await openPage(browser, server.url, { hash: `#code=${toBase64url(Buffer.from(source))}` });
  const first = await page.evaluate(() => window.zorvaExplorer.timings()[1]);
  const browserGroup = processGroupOfChild();
  const inPage = [];
  const inWorker = [];
  const native = [];
  const ratios = [];
  for (let round = 0; round < rounds; round++) {
    const timed = await page.evaluate((n) => window.zorvaExplorer.benchmark(1, n), runs);
    const here = nativeRuns(browserGroup, runs);
    inPage.push(...timed.map((m) => m.page));
    inWorker.push(...timed.map((m) => m.worker));
    native.push(...here);
    ratios.push(median(timed.map((m) => m.page)) / median(here));
  }
  const where = nativeCore === null ? 'everything on the cores this was started on' : `native runs on core ${nativeCore}, the browser where the scheduler puts it`;
  console.log(`fib(25), vm mode: ${rounds} rounds of ${runs} page runs and ${runs} native runs; ${where}`);
  console.log(`page, first run on opening the link: ${first.page.toFixed(1)} ms (in the worker ${first.worker.toFixed(1)} ms)`);
  console.log(`page:   median ${median(inPage).toFixed(1)} ms (${range(inPage)}); in the worker ${median(inWorker).toFixed(1)} ms`);
  console.log(`native: median ${median(native).toFixed(1)} ms (${range(native)}), whole process`);
  console.log(`ratio page / native: of the medians ${(median(inPage) / median(native)).toFixed(2)}; by round ${ratios.map((r) => r.toFixed(2)).join(' ')}`);
  console.log(`first run / native median: ${(first.page / median(native)).toFixed(2)}`);
} finally {
  await browser.close();
  await server.close();
  rmSync(dir, { recursive: true, force: true });
}
