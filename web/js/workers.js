// The page's side of the Web Workers: each request gets an id and a promise.
// Stopping a worker terminates it at once and starts a fresh one; the requests
// it had not answered are rejected with {stopped: true}. A request may get
// answers {progress: true} before its last one: call()'s onProgress gets them.

export function startWorker(name, onRestart) {
  const handle = { name, worker: null, pending: new Map(), nextId: 1, ready: null };

  function start() {
    handle.worker = new Worker('worker.js', { name });
    handle.worker.onmessage = (event) => {
      const answer = event.data;
      const waiting = handle.pending.get(answer.id);
      if (!waiting) return;
      if (answer.progress) {
        if (waiting.onProgress) waiting.onProgress(answer);
        return;
      }
      handle.pending.delete(answer.id);
      if (answer.error) waiting.reject(new Error(answer.error));
      else waiting.resolve(answer);
    };
    handle.worker.onerror = (event) => {
      event.preventDefault();
      const error = new Error(`the ${name} worker failed: ${event.message || 'unknown error'}`);
      for (const waiting of handle.pending.values()) waiting.reject(error);
      handle.pending.clear();
    };
  }

  handle.call = (request, onProgress) =>
    new Promise((resolve, reject) => {
      const id = handle.nextId++;
      handle.pending.set(id, { resolve, reject, onProgress });
      handle.worker.postMessage({ ...request, id });
    });

  handle.busy = () => handle.pending.size > 0;

  handle.stop = () => {
    handle.worker.terminate();
    const stopped = Object.assign(new Error('stopped'), { stopped: true });
    for (const waiting of handle.pending.values()) waiting.reject(stopped);
    handle.pending.clear();
    start();
    if (onRestart) onRestart(handle);
  };

  start();
  return handle;
}
