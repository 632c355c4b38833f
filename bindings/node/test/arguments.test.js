'use strict';
// What the binding checks before the library sees an argument: texts that
// cannot be sent unchanged, and integers outside the C type. Each bad
// argument throws (or, in the Promise form, rejects) naming the argument.

const assert = require('node:assert/strict');
const test = require('node:test');

const zorvane = require('..');
const { findCase, signer } = require('./support');

const att = findCase('success with neither optional member').args;
const rel = findCase('success without reason').args;
const upd = findCase('success').args;
const pol = findCase('fresh state takes policy 1').args;

// Each function with arguments that verify, and the names of its texts.
const functions = {
  policyApply: { args: [pol.state, pol.envelope, pol.keys], texts: ['state', 'envelope', 'keys'] },
  releaseVerify: { args: [rel.envelope, rel.keys, rel.now, rel.client_version], texts: ['envelope', 'keys', 'now'] },
  updateVerify: {
    args: [upd.envelope, upd.keys, upd.platform, upd.current_build, upd.rollout_bucket],
    texts: ['envelope', 'keys', 'platform'],
  },
  attestationVerify: {
    args: [att.envelope, att.keys, att.device_id, att.nonce],
    texts: ['envelope', 'keys', 'deviceId', 'nonce'],
  },
};

const notTexts = [
  5, 1n, true, undefined, {}, ['x'], Symbol('s'), () => 'x', new Uint16Array(2), new Int8Array(2),
  new ArrayBuffer(2), new DataView(new ArrayBuffer(2)),
];
const unsendable = [
  ['a NUL in a string', 'dev\0-1'],
  ['a lone NUL', '\0'],
  ['a NUL in bytes', Buffer.from('dev\0-1')],
  ['a lone high surrogate', 'dev-\ud800'],
  ['a high surrogate at the end', 'dev-1\ud83d'],
  ['a lone low surrogate', '\udc00dev'],
  ['a pair in the wrong order', '\ude00\ud83d'],
  ['a lone surrogate beside U+FFFD', '\ufffd\ud800'],
];

// The error an argument check throws, naming the argument.
const named = (name, code, param) => ({ name, code, message: new RegExp(`^${param} `) });

// Calls fn in both forms and checks that each fails the same way; the
// Promise form must reject, not throw.
async function bothFail(name, args, expected) {
  assert.throws(() => zorvane[name](...args), expected);
  const pending = zorvane[`${name}Async`](...args);
  assert.ok(pending instanceof Promise);
  await assert.rejects(pending, expected);
}

test('every text argument refuses other types', async () => {
  for (const [name, { args, texts }] of Object.entries(functions)) {
    for (const [i, param] of texts.entries()) {
      for (const wrong of notTexts) {
        const bad = args.map((a, j) => (j === i ? wrong : a));
        const what = `${name} ${param} ${typeof wrong}`;
        await bothFail(name, bad, named('TypeError', 'ERR_INVALID_ARG_TYPE', param))
          .catch((e) => assert.fail(`${what}: ${e.message}`));
      }
    }
  }
});

test('texts that the C side would not receive unchanged are refused', async () => {
  for (const [name, { args, texts }] of Object.entries(functions)) {
    for (const [i, param] of texts.entries()) {
      for (const [label, wrong] of unsendable) {
        const bad = args.map((a, j) => (j === i ? wrong : a));
        await bothFail(name, bad, named('TypeError', 'ERR_INVALID_ARG_VALUE', param))
          .catch((e) => assert.fail(`${name} ${param} ${label}: ${e.message}`));
      }
    }
  }
});

test('texts reach the library as their UTF-8 bytes', async () => {
  const { keys, sign } = signer();
  for (const device of ['d\u00e9v-\ud83d\ude00', 'dev-\ufffd', 'a\u0301', '\u{10ffff}']) {
    const envelope = sign(JSON.stringify({
      device_id: device, nonce: 'n', policy_seq: 1, server_time: '2025-01-31T08:00:00Z', type: 'time_attestation', v: 1,
    }));
    for (const form of [device, Buffer.from(device, 'utf8'), new Uint8Array(Buffer.from(device, 'utf8'))]) {
      assert.equal(zorvane.attestationVerify(envelope, keys, form, 'n').ok, true, JSON.stringify(device));
      assert.equal((await zorvane.attestationVerifyAsync(envelope, Buffer.from(keys), form, 'n')).ok, true);
    }
    assert.deepEqual(zorvane.attestationVerify(envelope, keys, device + 'x', 'n'),
      { error: 'device_mismatch', ok: false, text: '{"error":"device_mismatch","ok":false}' });
  }
  // Bytes are sent as they are, so text that is not UTF-8 gets the library's code.
  assert.deepEqual(zorvane.attestationVerify(att.envelope, att.keys, Buffer.from([0xe9]), att.nonce),
    { error: 'invalid_argument', ok: false, text: '{"error":"invalid_argument","ok":false}' });
  assert.deepEqual(zorvane.policyApply(null, null, null), 
    { error: 'invalid_state', ok: false, text: '{"error":"invalid_state","ok":false}' });
  assert.deepEqual(zorvane.attestationVerify(att.envelope, att.keys, att.device_id, null),
    { error: 'invalid_argument', ok: false, text: '{"error":"invalid_argument","ok":false}' });
});

// Synchronous calls copy their texts into room kept from call to call, so a
// text must reach the library alone after a longer one in the same place.
test('a text after a longer one in the same argument reaches the library alone', () => {
  const mismatch = { error: 'device_mismatch', ok: false, text: '{"error":"device_mismatch","ok":false}' };
  const forms = [(t) => t, (t) => Buffer.from(t, 'utf8')];
  for (const longer of [forms[0], forms[1]]) {
    for (const shorter of forms) {
      assert.deepEqual(zorvane.attestationVerify(att.envelope, att.keys, longer(att.device_id + 'x'.repeat(5000)), att.nonce),
        mismatch);
      assert.equal(zorvane.attestationVerify(att.envelope, att.keys, shorter(att.device_id), att.nonce).ok, true);
    }
  }
});

const int64 = [-(2n ** 63n), 2n ** 63n - 1n];
const uint32 = [0n, 2n ** 32n - 1n];
// Each integer argument: a call taking it, and its range.
const integers = [
  ['clampOfflineRuntime', 'seconds', (n) => [n], int64],
  ['releaseVerify', 'clientVersion', (n) => [rel.envelope, rel.keys, rel.now, n], uint32],
  ['updateVerify', 'currentBuild', (n) => [upd.envelope, upd.keys, upd.platform, n, 10], int64],
  ['updateVerify', 'rolloutBucket', (n) => [upd.envelope, upd.keys, upd.platform, 41, n], uint32],
];

async function call(name, args) {
  if (name === 'clampOfflineRuntime') return zorvane[name](...args);
  const now = zorvane[name](...args);
  assert.deepEqual(await zorvane[`${name}Async`](...args), now);
  return now;
}

async function fails(name, args, expected) {
  if (name === 'clampOfflineRuntime') assert.throws(() => zorvane[name](...args), expected);
  else await bothFail(name, args, expected);
}

test('integer arguments take a number or a BigInt within the C type', async () => {
  for (const [name, param, args, [low, high]] of integers) {
    const tag = `${name} ${param}`;
    for (const edge of [low, high]) {
      await call(name, args(edge));
      if (Number.isSafeInteger(Number(edge))) {
        assert.deepEqual(await call(name, args(Number(edge))), await call(name, args(edge)), tag);
      }
    }
    for (const n of [0, 10, 41, 86401, 4294967295]) {
      if (BigInt(n) > high) continue;
      assert.deepEqual(await call(name, args(n)), await call(name, args(BigInt(n))), `${tag} ${n}`);
    }
    assert.deepEqual(await call(name, args(-0)), await call(name, args(0n)), tag);
    const outOfRange = named('RangeError', 'ERR_OUT_OF_RANGE', param);
    const outside = [low - 1n, high + 1n, low - 2n ** 64n, high + 2n ** 64n];
    for (const n of outside) {
      await fails(name, args(n), outOfRange).catch((e) => assert.fail(`${tag} ${n}: ${e.message}`));
      if (Number.isSafeInteger(Number(n))) await fails(name, args(Number(n)), outOfRange);
    }
    for (const n of [1.5, -0.5, 2 ** -1074, NaN, Infinity, -Infinity, 2 ** 53, -(2 ** 53), 2 ** 63, Number.MAX_VALUE]) {
      await fails(name, args(n), outOfRange).catch((e) => assert.fail(`${tag} ${n}: ${e.message}`));
    }
    for (const wrong of ['1', true, null, undefined, {}, [1], Symbol('n'), new Number(1)]) {
      await fails(name, args(wrong), named('TypeError', 'ERR_INVALID_ARG_TYPE', param))
        .catch((e) => assert.fail(`${tag} ${String(wrong)}: ${e.message}`));
    }
  }
  assert.equal(zorvane.clampOfflineRuntime(-(2n ** 63n)), 86400);
  assert.equal(zorvane.clampOfflineRuntime(2n ** 63n - 1n), 2592000);
  assert.equal(zorvane.clampOfflineRuntime(86401), 86401);
});

test('integers reach the library exactly', () => {
  // Builds beyond 2^53 differ by one: only an exact current build tells them apart.
  const big = findCase('largest build and size').args;
  const top = 2n ** 63n - 1n;
  assert.equal(zorvane.updateVerify(big.envelope, big.keys, big.platform, top - 1n, big.rollout_bucket).ok, true);
  assert.deepEqual(zorvane.updateVerify(big.envelope, big.keys, big.platform, top, big.rollout_bucket),
    { build: top, error: 'not_newer', ok: false, text: `{"build":${top},"error":"not_newer","ok":false}` });
  // The bucket is compared with the rollout share: 49 is in a 50% rollout, 50 is not.
  assert.equal(zorvane.updateVerify(upd.envelope, upd.keys, upd.platform, 41, 49).ok, true);
  assert.deepEqual(zorvane.updateVerify(upd.envelope, upd.keys, upd.platform, 41, 50),
    { error: 'not_in_rollout', ok: false, text: '{"error":"not_in_rollout","ok":false}' });
  assert.deepEqual(zorvane.releaseVerify(rel.envelope, rel.keys, rel.now, 6),
    {
      error: 'client_too_old', minimum_client_version: 7, ok: false,
      text: '{"error":"client_too_old","minimum_client_version":7,"ok":false}',
    });
});

test('the first bad argument decides', async () => {
  await bothFail('updateVerify', [5, 5, 5, 1.5, -1], { message: /^envelope / });
  const texts = [upd.envelope, upd.keys, 'p'];
  await bothFail('updateVerify', [...texts, 1.5, -1], named('RangeError', 'ERR_OUT_OF_RANGE', 'currentBuild'));
  await bothFail('updateVerify', [...texts, 1, -1], named('RangeError', 'ERR_OUT_OF_RANGE', 'rolloutBucket'));
  const missingNonce = [att.envelope, att.keys, att.device_id];
  await bothFail('attestationVerify', missingNonce, named('TypeError', 'ERR_INVALID_ARG_TYPE', 'nonce'));
  assert.throws(() => zorvane.clampOfflineRuntime(), { name: 'TypeError', message: /^seconds / });
});
