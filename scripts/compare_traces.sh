#!/usr/bin/env bash
# Shows that two builds of tsimport make the same calls on the host: every sample, the fuzz seed
# corpus, the e2e data and generated surveys (1,000,000 lines with LF and with CR LF ends, and a long
# line of empty fields) are imported with --trace under several settings by both, and the traces,
# messages and exit statuses must be the same bytes.
#
#   scripts/compare_traces.sh BEFORE_TSIMPORT [AFTER_TSIMPORT] [TS_BENCH]
#
# AFTER defaults to build/default/tsimport; TS_BENCH (which generates the surveys) to
# build/bench/bench/ts_bench, and without one the generated surveys are left out. Each tsimport
# loads the module built next to it.
set -euo pipefail
cd "$(dirname "$0")/.."

before=$(realpath "$1")
after=$(realpath "${2:-build/default/tsimport}")
bench=${3:-build/bench/bench/ts_bench}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

files=(examples/*.txt fuzz/corpus/* tests/e2e/data/*.txt)
if [ -x "$bench" ]; then
  "$bench" generate 1000000 "$work/survey.txt" 1
  sed 's/$/\r/' "$work/survey.txt" >"$work/survey_crlf.txt"
  { printf 'D'; head -c 10000000 /dev/zero | tr '\0' ','; printf '\n'; } >"$work/empty_fields.txt"
  files+=("$work/survey.txt" "$work/survey_crlf.txt" "$work/empty_fields.txt")
else
  echo "no $bench: generated surveys left out" >&2
fi

settings=(
  ""
  "--set AngleUnit=0"
  "--set AngleUnit=1 --set DistUnit=2 --set PressureUnit=5 --set TempUnit=2 --set CoordOrder=2"
  "--set AngleUnit=2 --set DistUnit=3 --set PressureUnit=4 --set TempUnit=1 --set CoordOrder=1"
  "--set AngleUnit=3 --set DistUnit=1 --set PressureUnit=3"
)

# The trace, the messages and the status of one run, as one digest.
run() {
  local program=$1 file=$2 options=$3 status=0
  # shellcheck disable=SC2086 # the options are words
  "$program" --settings "$work/none.ini" $options --trace "$file" >"$work/out" 2>"$work/err" || status=$?
  echo "$status $(sha256sum <"$work/out") $(sed "s|$file|FILE|g" "$work/err" | sha256sum)"
}

compared=0
different=0
for file in "${files[@]}"; do
  for options in "${settings[@]}"; do
    if [ "$(run "$before" "$file" "$options")" != "$(run "$after" "$file" "$options")" ]; then
      echo "DIFFERENT: $file ${options:-(default settings)}"
      different=$((different + 1))
    fi
    compared=$((compared + 1))
  done
done
echo "traces compared: $compared, different: $different"
[ "$different" -eq 0 ]
