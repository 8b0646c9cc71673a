#!/usr/bin/env bash
# Runs every test: native unit tests (plain, under ASan+UBSan, and for ANSI installers), the fuzz
# targets for a bounded time, the DLL checks and end-to-end installers under Wine for every plug-in target and
# every e2e setup, and the release archive.
#
# The steps run side by side, since the end-to-end installers mostly wait on Wine and the
# network: the three Windows builds (their prefixes are made meanwhile) and then the e2e runs of
# all three, which are the longest lane; beside them three lanes of native builds, each build
# followed by its tests: the plain and then the ANSI one, the sanitizer one, and the fuzz targets
# with the fuzzer (at normal priority, so it keeps its executions); the statistics collector, built
# beside the Windows builds, since e2e cases start it; last the release archive.
# Each build takes a third of the cores, so six at once keep about two jobs per core: seven builds
# with a job per core each ran the machine out of memory (a sanitizer build's compiler takes
# hundreds of MB). Each step's output is printed whole when the step ends; a summary gives
# every step's time and every e2e setup's.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(( $(nproc) / 3 > 0 ? $(nproc) / 3 : 1 ))
logs=build/test-logs
mkdir -p "$logs"
windows_presets=(windows windows-amd64 windows-ansi)

windows_build() {
  cmake --preset "$1" >/dev/null
  # The build's prefixes are made while its DLL is compiled; its e2e run then reuses them.
  ctest --preset "$1" -R '^e2e_prefix_' >/dev/null &
  local prepare=$!
  cmake --build --preset "$1" -j "$jobs"
  wait "$prepare"
}

native_build_and_test() {
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" -j "$jobs"
  ctest --preset "$1" -j "$jobs"
}

native_lane() {
  native_build_and_test native
  native_build_and_test native-ansi
}

# The collector program, which the statistics e2e cases start.
collector_build() {
  cmake --preset collector >/dev/null
  cmake --build --preset collector -j "$jobs"
}

fuzz_lane() {
  QUILLET_FUZZ_JOBS=$jobs bash scripts/fuzz.sh build
  bash scripts/fuzz.sh run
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
    summary+=("$(printf '%-20s %s at %d s' "$name" "$result" $(($(date +%s) - started)))")
    echo "== $name: $result"
  done
}

for preset in "${windows_presets[@]}"; do start "$preset-build" windows_build "$preset"; done
start native native_lane
start native-asan native_build_and_test native-asan
start fuzz fuzz_lane
start collector-build collector_build
# Every Windows build lays out the shared parts of dist/, which the e2e runs read.
finish "${windows_presets[@]/%/-build}" collector-build
for preset in "${windows_presets[@]}"; do start "$preset-e2e" ctest --preset "$preset"; done
finish native native-asan fuzz "${windows_presets[@]/%/-e2e}"
# The release archive, and every example built from it for every target.
start package bash scripts/package.sh
finish package

echo "== summary (every step's end, counted from the start; logs in $logs/)"
printf '   %s\n' "${summary[@]}"
for preset in "${windows_presets[@]}"; do
  python3 tests/e2e/run.py --work "build/$preset/e2e" --times | sed 's/^/   /'
done
echo "   whole run: $(($(date +%s) - started)) s"
exit $status
