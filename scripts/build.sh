#!/usr/bin/env bash
# Configures and builds into ./build (the build directory must stay inside the source tree: the
# program finds its assets by searching upwards from the executable).
# Usage: build.sh [-j N] [--target NAME]... [configure options...]: without --target everything is
# built, test programs included; with it only the named targets and what they need. The build runs
# N jobs at once: -j N, else the JOBS variable, else one per processor (a shared machine can keep
# some for others).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${JOBS:-$(nproc)}"
targets=()
configure=()
while [ $# -gt 0 ]; do
  case "$1" in
    --target)
      [ $# -ge 2 ] || { echo "build.sh: --target needs a target name" >&2; exit 2; }
      targets+=(--target "$2")
      shift 2
      ;;
    -j)
      [ $# -ge 2 ] || { echo "build.sh: -j needs a number of jobs" >&2; exit 2; }
      jobs="$2"
      shift 2
      ;;
    *)
      configure+=("$1")
      shift
      ;;
  esac
done
case "$jobs" in
  ''|*[!0-9]*|0) echo "build.sh: the number of jobs must be a positive whole number, not '$jobs'" >&2; exit 2 ;;
esac
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${configure[@]}"
cmake --build "$root/build" -j "$jobs" "${targets[@]}"
