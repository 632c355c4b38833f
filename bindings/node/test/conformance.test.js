'use strict';
// Every case of tests/vectors/conformance through the binding: the raw text
// against the expected text byte for byte, the decoded object against the
// expected document read exactly, in the synchronous and the Promise form.

const assert = require('node:assert/strict');
const test = require('node:test');
const { parse: parseLossless } = require('lossless-json');

const zorvane = require('..');
const native = require('../build/zorvane.node');
const { vectorFiles, vectorCases, parseExact } = require('./support');

// Export name to the binding's function name and its argument names in order.
const exportsTable = {
  zorvane_version: ['version', []],
  zorvane_clamp_offline_runtime: ['clampOfflineRuntime', ['seconds']],
  zorvane_policy_apply: ['policyApply', ['state', 'envelope', 'keys']],
  zorvane_release_verify: ['releaseVerify', ['envelope', 'keys', 'now', 'client_version']],
  zorvane_update_verify: ['updateVerify', ['envelope', 'keys', 'platform', 'current_build', 'rollout_bucket']],
  zorvane_attestation_verify: ['attestationVerify', ['envelope', 'keys', 'device_id', 'nonce']],
};

// Bytes that are not UTF-8 are written as {"hex": ...} in the vectors.
const argument = (value) => (value !== null && typeof value === 'object' ? Buffer.from(value.hex, 'hex') : value);

// Whether a text holds an integer beyond what a number holds exactly, found
// by a full parse rather than by the addon's scan.
function hasWideInteger(text) {
  let wide = false;
  parseLossless(text, null, (n) => {
    if (/^-?[0-9]+$/.test(n) && !Number.isSafeInteger(Number(n))) wide = true;
    return 0;
  });
  return wide;
}

function withoutStateText(result) {
  const { stateText, ...rest } = result;
  return rest;
}

function checkVerified(c, result) {
  const want = parseExact(c.expected);
  assert.deepStrictEqual(withoutStateText(result), want);
  if (c.export === 'zorvane_policy_apply' && want.ok) {
    assert.equal(`{"ok":true,"outcome":"${result.outcome}","state":${result.stateText}}`, c.expected);
  } else {
    assert.equal('stateText' in result, false);
  }
}

test('the vector files hold cases', () => {
  assert.ok(vectorFiles().length >= 5, vectorFiles().join());
  assert.ok(vectorCases().length > 0);
});

for (const file of vectorFiles()) {
  test(file, async (t) => {
    const cases = vectorCases().filter((c) => c.file === file);
    for (const c of cases) {
      await t.test(c.name, async () => {
        const [name, params] = exportsTable[c.export];
        assert.deepStrictEqual([...params].sort(), Object.keys(c.args).sort());
        let args = params.map((p) => argument(c.args[p]));
        // A NUL would cut the text short on the C side: the binding refuses
        // it, and the library's answer for the text before it is checked.
        const cut = args.findIndex((a) => Buffer.isBuffer(a) && a.includes(0));
        if (cut >= 0) {
          assert.throws(() => zorvane[name](...args), { name: 'TypeError', code: 'ERR_INVALID_ARG_VALUE' });
          args = args.map((a, i) => (i === cut ? a.subarray(0, a.indexOf(0)) : a));
        }
        if (name === 'version' || name === 'clampOfflineRuntime') {
          assert.strictEqual(zorvane[name](...args), c.expected);
          return;
        }
        const [text, wide] = native[name](...args);
        assert.equal(text, c.expected);
        assert.equal(wide, hasWideInteger(c.expected));
        checkVerified(c, zorvane[name](...args));
        checkVerified(c, await zorvane[`${name}Async`](...args));
      });
    }
  });
}
