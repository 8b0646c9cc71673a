#!/usr/bin/env bash
# Runs every test: native unit tests (plain, under ASan+UBSan, and for ANSI installers), the fuzz targets for a
# bounded time, the DLL checks and end-to-end installers under Wine, and the release archive.
#
# The steps run side by side, since the end-to-end installers mostly wait on Wine and the
# network. The Windows build and its tests are the longest lane: its build has the machine first
# and its tests start as soon as it is done. Beside it the native, sanitizer and fuzz builds run
# at a lower priority, then their tests and the fuzzer (at normal priority, alone with the
# end-to-end run, so it keeps its executions). The release archive is made once the Windows lane
# is done with its build folder. Each step's output is printed whole when the step
# ends, and a summary gives every step's time.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)
logs=build/test-logs
mkdir -p "$logs"

windows_lane() {
  cmake --preset windows >/dev/null
  # The prefix is made while the DLL is compiled; the end-to-end run then reuses it.
  python3 tests/e2e/run.py --work build/windows/e2e --prepare &
  local prepare=$!
  cmake --build --preset windows -j "$jobs"
  wait "$prepare"
  ctest --preset windows
  # The release archive, and every example built from it for every target.
  bash scripts/package.sh
}

native_build() {
  cmake --preset "$1" >/dev/null
  nice -n 10 cmake --build --preset "$1" -j "$jobs"
}

started=$(date +%s)
status=0
summary=()
declare -A step_of

start() {
  local name=$1
  shift
  ( set -euo pipefail; "$@" ) >"$logs/$name.log" 2>&1 &
  step_of[$!]=$name
}

# Waits for the named steps, printing each one's output as it ends.
finish() {
  local pids=() pid
  for pid in "${!step_of[@]}"; do
    if [[ " $* " == *" ${step_of[$pid]} "* ]]; then pids+=("$pid"); fi
  done
  while [ ${#pids[@]} -gt 0 ]; do
    local code=0 ended name result
    wait -n -p ended "${pids[@]}" || code=$?
    name=${step_of[$ended]}
    unset "step_of[$ended]"
    for pid in "${!pids[@]}"; do
      if [ "${pids[$pid]}" = "$ended" ]; then unset "pids[$pid]"; fi
    done
    cat "$logs/$name.log"
    result=passed
    if [ "$code" -ne 0 ]; then result="FAILED (exit $code)"; status=1; fi
    summary+=("$(printf '%-13s %s at %d s' "$name" "$result" $(($(date +%s) - started)))")
    echo "== $name: $result"
  done
}

start windows windows_lane
start native-build native_build native
start asan-build native_build native-asan
start ansi-build native_build native-ansi
start fuzz-build nice -n 10 bash scripts/fuzz.sh build
finish native-build asan-build ansi-build fuzz-build
start native-tests ctest --preset native -j "$jobs"
start asan-tests ctest --preset native-asan -j "$jobs"
start ansi-tests ctest --preset native-ansi -j "$jobs"
start fuzz bash scripts/fuzz.sh run
finish native-tests asan-tests ansi-tests fuzz windows

echo "== summary (every step's end, counted from the start; logs in $logs/)"
printf '   %s\n' "${summary[@]}"
echo "   whole run: $(($(date +%s) - started)) s"
exit $status
