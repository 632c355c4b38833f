'use strict';
// Node binding for libzorvane. The addon checks arguments and calls the
// library; this module turns each result text into a plain object whose
// integers are exact: a number where it fits, a BigInt beyond 2^53 - 1.

const { parse: parseLossless } = require('lossless-json');

const native = require('./addon');

function exactNumber(text) {
  const value = Number(text);
  return Number.isSafeInteger(value) || !/^-?[0-9]+$/.test(text) ? value : BigInt(text);
}

// JSON.parse is several times faster than a parser written in JavaScript, and
// exact whenever the addon found no integer beyond 2^53 - 1 in the text.
function parse(text, wide) {
  return wide ? parseLossless(text, null, exactNumber) : JSON.parse(text);
}

// The answer also carries the text itself, for a host to log or store.
function decode([text, wide]) {
  const result = parse(text, wide);
  result.text = text;
  return result;
}

// The library writes members in byte order of their names, compactly, so a
// success reads "ok", "outcome", then "state" as the last member, and the
// state ends with "policy" and "policy_bytes".
const statePrefixes = ['{"ok":true,"outcome":"applied","state":', '{"ok":true,"outcome":"ignored","state":'];
const policyKey = '"policy":';
const bytesKey = ',"policy_bytes":"';

// Where the addon found the policy's bytes as the last string, free of
// escapes, they are taken as a slice of the text (they are more than half of
// it) and only the rest is parsed: the members before the policy, then the
// policy on its own.
function decodeState(text, wide, bytesAt) {
  const policyAt = text.indexOf(policyKey) + policyKey.length;
  const policyEnd = bytesAt - bytesKey.length;
  const result = parse(`${text.slice(0, policyAt)}null,"policy_bytes":null}}`, wide);
  result.state.policy = parse(text.slice(policyAt, policyEnd), wide);
  result.state.policy_bytes = text.slice(bytesAt, -3);
  result.text = text;
  return result;
}

function policyResult(answer) {
  const [text, wide, lastString] = answer;
  const prefix = statePrefixes.find((p) => text.startsWith(p));
  const sliced = prefix !== undefined && lastString > prefix.length && text.endsWith('"}}') &&
    text.startsWith(bytesKey, lastString - bytesKey.length) && text.indexOf(policyKey) > prefix.length;
  const result = sliced ? decodeState(text, wide, lastString) : decode(answer);
  if (result.ok) {
    if (prefix === undefined || !text.endsWith('}')) {
      throw new Error(`zorvane: unexpected layout of a policy result: ${text.slice(0, 80)}`);
    }
    result.stateText = text.slice(prefix.length, -1);
  }
  return result;
}

function version() {
  return native.version();
}

function clampOfflineRuntime(seconds) {
  return native.clampOfflineRuntime(seconds);
}

function policyApply(state, envelope, keys) {
  return policyResult(native.policyApply(state, envelope, keys));
}

function releaseVerify(envelope, keys, now, clientVersion) {
  return decode(native.releaseVerify(envelope, keys, now, clientVersion));
}

function updateVerify(envelope, keys, platform, currentBuild, rolloutBucket) {
  return decode(native.updateVerify(envelope, keys, platform, currentBuild, rolloutBucket));
}

function attestationVerify(envelope, keys, deviceId, nonce) {
  return decode(native.attestationVerify(envelope, keys, deviceId, nonce));
}

// The Promise forms check their arguments at once (a bad one rejects the
// promise) and run the verification on the libuv thread pool.
async function policyApplyAsync(state, envelope, keys) {
  return policyResult(await native.policyApplyAsync(state, envelope, keys));
}

async function releaseVerifyAsync(envelope, keys, now, clientVersion) {
  return decode(await native.releaseVerifyAsync(envelope, keys, now, clientVersion));
}

async function updateVerifyAsync(envelope, keys, platform, currentBuild, rolloutBucket) {
  return decode(await native.updateVerifyAsync(envelope, keys, platform, currentBuild, rolloutBucket));
}

async function attestationVerifyAsync(envelope, keys, deviceId, nonce) {
  return decode(await native.attestationVerifyAsync(envelope, keys, deviceId, nonce));
}

module.exports = {
  version,
  clampOfflineRuntime,
  policyApply,
  policyApplyAsync,
  releaseVerify,
  releaseVerifyAsync,
  updateVerify,
  updateVerifyAsync,
  attestationVerify,
  attestationVerifyAsync,
};
