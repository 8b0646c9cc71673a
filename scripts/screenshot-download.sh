#!/usr/bin/env bash
# Regenerates docs/download-page.png and docs/install-page-download.png: the download example
# (examples/Quillet-download.nsi) mid-download on its download page, then on the install page
# (the section's download), under Xvfb on a display number nobody uses, against a slow loopback
# server.
# DIST=<a laid-out dist folder> uses a built plug-in; otherwise one is built in
# build/screenshot.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
work="$PWD/build/screenshot"
mkdir -p "$work/run"
dist="${DIST:-}"
if [ -z "$dist" ]; then
  cmake --preset windows -B "$work" -DQUILLET_DIST="$work/dist" >/dev/null
  cmake --build "$work" --target dist
  dist="$work/dist"
fi

display=""
for n in $(seq 150 199); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=$n; break; fi
done
[ -n "$display" ] || { echo "no free X display between :150 and :199" >&2; exit 1; }

pids=()
cleanup() {
  WINEPREFIX="$work/prefix" wineserver -k 2>/dev/null || true
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
}
trap cleanup EXIT

python3 tests/e2e/servers/download.py --port 0 --lifetime 120 >"$work/run/server.json" &
pids+=($!)
for _ in $(seq 50); do [ -s "$work/run/server.json" ] && break; sleep 0.1; done
port=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["port"])' "$work/run/server.json")

rm -rf "$work/run/dist"
cp -r "$dist" "$work/run/dist"
example="$work/run/dist/Examples/Quillet"
# 100 kB at 10 kB/s each: the page shows its transfer for about 10 s and moves on by itself, then
# the install page shows the section's for about 10 s.
makensis -V2 -DQUILLET_DOWNLOAD_AUTONEXT -DURL="http://127.0.0.1:$port/slow/100000" \
  -DSECTION_URL="http://127.0.0.1:$port/slow/100000" "$example/Quillet-download.nsi"

Xvfb ":$display" -screen 0 640x480x24 -nolisten tcp &
pids+=($!)
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY
export WINEARCH=win32 WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=":$display"
if [ ! -f "$WINEPREFIX/system.reg" ]; then wineboot -i >/dev/null 2>&1; fi
wineserver -w

wine "$example/Quillet-download.exe" &
installer=$!
pids+=($installer)
# Roughly half of each file.
sleep 6
import -display ":$display" -window root docs/download-page.png
echo "wrote docs/download-page.png"
sleep 10
import -display ":$display" -window root docs/install-page-download.png
echo "wrote docs/install-page-download.png"
timeout 60 tail --pid="$installer" -f /dev/null || true
