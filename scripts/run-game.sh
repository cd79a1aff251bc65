#!/usr/bin/env bash
# Sets up the machine, builds the game with what it reads at start-up (its generated models and
# textures, its compiled shaders) and starts it. The test programs are left to run-tests.sh.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" --target skidmire --target skidmire_assets --target skidmire_shaders
exec "$root/build/skidmire"
