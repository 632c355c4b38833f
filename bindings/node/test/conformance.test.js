'use strict';
// Every case of tests/vectors/conformance through the binding: the raw text
// against the expected text byte for byte, the decoded object against the
// expected document read exactly, in the synchronous and the Promise form.

const assert = require('node:assert/strict');
const test = require('node:test');
const { parse: parseLossless } = require('lossless-json');

const zorvane = require('..');
const native = require('../addon');
const { vectorFiles, vectorCases, parseExact } = require('./support');

// Export name to the binding's function name and its argument names in order,
// as the vectors write them and as the binding names them.
const exportsTable = {
  zorvane_version: ['version', [], []],
  zorvane_clamp_offline_runtime: ['clampOfflineRuntime', ['seconds'], ['seconds']],
  zorvane_policy_apply: ['policyApply', ['state', 'envelope', 'keys'], ['state', 'envelope', 'keys']],
  zorvane_release_verify: [
    'releaseVerify', ['envelope', 'keys', 'now', 'client_version'], ['envelope', 'keys', 'now', 'clientVersion']],
  zorvane_update_verify: [
    'updateVerify',
    ['envelope', 'keys', 'platform', 'current_build', 'rollout_bucket'],
    ['envelope', 'keys', 'platform', 'currentBuild', 'rolloutBucket'],
  ],
  zorvane_attestation_verify: [
    'attestationVerify', ['envelope', 'keys', 'device_id', 'nonce'], ['envelope', 'keys', 'deviceId', 'nonce']],
};

// The cases a host cannot send through this binding: a text holding a NUL is
// refused before the call, so the library's answer to it is never asked for.
const notExpressible = ['envelope text text ends at the first NUL'];

// Bytes that are not UTF-8 are written as {"hex": ...} in the vectors.
const argument = (value) => (value !== null && typeof value === 'object' ? Buffer.from(value.hex, 'hex') : value);
const asBytes = (value) => (typeof value === 'string' ? Buffer.from(value, 'utf8') : value);
const holdsNul = (value) => (typeof value === 'string' ? value.includes('\0') : Buffer.isBuffer(value) && value.includes(0));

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

// Where the last string of an ASCII text starts when only closing brackets
// follow it and it holds no backslash (or 0), found byte by byte rather than
// by the addon's word scan.
function lastPlainString(text) {
  const closing = /"[\]}]+$/.exec(text);
  if (closing === null || /[^\x00-\x7f]/.test(text)) return 0;
  let at = closing.index;
  while (at > 0 && text[at - 1] !== '"' && text[at - 1] !== '\\') at--;
  return at > 0 && text[at - 1] === '"' ? at : 0;
}

function checkVerified(c, result) {
  const { stateText, text, ...rest } = result;
  const want = parseExact(c.expected);
  assert.deepStrictEqual(rest, want);
  assert.equal(text, c.expected);
  if (c.export === 'zorvane_policy_apply' && want.ok) {
    assert.equal(`{"ok":true,"outcome":"${result.outcome}","state":${stateText}}`, c.expected);
  } else {
    assert.equal(stateText, undefined);
    assert.equal('stateText' in result, false);
  }
}

const refused = [];

test('the vector files hold cases', () => {
  assert.ok(vectorFiles().length >= 5, vectorFiles().join());
  assert.ok(vectorCases().length > 0);
});

for (const file of vectorFiles()) {
  test(file, async (t) => {
    const cases = vectorCases().filter((c) => c.file === file);
    for (const c of cases) {
      await t.test(c.name, async () => {
        const [name, params, names] = exportsTable[c.export];
        assert.deepStrictEqual([...params].sort(), Object.keys(c.args).sort());
        const args = params.map((p) => argument(c.args[p]));
        const cut = args.findIndex(holdsNul);
        if (cut >= 0) {
          const expected = { name: 'TypeError', code: 'ERR_INVALID_ARG_VALUE', message: new RegExp(`^${names[cut]} `) };
          assert.throws(() => zorvane[name](...args), expected);
          await assert.rejects(zorvane[`${name}Async`](...args), expected);
          refused.push(c.name);
          return;
        }
        if (name === 'version' || name === 'clampOfflineRuntime') {
          assert.strictEqual(zorvane[name](...args), c.expected);
          return;
        }
        const [text, wide, lastString] = native[name](...args);
        assert.equal(text, c.expected);
        assert.equal(wide, hasWideInteger(c.expected));
        assert.equal(lastString, lastPlainString(c.expected));
        checkVerified(c, zorvane[name](...args));
        checkVerified(c, zorvane[name](...args.map(asBytes)));
        checkVerified(c, await zorvane[`${name}Async`](...args));
        checkVerified(c, await zorvane[`${name}Async`](...args.map(asBytes)));
      });
    }
  });
}

test('exactly the known cases are refused for a NUL', () => {
  assert.deepStrictEqual(refused.sort(), [...notExpressible].sort());
});
