'use strict';
// What the binding makes of a result text: exact integers on both decoding
// paths, and the state text a host stores.

const assert = require('node:assert/strict');
const test = require('node:test');

const zorvane = require('..');
const native = require('../addon');
const { freshState, parseExact, policyText, signer } = require('./support');

const { keys, sign } = signer();
const apply = (payload, state = freshState) => zorvane.policyApply(state, sign(payload), keys);
const applyNative = (payload) => native.policyApply(freshState, sign(payload), keys);

// A member of an applied policy as written, what it decodes to, and whether
// the result text needs the exact (slower) decoder.
const members = [
  ['9007199254740991', 9007199254740991, false],
  ['9007199254740992', 9007199254740992n, true],
  ['-9007199254740991', -9007199254740991, false],
  ['-9007199254740992', -9007199254740992n, true],
  ['1000000000000000', 1000000000000000, false],
  ['9999999999999999', 9999999999999999n, true],
  ['12345678901234567', 12345678901234567n, true],
  ['18446744073709551615', 18446744073709551615n, true],
  ['-9223372036854775808', -9223372036854775808n, true],
  ['0', 0, false],
  ['-0', -0, false],
  ['1.5', 1.5, false],
  ['9007199254740993.0', 9007199254740992, false],
  ['12345678901234567e3', 12345678901234567e3, false],
  ['1e300', 1e300, false],
  ['[1,[2,[18446744073709551615]]]', [1, [2, [18446744073709551615n]]], true],
  ['{"a":{"b":-9223372036854775808}}', { a: { b: -9223372036854775808n } }, true],
  // Digits inside strings are not numbers, escapes and all.
  ['"12345678901234567890"', '12345678901234567890', false],
  ['"a\\"12345678901234567890"', 'a"12345678901234567890', false],
  ['{"12345678901234567890":1}', { '12345678901234567890': 1 }, false],
  ['["\\\\",12345678901234567890]', ['\\', 12345678901234567890n], true],
  ['["\\\\\\"",12345678901234567890]', ['\\"', 12345678901234567890n], true],
];

test('integers in results are exact, as a number or a BigInt', () => {
  for (const [written, value, wide] of members) {
    const payload = policyText(1, `"x":${written}`);
    const [, flag] = applyNative(payload);
    assert.equal(flag, wide, written);
    const result = apply(payload);
    assert.equal(result.ok, true, written);
    assert.deepStrictEqual(result.state.policy.x, value, written);
  }
  for (const seq of [1n, 9007199254740991n, 9007199254740992n, 2n ** 63n - 1n]) {
    const result = apply(policyText(seq));
    const want = seq <= 9007199254740991n ? Number(seq) : seq;
    assert.strictEqual(result.state.highest_policy_seq, want);
    assert.strictEqual(result.state.policy.policy_seq, want);
  }
});

test('the integer scan finds a wide integer wherever it lies, and only there', () => {
  // The scan reads eight bytes at a time: each offset of the number within a
  // word, after ASCII or other text, and digits in strings that are no number.
  for (let pad = 0; pad < 16; pad++) {
    for (const before of ['"p":"' + 'x'.repeat(pad) + '"', '"p":"\u00e9' + 'x'.repeat(pad) + '"', `"p":[${'1,'.repeat(pad)}0]`]) {
      const wide = `${before},"x":9007199254740993`;
      const narrow = `${before},"x":9007199254740991,"y":"12345678901234567890123","z":1234567890123456e3`;
      assert.equal(applyNative(policyText(1, wide))[1], true, wide);
      assert.equal(apply(policyText(1, wide)).state.policy.x, 9007199254740993n, wide);
      assert.equal(applyNative(policyText(1, narrow))[1], false, narrow);
    }
  }
});

test('a policy result decodes as its whole text does, its bytes taken as a slice or not', () => {
  // Strings that look like the members the decoder looks for, escapes, other
  // scripts, and a wide integer, in the policy and in the device's names.
  const bodies = [
    '', '"p":"\\"policy\\":{}","q":",\\"policy_bytes\\":\\""', '"x":{"policy":{"policy_bytes":"a"}}',
    '"r":"\u00e9"', '"s":[18446744073709551615]',
  ];
  for (const device of ['dev-1', 'dev-"policy":-1', 'dev-\\-\u00e9']) {
    const state = JSON.stringify({ device_id: device, installation_id: 'inst-1' });
    // Each offset of the bytes' opening quote within an 8-byte word.
    for (const body of bodies.flatMap((b) => [0, 1, 2, 3, 4, 5, 6, 7].map((n) => `"a":"${'x'.repeat(n)}"${b && ','}${b}`))) {
      const payload = policyText(1, body).replace('"device_id":"dev-1"', `"device_id":${JSON.stringify(device)}`);
      const envelope = sign(payload);
      const [text, wide, lastString] = native.policyApply(state, envelope, keys);
      const want = { ...parseExact(text), text, stateText: text.slice(text.indexOf('"state":') + 8, -1) };
      assert.equal(want.ok, true, text);
      // Every ASCII text offers its bytes for slicing, from their first character.
      const ascii = /^[\x00-\x7f]*$/.test(text);
      assert.equal(lastString, ascii ? text.lastIndexOf(',"policy_bytes":"') + 17 : 0, text);
      assert.equal(wide, body.includes('18446744073709551615'));
      assert.deepStrictEqual(zorvane.policyApply(state, envelope, keys), want, text);
    }
  }
});

test('both decoding paths build the same objects', () => {
  const body = '"x":{"__proto__":{"polluted":true},"e":"\\u0000\\u001f\\n\\"\\\\/","u":"\u00e9\ud83d\ude00\ufffd",' +
    '"n":[null,true,false,-1,0.25,1e-7,[],{}],"constructor":"c"}';
  const fast = apply(policyText(1, body));
  const exact = apply(policyText(1, `${body},"y":18446744073709551615`));
  assert.equal(applyNative(policyText(1, body))[1], false);
  assert.equal(applyNative(policyText(1, `${body},"y":18446744073709551615`))[1], true);
  assert.deepStrictEqual(exact.state.policy.x, fast.state.policy.x);
  for (const x of [fast.state.policy.x, exact.state.policy.x]) {
    assert.equal(Object.getPrototypeOf(x), Object.prototype);
    assert.ok(Object.hasOwn(x, '__proto__'));
    assert.deepStrictEqual(x.__proto__, { polluted: true });
    assert.equal({}.polluted, undefined);
    assert.equal(x.e, '\u0000\u001f\n"\\/');
    assert.equal(x.u, '\u00e9\ud83d\ude00\ufffd');
  }
});

test('the state text is what the library wrote, and goes back as it is', async () => {
  const payload = policyText(9007199254740993n, '"name":"\u00e9\ud83d\ude00","ratio":1.0,"terms":[1,2.50,-0]');
  const first = apply(payload);
  assert.equal(first.outcome, 'applied');
  assert.deepStrictEqual(parseExact(first.stateText), first.state);
  assert.ok(native.policyApply(freshState, sign(payload), keys)[0].endsWith(`,"state":${first.stateText}}`));
  // A host cannot store the object with JSON.stringify (BigInt), and 1.0 would
  // come back as 1; the text keeps both.
  assert.throws(() => JSON.stringify(first.state), TypeError);
  assert.match(first.stateText, /"ratio":1\.0[,}]/);
  for (const stored of [first.stateText, Buffer.from(first.stateText)]) {
    const again = zorvane.policyApply(stored, sign(payload), keys);
    assert.deepStrictEqual(again, {
      ok: true, outcome: 'ignored', state: first.state, stateText: first.stateText,
      text: `{"ok":true,"outcome":"ignored","state":${first.stateText}}`,
    });
    assert.deepStrictEqual(await zorvane.policyApplyAsync(stored, sign(payload), keys), again);
  }
  const next = apply(policyText(9007199254740994n), first.stateText);
  assert.equal(next.state.highest_policy_seq, 9007199254740994n);
  assert.deepStrictEqual(apply(payload, next.stateText), 
    { error: 'rollback', ok: false, text: '{"error":"rollback","ok":false}' });
});

test('a failure is a result, never a throw', async () => {
  const other = signer('policy_keys', 'K2');
  const cases = [
    [() => zorvane.policyApply(freshState, other.sign(policyText(1)), keys), 'unknown_key'],
    [() => zorvane.policyApply('{}', '{}', '{}'), 'invalid_state'],
    [() => zorvane.releaseVerify('[]', '{}', 'now', 0), 'invalid_now'],
    [() => zorvane.updateVerify('{}', '[]', 'linux-x64', 0, 0), 'malformed_envelope'],
    [() => zorvane.attestationVerify('{"a":', '{}', 'd', 'n'), 'invalid_envelope_json'],
    [() => zorvane.attestationVerifyAsync(sign(policyText(1)), keys, 'd', 'n'), 'unknown_type'],
  ];
  for (const [run, code] of cases) {
    assert.deepStrictEqual(await run(), { error: code, ok: false, text: `{"error":"${code}","ok":false}` });
  }
});

test('version', () => {
  assert.equal(zorvane.version(), '0.1.0');
});
