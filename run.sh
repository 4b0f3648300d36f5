#!/usr/bin/env bash
# Sets everything up on a fresh Debian 12 machine, builds a release and runs the
# main job: for now, what framewell-cli reads from the sample movie (or the movie
# given as the first argument).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh --runtime-only
cmake --preset release >/dev/null
cmake --build --preset release
movie="${1:-samples/demo.swf}"
exec build/release/cli/framewell-cli info "$movie"
