// Package zorvane calls libzorvane, which decides whether documents signed by
// the host's service may be trusted: device policies, release certificates,
// update manifests and time attestations.
//
// Each verifying function returns a typed result and a nil error when the
// document is trusted. A document that is not trusted is an error value of
// type *Rejection, carrying the library's code and its exact result text; a
// text argument holding a NUL byte is refused before the call with an
// *ArgumentError naming the argument. Nothing panics.
//
// The library keeps no state and takes no locks: every function may be
// called from any number of goroutines at once.
package zorvane

// #include <stdlib.h>
// #include "zorvane.h"
import "C"

import (
	"bytes"
	"encoding/json"
	"fmt"
	"strconv"
	"strings"
	"unsafe"
)

// Code is one error code of the library's closed vocabulary, spelled as the
// result text spells it.
type Code string

// Every code the library answers, in the order of its documentation.
const (
	CodeInvalidEnvelopeJSON  Code = "invalid_envelope_json"
	CodeInvalidKeys          Code = "invalid_keys"
	CodeInvalidState         Code = "invalid_state"
	CodeInvalidNow           Code = "invalid_now"
	CodeInvalidArgument      Code = "invalid_argument"
	CodeMalformedEnvelope    Code = "malformed_envelope"
	CodeUnknownKey           Code = "unknown_key"
	CodeBadEncoding          Code = "bad_encoding"
	CodeBadSignature         Code = "bad_signature"
	CodePayloadNotJSON       Code = "payload_not_json"
	CodeUnknownType          Code = "unknown_type"
	CodeDeviceMismatch       Code = "device_mismatch"
	CodeNonceMismatch        Code = "nonce_mismatch"
	CodeMalformedAttestation Code = "malformed_attestation"
	CodeRollback             Code = "rollback"
	CodeConflictingDuplicate Code = "conflicting_duplicate"
	CodeWeakerWithoutRelease Code = "weaker_without_release"
	CodeReleaseTooEarly      Code = "release_too_early"
	CodeMalformedCertificate Code = "malformed_certificate"
	CodeNotEffectiveUntil    Code = "not_effective_until"
	CodeClientTooOld         Code = "client_too_old"
	CodeMalformedManifest    Code = "malformed_manifest"
	CodeNoBuildForPlatform   Code = "no_build_for_platform"
	CodeNotNewer             Code = "not_newer"
	CodeNotInRollout         Code = "not_in_rollout"
	CodeInsecureURL          Code = "insecure_url"
	CodeInternal             Code = "internal"
)

// AllCodes lists every Code in the order of the library's documentation.
var AllCodes = []Code{
	CodeInvalidEnvelopeJSON, CodeInvalidKeys, CodeInvalidState, CodeInvalidNow, CodeInvalidArgument,
	CodeMalformedEnvelope, CodeUnknownKey, CodeBadEncoding, CodeBadSignature, CodePayloadNotJSON,
	CodeUnknownType, CodeDeviceMismatch, CodeNonceMismatch, CodeMalformedAttestation, CodeRollback,
	CodeConflictingDuplicate, CodeWeakerWithoutRelease, CodeReleaseTooEarly, CodeMalformedCertificate,
	CodeNotEffectiveUntil, CodeClientTooOld, CodeMalformedManifest, CodeNoBuildForPlatform, CodeNotNewer,
	CodeNotInRollout, CodeInsecureURL, CodeInternal,
}

// Rejection is the answer for a document that is not trusted. It is an
// error value; the host keeps what it had (a stored state stays as it was).
type Rejection struct {
	Code Code
	// EffectiveAt is set for CodeNotEffectiveUntil, the certificate's instant.
	EffectiveAt string
	// MinimumClientVersion is set for CodeClientTooOld.
	MinimumClientVersion int64
	// Build is set for CodeNotNewer, the manifest's build for this platform.
	Build int64
	// Text is the result document exactly as the library wrote it.
	Text string
}

func (r *Rejection) Error() string { return "zorvane: not trusted: " + string(r.Code) }

// ArgumentError reports an argument refused before the library was called.
type ArgumentError struct {
	Argument string
	Reason   string
}

func (e *ArgumentError) Error() string {
	return fmt.Sprintf("zorvane: argument %s: %s", e.Argument, e.Reason)
}

// Policy is the answer of a policy that was applied or ignored.
type Policy struct {
	// Outcome is "applied" or "ignored".
	Outcome string
	// State is the new client state, exactly as the library wrote it: store
	// it and pass it back as the state of the next PolicyApply.
	State string
	Text  string
}

// Release is the answer of a trusted release certificate.
type Release struct {
	EffectiveAt          string
	KeyID                string
	MinimumClientVersion int64
	Reason               string
	Text                 string
}

// Update is the answer of a trusted update manifest: the build to fetch.
type Update struct {
	Build    int64
	KeyID    string
	Name     string
	Platform string
	Sha256   string
	Size     int64
	URL      string
	Text     string
}

// Attestation is the answer of a trusted time attestation.
type Attestation struct {
	// CommitmentID is nil where the attestation names no commitment.
	CommitmentID     *string
	CommitmentStatus string
	PolicySeq        int64
	ServerTime       string
	Text             string
}

// Version returns the loaded library's version, such as "0.1.0".
func Version() string { return C.GoString(C.zorvane_version()) }

// ClampOfflineRuntime returns seconds clamped to one to thirty days
// (86400 to 2592000).
func ClampOfflineRuntime(seconds int64) int64 {
	return int64(C.zorvane_clamp_offline_runtime(C.int64_t(seconds)))
}

// PolicyApply applies a signed device policy to the stored client state.
func PolicyApply(state, envelope, keys string) (*Policy, error) {
	return PolicyApplyBytes(textBytes(state), textBytes(envelope), textBytes(keys))
}

// ReleaseVerify verifies a signed release certificate; now is RFC 3339 text.
func ReleaseVerify(envelope, keys, now string, clientVersion uint32) (*Release, error) {
	return ReleaseVerifyBytes(textBytes(envelope), textBytes(keys), textBytes(now), clientVersion)
}

// UpdateVerify verifies a signed update manifest and picks this platform's build.
func UpdateVerify(envelope, keys, platform string, currentBuild int64, rolloutBucket uint32) (*Update, error) {
	return UpdateVerifyBytes(textBytes(envelope), textBytes(keys), textBytes(platform), currentBuild, rolloutBucket)
}

// AttestationVerify verifies a signed time attestation bound to this device
// and to the host's nonce.
func AttestationVerify(envelope, keys, deviceID, nonce string) (*Attestation, error) {
	return AttestationVerifyBytes(textBytes(envelope), textBytes(keys), textBytes(deviceID), textBytes(nonce))
}

// The Bytes forms take texts as bytes, passed to the library unchanged (bytes
// that are not UTF-8 get that argument's code). A nil slice passes a null
// pointer, which the library answers with the argument's code; an empty
// non-nil slice is the empty text.

// PolicyApplyBytes is PolicyApply with texts as bytes.
func PolicyApplyBytes(state, envelope, keys []byte) (*Policy, error) {
	args, err := cTexts([]string{"state", "envelope", "keys"}, state, envelope, keys)
	if err != nil {
		return nil, err
	}
	text := take(C.zorvane_policy_apply(args[0], args[1], args[2]))
	var w wire
	if err := w.read(text); err != nil {
		return nil, err
	}
	return &Policy{Outcome: w.Outcome, State: string(w.State), Text: text}, nil
}

// ReleaseVerifyBytes is ReleaseVerify with texts as bytes.
func ReleaseVerifyBytes(envelope, keys, now []byte, clientVersion uint32) (*Release, error) {
	args, err := cTexts([]string{"envelope", "keys", "now"}, envelope, keys, now)
	if err != nil {
		return nil, err
	}
	text := take(C.zorvane_release_verify(args[0], args[1], args[2], C.uint32_t(clientVersion)))
	var w wire
	if err := w.read(text); err != nil {
		return nil, err
	}
	minimum, err := w.integer(w.MinimumClientVersion)
	if err != nil {
		return nil, err
	}
	return &Release{EffectiveAt: w.EffectiveAt, KeyID: w.KeyID, MinimumClientVersion: minimum, Reason: w.Reason,
		Text: text}, nil
}

// UpdateVerifyBytes is UpdateVerify with texts as bytes.
func UpdateVerifyBytes(envelope, keys, platform []byte, currentBuild int64, rolloutBucket uint32) (*Update, error) {
	args, err := cTexts([]string{"envelope", "keys", "platform"}, envelope, keys, platform)
	if err != nil {
		return nil, err
	}
	text := take(C.zorvane_update_verify(args[0], args[1], args[2], C.int64_t(currentBuild),
		C.uint32_t(rolloutBucket)))
	var w wire
	if err := w.read(text); err != nil {
		return nil, err
	}
	build, err := w.integer(w.Build)
	if err != nil {
		return nil, err
	}
	size, err := w.integer(w.Size)
	if err != nil {
		return nil, err
	}
	return &Update{Build: build, KeyID: w.KeyID, Name: w.Name, Platform: w.Platform, Sha256: w.Sha256, Size: size,
		URL: w.URL, Text: text}, nil
}

// AttestationVerifyBytes is AttestationVerify with texts as bytes.
func AttestationVerifyBytes(envelope, keys, deviceID, nonce []byte) (*Attestation, error) {
	args, err := cTexts([]string{"envelope", "keys", "deviceID", "nonce"}, envelope, keys, deviceID, nonce)
	if err != nil {
		return nil, err
	}
	text := take(C.zorvane_attestation_verify(args[0], args[1], args[2], args[3]))
	var w wire
	if err := w.read(text); err != nil {
		return nil, err
	}
	seq, err := w.integer(w.PolicySeq)
	if err != nil {
		return nil, err
	}
	return &Attestation{CommitmentID: w.CommitmentID, CommitmentStatus: w.CommitmentStatus, PolicySeq: seq,
		ServerTime: w.ServerTime, Text: text}, nil
}

// textBytes keeps a Go string from turning into a null pointer: "" is the
// empty text, never an absent one.
func textBytes(s string) []byte {
	if s == "" {
		return []byte{}
	}
	return []byte(s)
}

// cTexts refuses a text holding a NUL (C would read only the part before it)
// and gives each text a terminating NUL. The copies are Go memory, which the
// library only reads during the call.
func cTexts(names []string, texts ...[]byte) ([]*C.char, error) {
	out := make([]*C.char, len(texts))
	for i, text := range texts {
		if text == nil {
			continue
		}
		if bytes.IndexByte(text, 0) >= 0 {
			return nil, &ArgumentError{Argument: names[i], Reason: "holds a NUL byte"}
		}
		terminated := make([]byte, len(text)+1)
		copy(terminated, text)
		out[i] = (*C.char)(unsafe.Pointer(&terminated[0]))
	}
	return out, nil
}

// take copies a result the library returned and releases it.
func take(result *C.char) string {
	defer C.zorvane_string_free(result)
	return C.GoString(result)
}

// wire is a result document as the library writes it. Integers are kept as
// their digits and read with strconv, never through float64.
type wire struct {
	OK                   bool            `json:"ok"`
	Error                Code            `json:"error"`
	Outcome              string          `json:"outcome"`
	State                json.RawMessage `json:"state"`
	EffectiveAt          string          `json:"effective_at"`
	KeyID                string          `json:"key_id"`
	MinimumClientVersion json.Number     `json:"minimum_client_version"`
	Reason               string          `json:"reason"`
	Build                json.Number     `json:"build"`
	Name                 string          `json:"name"`
	Platform             string          `json:"platform"`
	Sha256               string          `json:"sha256"`
	Size                 json.Number     `json:"size"`
	URL                  string          `json:"url"`
	CommitmentID         *string         `json:"commitment_id"`
	CommitmentStatus     string          `json:"commitment_status"`
	PolicySeq            json.Number     `json:"policy_seq"`
	ServerTime           string          `json:"server_time"`
}

// read decodes text; a failure document becomes the *Rejection it describes.
func (w *wire) read(text string) error {
	decoder := json.NewDecoder(strings.NewReader(text))
	decoder.UseNumber()
	if err := decoder.Decode(w); err != nil {
		return fmt.Errorf("zorvane: unreadable result %q: %w", text, err)
	}
	if w.OK {
		return nil
	}
	rejection := &Rejection{Code: w.Error, EffectiveAt: w.EffectiveAt, Text: text}
	var err error
	if rejection.MinimumClientVersion, err = w.integer(w.MinimumClientVersion); err != nil {
		return err
	}
	if rejection.Build, err = w.integer(w.Build); err != nil {
		return err
	}
	return rejection
}

func (w *wire) integer(n json.Number) (int64, error) {
	if n == "" {
		return 0, nil
	}
	value, err := strconv.ParseInt(string(n), 10, 64)
	if err != nil {
		return 0, fmt.Errorf("zorvane: result integer %s: %w", n, err)
	}
	return value, nil
}
