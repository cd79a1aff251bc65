#!/usr/bin/env bash
# Sets up the machine, builds everything with AddressSanitizer, LeakSanitizer and UBSan into
# ./build-sanitize and runs every test suite there through CTest. Any sanitizer finding fails
# the test it happens in.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build-sanitized.sh"
ctest --test-dir "$root/build-sanitize" --output-on-failure -j "$(nproc)"
