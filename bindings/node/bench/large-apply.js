'use strict';
// What policyApply costs on a large policy against the bare C call:
//   ZORVANE_LIBRARY=.../libzorvane.so node bench/large-apply.js [MiB] [calls]
// (defaults 2 MiB, 40 calls). It times the whole call (the addon, the scan and
// the decoding into objects), the addon's part alone (call and result text),
// and, with ZORVANE_LIBRARY set and a C compiler on PATH, the C call in a
// program of its own over the same texts. Medians of three rounds, taken in
// turn so that a busy machine weighs on each alike.

const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { performance } = require('node:perf_hooks');

const zorvane = require('..');
const native = require('../addon');
const { freshState, policyText, signer } = require('../test/support');

const mib = Number(process.argv[2] || 2);
const calls = Number(process.argv[3] || 40);
const { keys, sign } = signer();
// Rules of the size a block list has, some carrying numbers.
const rules = [];
for (let i = 0; rules.join(',').length < mib * 1048576; i++) {
  rules.push(`{"action":"block","pattern":"*.blocked-site-${i}.example","weight":${i % 1000}}`);
}
const envelope = sign(policyText(1, `"custom_rules":[${rules.join(',')}]`));

function median(run) {
  const took = [];
  for (let i = 0; i < calls; i++) {
    const start = performance.now();
    run();
    took.push(performance.now() - start);
  }
  took.sort((a, b) => a - b);
  return took[took.length >> 1];
}

// The C program, built against ZORVANE_LIBRARY and its header.
function cProgram(dir) {
  const library = process.env.ZORVANE_LIBRARY;
  if (!library) return null;
  const lib = path.resolve(library);
  const include = process.env.ZORVANE_INCLUDE_DIR || path.join(__dirname, '..', '..', '..', 'include');
  const out = path.join(dir, 'apply');
  try {
    execFileSync(process.env.CC || 'cc', ['-O2', `-I${include}`, path.join(__dirname, 'apply.c'), lib,
      `-Wl,-rpath,${path.dirname(lib)}`, '-o', out], { stdio: 'inherit' });
  } catch {
    return null;
  }
  for (const [name, text] of [['state', freshState], ['envelope', envelope], ['keys', keys]]) {
    fs.writeFileSync(path.join(dir, name), text);
  }
  return () => Number(execFileSync(out, ['state', 'envelope', 'keys', String(calls)], { cwd: dir, encoding: 'utf8' }));
}

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zorvane-bench-'));
try {
  const c = cProgram(dir);
  const result = zorvane.policyApply(freshState, envelope, keys);
  if (!result.ok) throw new Error(result.text);
  console.log(`policy of ${(envelope.length / 1048576).toFixed(2)} MiB as an envelope, ` +
    `answer of ${(result.text.length / 1048576).toFixed(2)} MiB; median of ${calls} calls, three rounds`);
  const rounds = { c: [], addon: [], whole: [] };
  for (let round = 0; round < 3; round++) {
    if (c) rounds.c.push(c());
    rounds.addon.push(median(() => native.policyApply(freshState, envelope, keys)));
    rounds.whole.push(median(() => zorvane.policyApply(freshState, envelope, keys)));
  }
  const mid = (list) => [...list].sort((a, b) => a - b)[list.length >> 1];
  const ms = (t) => `${t.toFixed(2)} ms`;
  const cTime = c ? mid(rounds.c) : null;
  const ratio = (t) => (cTime ? ` (${(t / cTime).toFixed(2)} x the C call)` : '');
  if (cTime) console.log(`C call                ${ms(cTime)}`);
  console.log(`addon, call and text  ${ms(mid(rounds.addon))}${ratio(mid(rounds.addon))}`);
  console.log(`policyApply           ${ms(mid(rounds.whole))}${ratio(mid(rounds.whole))}`);
} finally {
  fs.rmSync(dir, { recursive: true, force: true });
}
