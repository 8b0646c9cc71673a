#!/usr/bin/env bash
# Builds the plug-in, starts a slow download server on 127.0.0.1:8765 and runs the download
# example (examples/Quillet-download.nsi) under Wine on the current display: watch the download
# page, press Cancel (then Retry) or wait for the end, then watch the section's download on the
# install page.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
if [ -z "${DISPLAY:-}" ]; then
  echo "needs a display (DISPLAY is not set); scripts/screenshot-download.sh runs it under Xvfb" >&2
  exit 1
fi

cmake --preset windows >/dev/null
cmake --build --preset windows

out="$PWD/build/download-example"
mkdir -p "$out"
rm -rf "$out/dist"
cp -r dist "$out/dist"
example="$out/dist/Examples/Quillet"
makensis -V2 "$example/Quillet-download.nsi"

python3 tests/e2e/servers/download.py --port 8765 --lifetime 600 &
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT

unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY
export WINEARCH=win32 WINEPREFIX="$out/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "making a Wine prefix in $WINEPREFIX"
  wineboot -i >/dev/null 2>&1
fi
status=0
wine "$example/Quillet-download.exe" || status=$?
wineserver -k || true
echo "Quillet-download.exe exited $status"
