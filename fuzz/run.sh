#!/usr/bin/env bash
# Runs every fuzzer at once for SECONDS each (default 60) from the seed corpus and the sample
# surveys, keeping what they learn in build/fuzz/corpus/<harness>. A finding leaves its input in
# build/fuzz/findings/ and fails the run. Build first: cmake --preset fuzz && cmake --build --preset fuzz
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
build=build/fuzz
harnesses=(lines import)
seeds=(fuzz/corpus)
[ -d examples ] && seeds+=(examples)
mkdir -p "$build/findings"

pids=()
for harness in "${harnesses[@]}"; do
  mkdir -p "$build/corpus/$harness"
  "$build/fuzz/ts_fuzz_$harness" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/findings/$harness-" \
    "$build/corpus/$harness" "${seeds[@]}" >"$build/fuzz_$harness.log" 2>&1 &
  pids+=($!)
done

passed=0
failed=0
for i in "${!harnesses[@]}"; do
  harness=${harnesses[$i]}
  log=$build/fuzz_$harness.log
  if wait "${pids[$i]}"; then
    passed=$((passed + 1))
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz $harness: no finding in $seconds s ($runs inputs)"
  else
    failed=$((failed + 1))
    echo "fuzz $harness: FINDING (input in $build/findings/, log in $log)"
    tail -n 60 "$log"
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
