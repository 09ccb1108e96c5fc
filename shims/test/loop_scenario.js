'use strict';
// One scenario of the loop driver, run as a script of its own: top-level code drives the default
// event loop with exec_uv_run before node's own loop has started. Prints one JSON line with what
// it saw; the checks are in shims.test.js.
//
// Usage: node loop_scenario.js <callbacks|idle|reentry|worker>   (VRIO_LOOPDRIVER: the module)
const fs = require('node:fs');
const path = require('node:path');
const os = require('node:os');

const driver = { exports: {} };
process.dlopen(driver, process.env.VRIO_LOOPDRIVER);
const { exec_uv_run } = driver.exports;

// Passes until `done()` holds. Each pass blocks until some callback is due, so the bound is only a
// guard against a loop that stopped making progress; `state` goes into the error then.
function spinUntil(done, state, maxPasses = 100000) {
  let passes = 0;
  while (!done()) {
    if (++passes > maxPasses) throw new Error(`not done after ${maxPasses} passes: ${JSON.stringify(state)}`);
    const result = exec_uv_run();
    if (result !== undefined) throw new Error(`exec_uv_run returned ${result}`);
  }
  return passes;
}

const scenarios = {
  // Timers, an immediate and file callbacks (thread pool, chained) fire while top-level code
  // spins; an interval that stays active until the spin ends shows that a call runs one pass, not
  // the loop until it is empty. (Promise reactions and nextTick callbacks wait until the top-level code returns: the
  // loop's callbacks run nested inside the script's own callback scope.)
  callbacks() {
    const fired = [];
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'loopdriver-'));
    try {
      const file = path.join(dir, 'data.txt');
      setTimeout(() => fired.push('timeout 30ms'), 30);
      setTimeout(() => fired.push('timeout 0ms'), 0);
      setImmediate(() => fired.push('immediate'));
      fs.writeFile(file, 'written by a callback', (err) => {
        if (err) throw err;
        fired.push('writeFile');
        fs.readFile(file, 'utf8', (err2, text) => {
          if (err2) throw err2;
          fired.push(`readFile: ${text}`);
        });
      });
      fs.stat(__filename, (err, st) => fired.push(`stat: ${!err && st.isFile()}`));
      let ticks = 0;
      const ticker = setInterval(() => { ++ticks; }, 1);
      const passes = spinUntil(() => fired.length === 6 && ticks >= 3, { fired, ticks });
      clearInterval(ticker);
      return { passes, fired: fired.sort() };
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
  },

  // Nothing pending: each pass returns at once. A pass that blocked would hang this script, and
  // the test's time-out would report it.
  idle() {
    const results = [];
    for (let i = 0; i < 1000; ++i) results.push(exec_uv_run());
    results.push(exec_uv_run(1, 'two', { three: 3 }, null, undefined, () => {}, Symbol('x')));
    return { calls: results.length, allUndefined: results.every((r) => r === undefined) };
  },

  // A callback of the loop that calls exec_uv_run gets an Error instead of a nested pass; the
  // driver keeps working afterwards.
  reentry() {
    let caught = null;
    let nestedResult = 'not called';
    setTimeout(() => {
      try {
        nestedResult = exec_uv_run();
      } catch (e) {
        caught = e;
      }
    }, 0);
    spinUntil(() => caught !== null || nestedResult !== 'not called', 'nested call');
    let later = false;
    setTimeout(() => { later = true; }, 5);
    spinUntil(() => later, 'later timer');
    return {
      isError: caught instanceof Error,
      message: caught && caught.message,
      nestedResult: String(nestedResult),
      laterTimerFired: later,
    };
  },

  // A worker thread has its own loop: driving the main thread's from there is refused.
  worker() {
    const { Worker } = require('node:worker_threads');
    const code = `
      const { parentPort, workerData } = require('node:worker_threads');
      const m = { exports: {} };
      process.dlopen(m, workerData);
      try { m.exports.exec_uv_run(); parentPort.postMessage('no error'); }
      catch (e) { parentPort.postMessage(String(e instanceof Error) + ': ' + e.message); }`;
    const worker = new Worker(code, { eval: true, workerData: process.env.VRIO_LOOPDRIVER });
    let answer = null;
    let failure = null;
    worker.on('message', (m) => { answer = m; });
    worker.on('error', (e) => { failure = e; });
    spinUntil(() => answer !== null || failure !== null, 'worker answer');
    if (failure) throw failure;
    return { answer };
  },
};

const name = process.argv[2];
if (!scenarios[name]) throw new Error(`unknown scenario ${name}`);
process.stdout.write(`${JSON.stringify(scenarios[name]())}\n`);
