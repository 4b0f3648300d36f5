#!/usr/bin/env bash
# Sets everything up on a fresh Debian 12 machine and builds a release of the
# programs alone (the "app" preset: no tests and no benchmarks, so it needs none of
# their packages, present or not). With a display (DISPLAY or WAYLAND_DISPLAY set)
# and no argument it starts Framewell's windows. Otherwise it runs the headless
# main job: converts the sample movie (or the movie given as the first argument)
# into an animated GIF beside it, with the program's default settings ("Best",
# 0.1 s, looping, the movie's own size), and prints the GIF's path.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
# Resolved before changing folder, so a relative argument means what the caller meant.
movie="$(realpath -m -s -- "${1:-$here/samples/demo.swf}")"
cd "$here"
./scripts/install-deps.sh --runtime-only
cmake --preset app >/dev/null
cmake --build --preset app

if [ $# -eq 0 ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
  exec build/app/app/shell/Framewell
fi
if [ $# -eq 0 ]; then
  echo "No display found (DISPLAY and WAYLAND_DISPLAY are unset): running the headless job." >&2
  echo "To start the windows, run ./run.sh in a desktop session, or build/app/app/shell/Framewell." >&2
fi

# The headless job: the export of the main window with its start settings. The GIF
# is named after the movie (its name up to the last ".") and replaces an earlier one.
convert_headless() {
  local movie="$1" name base
  build/app/cli/framewell-cli convert "$movie" --yes >/dev/null
  name="${movie##*/}"
  base="${name%.*}"
  printf '%s\n' "${movie%/*}/${base}.gif"
}

convert_headless "$movie"
