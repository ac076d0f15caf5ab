#!/usr/bin/env bash
# Installs what Markwise needs to build, run and test on Debian 12 (run as root; only what is missing is
# installed), then configures and builds it in build/: the targets given, or everything.
#
#   scripts/setup.sh [TARGET...]
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libgtest-dev libbenchmark-dev
  clang libclang-rt-14-dev
  fonts-wqy-microhei fonts-wine fontconfig
  iproute2 util-linux
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The window is laid out for Tahoma 8 pt. Debian ships a Tahoma-metric face outside the font path; make it
# visible to fontconfig. The Chinese captions come from WenQuanYi.
if [ -f /usr/share/wine/fonts/tahoma.ttf ] && ! fc-list | grep -qi 'tahoma'; then
  mkdir -p /usr/local/share/fonts/markwise
  ln -sf /usr/share/wine/fonts/tahoma.ttf /usr/local/share/fonts/markwise/tahoma.ttf
  fc-cache -f >/dev/null
fi

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=()
[ "$#" -eq 0 ] || targets=(--target "$@")
cmake --build "$top/build" -j"$(nproc)" "${targets[@]}"
