package zorvane

import (
	"runtime"
	"sync"
	"testing"
)

// Many goroutines calling at once get the answers one goroutine gets.
func TestManyGoroutinesAgreeWithOne(t *testing.T) {
	var cases []testCase
	for _, c := range loadCases(t) {
		if _, verifying := textArgs[c.export]; verifying && firstNul(c) == "" {
			cases = append(cases, c)
		}
	}
	want := make([]string, len(cases))
	for i, c := range cases {
		want[i] = callBytes(t, c).text()
	}
	workers := 4 * runtime.GOMAXPROCS(0)
	if workers < 8 {
		workers = 8
	}
	var wg sync.WaitGroup
	failures := make(chan string, workers)
	for w := 0; w < workers; w++ {
		wg.Add(1)
		go func(w int) {
			defer wg.Done()
			// Each worker starts elsewhere, so different calls overlap.
			for k := range cases {
				i := (k + w*len(cases)/workers) % len(cases)
				if got := callBytes(t, cases[i]).text(); got != want[i] {
					failures <- cases[i].label() + ": " + got
					return
				}
			}
		}(w)
	}
	wg.Wait()
	close(failures)
	for failure := range failures {
		t.Error(failure)
	}
}
