'use strict';
// Telemetry through the real HTTP bridge: the library is loaded into node (its module "VrioSDK"
// registers), the script function performs the token request and the uploads with Node's own HTTP
// client against the loopback emulators (tools/qlog/qlog_emulator.py), and records posted through
// the exported client arrive checked by the emulators.
//
// Environment: VRIO_LIB, VRIO_QLOG_ADDON, VRIO_QLOG_PYTHON, VRIO_QLOG_EMULATOR.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const http = require('node:http');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn } = require('node:child_process');

const sdk = { exports: {} };
let addon;
let emulator;
let dir;
let ports;
const seen = [];

// The script function: url, requestId, isPost, headers, body. The upload host is
// "<project>.localhost:<port>"; like any host application, the script resolves it itself (to
// loopback) and keeps the Host header.
function performRequest(url, requestId, isPost, headers, body) {
  const target = new URL(url);
  seen.push({ url, isPost });
  if (target.hostname !== '127.0.0.1' && !target.hostname.endsWith('.localhost')) {
    sdk.exports.onHttpResponse(requestId, '0', '');
    return;
  }
  const options = {
    host: '127.0.0.1', port: target.port, path: target.pathname + target.search,
    method: isPost ? 'POST' : 'GET', headers: Object.assign({}, headers || {}),
  };
  const req = http.request(options, (res) => {
    const chunks = [];
    res.on('data', (c) => chunks.push(c));
    res.on('end', () => sdk.exports.onHttpResponse(requestId, String(res.statusCode),
      Buffer.concat(chunks).toString('utf8')));
  });
  req.on('error', () => sdk.exports.onHttpResponse(requestId, '0', ''));
  if (body) req.write(Buffer.from(body));
  req.end();
}

before(async () => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vrio_qlog_node_'));
  emulator = spawn(process.env.VRIO_QLOG_PYTHON, [process.env.VRIO_QLOG_EMULATOR, '--out', dir,
    '--secret', 'Node1Secret2Text', '--project', 'vrio'], { stdio: ['pipe', 'pipe', 'inherit'] });
  ports = await new Promise((resolve, reject) => {
    let text = '';
    emulator.stdout.on('data', (d) => {
      text += d;
      const m = /token_port=(\d+) log_port=(\d+)/.exec(text);
      if (m) resolve({ token: Number(m[1]), log: Number(m[2]) });
    });
    emulator.on('exit', () => reject(new Error('emulator ended')));
  });
  process.env.VRIO_TEST_QLOG_STS_ENDPOINT = `http://127.0.0.1:${ports.token}`;
  process.env.VRIO_TEST_QLOG_LOG_ENDPOINT = `http://localhost:${ports.log}`;
  process.env.VRIO_TEST_QLOG_PROJECT = 'vrio';
  process.env.VRIO_TEST_QLOG_AUTH_SECRET = 'Node1Secret2Text';
  process.env.VRIO_TEST_QLOG_NO_NTP = '1';
  process.dlopen(sdk, process.env.VRIO_LIB);
  addon = require(process.env.VRIO_QLOG_ADDON);
  assert.equal(addon.bind(process.env.VRIO_LIB), true);
  assert.equal(sdk.exports.threadsafeRegisterNapiFunc(performRequest), 0);
});

after(() => {
  emulator.stdin.end();
  fs.rmSync(dir, { recursive: true, force: true });
});

test('records posted through the bridge reach the log service, signed and whole', async () => {
  const records = [];
  for (let i = 0; i < 12; ++i) records.push(['event', 'bridge', 'seq', String(i)]);
  await addon.post(records);
  // Deleting the client waits for its service thread a bounded time; the uploads may end after.
  const list = () => fs.readdirSync(dir).filter((f) => /^upload-\d+\.json$/.test(f)).sort();
  for (let i = 0; i < 300 && list().length < 2; ++i) await new Promise((r) => setTimeout(r, 100));
  const uploads = list();
  assert.equal(uploads.length, 2);
  const seqs = [];
  for (const name of uploads) {
    const upload = JSON.parse(fs.readFileSync(path.join(dir, name), 'utf8'));
    for (const [check, ok] of Object.entries(upload.checks)) assert.equal(ok, true, `${name}: ${check}`);
    for (const log of upload.group.logs) {
      assert.deepEqual(log.contents.map((kv) => kv[0]), ['event', 'seq']);
      seqs.push(Number(log.contents[1][1]));
    }
  }
  assert.deepEqual(seqs, [...Array(12).keys()]);
  const tokens = fs.readFileSync(path.join(dir, 'token.jsonl'), 'utf8').trim().split('\n').map((l) => JSON.parse(l));
  assert.equal(tokens.length, 1);
  assert.ok(Object.values(tokens[0].checks).every((ok) => ok));
  assert.equal(seen.filter((c) => c.isPost).length, 2);
});
