#!/usr/bin/env bash
# Builds the plug-in for every target, laying out dist/, and makes the release archive
# build/release/Quillet-<version>.zip from it, with build/release/SHA256SUMS beside it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

# Each Windows preset and the NSIS target its plug-in is for.
builds=(windows:x86-unicode windows-amd64:amd64-unicode windows-ansi:x86-ansi)
targets=()
for build in "${builds[@]}"; do
  preset=${build%%:*}
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --target dist
  targets+=(--target "${build#*:}")
done
python3 scripts/make_release.py --dist dist --out build/release "${targets[@]}"
(cd build/release && sha256sum -c SHA256SUMS)

# The archive as a user gets it: every example builds from it for every target.
unpacked=build/release/unpacked
rm -rf "$unpacked"
version=$(sed -n 's/^project(Quillet VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' \
  "build/release/Quillet-$version.zip" "$unpacked"
for build in "${builds[@]}"; do
  python3 tests/compile_examples.py --dist "$unpacked" --target "${build#*:}" --work build/release/examples
done
