'use strict';
// A host's first call: is this time attestation, signed by our service for
// this device and in answer to our nonce, to be trusted?

const zorvane = require('zorvane');

// The public key the host pins for its service's policy family.
const pinnedKeys = '{"policy_keys":[["P1","0EqyMnQrtKs6E2i9RhXk5tAiSrcaAWuvhSCjMsl3hzc"]]}';
// What the service sent back for the nonce "n-7f3a".
const envelope = '{"alg":"Ed25519","key_id":"P1","payload_b64":"eyJkZXZpY2VfaWQiOiJkZXYtMSIsIm5vbmNlIjoibi03ZjNhIiwicG9s' +
  'aWN5X3NlcSI6MTIsInNlcnZlcl90aW1lIjoiMjAyNS0wMS0zMVQxMDowMDowMC43NSswMjowMCIsInR5cGUiOiJ0aW1lX2F0dGVzdGF0aW9uIiwidiI6' +
  'MX0","sig":"ZyfSqNH9Sk1z6gTxs6j69Q3u-5-quseNsh7vx1FQKbimQZcrKt-gQOMcKeram1UqrJof-QqVGgvQaXNdiHpaAQ"}';

async function main() {
  console.log(`libzorvane ${zorvane.version()}`);
  // The Promise form verifies on the libuv thread pool; attestationVerify is the same, inline.
  const result = await zorvane.attestationVerifyAsync(envelope, pinnedKeys, 'dev-1', 'n-7f3a');
  if (result.ok) {
    console.log(`trusted: server time ${result.server_time}, policy ${result.policy_seq}`);
  } else {
    console.log(`not trusted: ${result.error}`);
    process.exitCode = 1;
  }
}

main();
