#!/usr/bin/env bash
# Retakes the README's screenshot (docs/screenshot.png): the first view of the game as the game
# play test sees it, in a private X server on lavapipe.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
mkdir -p "$root/docs"
rm -f "$root/docs/screenshot.png"
SKIDMIRE_SCREENSHOT="$root/docs/screenshot.png" \
  ctest --test-dir "$root/build" --output-on-failure -R 'GamePlay\.DriveHideHudResetAndQuit'
test -s "$root/docs/screenshot.png"
echo "docs/screenshot.png retaken"
