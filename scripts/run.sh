#!/usr/bin/env bash
# Sets up what is missing, builds, and starts Markwise in the sample run folder beside a virtual ticket
# printer, so the whole job can be tried without hardware.
#
# Both run in a private network namespace of their own with only loopback up: the printer listens on
# 127.0.0.1 (TCP 9100, TCP 4000, UDP 3000), Markwise's "EtherNet" search finds it there, and neither the
# search's broadcasts nor anything else reach the machine's real networks. The printer also offers a serial
# line, linked as /tmp/markwise-printer (sample/temp/Ports.ini maps COM1 to it). It prints what it was told
# in this terminal and draws each ticket into out/tickets/.
#
# With no display, the window is shown on a virtual screen served over VNC at 127.0.0.1:5900.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$top/scripts/setup.sh" markwise KQNetPortAPI KqUsbInt DLPortIO printer-sim

tickets="$top/out/tickets"
mkdir -p "$tickets"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  for p in xvfb x11vnc; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
      DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$p"
  done
  export DISPLAY=:77
  Xvfb "$DISPLAY" -screen 0 800x600x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  sleep 1
  x11vnc -display "$DISPLAY" -localhost -rfbport 5900 -forever -nopw -quiet >/dev/null 2>&1 &
  vnc=$!
  trap 'kill $vnc $xvfb 2>/dev/null || true' EXIT
  echo "No display here: Markwise is on a virtual screen; view it with a VNC viewer at 127.0.0.1:5900."
fi

# Root can make the namespace directly; anyone else through a user namespace.
unshare_opts=(--net)
[ "$(id -u)" -eq 0 ] || unshare_opts=(--user --map-root-user --net)

cd "$top/sample"
unshare "${unshare_opts[@]}" bash -c '
  set -e
  ip link set lo up
  "$1/build/bin/printer-sim" --address 127.0.0.1 --serial-link /tmp/markwise-printer --tickets "$2" \
    > >(sed -u "s/^/[printer] /") &
  printer=$!
  trap "kill \$printer 2>/dev/null || true" EXIT
  sleep 1
  "$1/build/bin/markwise" || true
' run "$top" "$tickets"
