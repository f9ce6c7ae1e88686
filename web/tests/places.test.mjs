// The explorer module's tables of places, read through its entry points in a
// worker of the served site, as the page's worker would: the span of a tree
// node by its line in the outline, of a chunk instruction and of a machine
// instruction by index, of a trace step's node and of a run's diagnostic.
// Every expected place is counted from the program's text.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { useBrowser } from './support.mjs';

const session = useBrowser();

// Runs `calls` (a list of [entry, ...arguments]) in a fresh worker holding the
// module, after giving it `source`; each table read comes back as a list of
// [offset, line, column, length] (null outside the table).
async function inWorker(source, steps) {
  return session.page.evaluate(
    async ({ source, steps }) => {
      const origin = location.origin;
      const code = `
        importScripts('${origin}/zorva.js');
        onmessage = async ({ data }) => {
          const zorva = await createZorva({ locateFile: (name) => '${origin}/' + name });
          const bytes = new TextEncoder().encode(data.source);
          zorva.HEAPU8.set(bytes, zorva._zx_source(bytes.length));
          const span = (at) => (at ? Array.from(zorva.HEAP32.subarray(at >> 2, (at >> 2) + 4)) : null);
          const table = (count, entry) => Array.from({ length: zorva['_' + count]() }, (_, i) => span(zorva['_' + entry](i)));
          const results = [];
          for (const [call, ...args] of data.steps) {
            if (call === 'tree') results.push(table('zx_tree_count', 'zx_tree_span'));
            else if (call === 'chunk') results.push(table('zx_chunk_count', 'zx_chunk_span'));
            else if (call === 'machine') results.push(table('zx_machine_count', 'zx_machine_span'));
            else if (call === 'shown') results.push(Array.from({ length: zorva._zx_shown_count() }, (_, i) => span(zorva._zx_shown_span(i))));
            else if (call === 'diagnostic') results.push(span(zorva._zx_diagnostic_span()));
            else if (call === 'located') results.push(zorva.UTF8ToString(zorva._zx_located(), zorva._zx_located_size()));
            else results.push(zorva['_' + call](...args));
          }
          postMessage(results);
        };`;
      const worker = new Worker(URL.createObjectURL(new Blob([code], { type: 'text/javascript' })));
      const answer = new Promise((done, failed) => {
        worker.onmessage = ({ data }) => done(data);
        worker.onerror = (error) => failed(new Error(error.message));
      });
      worker.postMessage({ source, steps });
      const results = await answer;
      worker.terminate();
      return results;
    },
    { source, steps },
  );
}

// Line 1 starts at offset 0, line 2 at 14 ("fn add(a, b):\n"), line 3 at 31
// ("    return a + b\n" is 17 bytes).
const ADD = 'fn add(a, b):\n    return a + b\nx = add(1, 2)\n';
const at = (offset, line, column, length) => [offset, line, column, length];
const FN = at(0, 1, 1, 30); // "fn add(a, b):" to the last "b" of line 2
const BODY = at(18, 2, 5, 12); // "return a + b"
const SUM = at(25, 2, 12, 5); // "a + b"
const ASSIGN = at(31, 3, 1, 13); // "x = add(1, 2)"
const CALL = at(35, 3, 5, 9); // "add(1, 2)"
const NONE = at(0, 0, 0, 0);

test('the tree, the chunk and the machine program name the places of a call', async () => {
  const [status, tree, chunk, mycpu, machine] = await inWorker(ADD, [['zx_run', 1, 1000000], ['tree'], ['chunk'], ['zx_run', 2, 1000000], ['machine']]);
  assert.equal(status, 0);
  // The outline's lines: the program's block, the definition, its body, the
  // return, the sum and its two names, the assignment, the call and its two
  // arguments.
  assert.deepEqual(tree, [
    at(0, 1, 1, 44),
    FN,
    BODY,
    BODY,
    SUM,
    at(25, 2, 12, 1),
    at(29, 2, 16, 1),
    ASSIGN,
    CALL,
    at(39, 3, 9, 1),
    at(42, 3, 12, 1),
  ]);
  // NOP; JUMP over the body; STORE_VAR b, a; the body's NOP; LOAD_VAR a, b;
  // ADD; RETURN; the body's final RETURN; CONST_INT 1, 2; CALL; STORE_VAR x;
  // HALT, which stands for no node.
  assert.deepEqual(chunk, [
    at(0, 1, 1, 44),
    FN,
    FN,
    FN,
    BODY,
    at(25, 2, 12, 1),
    at(29, 2, 16, 1),
    SUM,
    BODY,
    FN,
    at(39, 3, 9, 1),
    at(42, 3, 12, 1),
    CALL,
    ASSIGN,
    NONE,
  ]);
  assert.equal(mycpu, 0);
  // The machine program: the definition's jump and prologue (the return
  // address popped, four for each parameter, the address pushed back) are the
  // definition's, and so is its final return; the return statement's two
  // reads, its sum and its return are line 2's; the call's arguments, their
  // pushes and the call, then the assignment's store, line 3's; the halt has
  // no place.
  const A = at(25, 2, 12, 1);
  const B = at(29, 2, 16, 1);
  assert.deepEqual(machine, [
    ...Array(11).fill(FN),
    A,
    A,
    B,
    B,
    SUM,
    BODY,
    FN,
    at(39, 3, 9, 1),
    CALL,
    at(42, 3, 12, 1),
    CALL,
    CALL,
    ASSIGN,
    ASSIGN,
    ASSIGN,
    NONE,
  ]);
});

test('a diagnostic names its place, and the located form shows it', async () => {
  // "y = x / 0": the division starts at offset 10, line 2, column 5.
  const [status, place, located] = await inWorker('x = 1\ny = x / 0\n', [['zx_run', 0, 1000000], ['diagnostic'], ['located']]);
  assert.equal(status, 1);
  assert.deepEqual(place, at(10, 2, 5, 5));
  assert.equal(located, '<source>:2:5: error: ERROR: division por cero\ny = x / 0\n    ^~~~~\n');
  const [ok, none, nothing] = await inWorker('x = 1\n', [['zx_run', 1, 1000000], ['diagnostic'], ['located']]);
  assert.equal(ok, 0);
  assert.deepEqual(none, NONE);
  assert.equal(nothing, '');
});

test('each shown trace step names its node', async () => {
  // x = 1: the block, the assignment (both "x = 1") and the value "1".
  const [status, shown] = await inWorker('x = 1\n', [['zx_trace', 1, 2147483647, 1000000], ['shown']]);
  assert.equal(status, 0);
  assert.deepEqual(shown, [at(0, 1, 1, 5), at(0, 1, 1, 5), at(4, 1, 5, 1)]);
});
