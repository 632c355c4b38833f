package zorvane

import (
	"bytes"
	"encoding/json"
	"errors"
	"os"
	"path/filepath"
	"reflect"
	"strconv"
	"strings"
	"testing"
)

func num(n int64) json.Number { return json.Number(strconv.FormatInt(n, 10)) }

// members is the typed view of an answer written back as the result's
// members, with integers as their exact digits; "ok" and the state excluded.
func members(a answer) map[string]any {
	switch v := a.value.(type) {
	case *Policy:
		return map[string]any{"outcome": v.Outcome}
	case *Release:
		return map[string]any{"effective_at": v.EffectiveAt, "key_id": v.KeyID,
			"minimum_client_version": num(v.MinimumClientVersion), "reason": v.Reason}
	case *Update:
		return map[string]any{"build": num(v.Build), "key_id": v.KeyID, "name": v.Name, "platform": v.Platform,
			"sha256": v.Sha256, "size": num(v.Size), "url": v.URL}
	case *Attestation:
		var id any
		if v.CommitmentID != nil {
			id = *v.CommitmentID
		}
		return map[string]any{"commitment_id": id, "commitment_status": v.CommitmentStatus,
			"policy_seq": num(v.PolicySeq), "server_time": v.ServerTime}
	}
	var rejection *Rejection
	if !errors.As(a.err, &rejection) {
		return nil
	}
	out := map[string]any{"error": string(rejection.Code)}
	switch rejection.Code {
	case CodeNotEffectiveUntil:
		out["effective_at"] = rejection.EffectiveAt
	case CodeClientTooOld:
		out["minimum_client_version"] = num(rejection.MinimumClientVersion)
	case CodeNotNewer:
		out["build"] = num(rejection.Build)
	}
	return out
}

// check compares one answer with the expected result text, member by member.
func check(t *testing.T, c testCase, a answer, want string) {
	t.Helper()
	if got := a.text(); got != want {
		t.Errorf("%s: got %q (error %v), want %s", c.label(), got, a.err, want)
		return
	}
	var parsed map[string]any
	decode(t, []byte(want), &parsed)
	ok := parsed["ok"] == true
	if ok != (a.err == nil) {
		t.Errorf("%s: ok is %v but the error is %v", c.label(), ok, a.err)
	}
	delete(parsed, "ok")
	if policy, isPolicy := a.value.(*Policy); isPolicy {
		// Members are written in name order, so the state is the last one.
		if rebuilt := `{"ok":true,"outcome":"` + policy.Outcome + `","state":` + policy.State + `}`; rebuilt != want {
			t.Errorf("%s: the state read is not the state written: %s", c.label(), policy.State)
		}
		delete(parsed, "state")
	}
	if got := members(a); !reflect.DeepEqual(got, parsed) {
		t.Errorf("%s: typed view %v, want %v", c.label(), got, parsed)
	}
}

func TestEveryConformanceVector(t *testing.T) {
	cases := loadCases(t)
	var throughString, notExpressible int
	seen := map[Code]bool{}
	for _, c := range cases {
		switch c.export {
		case "zorvane_version":
			var want string
			decode(t, c.expected, &want)
			if got := Version(); got != want {
				t.Errorf("%s: version %q, want %q", c.label(), got, want)
			}
			continue
		case "zorvane_clamp_offline_runtime":
			var want json.Number
			decode(t, c.expected, &want)
			if got := num(ClampOfflineRuntime(c.int64(t, "seconds"))); got != want {
				t.Errorf("%s: clamp %s, want %s", c.label(), got, want)
			}
			continue
		}
		var want string
		decode(t, c.expected, &want)

		// A text holding a NUL cannot be handed to C: the binding refuses it,
		// naming the first such argument, and the case is not expressible.
		if name := firstNul(c); name != "" {
			notExpressible++
			t.Logf("not expressible (a text holds a NUL): %s", c.label())
			err := callBytes(t, c).err
			var argErr *ArgumentError
			if goName := strings.ReplaceAll(name, "_id", "ID"); !errors.As(err, &argErr) || argErr.Argument != goName {
				t.Errorf("%s: want an ArgumentError naming %s, got %v", c.label(), name, err)
			}
			continue
		}
		a := callBytes(t, c)
		check(t, c, a, want)
		var rejection *Rejection
		if errors.As(a.err, &rejection) {
			seen[rejection.Code] = true
		}
		if s, ok := callString(t, c); ok {
			check(t, c, s, want)
			throughString++
		}
	}
	if throughString < len(cases)/2 {
		t.Errorf("only %d of %d cases ran through the string forms", throughString, len(cases))
	}
	if notExpressible == 0 {
		t.Errorf("no case held a NUL: the refusal went untested")
	}
	// Every code but "internal" is provoked by some vector and read back.
	for _, code := range AllCodes {
		if !seen[code] && code != CodeInternal {
			t.Errorf("no vector answered %s", code)
		}
	}
}

func firstNul(c testCase) string {
	for _, name := range textArgs[c.export] {
		if bytes.IndexByte(c.args[name].text, 0) >= 0 {
			return name
		}
	}
	return ""
}

// The Code constants, and the members the Rejection fields carry, follow the
// library's own list of codes.
func TestCodesMatchCodesJSON(t *testing.T) {
	path := filepath.Join(conformanceDir(), "codes.json")
	data, err := os.ReadFile(path)
	if err != nil {
		t.Fatalf("codes.json is needed to check the codes: set ZORVANE_CONFORMANCE_DIR to an installed "+
			"share/zorvane/conformance or a build's (%v)", err)
	}
	var doc struct {
		Codes []struct {
			Code   Code `json:"code"`
			Member *struct {
				Name string `json:"name"`
				Type string `json:"type"`
			} `json:"member"`
		} `json:"codes"`
	}
	decode(t, data, &doc)
	var listed []Code
	carried := map[Code]string{}
	for _, entry := range doc.Codes {
		listed = append(listed, entry.Code)
		if entry.Member != nil {
			carried[entry.Code] = entry.Member.Name + ":" + entry.Member.Type
		}
	}
	if !reflect.DeepEqual(listed, AllCodes) {
		t.Errorf("codes.json lists %v\nthe package has %v", listed, AllCodes)
	}
	// What members() reads from a Rejection for each code, with its Go kind.
	want := map[Code]string{
		CodeNotEffectiveUntil: "effective_at:string",
		CodeClientTooOld:      "minimum_client_version:integer",
		CodeNotNewer:          "build:integer",
	}
	if !reflect.DeepEqual(carried, want) {
		t.Errorf("codes.json's members %v, the Rejection carries %v", carried, want)
	}
}
