#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan+UBSan) in build/fuzz and runs each for
# ${QUILLET_FUZZ_SECONDS:-30} seconds on a copy of its seed corpus, all side by side. A target
# tests/fuzz/AREA_..._fuzz.cpp takes its seeds from tests/fuzz/corpus/AREA/. Fails on a crash.
#   fuzz.sh [build|run]   only build the targets, or only run the built ones (default: both)
# QUILLET_FUZZ_JOBS bounds the build's parallel jobs (default: the build tool's own).
set -euo pipefail
cd "$(dirname "$0")/.."
step=${1:-all}
seconds=${QUILLET_FUZZ_SECONDS:-30}
build=build/fuzz

targets=()
for src in tests/fuzz/*.cpp; do
  [ -e "$src" ] || continue
  targets+=("$(basename "$src" .cpp)")
done
if [ ${#targets[@]} -eq 0 ]; then
  echo "no fuzz targets"
  exit 0
fi
if [ "$step" != run ]; then
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DQUILLET_SANITIZE=ON -DQUILLET_FUZZ=ON >/dev/null
  cmake --build "$build" --target "${targets[@]}" ${QUILLET_FUZZ_JOBS:+-j "$QUILLET_FUZZ_JOBS"}
fi
[ "$step" != build ] || exit 0

# The targets run side by side (each on one core), so each added target costs no more time.
declare -A pid_of
for target in "${targets[@]}"; do
  area=${target%%_*}
  work="$build/corpus/$target"
  rm -rf "$work"
  mkdir -p "$work"
  if [ -d "tests/fuzz/corpus/$area" ]; then cp -r "tests/fuzz/corpus/$area/." "$work/"; fi
  "$build/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/$target-" "$work" >"$build/$target.log" 2>&1 &
  pid_of[$target]=$!
done

status=0
for target in "${targets[@]}"; do
  log="$build/$target.log"
  code=0
  wait "${pid_of[$target]}" || code=$?
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)
  if [ $code -ne 0 ]; then
    tail -n 40 "$log"
    echo "$target: FAILED (exit $code) after ${runs:-?} executions; artifacts in $build/"
    status=1
  else
    echo "$target: ${runs:-?} executions in $seconds s, no crash"
  fi
done
exit $status
