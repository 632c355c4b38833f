using System;

namespace Zorvane
{
    /// <summary>Every error code the library answers: a closed vocabulary, in the order of its documentation.</summary>
    public enum Code
    {
        /// <summary>"invalid_envelope_json"</summary>
        InvalidEnvelopeJson,
        /// <summary>"invalid_keys"</summary>
        InvalidKeys,
        /// <summary>"invalid_state"</summary>
        InvalidState,
        /// <summary>"invalid_now"</summary>
        InvalidNow,
        /// <summary>"invalid_argument"</summary>
        InvalidArgument,
        /// <summary>"malformed_envelope"</summary>
        MalformedEnvelope,
        /// <summary>"unknown_key"</summary>
        UnknownKey,
        /// <summary>"bad_encoding"</summary>
        BadEncoding,
        /// <summary>"bad_signature"</summary>
        BadSignature,
        /// <summary>"payload_not_json"</summary>
        PayloadNotJson,
        /// <summary>"unknown_type"</summary>
        UnknownType,
        /// <summary>"device_mismatch"</summary>
        DeviceMismatch,
        /// <summary>"nonce_mismatch"</summary>
        NonceMismatch,
        /// <summary>"malformed_attestation"</summary>
        MalformedAttestation,
        /// <summary>"rollback"</summary>
        Rollback,
        /// <summary>"conflicting_duplicate"</summary>
        ConflictingDuplicate,
        /// <summary>"weaker_without_release"</summary>
        WeakerWithoutRelease,
        /// <summary>"release_too_early"</summary>
        ReleaseTooEarly,
        /// <summary>"malformed_certificate"</summary>
        MalformedCertificate,
        /// <summary>"not_effective_until"</summary>
        NotEffectiveUntil,
        /// <summary>"client_too_old"</summary>
        ClientTooOld,
        /// <summary>"malformed_manifest"</summary>
        MalformedManifest,
        /// <summary>"no_build_for_platform"</summary>
        NoBuildForPlatform,
        /// <summary>"not_newer"</summary>
        NotNewer,
        /// <summary>"not_in_rollout"</summary>
        NotInRollout,
        /// <summary>"insecure_url"</summary>
        InsecureUrl,
        /// <summary>"internal"</summary>
        Internal
    }

    /// <summary>The codes as the result text spells them.</summary>
    public static class Codes
    {
        static readonly string[] texts =
        {
            "invalid_envelope_json",
            "invalid_keys",
            "invalid_state",
            "invalid_now",
            "invalid_argument",
            "malformed_envelope",
            "unknown_key",
            "bad_encoding",
            "bad_signature",
            "payload_not_json",
            "unknown_type",
            "device_mismatch",
            "nonce_mismatch",
            "malformed_attestation",
            "rollback",
            "conflicting_duplicate",
            "weaker_without_release",
            "release_too_early",
            "malformed_certificate",
            "not_effective_until",
            "client_too_old",
            "malformed_manifest",
            "no_build_for_platform",
            "not_newer",
            "not_in_rollout",
            "insecure_url",
            "internal"
        };

        /// <summary>The code as the result text spells it, such as "bad_signature".</summary>
        public static string Text(this Code code) => texts[(int)code];

        /// <summary>The code spelled <paramref name="text"/>, or null if there is none.</summary>
        public static Code? FromText(string text)
        {
            int index = Array.IndexOf(texts, text);
            return index < 0 ? (Code?)null : (Code)index;
        }

        /// <summary>Every code, in order.</summary>
        public static Code[] All()
        {
            var all = new Code[texts.Length];
            for (int i = 0; i < all.Length; i++) all[i] = (Code)i;
            return all;
        }
    }
}
