// A host's first call: is this time attestation, signed by our service for
// this device and in answer to our nonce, to be trusted?
package main

import (
	"errors"
	"fmt"
	"os"

	"zorvane"
)

// The public key the host pins for its service's policy family.
const pinnedKeys = `{"policy_keys":[["P1","0EqyMnQrtKs6E2i9RhXk5tAiSrcaAWuvhSCjMsl3hzc"]]}`

// What the service sent back for the nonce "n-7f3a".
const envelope = `{"alg":"Ed25519","key_id":"P1","payload_b64":"eyJkZXZpY2VfaWQiOiJkZXYtMSIsIm5vbmNlIjoibi03ZjNh` +
	`IiwicG9saWN5X3NlcSI6MTIsInNlcnZlcl90aW1lIjoiMjAyNS0wMS0zMVQxMDowMDowMC43NSswMjowMCIsInR5cGUiOiJ0aW1lX2F0dGVz` +
	`dGF0aW9uIiwidiI6MX0","sig":"ZyfSqNH9Sk1z6gTxs6j69Q3u-5-quseNsh7vx1FQKbimQZcrKt-gQOMcKeram1UqrJof-QqVGgvQaXNdiHpaAQ"}`

func main() {
	fmt.Println("libzorvane", zorvane.Version())
	att, err := zorvane.AttestationVerify(envelope, pinnedKeys, "dev-1", "n-7f3a")
	var rejected *zorvane.Rejection
	switch {
	case err == nil:
		fmt.Println("trusted: policy", att.PolicySeq, "at", att.ServerTime)
	case errors.As(err, &rejected) && rejected.Code == zorvane.CodeNonceMismatch:
		fmt.Println("stale answer")
		os.Exit(1)
	default:
		fmt.Println("not trusted:", err)
		os.Exit(1)
	}
}
