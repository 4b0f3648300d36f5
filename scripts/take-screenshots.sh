#!/usr/bin/env bash
# Takes the screenshots of docs/screenshots/ from the real windows, on a virtual
# X display: each window is shown by fw-window-gallery, captured from the screen,
# cut to its rounded outline and given a soft shadow.
#   scripts/take-screenshots.sh [BUILD_DIR]   (default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/release}"
gallery="$build/app/shell/fw-window-gallery"
[ -x "$gallery" ] || { echo "build fw-window-gallery first ($gallery)" >&2; exit 1; }
out=docs/screenshots
mkdir -p "$out"

# FW_XVFB_DISPLAY (a number) picks the display, as for the window tests.
display=":${FW_XVFB_DISPLAY:-$(( 90 + RANDOM % 100 ))}"
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
sleep 1
export DISPLAY="$display" QT_QPA_PLATFORM=xcb ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"

shot() {  # view file [square]
  local view=$1 file=$2 shape=${3:-rounded} geo="" pid
  "$gallery" "$view" > /tmp/fw-gallery.$$ 2>/dev/null &
  pid=$!
  for _ in $(seq 1 100); do
    geo=$(grep -m1 '^GEOMETRY' /tmp/fw-gallery.$$ || true)
    [ -n "$geo" ] && break
    sleep 0.1
  done
  sleep 0.5
  [ -n "$geo" ] || { echo "$view: no window" >&2; kill $pid; return 1; }
  read -r _ x y w h <<< "$geo"
  local outline="rectangle 0,0,$((w - 1)),$((h - 1))"
  if [ "$shape" = rounded ]; then
    # The rounded outline leaves out the first row and column.
    x=$((x + 1)); y=$((y + 1)); w=$((w - 1)); h=$((h - 1))
    outline="roundrectangle 0,0,$((w - 1)),$((h - 1)),4,4"
  fi
  import -window root -crop "${w}x${h}+${x}+${y}" +repage /tmp/fw-shot.$$.png
  convert /tmp/fw-shot.$$.png \
    \( -size "${w}x${h}" xc:none -fill white \
       -draw "$outline" \) \
    -alpha set -compose DstIn -composite \
    \( +clone -background '#0b1020' -shadow 45x10+0+6 \) +swap \
    -background none -compose Over -layers merge +repage "$out/$file"
  kill $pid 2>/dev/null || true
  wait $pid 2>/dev/null || true
  echo "$out/$file"
}

shot splash splash.png square
shot main main-window.png
shot about about.png
shot sure-ask message-ask.png
shot sure-notice message-notice.png
shot sure-overwrite message-overwrite.png
for f in gif jpg bmp tga tif ico; do shot "export-$f" "export-$f.png"; done
rm -f /tmp/fw-gallery.$$ /tmp/fw-shot.$$.png
# The window test below starts a display of its own (the same number when given).
kill $xvfb 2>/dev/null || true
wait $xvfb 2>/dev/null || true

# The main window with samples/demo.swf open (work area narrowed by typing and by
# dragging the start marker) and a failed open, from the real program driven with
# xdotool; the same run checks what the window shows.
python3 tests/shell/main_window_xvfb.py --framewell "$build/app/shell/Framewell" \
  --cli "$build/cli/framewell-cli" --shots "$out"
