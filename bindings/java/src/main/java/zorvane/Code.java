package zorvane;

import javax.annotation.Nonnull;
import javax.annotation.Nullable;

/** Every error code the library answers: a closed vocabulary, in the order of its documentation. */
public enum Code {
  /** "invalid_envelope_json" */
  INVALID_ENVELOPE_JSON("invalid_envelope_json"),
  /** "invalid_keys" */
  INVALID_KEYS("invalid_keys"),
  /** "invalid_state" */
  INVALID_STATE("invalid_state"),
  /** "invalid_now" */
  INVALID_NOW("invalid_now"),
  /** "invalid_argument" */
  INVALID_ARGUMENT("invalid_argument"),
  /** "malformed_envelope" */
  MALFORMED_ENVELOPE("malformed_envelope"),
  /** "unknown_key" */
  UNKNOWN_KEY("unknown_key"),
  /** "bad_encoding" */
  BAD_ENCODING("bad_encoding"),
  /** "bad_signature" */
  BAD_SIGNATURE("bad_signature"),
  /** "payload_not_json" */
  PAYLOAD_NOT_JSON("payload_not_json"),
  /** "unknown_type" */
  UNKNOWN_TYPE("unknown_type"),
  /** "device_mismatch" */
  DEVICE_MISMATCH("device_mismatch"),
  /** "nonce_mismatch" */
  NONCE_MISMATCH("nonce_mismatch"),
  /** "malformed_attestation" */
  MALFORMED_ATTESTATION("malformed_attestation"),
  /** "rollback" */
  ROLLBACK("rollback"),
  /** "conflicting_duplicate" */
  CONFLICTING_DUPLICATE("conflicting_duplicate"),
  /** "weaker_without_release" */
  WEAKER_WITHOUT_RELEASE("weaker_without_release"),
  /** "release_too_early" */
  RELEASE_TOO_EARLY("release_too_early"),
  /** "malformed_certificate" */
  MALFORMED_CERTIFICATE("malformed_certificate"),
  /** "not_effective_until" */
  NOT_EFFECTIVE_UNTIL("not_effective_until"),
  /** "client_too_old" */
  CLIENT_TOO_OLD("client_too_old"),
  /** "malformed_manifest" */
  MALFORMED_MANIFEST("malformed_manifest"),
  /** "no_build_for_platform" */
  NO_BUILD_FOR_PLATFORM("no_build_for_platform"),
  /** "not_newer" */
  NOT_NEWER("not_newer"),
  /** "not_in_rollout" */
  NOT_IN_ROLLOUT("not_in_rollout"),
  /** "insecure_url" */
  INSECURE_URL("insecure_url"),
  /** "internal" */
  INTERNAL("internal");

  private final String text;

  Code(String text) {
    this.text = text;
  }

  /** The code as the result text spells it, such as {@code "bad_signature"}. */
  public @Nonnull String text() {
    return text;
  }

  /** The code spelled {@code text}, or null if there is none. */
  public static @Nullable Code fromText(@Nonnull String text) {
    for (Code code : values()) {
      if (code.text.equals(text)) return code;
    }
    return null;
  }

  @Override
  public String toString() {
    return text;
  }
}
