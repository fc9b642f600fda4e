#!/usr/bin/env bash
# Sets up, builds and runs every test suite: Linux, Linux with sanitizers, Windows under Wine, a
# plain Release build as a packager makes it, and the fuzzers for a minute.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh all

# Cheap checks first: a merge left half done, and code that clang-format would change.
if git grep -I -n -E '^<<<<<<< |^=======$|^>>>>>>> ' -- . ; then
  echo "conflict markers in the tracked files above" >&2
  exit 1
fi
git ls-files -z -- '*.h' '*.cpp' | xargs -0 clang-format --dry-run --Werror

# tsan builds and runs the tests of what runs on several threads: the module tests (the plug-in object's
# count is shared across threads) and tsimport's watchdog and change watch.
for preset in default sanitize tsan windows; do
  echo "== $preset" >&2
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done

# A packager's build: plain CMake, no preset, warnings not errors. Building is the check; the module
# and tsimport with its GDAL module are what a package holds.
echo "== plain Release" >&2
cmake -S . -B build/plain-release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/plain-release --target TS_670_680 tsimport tsimport_gdal

# The fuzzers, each for a bounded time; fuzz/run.sh SECONDS runs them longer.
echo "== fuzz" >&2
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
bash fuzz/run.sh 60
