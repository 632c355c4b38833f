package zorvane

import (
	"errors"
	"math"
	"testing"
)

// fixture is the conformance case called name, for the tests that need a
// signed document.
func fixture(t *testing.T, name string) testCase {
	t.Helper()
	for _, c := range loadCases(t) {
		if c.name == name {
			return c
		}
	}
	t.Fatalf("no conformance case %q", name)
	return testCase{}
}

func rejection(t *testing.T, err error) *Rejection {
	t.Helper()
	var r *Rejection
	if !errors.As(err, &r) {
		t.Fatalf("want a *Rejection, got %v", err)
	}
	return r
}

// A NUL in any text argument is refused before the call, naming that
// argument, even where an earlier argument is bad as well.
func TestNulIsRefusedNamingTheArgument(t *testing.T) {
	const bad = "a\x00b"
	calls := []struct {
		argument string
		call     func() error
	}{
		{"state", func() error { _, err := PolicyApply(bad, "{}", "{}"); return err }},
		{"envelope", func() error { _, err := PolicyApply("", bad, "{}"); return err }},
		{"keys", func() error { _, err := PolicyApplyBytes(nil, nil, []byte(bad)); return err }},
		{"envelope", func() error { _, err := ReleaseVerify(bad, "", "", 0); return err }},
		{"keys", func() error { _, err := ReleaseVerifyBytes(nil, []byte(bad), nil, 0); return err }},
		{"now", func() error { _, err := ReleaseVerify("", "", bad, 0); return err }},
		{"envelope", func() error { _, err := UpdateVerifyBytes([]byte(bad), nil, nil, 0, 0); return err }},
		{"keys", func() error { _, err := UpdateVerify("", bad, "", 0, 0); return err }},
		{"platform", func() error { _, err := UpdateVerify("", "", bad, 0, 0); return err }},
		{"envelope", func() error { _, err := AttestationVerify(bad, "", "", ""); return err }},
		{"keys", func() error { _, err := AttestationVerify("", bad, "", ""); return err }},
		{"deviceID", func() error { _, err := AttestationVerifyBytes(nil, nil, []byte(bad), nil); return err }},
		{"nonce", func() error { _, err := AttestationVerify("", "", "", "\x00"); return err }},
	}
	for _, c := range calls {
		var argErr *ArgumentError
		if err := c.call(); !errors.As(err, &argErr) || argErr.Argument != c.argument {
			t.Errorf("want an ArgumentError naming %s, got %v", c.argument, err)
		}
	}
}

// The empty Go string is the empty text; only a nil slice is a null pointer.
func TestEmptyTextIsNotNull(t *testing.T) {
	c := fixture(t, "empty platform matches the empty name")
	envelope, keys := string(c.args["envelope"].text), string(c.args["keys"].text)
	update, err := UpdateVerify(envelope, keys, "", c.int64(t, "current_build"), c.uint32(t, "rollout_bucket"))
	if err != nil || update.Platform != "" || update.Build != 42 {
		t.Fatalf("empty platform: %+v, %v", update, err)
	}
	_, err = UpdateVerifyBytes([]byte(envelope), []byte(keys), nil, 0, 0)
	if code := rejection(t, err).Code; code != CodeInvalidArgument {
		t.Errorf("nil platform: %s", code)
	}
}

// Integers are read exactly, beyond the 2^53 a float64 holds.
func TestIntegersAreExact(t *testing.T) {
	c := fixture(t, "largest build and size")
	update, err := callBytes(t, c).value.(*Update), callBytes(t, c).err
	if err != nil || update.Build != math.MaxInt64 || update.Size != math.MaxInt64 {
		t.Errorf("largest build and size: %+v, %v", update, err)
	}
	c = fixture(t, "minimum of 2^63-1 is accepted")
	if r := rejection(t, callBytes(t, c).err); r.Code != CodeClientTooOld || r.MinimumClientVersion != math.MaxInt64 {
		t.Errorf("client too old: %+v", r)
	}
	// Beside the extremes (where a float64's rounding may land back on them),
	// one past 2^53, which a float64 cannot hold.
	var w wire
	err = w.read(`{"build":9007199254740993,"error":"not_newer","ok":false}`)
	if r := rejection(t, err); r.Build != 9007199254740993 {
		t.Errorf("build one past 2^53: %d", r.Build)
	}
	c = fixture(t, "policy_seq extremes low")
	if a := callBytes(t, c).value.(*Attestation); a.PolicySeq != math.MinInt64 {
		t.Errorf("lowest policy_seq: %d", a.PolicySeq)
	}
}

// The state handed back is what the next call reads: applying the same
// policy to it again is a replay, and a rejection leaves nothing to store.
func TestStoredStateRoundTrip(t *testing.T) {
	c := fixture(t, "fresh state takes policy 1")
	envelope, keys := string(c.args["envelope"].text), string(c.args["keys"].text)
	first, err := PolicyApply(string(c.args["state"].text), envelope, keys)
	if err != nil || first.Outcome != "applied" {
		t.Fatalf("first apply: %+v, %v", first, err)
	}
	again, err := PolicyApply(first.State, envelope, keys)
	if err != nil || again.Outcome != "ignored" || again.State != first.State {
		t.Fatalf("replay: %+v, %v", again, err)
	}
	_, err = PolicyApply(first.State, envelope, `{"policy_keys":[]}`)
	if r := rejection(t, err); r.Code != CodeUnknownKey || r.Error() == "" {
		t.Errorf("unknown key: %+v", r)
	}
}
