#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a while, each from its seeds
# (tests/data/fuzz/<Target>) and its own growing corpus, and prints per
# target the executions per second and the coverage reached. Fails when any
# target found a crash, a leak, a timeout or undefined behaviour; the input
# that did it is kept under <build>/findings/<Target>/.
#
#   tools/run-fuzzers.sh <fuzz build folder> <seconds per target>
set -uo pipefail

build=${1:?fuzz build folder}
seconds=${2:-20}
root=$(cd "$(dirname "$0")/.." && pwd)
failed=()
summary=()

for binary in "$build"/fuzz_*; do
  [ -x "$binary" ] || continue
  name=${binary##*/fuzz_}
  corpus=$build/corpus/$name
  findings=$build/findings/$name
  seeds=$root/tests/data/fuzz/$name
  log=$build/logs/$name.log
  mkdir -p "$corpus" "$findings" "$(dirname "$log")"
  inputs=("$corpus")
  [ -d "$seeds" ] && inputs+=("$seeds")
  echo "== $name"
  "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$findings/" "${inputs[@]}" >"$log" 2>&1
  status=$?
  speed=$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$log" | tail -1 | grep -o '[0-9]*$')
  coverage=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*$')
  line=$(printf '%-28s %8s exec/s  coverage %6s' "$name" "${speed:-?}" "${coverage:-?}")
  if [ $status -ne 0 ]; then
    reason=$(grep -m1 -oE 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)[^(]*|runtime error: .*' "$log" | head -1)
    line="$line  FAILED (${reason:-exit $status}); log $log, inputs in $findings"
    failed+=("$name")
  fi
  echo "$line"
  summary+=("$line")
done

echo
echo "== fuzzing summary"
printf '%s\n' "${summary[@]}"
if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzzing found faults in: ${failed[*]}" >&2
  exit 1
fi
