#!/usr/bin/env bash
# Proves on the built shared library that it carries the hardening we ask the
# toolchain for: full RELRO, no executable stack, stack protection, and
# fortified libc calls wherever the compiler could check a size.
set -euo pipefail
lib=${1:-build/release/src/libzorvane.so}
build_dir=$(dirname "$(dirname "$lib")")
fail=0
check() { if eval "$2"; then echo "ok   $1"; else echo "FAIL $1"; fail=1; fi; }

check "full RELRO (GNU_RELRO segment)" "readelf -lW '$lib' | grep -q GNU_RELRO"
check "full RELRO (BIND_NOW)" "readelf -dW '$lib' | grep -Eq 'BIND_NOW|FLAGS_1.*NOW'"
check "non-executable stack" "readelf -lW '$lib' | grep GNU_STACK | grep -vq RWE"
# grep reads to the end: a -q that stops early would end nm with SIGPIPE, a failure under pipefail.
check "stack protector" "nm -D '$lib' | grep __stack_chk_fail >/dev/null"
# Fortification leaves no mark when no call has a size the compiler can see,
# so the compile commands that built the library are checked as well.
check "_FORTIFY_SOURCE=2 on every library object" \
  "[ -f '$build_dir/compile_commands.json' ] && python3 -c \"
import json,sys
cmds=[c for c in json.load(open('$build_dir/compile_commands.json')) if '/src/' in c['file']]
sys.exit(0 if cmds and all('-D_FORTIFY_SOURCE=2' in c['command'] and '-fstack-protector-strong' in c['command'] for c in cmds) else 1)\""
exit $fail
