// Types of the zorvane Node binding. Every verifying function answers a
// discriminated union on `ok`: the verified facts, or `error` with one code of
// that function's closed set.

/** An integer from a result: a number up to 2^53 - 1 in magnitude, a BigInt beyond. */
export type Integer = number | bigint;

/** A JSON value as decoded from a result, integers exact. */
export type JsonValue = null | boolean | number | bigint | string | JsonValue[] | { [name: string]: JsonValue };

/**
 * A text argument: a string (sent as UTF-8), a Uint8Array such as a Buffer
 * (sent as it is), or null (the library's code for a missing argument).
 */
export type Text = string | Uint8Array | null;

/** An integer argument: a safe-integer number or a BigInt. */
export type IntegerArgument = number | bigint;

/** Codes every verifying function may answer. */
export type EnvelopeErrorCode =
  | 'invalid_envelope_json'
  | 'invalid_keys'
  | 'malformed_envelope'
  | 'unknown_key'
  | 'bad_encoding'
  | 'bad_signature'
  | 'payload_not_json'
  | 'unknown_type'
  | 'internal';

export type PolicyErrorCode =
  | EnvelopeErrorCode
  | 'invalid_state'
  | 'device_mismatch'
  | 'rollback'
  | 'conflicting_duplicate'
  | 'weaker_without_release'
  | 'release_too_early';

export type ReleaseErrorCode =
  | EnvelopeErrorCode
  | 'invalid_now'
  | 'malformed_certificate'
  | 'not_effective_until'
  | 'client_too_old';

export type UpdateErrorCode =
  | EnvelopeErrorCode
  | 'invalid_argument'
  | 'malformed_manifest'
  | 'no_build_for_platform'
  | 'insecure_url'
  | 'not_newer'
  | 'not_in_rollout';

export type AttestationErrorCode =
  | EnvelopeErrorCode
  | 'invalid_argument'
  | 'device_mismatch'
  | 'nonce_mismatch'
  | 'malformed_attestation';

/** What every answer carries besides its members. */
export interface Answer {
  /** The result text exactly as the library wrote it, for a host to log or store. */
  text: string;
}

/** The stored client state, as the library wrote it. */
export interface ClientState {
  device_id: string;
  highest_policy_seq: Integer;
  installation_id: string;
  policy: { [name: string]: JsonValue } | null;
  policy_bytes: string | null;
}

export type PolicyResult = Answer &
  (
    | {
        ok: true;
        outcome: 'applied' | 'ignored';
        state: ClientState;
        /** The state exactly as the library wrote it: store this text and pass it back as `state`. */
        stateText: string;
      }
    | { ok: false; error: PolicyErrorCode }
  );

export type ReleaseResult = Answer &
  (
    | { ok: true; effective_at: string; key_id: string; minimum_client_version: Integer; reason: string }
    | { ok: false; error: 'not_effective_until'; effective_at: string }
    | { ok: false; error: 'client_too_old'; minimum_client_version: Integer }
    | { ok: false; error: Exclude<ReleaseErrorCode, 'not_effective_until' | 'client_too_old'> }
  );

export type UpdateResult = Answer &
  (
    | {
        ok: true;
        build: Integer;
        key_id: string;
        name: string;
        platform: string;
        sha256: string;
        size: Integer;
        url: string;
      }
    | { ok: false; error: 'not_newer'; build: Integer }
    | { ok: false; error: Exclude<UpdateErrorCode, 'not_newer'> }
  );

export type AttestationResult = Answer &
  (
    | {
        ok: true;
        commitment_id: string | null;
        commitment_status: string;
        policy_seq: Integer;
        server_time: string;
      }
    | { ok: false; error: AttestationErrorCode }
  );

/** The library's version text, "0.1.0". */
export function version(): string;

/** `seconds` clamped to one to thirty days (86400 to 2592000). */
export function clampOfflineRuntime(seconds: IntegerArgument): number;

/** Applies a signed device policy to the stored client state. */
export function policyApply(state: Text, envelope: Text, keys: Text): PolicyResult;
export function policyApplyAsync(state: Text, envelope: Text, keys: Text): Promise<PolicyResult>;

/** Verifies a release certificate at the RFC 3339 time `now`; `clientVersion` is 0 to 2^32 - 1. */
export function releaseVerify(envelope: Text, keys: Text, now: Text, clientVersion: IntegerArgument): ReleaseResult;
export function releaseVerifyAsync(
  envelope: Text,
  keys: Text,
  now: Text,
  clientVersion: IntegerArgument,
): Promise<ReleaseResult>;

/** Verifies an update manifest and picks this platform's build; `currentBuild` is int64, `rolloutBucket` uint32. */
export function updateVerify(
  envelope: Text,
  keys: Text,
  platform: Text,
  currentBuild: IntegerArgument,
  rolloutBucket: IntegerArgument,
): UpdateResult;
export function updateVerifyAsync(
  envelope: Text,
  keys: Text,
  platform: Text,
  currentBuild: IntegerArgument,
  rolloutBucket: IntegerArgument,
): Promise<UpdateResult>;

/** Verifies a time attestation bound to this device and to the host's nonce. */
export function attestationVerify(envelope: Text, keys: Text, deviceId: Text, nonce: Text): AttestationResult;
export function attestationVerifyAsync(
  envelope: Text,
  keys: Text,
  deviceId: Text,
  nonce: Text,
): Promise<AttestationResult>;
