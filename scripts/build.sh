#!/usr/bin/env bash
# Configures and builds into ./build (the build directory must stay inside the source tree: the
# program finds its assets by searching upwards from the executable).
# Usage: build.sh [--target NAME]... [configure options...]: without --target everything is built,
# test programs included; with it only the named targets and what they need.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
targets=()
configure=()
while [ $# -gt 0 ]; do
  case "$1" in
    --target)
      [ $# -ge 2 ] || { echo "build.sh: --target needs a target name" >&2; exit 2; }
      targets+=(--target "$2")
      shift 2
      ;;
    *)
      configure+=("$1")
      shift
      ;;
  esac
done
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${configure[@]}"
cmake --build "$root/build" -j "$(nproc)" "${targets[@]}"
