#!/usr/bin/env bash
# Cross-builds for 64-bit ARM Linux and runs the unit, ABI and corpus-replay
# tests under qemu-user (see test-cross.sh).
exec bash "$(dirname "$0")/test-cross.sh" arm64
