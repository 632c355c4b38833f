'use strict';
// The Promise forms run on the libuv thread pool, and the addon loads in
// worker threads: many calls at once must give the single-threaded answers.

// The pool starts on first use; give it more threads than its default four.
process.env.UV_THREADPOOL_SIZE = process.env.UV_THREADPOOL_SIZE || '8';

const assert = require('node:assert/strict');
const test = require('node:test');
const { Worker } = require('node:worker_threads');

const zorvane = require('..');
const { freshState, policyText, signer, vectorCases } = require('./support');

const names = {
  zorvane_policy_apply: ['policyApply', ['state', 'envelope', 'keys']],
  zorvane_release_verify: ['releaseVerify', ['envelope', 'keys', 'now', 'client_version']],
  zorvane_update_verify: ['updateVerify', ['envelope', 'keys', 'platform', 'current_build', 'rollout_bucket']],
  zorvane_attestation_verify: ['attestationVerify', ['envelope', 'keys', 'device_id', 'nonce']],
};

// Every verifying vector whose arguments are plain texts and integers.
const calls = vectorCases()
  .filter((c) => names[c.export] && Object.values(c.args).every((a) => a === null || typeof a !== 'object'))
  .map((c) => {
    const [name, params] = names[c.export];
    return { name, args: params.map((p) => c.args[p]) };
  });

test('many Promise-form calls at once give the synchronous answers', async () => {
  const want = calls.map(({ name, args }) => zorvane[name](...args));
  const rounds = 8;
  const pending = [];
  for (let r = 0; r < rounds; r++) {
    for (const { name, args } of calls) pending.push(zorvane[`${name}Async`](...args));
  }
  const got = await Promise.all(pending);
  assert.ok(calls.length > 300, String(calls.length));
  got.forEach((answer, i) => assert.deepStrictEqual(answer, want[i % calls.length], calls[i % calls.length].name));
});

test('a 16 MiB policy on the thread pool, beside small calls', async () => {
  const { keys, sign } = signer();
  const rules = [];
  for (let i = 0; rules.length * 40 < 16 << 20; i++) rules.push(`"rule-${i}-${'x'.repeat(24)}"`);
  const envelope = sign(policyText(1, `"custom_rules":[${rules.join(',')}]`));
  const small = calls.slice(0, 64);
  const [big, ...rest] = await Promise.all([
    zorvane.policyApplyAsync(freshState, envelope, keys),
    ...small.map(({ name, args }) => zorvane[`${name}Async`](...args)),
  ]);
  assert.equal(big.ok, true);
  assert.equal(big.state.policy.custom_rules.length, rules.length);
  assert.ok(big.stateText.length > 16 << 20);
  assert.deepStrictEqual(zorvane.policyApply(freshState, envelope, keys), big);
  assert.deepStrictEqual(rest, small.map(({ name, args }) => zorvane[name](...args)));
});

test('worker threads load the addon and call it at the same time', async () => {
  const source = `
    const { parentPort, workerData } = require('node:worker_threads');
    const zorvane = require(workerData.module);
    const answers = [];
    for (let r = 0; r < 4; r++) for (const { name, args } of workerData.calls) answers.push(zorvane[name](...args));
    Promise.all(workerData.calls.map(({ name, args }) => zorvane[name + 'Async'](...args)))
      .then((later) => parentPort.postMessage({ answers, later }));`;
  const want = calls.map(({ name, args }) => zorvane[name](...args));
  const runs = Array.from({ length: 4 }, () => new Promise((resolve, reject) => {
    const worker = new Worker(source, { eval: true, workerData: { module: require.resolve('..'), calls } });
    worker.once('message', resolve);
    worker.once('error', reject);
  }));
  for (const { answers, later } of await Promise.all(runs)) {
    assert.equal(answers.length, 4 * calls.length);
    answers.forEach((a, i) => assert.deepStrictEqual(a, want[i % calls.length]));
    assert.deepStrictEqual(later, want);
  }
});
