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
//
// Then a list of 20,000 instances against a one-line program, each opened by
// its link, round by round: the page's time for a whole Run (the button
// pressed until every pane has its answer: all six stages, drawn), and the
// vm stage alone (the request to the vm worker until its answer).
//
// With --stepper, instead: the vm stepper's moves on a loop of 300,000 steps
// and on the list (in the stepper's worker: the move, then its view made for
// the page), each the median of RUNS: Step at the end, Back at the end, the
// whole run from step 0, Run to line and Continue to a breakpoint.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { artefacts, binaries, launch, openPage, root, serve, toBase64url } from './tests/support.mjs';

const options = process.argv.slice(2);
const core = options.indexOf('--native-core');
const nativeCore = core >= 0 ? options.splice(core, 2)[1] : null;
const stepperOnly = options.indexOf('--stepper');
if (stepperOnly >= 0) options.splice(stepperOnly, 1);
const rounds = Number(options[0] || 6);
const runs = Number(options[1] || 10);

const source = readFileSync(join(root, 'bench', 'programs', 'fib.zv'), 'utf8').replace('fib(32)', 'fib(25)');
if (!source.includes('fib(25)')) throw new Error('bench/programs/fib.zv no longer calls fib(32)');
const LIST = [
  'class Node:',
  '    fn init(self, v, rest):',
  '        self.v = v',
  '        self.rest = rest',
  'head = 0',
  'i = 0',
  'while i < 20000:',
  '    head = Node(i, head)',
  '    i = i + 1',
  'println(head.v)',
  '',
].join('\n');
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
if (stepperOnly >= 0) {
  try {
    await stepperMoves();
  } finally {
    await browser.close();
    await server.close();
    rmSync(dir, { recursive: true, force: true });
  }
  process.exit(0);
}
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

  const programs = [
    ['20,000-instance list', LIST],
    ['one-line program', 'println("hello")\n'],
  ];
  const times = programs.map(() => ({ whole: [], vm: [] }));
  for (let round = 0; round < rounds; round++) {
    for (const [i, [, text]] of programs.entries()) {
      await page.evaluate((hash) => {
        location.hash = hash;
      }, `#code=${toBase64url(Buffer.from(text))}`);
      await page.waitForFunction(() => document.body.dataset.state === 'idle' && window.zorvaExplorer.program() === location.hash.slice(6));
      for (let run = 0; run < 3; run++) {
        const whole = await page.evaluate(async () => {
          const started = performance.now();
          const before = Number(document.body.dataset.runs);
          document.getElementById('run').click();
          while (!(Number(document.body.dataset.runs) > before && document.body.dataset.state === 'idle')) {
            await new Promise((resume) => requestAnimationFrame(resume));
          }
          return performance.now() - started;
        });
        times[i].whole.push(whole);
      }
      times[i].vm.push(...(await page.evaluate((n) => window.zorvaExplorer.benchmark(1, n), runs)).map((m) => m.page));
    }
  }
  for (const [i, [name]] of programs.entries()) {
    console.log(`${name}: a whole Run, median ${median(times[i].whole).toFixed(1)} ms (${range(times[i].whole)}); the vm stage, median ${median(times[i].vm).toFixed(1)} ms`);
  }
  console.log(`list / one line: a whole Run ${(median(times[0].whole) / median(times[1].whole)).toFixed(2)}; the vm stage ${(median(times[0].vm) / median(times[1].vm)).toFixed(2)}`);
} finally {
  await browser.close();
  await server.close();
  rmSync(dir, { recursive: true, force: true });
}

// The stepper's moves, timed in its worker (stepperMove's own ms and the
// whole answer, its view included) as the page's buttons ask for them.
async function stepperMoves() {
  const LOOP = 'i = 0\ns = 0\nwhile i < 30000:\n    s = s + i\n    i = i + 1\nprintln(s)\n';
  const page = await openPage(browser, server.url, {});
  for (const [name, text, line] of [
    ['a loop of 30,000 turns', LOOP, 5],
    ['the 20,000-instance list', LIST, 9],
  ]) {
    const times = await page.evaluate(
      async ({ text, line, runs }) => {
        const worker = new Worker('worker.js', { name: 'bench-stepper' });
        let id = 0;
        const call = (request) =>
          new Promise((done) => {
            const mine = ++id;
            worker.addEventListener('message', function answer(event) {
              if (event.data.id !== mine) return;
              worker.removeEventListener('message', answer);
              done(event.data);
            });
            worker.postMessage({ ...request, id: mine });
          });
        await call({ type: 'source', bytes: new TextEncoder().encode(text) });
        await call({ type: 'stepperLoad', budget: 10000000 });
        const end = (await call({ type: 'stepperMove', how: 'goto', arg: 10000000 })).view.state.steps;
        const timed = async (request) => {
          const started = performance.now();
          const answer = await call(request);
          return { move: answer.ms, answer: performance.now() - started, steps: answer.view.state.steps };
        };
        const moves = { step: [], back: [], whole: [], line: [], breakpoint: [] };
        for (let run = 0; run < runs; run++) {
          await call({ type: 'stepperMove', how: 'goto', arg: end - 2 });
          moves.step.push(await timed({ type: 'stepperMove', how: 'goto', arg: end - 1 }));
          moves.back.push(await timed({ type: 'stepperMove', how: 'goto', arg: end - 2 }));
          await call({ type: 'stepperMove', how: 'goto', arg: 0 });
          moves.whole.push(await timed({ type: 'stepperMove', how: 'goto', arg: end }));
          await call({ type: 'stepperMove', how: 'goto', arg: 0 });
          moves.line.push(await timed({ type: 'stepperMove', how: 'line', arg: line }));
          await call({ type: 'stepperMove', how: 'goto', arg: 0 });
          await call({ type: 'stepperBreakpoint', index: 3, on: 1 });
          moves.breakpoint.push(await timed({ type: 'stepperMove', how: 'breakpoint' }));
          await call({ type: 'stepperBreakpoint', index: 3, on: 0 });
        }
        worker.terminate();
        return { end, moves };
      },
      { text, line, runs },
    );
    const of = (list, key) => median(list.map((t) => t[key])).toFixed(1);
    console.log(`${name}: ${times.end} steps`);
    for (const [move, list] of Object.entries(times.moves)) {
      console.log(`  ${move.padEnd(10)} to step ${list[0].steps}: the move ${of(list, 'move')} ms, with its view ${of(list, 'answer')} ms`);
    }
  }
  await page.close();
}
