#!/usr/bin/env bash
# Sets everything up on a fresh Debian 12 machine and builds a release. With a
# display (DISPLAY or WAYLAND_DISPLAY set) and no argument it starts Framewell's
# windows; otherwise it runs the headless main job: for now, what framewell-cli
# reads from the sample movie (or the movie given as the first argument).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh --runtime-only
cmake --preset release >/dev/null
cmake --build --preset release
if [ $# -eq 0 ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
  exec build/release/app/shell/Framewell
fi
if [ $# -eq 0 ]; then
  echo "No display found (DISPLAY and WAYLAND_DISPLAY are unset): running the headless job." >&2
  echo "To start the windows, run ./run.sh from a desktop session, or: build/release/app/shell/Framewell" >&2
fi
movie="${1:-samples/demo.swf}"
exec build/release/cli/framewell-cli info "$movie"
