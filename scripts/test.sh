#!/usr/bin/env bash
# Sets up, builds and runs every test suite: Linux, Linux with sanitizers, Windows under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh all

for preset in default sanitize windows; do
  echo "== $preset" >&2
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done
