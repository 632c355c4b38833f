#!/usr/bin/env bash
# Runs a Windows program under wine in a prefix of its own: the build's
# (--prefix DIR), else $WINEPREFIX, else one under ~/.cache. The prefix is made
# once, non-interactively, and set to report Windows 10, below which Node
# refuses to start. Wine's own diagnostics stay off.
# Usage: wine-run.sh [--prefix DIR] PROGRAM.exe [ARGS...]
set -euo pipefail
if [ "${1:-}" = "--prefix" ]; then
  # Wine takes only an absolute prefix.
  mkdir -p "$2"
  WINEPREFIX="$(cd "$2" && pwd)"
  export WINEPREFIX
  shift 2
fi
export WINEPREFIX="${WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/zorvane/wine}"
export WINEDEBUG="${WINEDEBUG:--all}"
# No installer dialogs for the .NET and HTML runtimes, which nothing here needs.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
# Debian's wine64 package keeps the 64-bit loader out of PATH.
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)

if [ ! -f "$WINEPREFIX/.zorvane-ready" ]; then
  mkdir -p "$WINEPREFIX"
  # Tests start in parallel: the first one makes the prefix, the rest wait.
  exec 9>"$WINEPREFIX.lock"
  flock 9
  if [ ! -f "$WINEPREFIX/.zorvane-ready" ]; then
    WINEARCH=win64 "$wine" wineboot --init >/dev/null 2>&1
    "$wine" reg add 'HKCU\Software\Wine' /v Version /d win10 /f >/dev/null 2>&1
    wineserver -w
    touch "$WINEPREFIX/.zorvane-ready"
  fi
  flock -u 9
  exec 9>&-
fi
exec "$wine" "$@"
