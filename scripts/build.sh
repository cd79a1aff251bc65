#!/usr/bin/env bash
# Configures and builds everything into ./build (the build directory must stay inside the source
# tree: the program finds its assets by searching upwards from the executable).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
cmake --build "$root/build" -j "$(nproc)"
