#!/usr/bin/env bash
# Builds Quillet.dll for the three targets and lays out dist/, and quillet-collector into
# build/collector/; then builds the example installer with makensis for each target and runs the
# x86-unicode one silently under Wine in a 32-bit prefix of its own, printing what it wrote.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

for preset in windows windows-amd64 windows-ansi; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
done
cmake --preset collector >/dev/null
cmake --build --preset collector

# A copy of dist/, so the example finds Quillet.nsh and the plug-in as it does in the package.
out="$PWD/build/example"
mkdir -p "$out"
rm -rf "$out/dist"
cp -r dist "$out/dist"
example="$out/dist/Examples/Quillet"
# The ANSI scripts leave out "Unicode true", which would switch that target back to x86-unicode.
makensis -V2 "-XTarget amd64-unicode" "$example/Quillet-example.nsi" "-XOutFile $out/Quillet-example-amd64.exe"
makensis -V2 "-XTarget x86-ansi" -DANSI "$example/Quillet-example.nsi" "-XOutFile $out/Quillet-example-ansi.exe"
makensis -V2 "$example/Quillet-example.nsi"

unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY DISPLAY
export WINEARCH=win32 WINEPREFIX="$out/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "making a Wine prefix in $WINEPREFIX"
  wineboot -i >/dev/null 2>&1
fi
status=0
timeout 120 wine "$example/Quillet-example.exe" /S || status=$?
wineserver -k || true
echo "Quillet-example.exe exited $status; it wrote:"
cat "$example/Quillet-example.txt"
