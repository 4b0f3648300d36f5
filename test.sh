#!/usr/bin/env bash
# Sets everything up on a fresh Debian 12 machine, builds with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test. Exits non-zero on any failure.
# Extra arguments go to ctest (for example: ./test.sh -R Gif). FW_BUILD_DIR picks
# another build folder than build/asan.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
dir="${FW_BUILD_DIR:-build/asan}"
cmake --preset asan -B "$dir" >/dev/null
cmake --build "$dir"
jobs=$(nproc 2>/dev/null || echo 2)
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir "$dir" --output-on-failure -j "$jobs" "$@"
