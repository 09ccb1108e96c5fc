'use strict';
// The two companion modules inside a real node process. The loop driver is exercised by
// loop_scenario.js in child processes, because exec_uv_run must be called from top-level code,
// before node's own loop runs (the callbacks of node:test already run inside that loop).
//
// Environment: VRIO_LOOPDRIVER, VRIO_QUIMBEL (the two modules), VRIO_EXPORT_MAP (the library's
// export list, to show that the modules share none of its names).
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const loopdriverPath = process.env.VRIO_LOOPDRIVER;
const quimbelPath = process.env.VRIO_QUIMBEL;

function load(file) {
  const m = { exports: {} };
  process.dlopen(m, file);
  return m.exports;
}

function runScenario(name) {
  const child = spawnSync(process.execPath, [path.join(__dirname, 'loop_scenario.js'), name], {
    encoding: 'utf8',
    timeout: 120000, // a pass that never returns shows up here
  });
  assert.equal(child.error, undefined, `scenario ${name}: ${child.error}`);
  assert.equal(child.status, 0, `scenario ${name} failed (signal ${child.signal}):\n${child.stderr}`);
  return JSON.parse(child.stdout.trim().split('\n').pop());
}

test('loopdriver exports exactly one writable, enumerable function "exec_uv_run"', () => {
  const exports = load(loopdriverPath);
  assert.deepEqual(Reflect.ownKeys(exports), ['exec_uv_run']);
  const descriptors = Object.getOwnPropertyDescriptors(exports);
  assert.equal(typeof descriptors.exec_uv_run.value, 'function');
  assert.deepEqual(descriptors, {
    exec_uv_run: { value: descriptors.exec_uv_run.value, writable: true, enumerable: true, configurable: true },
  });
  assert.equal(exports.exec_uv_run.name, 'exec_uv_run');
});

test('quimbelplayersharedcpplibrary exports exactly "nInitService" with default attributes', () => {
  const exports = load(quimbelPath);
  assert.deepEqual(Reflect.ownKeys(exports), ['nInitService']);
  const descriptors = Object.getOwnPropertyDescriptors(exports);
  assert.equal(typeof descriptors.nInitService.value, 'function');
  assert.deepEqual(descriptors, {
    nInitService: { value: descriptors.nInitService.value, writable: false, enumerable: false, configurable: false },
  });
});

test('nInitService returns undefined for any arguments and changes nothing', () => {
  const exports = load(quimbelPath);
  const before = Object.getOwnPropertyDescriptors(exports);
  const argumentLists = [
    [],
    [undefined],
    [null, 0, '', false],
    [1, 'two', { three: 3 }, [4], () => 5, Symbol('six'), 7n],
    Array.from({ length: 100 }, (_, i) => i),
  ];
  for (const args of argumentLists) {
    assert.equal(exports.nInitService(...args), undefined, `arguments ${args.length}`);
  }
  assert.equal(exports.nInitService.call({ some: 'receiver' }, 1), undefined);
  assert.deepEqual(Object.getOwnPropertyDescriptors(exports), before);
});

test('exec_uv_run lets timer, immediate and file callbacks fire while top-level code spins', () => {
  const seen = runScenario('callbacks');
  assert.deepEqual(seen.fired, [
    'immediate', 'readFile: written by a callback', 'stat: true', 'timeout 0ms', 'timeout 30ms', 'writeFile',
  ]);
  assert.ok(seen.passes >= 1);
});

test('exec_uv_run returns promptly when the loop has nothing to do, whatever its arguments', () => {
  assert.deepEqual(runScenario('idle'), { calls: 1001, allUndefined: true });
});

test('exec_uv_run called from a callback of the loop throws instead of nesting', () => {
  assert.deepEqual(runScenario('reentry'), {
    isError: true,
    message: 'exec_uv_run: called from a callback of the event loop it is running',
    nestedResult: 'not called',
    laterTimerFired: true,
  });
});

test('exec_uv_run refuses to drive the main loop from a worker thread', () => {
  assert.deepEqual(runScenario('worker'), {
    answer: 'true: exec_uv_run: only the main thread may run the default event loop',
  });
});

// Names from the map's global list.
function exportedNames() {
  const map = fs.readFileSync(process.env.VRIO_EXPORT_MAP, 'utf8');
  return new Set([...map.matchAll(/^\s*([A-Za-z_][A-Za-z0-9_]*);\s*$/gm)].map((m) => m[1]));
}

test('the modules neither link nor call the streaming library', () => {
  const libraryNames = exportedNames();
  assert.ok(libraryNames.has('zeq_net_create_connection'));
  for (const file of [loopdriverPath, quimbelPath]) {
    const dynamic = execFileSync('readelf', ['-d', '-W', file], { encoding: 'utf8' });
    // A module may need no library at all (a build without sanitizers links the second one against
    // nothing), so what shows that the dynamic section was read is its string table entry, which
    // every dynamically loadable object has.
    assert.match(dynamic, /\(STRTAB\)/, `${file}: no dynamic section read`);
    const needed = [...dynamic.matchAll(/\(NEEDED\)\s+Shared library: \[([^\]]+)\]/g)].map((m) => m[1]);
    assert.deepEqual(needed.filter((n) => /vrio/i.test(n)), [], `${path.basename(file)} NEEDED ${needed}`);
    const symbols = execFileSync('nm', ['-D', file], { encoding: 'utf8' })
      .split('\n').map((l) => l.trim().split(/\s+/).pop().replace(/@.*/, ''));
    assert.deepEqual(symbols.filter((s) => libraryNames.has(s)), [], path.basename(file));
  }
});
