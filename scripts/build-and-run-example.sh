#!/usr/bin/env bash
# Builds Quillet.dll and dist/, then builds the example installer with makensis and runs it
# silently under Wine in a 32-bit prefix of its own, printing what it wrote.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

cmake --preset windows >/dev/null
cmake --build --preset windows

out="$PWD/build/example"
mkdir -p "$out"
cp dist/Examples/Quillet/Quillet-example.nsi "$out/"
makensis -V2 -DPLUGINS="$PWD/dist/Plugins/x86-unicode" "$out/Quillet-example.nsi"

unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY DISPLAY
export WINEARCH=win32 WINEPREFIX="$out/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "making a Wine prefix in $WINEPREFIX"
  wineboot -i >/dev/null 2>&1
fi
rm -f "$out/Quillet-example.txt"
status=0
timeout 120 wine "$out/Quillet-example.exe" /S || status=$?
wineserver -k || true
echo "Quillet-example.exe exited $status; it wrote:"
cat "$out/Quillet-example.txt"
