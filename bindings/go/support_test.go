package zorvane

import (
	"encoding/hex"
	"encoding/json"
	"os"
	"path/filepath"
	"sort"
	"strings"
	"testing"
)

// The conformance folder: ZORVANE_CONFORMANCE_DIR (an installed
// share/zorvane/conformance), else the checkout's vectors.
func conformanceDir() string {
	if dir := os.Getenv("ZORVANE_CONFORMANCE_DIR"); dir != "" {
		return dir
	}
	return filepath.Join("..", "..", "tests", "vectors", "conformance")
}

// arg is one argument of a case: a text (text == nil for a null pointer),
// raw bytes, or an integer.
type arg struct {
	text    []byte
	isText  bool // a JSON string, so also expressible as a Go string
	integer json.Number
}

type testCase struct {
	file, name, export string
	args               map[string]arg
	expected           json.RawMessage
}

func decode(t testing.TB, data []byte, into any) {
	t.Helper()
	decoder := json.NewDecoder(strings.NewReader(string(data)))
	decoder.UseNumber()
	if err := decoder.Decode(into); err != nil {
		t.Fatalf("bad JSON: %v", err)
	}
}

func loadCases(t testing.TB) []testCase {
	t.Helper()
	files, err := filepath.Glob(filepath.Join(conformanceDir(), "*.json"))
	if err != nil {
		t.Fatal(err)
	}
	var cases []testCase
	for _, file := range files {
		if filepath.Base(file) == "codes.json" {
			continue
		}
		data, err := os.ReadFile(file)
		if err != nil {
			t.Fatal(err)
		}
		var doc struct {
			Cases []struct {
				Name     string                     `json:"name"`
				Export   string                     `json:"export"`
				Args     map[string]json.RawMessage `json:"args"`
				Expected json.RawMessage            `json:"expected"`
			} `json:"cases"`
		}
		decode(t, data, &doc)
		for _, c := range doc.Cases {
			tc := testCase{file: filepath.Base(file), name: c.Name, export: c.Export, args: map[string]arg{},
				expected: c.Expected}
			for name, raw := range c.Args {
				tc.args[name] = readArg(t, raw)
			}
			cases = append(cases, tc)
		}
	}
	if len(cases) == 0 {
		t.Fatalf("no conformance vectors in %s", conformanceDir())
	}
	return cases
}

func readArg(t testing.TB, raw json.RawMessage) arg {
	var value any
	decode(t, raw, &value)
	switch v := value.(type) {
	case nil:
		return arg{}
	case string:
		return arg{text: textBytes(v), isText: true}
	case json.Number:
		return arg{integer: v}
	case map[string]any:
		bytes, err := hex.DecodeString(v["hex"].(string))
		if err != nil {
			t.Fatal(err)
		}
		return arg{text: bytes}
	}
	t.Fatalf("unexpected argument %s", raw)
	return arg{}
}

func (c testCase) label() string { return c.file + " / " + c.name }

func (c testCase) int64(t testing.TB, name string) int64 {
	n, err := c.args[name].integer.Int64()
	if err != nil {
		t.Fatalf("%s: %s: %v", c.label(), name, err)
	}
	return n
}

func (c testCase) uint32(t testing.TB, name string) uint32 {
	n := c.int64(t, name)
	if n < 0 || n > 0xffffffff {
		t.Fatalf("%s: %s out of range", c.label(), name)
	}
	return uint32(n)
}

// textArgs names a verifying export's text arguments in the order it reads them.
var textArgs = map[string][]string{
	"zorvane_policy_apply":       {"state", "envelope", "keys"},
	"zorvane_release_verify":     {"envelope", "keys", "now"},
	"zorvane_update_verify":      {"envelope", "keys", "platform"},
	"zorvane_attestation_verify": {"envelope", "keys", "device_id", "nonce"},
}

// answer is what a call gave: the result text and the typed view, or the error.
type answer struct {
	value any
	err   error
}

func (a answer) text() string {
	switch v := a.value.(type) {
	case *Policy:
		return v.Text
	case *Release:
		return v.Text
	case *Update:
		return v.Text
	case *Attestation:
		return v.Text
	}
	if rejection, ok := a.err.(*Rejection); ok {
		return rejection.Text
	}
	return ""
}

// callBytes runs a verifying case through the Bytes forms; every case can.
func callBytes(t testing.TB, c testCase) answer {
	b := func(name string) []byte { return c.args[name].text }
	var value any
	var err error
	switch c.export {
	case "zorvane_policy_apply":
		value, err = PolicyApplyBytes(b("state"), b("envelope"), b("keys"))
	case "zorvane_release_verify":
		value, err = ReleaseVerifyBytes(b("envelope"), b("keys"), b("now"), c.uint32(t, "client_version"))
	case "zorvane_update_verify":
		value, err = UpdateVerifyBytes(b("envelope"), b("keys"), b("platform"), c.int64(t, "current_build"),
			c.uint32(t, "rollout_bucket"))
	case "zorvane_attestation_verify":
		value, err = AttestationVerifyBytes(b("envelope"), b("keys"), b("device_id"), b("nonce"))
	default:
		t.Fatalf("%s: %s is not a verifying export", c.label(), c.export)
	}
	return answer{nonNil(value), err}
}

// callString runs a case through the string forms, where every text argument
// is a JSON string in the vector.
func callString(t testing.TB, c testCase) (answer, bool) {
	for _, name := range textArgs[c.export] {
		if !c.args[name].isText {
			return answer{}, false
		}
	}
	s := func(name string) string { return string(c.args[name].text) }
	var value any
	var err error
	switch c.export {
	case "zorvane_policy_apply":
		value, err = PolicyApply(s("state"), s("envelope"), s("keys"))
	case "zorvane_release_verify":
		value, err = ReleaseVerify(s("envelope"), s("keys"), s("now"), c.uint32(t, "client_version"))
	case "zorvane_update_verify":
		value, err = UpdateVerify(s("envelope"), s("keys"), s("platform"), c.int64(t, "current_build"),
			c.uint32(t, "rollout_bucket"))
	case "zorvane_attestation_verify":
		value, err = AttestationVerify(s("envelope"), s("keys"), s("device_id"), s("nonce"))
	}
	return answer{nonNil(value), err}, true
}

// nonNil turns a typed nil pointer into a nil interface.
func nonNil(value any) any {
	switch v := value.(type) {
	case *Policy:
		if v == nil {
			return nil
		}
	case *Release:
		if v == nil {
			return nil
		}
	case *Update:
		if v == nil {
			return nil
		}
	case *Attestation:
		if v == nil {
			return nil
		}
	}
	return value
}

func sortedKeys(m map[string]any) []string {
	keys := make([]string, 0, len(m))
	for key := range m {
		keys = append(keys, key)
	}
	sort.Strings(keys)
	return keys
}
