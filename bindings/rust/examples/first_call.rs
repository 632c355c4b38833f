//! A host's first call: is this time attestation, signed by our service for
//! this device and in answer to our nonce, to be trusted?

use std::process::ExitCode;

// The public key the host pins for its service's policy family.
const PINNED_KEYS: &str = r#"{"policy_keys":[["P1","0EqyMnQrtKs6E2i9RhXk5tAiSrcaAWuvhSCjMsl3hzc"]]}"#;
// What the service sent back for the nonce "n-7f3a".
const ENVELOPE: &str = concat!(
    r#"{"alg":"Ed25519","key_id":"P1","payload_b64":"eyJkZXZpY2VfaWQiOiJkZXYtMSIsIm5vbmNlIjoibi03ZjNhIiwicG9saWN5X3NlcSI6MTIsInNlcnZlcl90aW1lIjoiMjAyNS0wMS0zMVQxMDowMDowMC43NSswMjowMCIsInR5cGUiOiJ0aW1lX2F0dGVzdGF0aW9uIiwidiI6MX0","#,
    r#""sig":"ZyfSqNH9Sk1z6gTxs6j69Q3u-5-quseNsh7vx1FQKbimQZcrKt-gQOMcKeram1UqrJof-QqVGgvQaXNdiHpaAQ"}"#
);

fn main() -> ExitCode {
    println!("libzorvane {}", zorvane::version());
    match zorvane::attestation_verify(ENVELOPE, PINNED_KEYS, "dev-1", "n-7f3a") {
        Ok(verified) => {
            // Parse this with the host's own JSON library.
            println!("trusted: {}", verified.text());
            ExitCode::SUCCESS
        }
        Err(zorvane::Error::Rejected(rejected)) => {
            println!("not trusted ({}): {}", rejected.code(), rejected.text());
            ExitCode::FAILURE
        }
        Err(refused) => {
            println!("not called: {refused}");
            ExitCode::FAILURE
        }
    }
}
