#!/usr/bin/env bash
# Sets up the machine, builds everything with AddressSanitizer, LeakSanitizer and UBSan into
# ./build-sanitize and runs every test suite there through CTest. Any sanitizer finding fails
# the test it happens in.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh" packages-sanitize.txt
"$root/scripts/build-sanitized.sh"
# Every test but the game's memory test: under AddressSanitizer the resident memory it measures is
# mostly the sanitizer's own (its quarantine of freed blocks and its shadow memory), and 3,000 frames
# of the instrumented game take half an hour on a small machine. The normal build runs it.
ctest --test-dir "$root/build-sanitize" --output-on-failure -j "$(nproc)" -E '^GameMemory\.'
