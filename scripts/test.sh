#!/usr/bin/env bash
# Runs every test: native unit tests (plain and under ASan+UBSan), the fuzz targets for a
# bounded time, the DLL checks and end-to-end installers under Wine, and the release archive.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)

for preset in native native-asan; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done

if [ -f scripts/fuzz.sh ]; then bash scripts/fuzz.sh; fi

cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"
ctest --preset windows

# The release archive, and every example built from it for every target.
bash scripts/package.sh
