// Compiled by tsc only (npm test): how the result unions narrow, and what
// they refuse. Each @ts-expect-error line must stay an error.
import * as z from '../index';

declare const text: string;

const policy = z.policyApply(text, new Uint8Array(8), null);
// Every answer carries its text, whichever way it went.
const written: string = policy.text;
void written;
if (policy.ok) {
  const stored: string = policy.stateText;
  const seq: z.Integer = policy.state.highest_policy_seq;
  const outcome: 'applied' | 'ignored' = policy.outcome;
  // @ts-expect-error a success carries no code
  policy.error;
  void [stored, seq, outcome];
} else {
  const code: z.PolicyErrorCode = policy.error;
  // @ts-expect-error a failure carries no state
  policy.state;
  // @ts-expect-error not a code of a policy
  if (policy.error === 'nonce_mismatch') void code;
}

const release = z.releaseVerify(text, text, text, 7);
if (!release.ok && release.error === 'client_too_old') {
  const minimum: z.Integer = release.minimum_client_version;
  void minimum;
} else if (!release.ok && release.error === 'not_effective_until') {
  const at: string = release.effective_at;
  void at;
} else if (!release.ok) {
  // @ts-expect-error only client_too_old carries the minimum version
  release.minimum_client_version;
} else {
  const reason: string = release.reason;
  void reason;
}

const update = z.updateVerify(text, text, text, 41n, 10);
if (!update.ok && update.error === 'not_newer') {
  const build: z.Integer = update.build;
  void build;
} else if (update.ok) {
  const size: z.Integer = update.size;
  void size;
}

async function later(): Promise<void> {
  const attestation = await z.attestationVerifyAsync(text, text, 'dev-1', new Uint8Array(2));
  if (attestation.ok) {
    const id: string | null = attestation.commitment_id;
    void id;
  } else {
    // @ts-expect-error not a code of an attestation
    if (attestation.error === 'rollback') return;
  }
  const applied: z.PolicyResult = await z.policyApplyAsync(text, text, text);
  void applied;
}
void later;

// @ts-expect-error a number is not a text
z.attestationVerify(5, text, text, text);
// @ts-expect-error a text is not an integer
z.releaseVerify(text, text, text, '7');
// @ts-expect-error updateVerify takes five arguments
z.updateVerify(text, text, text, 1);
const seconds: number = z.clampOfflineRuntime(10n);
const versionText: string = z.version();
void [seconds, versionText];
