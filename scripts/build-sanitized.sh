#!/usr/bin/env bash
# Configures and builds the sanitized build (AddressSanitizer, LeakSanitizer, UBSan) into
# ./build-sanitize, with clang (installed first, with its runtime libraries, from
# packages-sanitize.txt): its libFuzzer programs (tests/fuzz) come with it. Extra arguments go to
# the configure step.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-sanitize"
# clang and its sanitizer runtimes, besides what every build needs.
"$root/scripts/setup.sh" packages-sanitize.txt
compilers=()
# The compiler is chosen when the build directory is first made; CMake keeps it from then on.
if [ ! -f "$build/CMakeCache.txt" ] && command -v clang >/dev/null && command -v clang++ >/dev/null; then
  compilers=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
fi
# The benchmarks measure the normal build; instrumented they would measure the sanitizers.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSKIDMIRE_SANITIZE=ON -DSKIDMIRE_BUILD_BENCH=OFF \
  "${compilers[@]}" "$@"
cmake --build "$build" -j "${JOBS:-$(nproc)}"
