'use strict';
// Shared by the tests: the conformance vectors and the code table (from an
// install when ZORVANE_CONFORMANCE_DIR names its folder, else this checkout's
// vectors), and a signer for documents the vectors do not hold.

const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { parse: parseLossless } = require('lossless-json');

const vectorsDir = path.resolve(
  process.env.ZORVANE_CONFORMANCE_DIR || path.join(__dirname, '..', '..', '..', 'tests', 'vectors', 'conformance'));

// Integers beyond 2^53 - 1 are read as BigInt, everything else as a number.
function exactNumber(text) {
  const value = Number(text);
  return Number.isSafeInteger(value) || !/^-?[0-9]+$/.test(text) ? value : BigInt(text);
}

function parseExact(text) {
  return parseLossless(text, null, exactNumber);
}

function vectorFiles() {
  return fs.readdirSync(vectorsDir).filter((name) => name.endsWith('.json') && name !== 'codes.json').sort();
}

function vectorCases() {
  const cases = [];
  for (const file of vectorFiles()) {
    for (const c of parseExact(fs.readFileSync(path.join(vectorsDir, file), 'utf8')).cases) cases.push({ file, ...c });
  }
  return cases;
}

// The library's codes: which exports answer each, and its further member.
function codeTable() {
  const file = path.join(vectorsDir, 'codes.json');
  if (!fs.existsSync(file)) {
    throw new Error(`no codes.json in ${vectorsDir}: set ZORVANE_CONFORMANCE_DIR to an installed conformance folder`);
  }
  return JSON.parse(fs.readFileSync(file, 'utf8')).codes;
}

function findCase(name) {
  const found = vectorCases().find((c) => c.name === name);
  if (!found) throw new Error(`no vector named ${name}`);
  return found;
}

const b64url = (bytes) => Buffer.from(bytes).toString('base64url');

// A key pair of one family, and envelopes signed with it over exact payload text.
function signer(family = 'policy_keys', id = 'K1') {
  const { publicKey, privateKey } = crypto.generateKeyPairSync('ed25519');
  const keys = JSON.stringify({ [family]: [[id, publicKey.export({ format: 'jwk' }).x]] });
  const sign = (payloadText) => {
    const payload = Buffer.from(payloadText, 'utf8');
    return JSON.stringify({
      alg: 'Ed25519',
      key_id: id,
      payload_b64: b64url(payload),
      sig: b64url(crypto.sign(null, payload, privateKey)),
    });
  };
  return { keys, sign };
}

const freshState = '{"device_id":"dev-1","installation_id":"inst-1"}';

// A device policy for dev-1/inst-1 whose extra members are given as JSON text.
function policyText(seq, extra = '') {
  return `{"device_id":"dev-1","installation_id":"inst-1","policy_seq":${seq},"type":"device_policy","v":1${
    extra ? ',' + extra : ''}}`;
}

module.exports = { vectorsDir, vectorFiles, vectorCases, codeTable, findCase, parseExact, signer, freshState, policyText };
