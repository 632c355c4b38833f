'use strict';
// What policyApply costs on a large policy against the bare C call:
//   ZORVANE_LIBRARY=.../libzorvane.so node bench/large-apply.js [MiB] [rounds]
// (defaults 2 MiB, 9 rounds of 20 calls). It times the whole call (the addon,
// the scan and the decoding into objects, the policy left until it is read),
// the addon's part alone (call and result text), the call with the policy
// read, and, with ZORVANE_LIBRARY set and a C compiler on PATH, the C call in a
// program of its own over the same texts. Each round takes the median of its
// calls in every form in turn, so a busy machine weighs on each alike; the
// figures are the medians over the rounds, and each ratio is the median of the
// rounds' own ratios to that round's C call.

const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { performance } = require('node:perf_hooks');

const zorvane = require('..');
const native = require('../addon');
const { freshState, policyText, signer } = require('../test/support');

const mib = Number(process.argv[2] || 2);
const roundCount = Number(process.argv[3] || 9);
const calls = 20;
const { keys, sign } = signer();
// Rules of the size a block list has, some carrying numbers.
const rules = [];
for (let i = 0, length = 0; length < mib * 1048576; i++) {
  rules.push(`{"action":"block","pattern":"*.blocked-site-${i}.example","weight":${i % 1000}}`);
  length += rules[i].length + 1;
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
    `answer of ${(result.text.length / 1048576).toFixed(2)} MiB; ${roundCount} rounds of ${calls} calls`);
  const forms = {
    addon: () => native.policyApply(freshState, envelope, keys),
    whole: () => zorvane.policyApply(freshState, envelope, keys),
    read: () => zorvane.policyApply(freshState, envelope, keys).state.policy,
  };
  const rounds = { c: [], addon: [], whole: [], read: [] };
  const ratios = { addon: [], whole: [], read: [] };
  for (let round = 0; round < roundCount; round++) {
    const cTime = c ? c() : null;
    if (c) rounds.c.push(cTime);
    for (const [name, run] of Object.entries(forms)) {
      const t = median(run);
      rounds[name].push(t);
      if (c) ratios[name].push(t / cTime);
    }
  }
  const mid = (list) => [...list].sort((a, b) => a - b)[list.length >> 1];
  const ms = (t) => `${t.toFixed(2)} ms`;
  const ratio = (name) => (c ? ` (${mid(ratios[name]).toFixed(2)} x the C call)` : '');
  if (c) console.log(`C call                ${ms(mid(rounds.c))}`);
  console.log(`addon, call and text  ${ms(mid(rounds.addon))}${ratio('addon')}`);
  console.log(`policyApply           ${ms(mid(rounds.whole))}${ratio('whole')}`);
  console.log(`and state.policy read ${ms(mid(rounds.read))}${ratio('read')}`);
} finally {
  fs.rmSync(dir, { recursive: true, force: true });
}
