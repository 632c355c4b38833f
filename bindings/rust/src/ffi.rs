//! The library's C interface, declared as `include/zorvane.h` states it.
//!
//! Everything here is `unsafe`: the texts must be NUL-terminated (or null where
//! the header allows it), and every non-null pointer a verifying function
//! returns must be passed exactly once to [`zorvane_string_free`]. The safe
//! functions at the crate root do both for you.

use std::os::raw::c_char;

extern "C" {
    /// The static text "0.1.0"; never freed.
    pub fn zorvane_version() -> *const c_char;
    /// Releases a text returned by a verifying function; null does nothing.
    pub fn zorvane_string_free(text: *mut c_char);
    /// `seconds` clamped to 86400..=2592000.
    pub fn zorvane_clamp_offline_runtime(seconds: i64) -> i64;
    /// Applies a signed device policy to the stored client state.
    pub fn zorvane_policy_apply(state: *const c_char, envelope: *const c_char, keys: *const c_char) -> *mut c_char;
    /// Verifies a signed release certificate.
    pub fn zorvane_release_verify(
        envelope: *const c_char,
        keys: *const c_char,
        now: *const c_char,
        client_version: u32,
    ) -> *mut c_char;
    /// Verifies a signed update manifest and picks the build for `platform`.
    pub fn zorvane_update_verify(
        envelope: *const c_char,
        keys: *const c_char,
        platform: *const c_char,
        current_build: i64,
        rollout_bucket: u32,
    ) -> *mut c_char;
    /// Verifies a signed time attestation bound to `device_id` and `nonce`.
    pub fn zorvane_attestation_verify(
        envelope: *const c_char,
        keys: *const c_char,
        device_id: *const c_char,
        nonce: *const c_char,
    ) -> *mut c_char;
}
