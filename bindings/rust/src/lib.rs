//! Safe Rust interface to libzorvane, which decides whether documents signed
//! by the host's service may be trusted: device policies, release
//! certificates, update manifests and time attestations.
//!
//! Each verifying function returns `Ok(`[`Verified`]`)` or `Err(`[`Error`]`)`,
//! which is [`Error::Rejected`] when the library refused the document.
//! [`Verified`] and [`Rejected`] own the exact result text the library wrote
//! (released through `zorvane_string_free` when dropped), for the host to
//! parse with the JSON library of its choice; a rejection also names its
//! [`Code`]. After [`policy_apply`] succeeds, store [`Verified::state_text`]
//! and pass it back as `state` on the next call.
//!
//! ```no_run
//! let keys = r#"{"policy_keys":[["P1","0EqyMnQrtKs6E2i9RhXk5tAiSrcaAWuvhSCjMsl3hzc"]]}"#;
//! let envelope = r#"{"alg":"Ed25519","key_id":"P1","payload_b64":"...","sig":"..."}"#;
//! match zorvane::attestation_verify(envelope, keys, "dev-1", "n-7f3a") {
//!     Ok(verified) => println!("trusted: {}", verified.text()),
//!     Err(error) if error == zorvane::Code::NonceMismatch => println!("stale answer"),
//!     Err(error) => println!("not trusted: {error}"),
//! }
//! ```
//!
//! # Texts
//!
//! Text arguments are `&str`, so they are always UTF-8. A text argument that
//! holds a NUL byte is refused before the library is called, naming the
//! argument: the library reads a text only up to its first NUL, so it would
//! see another text than the one passed. Here that is
//! `Err(`[`Error::Nul`]`("state"))` (for the first such argument in call
//! order). The functions in [`cstr`] take `Option<&CStr>` for hosts that hold
//! raw bytes or want to pass a null pointer on purpose.
//!
//! # Threads
//!
//! The library keeps no state and takes no locks, so every function may be
//! called from any number of threads at once, and [`Verified`] and
//! [`Rejected`] are `Send` and `Sync`: an answer may be read from several
//! threads and dropped on another than the one that received it.

#![deny(missing_docs)]

use std::ffi::{CStr, CString};
use std::fmt;
use std::os::raw::c_char;
use std::ptr::NonNull;

pub mod ffi;
mod scan;

macro_rules! codes {
    ($($(#[doc = $doc:literal])* $variant:ident = $name:literal,)*) => {
        /// Every error code the library answers: a closed vocabulary.
        #[derive(Clone, Copy, Debug, PartialEq, Eq, Hash, PartialOrd, Ord)]
        pub enum Code {
            $($(#[doc = $doc])* $variant,)*
        }

        impl Code {
            /// Every code, in the order of the library's documentation.
            pub const ALL: &'static [Code] = &[$(Code::$variant,)*];

            /// The code as the result text spells it, e.g. `"bad_signature"`.
            pub fn name(self) -> &'static str {
                match self {
                    $(Code::$variant => $name,)*
                }
            }

            /// The code spelled `name`, if it is one.
            pub fn from_name(name: &str) -> Option<Code> {
                match name {
                    $($name => Some(Code::$variant),)*
                    _ => None,
                }
            }
        }
    };
}

codes! {
    /// `envelope` is null, not UTF-8, or not one JSON value.
    InvalidEnvelopeJson = "invalid_envelope_json",
    /// `keys` is null, not UTF-8, not JSON, or not a pinned key set.
    InvalidKeys = "invalid_keys",
    /// `state` is null, not UTF-8, or not a client state.
    InvalidState = "invalid_state",
    /// `now` is null, not UTF-8, or not an RFC 3339 date-time.
    InvalidNow = "invalid_now",
    /// `platform`, `device_id` or `nonce` is null or not UTF-8.
    InvalidArgument = "invalid_argument",
    /// The envelope is not an object, lacks a member, or names another algorithm.
    MalformedEnvelope = "malformed_envelope",
    /// The family's key list has no usable key with the envelope's "key_id".
    UnknownKey = "unknown_key",
    /// "payload_b64" or "sig" is not base64url.
    BadEncoding = "bad_encoding",
    /// The signature is not 64 bytes or does not verify.
    BadSignature = "bad_signature",
    /// The signed payload is not a JSON object.
    PayloadNotJson = "payload_not_json",
    /// The payload's "type" or "v" is not the family's (or the payload is empty).
    UnknownType = "unknown_type",
    /// The document is for another device (or, for a policy, another installation).
    DeviceMismatch = "device_mismatch",
    /// The attestation answers another nonce.
    NonceMismatch = "nonce_mismatch",
    /// The attestation's "server_time" or "policy_seq" is missing or malformed.
    MalformedAttestation = "malformed_attestation",
    /// The policy's sequence number is below the stored one.
    Rollback = "rollback",
    /// Another policy with the stored sequence number.
    ConflictingDuplicate = "conflicting_duplicate",
    /// The policy would weaken the commitment in force and carries no release.
    WeakerWithoutRelease = "weaker_without_release",
    /// The policy's release does not end the commitment (yet).
    ReleaseTooEarly = "release_too_early",
    /// The certificate's "effective_at" or "minimum_client_version" is missing or malformed.
    MalformedCertificate = "malformed_certificate",
    /// The release is not in effect yet; the text carries "effective_at".
    NotEffectiveUntil = "not_effective_until",
    /// `client_version` is below the minimum; the text carries "minimum_client_version".
    ClientTooOld = "client_too_old",
    /// The manifest's "builds" or this platform's entry is malformed.
    MalformedManifest = "malformed_manifest",
    /// The manifest has no build entry for `platform`.
    NoBuildForPlatform = "no_build_for_platform",
    /// The offered build is not above `current_build`; the text carries "build".
    NotNewer = "not_newer",
    /// `rollout_bucket` is not below the build's rollout share.
    NotInRollout = "not_in_rollout",
    /// The build's "url" does not begin with "https://".
    InsecureUrl = "insecure_url",
    /// The library could not write a sound answer (or wrote one this crate cannot read).
    Internal = "internal",
}

impl fmt::Display for Code {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        f.write_str(self.name())
    }
}

impl std::error::Error for Code {}

/// What a successful [`policy_apply`] did with the policy.
#[derive(Clone, Copy, Debug, PartialEq, Eq, Hash)]
pub enum Outcome {
    /// The policy is now the one in force.
    Applied,
    /// The exact policy already in force was offered again; the state is unchanged.
    Ignored,
}

/// The library's own answer for an internal fault, given in its place when it
/// handed back nothing this crate can read.
const INTERNAL_TEXT: &str = r#"{"ok":false,"error":"internal"}"#;

/// A result text: owned by the library until dropped, or a fixed text.
enum Text {
    Library { text: NonNull<c_char>, len: usize },
    Fixed(&'static str),
}

// The library lets a result be read from any thread and freed on another one;
// nothing mutates it before it is freed.
unsafe impl Send for Text {}
unsafe impl Sync for Text {}

impl Text {
    /// Takes ownership of a text returned by a verifying function.
    ///
    /// # Safety
    /// `raw` is null or a text a verifying function returned and nobody has freed.
    unsafe fn from_library(raw: *mut c_char) -> Text {
        let text = match NonNull::new(raw) {
            Some(text) => text,
            None => return Text::Fixed(INTERNAL_TEXT),
        };
        let len = CStr::from_ptr(raw).to_bytes().len();
        let owned = Text::Library { text, len };
        // Checked once here, so every later read is a plain view.
        if std::str::from_utf8(owned.bytes()).is_err() {
            return Text::Fixed(INTERNAL_TEXT);
        }
        owned
    }

    fn bytes(&self) -> &[u8] {
        match self {
            // SAFETY: the library's text stays valid and unchanged until dropped.
            Text::Library { text, len } => unsafe { std::slice::from_raw_parts(text.as_ptr().cast::<u8>(), *len) },
            Text::Fixed(text) => text.as_bytes(),
        }
    }

    fn as_str(&self) -> &str {
        // SAFETY: checked to be UTF-8 when it was taken over.
        unsafe { std::str::from_utf8_unchecked(self.bytes()) }
    }
}

impl Drop for Text {
    fn drop(&mut self) {
        if let Text::Library { text, .. } = self {
            // SAFETY: returned by a verifying function and freed only here.
            unsafe { ffi::zorvane_string_free(text.as_ptr()) }
        }
    }
}

impl fmt::Debug for Text {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        fmt::Debug::fmt(self.as_str(), f)
    }
}

/// A document the library accepted: the exact result text, `{"ok":true,...}`.
#[derive(Debug)]
pub struct Verified {
    text: Text,
    state: Option<(usize, usize)>,
    outcome: Option<Outcome>,
}

impl Verified {
    /// The whole result text, exactly as the library wrote it.
    pub fn text(&self) -> &str {
        self.text.as_str()
    }

    /// For a [`policy_apply`] answer, the new client state: the exact text of the
    /// "state" member, which is what the host stores and passes back next time.
    /// None for the other functions.
    pub fn state_text(&self) -> Option<&str> {
        self.state.map(|(start, end)| &self.text()[start..end])
    }

    /// For a [`policy_apply`] answer, whether the policy was applied or ignored.
    pub fn outcome(&self) -> Option<Outcome> {
        self.outcome
    }
}

/// A document the library refused, with its error code and the exact result
/// text (`{"error":"...","ok":false}`, plus "effective_at", "build" or
/// "minimum_client_version" for the three codes that carry one).
#[derive(Debug)]
pub struct Rejected {
    code: Code,
    text: Text,
}

impl Rejected {
    /// Why the document was refused.
    pub fn code(&self) -> Code {
        self.code
    }

    /// The whole result text, exactly as the library wrote it.
    pub fn text(&self) -> &str {
        self.text.as_str()
    }
}

impl fmt::Display for Rejected {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        write!(f, "document rejected: {}", self.code)
    }
}

impl std::error::Error for Rejected {}

impl PartialEq<Code> for Rejected {
    fn eq(&self, code: &Code) -> bool {
        self.code == *code
    }
}

impl From<Rejected> for Code {
    fn from(rejected: Rejected) -> Code {
        rejected.code
    }
}

/// Why a call of the `&str` functions gave no [`Verified`]: the library
/// refused the document, or the binding refused an argument before the call.
#[derive(Debug)]
pub enum Error {
    /// The library's answer: the document is not to be trusted.
    Rejected(Rejected),
    /// The text argument of this name (e.g. `"state"`) held a NUL byte, so the
    /// library was not called: it reads a text only up to its first NUL and
    /// would have seen another text than the one passed.
    Nul(&'static str),
}

impl Error {
    /// The library's code; None when an argument was refused before the call.
    pub fn code(&self) -> Option<Code> {
        self.rejected().map(Rejected::code)
    }

    /// The library's answer; None when an argument was refused before the call.
    pub fn rejected(&self) -> Option<&Rejected> {
        match self {
            Error::Rejected(rejected) => Some(rejected),
            Error::Nul(_) => None,
        }
    }
}

impl fmt::Display for Error {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        match self {
            Error::Rejected(rejected) => fmt::Display::fmt(rejected, f),
            Error::Nul(argument) => {
                write!(f, "{argument} holds a NUL byte, which the library would read as the end of the text")
            }
        }
    }
}

impl std::error::Error for Error {}

impl From<Rejected> for Error {
    fn from(rejected: Rejected) -> Error {
        Error::Rejected(rejected)
    }
}

/// True when the library refused the document with this code.
impl PartialEq<Code> for Error {
    fn eq(&self, code: &Code) -> bool {
        self.code() == Some(*code)
    }
}

/// Sorts a result text into an acceptance or a rejection by its top-level
/// "ok" and "error" members; anything else is an internal fault.
fn answer(text: Text) -> Result<Verified, Rejected> {
    let whole = text.as_str();
    let (mut ok, mut error, mut state, mut outcome) = (None, None, None, None);
    for member in scan::members(whole).unwrap_or_default() {
        match member.name {
            "ok" => ok = Some(member.value),
            "error" => error = scan::plain_string(member.value),
            "outcome" => outcome = scan::plain_string(member.value),
            "state" => {
                let start = member.value.as_ptr() as usize - whole.as_ptr() as usize;
                state = Some((start, start + member.value.len()));
            }
            _ => {}
        }
    }
    match ok {
        Some("true") => {
            let outcome = match outcome {
                Some("applied") => Some(Outcome::Applied),
                Some("ignored") => Some(Outcome::Ignored),
                _ => None,
            };
            Ok(Verified { text, state, outcome })
        }
        Some("false") => {
            let code = error.and_then(Code::from_name).unwrap_or(Code::Internal);
            Err(Rejected { code, text })
        }
        _ => Err(Rejected { code: Code::Internal, text }),
    }
}

/// The library's version text, "0.1.0".
pub fn version() -> &'static str {
    // SAFETY: a static NUL-terminated text that is never freed.
    let text = unsafe { CStr::from_ptr(ffi::zorvane_version()) };
    text.to_str().expect("the version text is ASCII")
}

/// `seconds` clamped to one to thirty days (86400 to 2592000).
pub fn clamp_offline_runtime(seconds: i64) -> i64 {
    // SAFETY: takes and returns a plain integer.
    unsafe { ffi::zorvane_clamp_offline_runtime(seconds) }
}

/// A text as C reads it, or the refusal naming `name` when it holds a NUL.
fn c_text(name: &'static str, text: &str) -> Result<CString, Error> {
    CString::new(text).map_err(|_| Error::Nul(name))
}

/// Applies a signed device policy to the client state the host stored.
///
/// On success, store [`Verified::state_text`] in place of `state`; on a
/// rejection keep the state you had. A new device starts from
/// `{"device_id":"...","installation_id":"..."}`.
pub fn policy_apply(state: &str, envelope: &str, keys: &str) -> Result<Verified, Error> {
    let (state, envelope, keys) = (c_text("state", state)?, c_text("envelope", envelope)?, c_text("keys", keys)?);
    Ok(cstr::policy_apply(Some(&state), Some(&envelope), Some(&keys))?)
}

/// Verifies a signed release certificate at the time `now` (RFC 3339 text)
/// for the running client's version.
pub fn release_verify(envelope: &str, keys: &str, now: &str, client_version: u32) -> Result<Verified, Error> {
    let (envelope, keys, now) = (c_text("envelope", envelope)?, c_text("keys", keys)?, c_text("now", now)?);
    Ok(cstr::release_verify(Some(&envelope), Some(&keys), Some(&now), client_version)?)
}

/// Verifies a signed update manifest and picks the build for `platform`
/// (matched byte for byte), given the running build and this installation's
/// rollout bucket.
pub fn update_verify(
    envelope: &str,
    keys: &str,
    platform: &str,
    current_build: i64,
    rollout_bucket: u32,
) -> Result<Verified, Error> {
    let (envelope, keys) = (c_text("envelope", envelope)?, c_text("keys", keys)?);
    let platform = c_text("platform", platform)?;
    Ok(cstr::update_verify(Some(&envelope), Some(&keys), Some(&platform), current_build, rollout_bucket)?)
}

/// Verifies a signed time attestation bound to this device and to the
/// host's nonce.
pub fn attestation_verify(envelope: &str, keys: &str, device_id: &str, nonce: &str) -> Result<Verified, Error> {
    let (envelope, keys) = (c_text("envelope", envelope)?, c_text("keys", keys)?);
    let (device_id, nonce) = (c_text("device_id", device_id)?, c_text("nonce", nonce)?);
    Ok(cstr::attestation_verify(Some(&envelope), Some(&keys), Some(&device_id), Some(&nonce))?)
}

/// The verifying functions over C texts: any bytes, and `None` for a null
/// pointer. The library answers bytes that are not UTF-8, or a null pointer,
/// with the code of that argument.
pub mod cstr {
    use super::{answer, ffi, Rejected, Text, Verified};
    use std::ffi::CStr;
    use std::os::raw::c_char;

    fn pointer(text: Option<&CStr>) -> *const c_char {
        text.map_or(std::ptr::null(), CStr::as_ptr)
    }

    /// [`policy_apply`](crate::policy_apply) over C texts.
    pub fn policy_apply(
        state: Option<&CStr>,
        envelope: Option<&CStr>,
        keys: Option<&CStr>,
    ) -> Result<Verified, Rejected> {
        // SAFETY: the texts are NUL-terminated or null, and live through the call.
        let raw = unsafe { ffi::zorvane_policy_apply(pointer(state), pointer(envelope), pointer(keys)) };
        answer(unsafe { Text::from_library(raw) })
    }

    /// [`release_verify`](crate::release_verify) over C texts.
    pub fn release_verify(
        envelope: Option<&CStr>,
        keys: Option<&CStr>,
        now: Option<&CStr>,
        client_version: u32,
    ) -> Result<Verified, Rejected> {
        // SAFETY: as above.
        let raw =
            unsafe { ffi::zorvane_release_verify(pointer(envelope), pointer(keys), pointer(now), client_version) };
        answer(unsafe { Text::from_library(raw) })
    }

    /// [`update_verify`](crate::update_verify) over C texts.
    pub fn update_verify(
        envelope: Option<&CStr>,
        keys: Option<&CStr>,
        platform: Option<&CStr>,
        current_build: i64,
        rollout_bucket: u32,
    ) -> Result<Verified, Rejected> {
        // SAFETY: as above.
        let raw = unsafe {
            ffi::zorvane_update_verify(
                pointer(envelope),
                pointer(keys),
                pointer(platform),
                current_build,
                rollout_bucket,
            )
        };
        answer(unsafe { Text::from_library(raw) })
    }

    /// [`attestation_verify`](crate::attestation_verify) over C texts.
    pub fn attestation_verify(
        envelope: Option<&CStr>,
        keys: Option<&CStr>,
        device_id: Option<&CStr>,
        nonce: Option<&CStr>,
    ) -> Result<Verified, Rejected> {
        // SAFETY: as above.
        let raw = unsafe {
            ffi::zorvane_attestation_verify(pointer(envelope), pointer(keys), pointer(device_id), pointer(nonce))
        };
        answer(unsafe { Text::from_library(raw) })
    }
}

#[cfg(test)]
mod tests {
    use super::*;

    #[test]
    fn answers_are_sorted_by_top_level_members() {
        // The state text and outcome of an acceptance, or the code of a rejection.
        type Sorted = Result<(Option<&'static str>, Option<Outcome>), Code>;
        let rows: &[(&str, Sorted)] = &[
            (r#"{"error":"rollback","ok":false}"#, Err(Code::Rollback)),
            (r#"{"ok":false,"error":"internal"}"#, Err(Code::Internal)),
            (
                r#"{"effective_at":"2025-03-01T00:00:00Z","error":"not_effective_until","ok":false}"#,
                Err(Code::NotEffectiveUntil),
            ),
            (r#"{"error":"client_too_old","minimum_client_version":7,"ok":false}"#, Err(Code::ClientTooOld)),
            // A code this crate does not know, or none, is an internal fault; the text still says which.
            (r#"{"error":"no_such_code","ok":false}"#, Err(Code::Internal)),
            (r#"{"ok":false}"#, Err(Code::Internal)),
            (r#"{"error":"roll\u0062ack","ok":false}"#, Err(Code::Internal)),
            (r#"{"error":"rollback"}"#, Err(Code::Internal)),
            (r#"{"error":"rollback","ok":"false"}"#, Err(Code::Internal)),
            (r#"{"error":"rollback","ok":true"#, Err(Code::Internal)),
            ("", Err(Code::Internal)),
            (r#"{"commitment_id":null,"ok":true,"policy_seq":12}"#, Ok((None, None))),
            // Members of the state never count as the answer's own.
            (
                r#"{"ok":true,"outcome":"applied","state":{"error":"rollback","ok":false,"outcome":"ignored"}}"#,
                Ok((Some(r#"{"error":"rollback","ok":false,"outcome":"ignored"}"#), Some(Outcome::Applied))),
            ),
            (r#"{"ok":true,"outcome":"ignored","state":[]}"#, Ok((Some("[]"), Some(Outcome::Ignored)))),
            (r#"{"error":"rollback","ok":true}"#, Ok((None, None))),
        ];
        for (written, want) in rows {
            let got = answer(Text::Fixed(written));
            match (&got, want) {
                (Ok(verified), Ok((state, outcome))) => {
                    assert_eq!(verified.text(), *written);
                    assert_eq!(verified.state_text(), *state, "{written}");
                    assert_eq!(verified.outcome(), *outcome, "{written}");
                }
                (Err(rejected), Err(code)) => {
                    assert_eq!(rejected.text(), *written);
                    assert_eq!(rejected.code(), *code, "{written}");
                }
                _ => panic!("{written}: got {got:?}"),
            }
        }
    }

    #[test]
    fn answers_can_cross_threads() {
        fn send_sync<T: Send + Sync>() {}
        send_sync::<Verified>();
        send_sync::<Rejected>();
        send_sync::<Error>();
        send_sync::<Code>();
        send_sync::<Outcome>();
    }
}
