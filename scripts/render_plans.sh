#!/usr/bin/env bash
# Renders plans to PNG pictures with headless Chromium, to look at them as a reader would.
#   scripts/render_plans.sh              every sample in examples/ through build/default/tsimport
#                                        --format svg, into build/plans/NAME.svg and NAME.png
#   scripts/render_plans.sh FILE.svg...  the given SVG files, each FILE.png beside it
# Chromium is not needed by the build or the tests: `bash scripts/setup.sh render` installs it.
set -euo pipefail
cd "$(dirname "$0")/.."

browser=$(command -v chromium || command -v chromium-browser || command -v google-chrome || true)
if [ -z "$browser" ]; then
  echo "render_plans.sh: no Chromium found; install it with: bash scripts/setup.sh render" >&2
  exit 2
fi

# The drawing's own size, from the root element's width and height, rounded up to whole pixels.
svg_size() {
  local root width height
  root=$(tr '\n' ' ' < "$1" | grep -o '<svg[^>]*>' | head -n 1)
  width=$(sed -n 's/.* width="\([0-9.]*\)".*/\1/p' <<< "$root")
  height=$(sed -n 's/.* height="\([0-9.]*\)".*/\1/p' <<< "$root")
  printf '%s,%s' "$(awk -v v="${width:-800}" 'BEGIN { printf "%d", v == int(v) ? v : int(v) + 1 }')" \
                 "$(awk -v v="${height:-600}" 'BEGIN { printf "%d", v == int(v) ? v : int(v) + 1 }')"
}

render() {
  local svg=$1 png=${1%.svg}.png
  # --no-sandbox: Chromium refuses to run as root with its sandbox, as it is in containers.
  "$browser" --headless --no-sandbox --disable-gpu --hide-scrollbars --force-device-scale-factor=1 \
             --window-size="$(svg_size "$svg")" --screenshot="$(realpath -m "$png")" \
             "file://$(realpath "$svg")" >/dev/null 2>&1
  [ -s "$png" ] || { echo "render_plans.sh: $svg was not rendered" >&2; return 1; }
  echo "$png"
}

if [ $# -gt 0 ]; then
  for svg in "$@"; do render "$svg"; done
  exit 0
fi

tsimport=build/default/tsimport
[ -x "$tsimport" ] || { echo "render_plans.sh: build the default preset first ($tsimport)" >&2; exit 2; }
mkdir -p build/plans
for sample in examples/*.txt; do
  name=$(basename "$sample" .txt)
  # A sample with mistakes still has a plan; its messages are not what we look at here.
  "$tsimport" --format svg -o "build/plans/$name.svg" "$sample" 2>/dev/null || true
  render "build/plans/$name.svg"
done
