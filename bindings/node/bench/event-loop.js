'use strict';
// How long a large policy holds the event loop: the synchronous call, and the
// Promise form with the longest stall of the loop while it runs.
//   node bench/event-loop.js [MiB]   (default 16)

const { monitorEventLoopDelay, performance } = require('node:perf_hooks');

const zorvane = require('..');
const native = require('../addon');
const { freshState, policyText, signer } = require('../test/support');

const mib = Number(process.argv[2] || 16);
const { keys, sign } = signer();
const rules = [];
for (let i = 0; rules.length * 40 < mib * 1048576; i++) rules.push(`"rule-${i}-${'x'.repeat(24)}"`);
const envelope = sign(policyText(1, `"custom_rules":[${rules.join(',')}]`));
const ms = (t) => `${t.toFixed(1)} ms`;

async function main() {
  console.log(`policy of ${(envelope.length / 1048576).toFixed(1)} MiB as an envelope`);
  for (let round = 0; round < 3; round++) {
    let t = performance.now();
    native.policyApply(freshState, envelope, keys);
    const bare = performance.now() - t;
    t = performance.now();
    const now = zorvane.policyApply(freshState, envelope, keys);
    const sync = performance.now() - t;

    const delay = monitorEventLoopDelay({ resolution: 1 });
    delay.enable();
    t = performance.now();
    const later = await zorvane.policyApplyAsync(freshState, envelope, keys);
    const total = performance.now() - t;
    // The loop's last stall shows only when its timer fires after the answer.
    await new Promise((resolve) => setTimeout(resolve, 20));
    delay.disable();
    if (!now.ok || !later.ok) throw new Error('the policy was not applied');
    console.log(`call and result text ${ms(bare)}; sync ${ms(sync)}; ` +
      `async ${ms(total)} in all, longest event-loop stall ${ms(delay.max / 1e6)}`);
  }
}

main();
