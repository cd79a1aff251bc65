#!/usr/bin/env bash
# Runs the suites that run the game, the framework or the example under the validation layer (CTest
# label `validation`) once more, under a current Khronos validation layer instead of the system's
# (Debian's is 1.3.239): the build in ./build is tested as it is. The layer is the one kept beside the
# project, in ../shared/tools/validation-layer-1.4.359 from the project's root; where it is not there
# (on a user's own machine, say) this says so and succeeds.
# Usage: run-current-layer-tests.sh [-j N]: N tests at once, else the JOBS variable, else one per processor.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${JOBS:-$(nproc)}"
if [ $# -ge 2 ] && [ "$1" = "-j" ]; then
  jobs="$2"
  shift 2
fi
[ $# -eq 0 ] || { echo "run-current-layer-tests.sh: unknown argument '$1'" >&2; exit 2; }
case "$jobs" in
  ''|*[!0-9]*|0) echo "run-current-layer-tests.sh: the number of jobs must be a positive whole number, not '$jobs'" >&2; exit 2 ;;
esac
layer="$root/../shared/tools/validation-layer-1.4.359"
if [ ! -f "$layer/VkLayer_khronos_validation.json" ]; then
  echo "No current validation layer at $layer: the second pass under it is skipped."
  exit 0
fi
# The loader then takes this folder's VK_LAYER_KHRONOS_validation in place of the system's.
VK_LAYER_PATH="$(cd "$layer" && pwd)"
export VK_LAYER_PATH
echo "Under the validation layer in $VK_LAYER_PATH:"
ctest --test-dir "$root/build" -L validation --output-on-failure -j "$jobs"
