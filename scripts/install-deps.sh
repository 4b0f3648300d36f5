#!/usr/bin/env bash
# Installs what building, running and testing Framewell need, from Debian 12 packages.
# Idempotent: does nothing when every package is already present.
set -euo pipefail

# Build and run.
BUILD_PKGS=(
  build-essential cmake ninja-build pkg-config ccache
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6svg6 libqt6opengl6-dev
  libgl-dev
  zlib1g-dev liblzma-dev libzstd-dev libjpeg62-turbo-dev libpng-dev libtiff-dev libexif-dev
  libfreetype-dev libfontconfig-dev fonts-dejavu-core fonts-liberation2 fonts-inter fonts-droid-fallback
  libavcodec-dev libavutil-dev libswscale-dev libavformat-dev libwebp-dev
)
# Tests and benchmarks only: independent decoders and peers to measure against.
TEST_PKGS=(
  libgtest-dev libgmock-dev libbenchmark-dev
  libgif-dev imagemagick ffmpeg gifsicle webp
  xvfb xdotool libxcb1-dev python3 tesseract-ocr
  parallel python3-yaml shellcheck python3-matplotlib groff-base
)
# Making and checking the Debian package (cpack --preset deb).
PACKAGE_PKGS=(dpkg-dev file lintian)

want=("${BUILD_PKGS[@]}")
case "${1:-}" in
  --runtime-only) ;;
  --package) want+=("${PACKAGE_PKGS[@]}") ;;
  *) want+=("${TEST_PKGS[@]}" "${PACKAGE_PKGS[@]}") ;;
esac

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
echo "Installing: ${missing[*]}" >&2
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
