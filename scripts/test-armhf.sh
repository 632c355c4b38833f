#!/usr/bin/env bash
# Cross-builds for 32-bit ARM Linux (armhf: 32-bit long and size_t, libstdc++)
# and runs the unit, ABI and corpus-replay tests under qemu-user (see
# test-cross.sh).
exec bash "$(dirname "$0")/test-cross.sh" armhf
