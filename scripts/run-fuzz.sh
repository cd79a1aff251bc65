#!/usr/bin/env bash
# Runs every libFuzzer target (tests/fuzz) of the sanitized clang build for a bounded time each,
# starting from seeds taken from the generated assets. Usage: run-fuzz.sh [seconds per target]
# (default 60) [target...] (default all). Builds ./build-sanitize first when needed.
#
# What a run finds is kept below build-sanitize/fuzz/: corpus/<target>/ the inputs that reached new
# code, crashes/<target>/ every input that crashed. A crashing input becomes a regression test by
# copying it to tests/fuzz/regressions/<target>/ with the fault's fix. Until the fix comes, the
# input waits in tests/fuzz/findings/<target>/ (see the README there), which no test replays.
#
# Seeds and lengths (tests/fuzz/CMakeLists.txt): every target's longest input fits the largest file
# of its kind that it is seeded with, so no seed is cut. Runs a second on this machine (8 cores,
# four targets at once, sanitized): gli_dds ~120,000, settings ~1,400, framework_obj ~280,
# glsl_shader ~270, dds_readers ~200, texture_upload ~110 (with gameover.dds, 327,888 bytes, and
# reset_hint.dds whole). Left out:
# - game_model is seeded with the game's OBJ files but not track_vesk2.obj (284,592 bytes) and
#   env_vesk.obj (219,942), and makes inputs of at most 40,000 bytes: each Assimp import costs
#   about 20 ms under the sanitizers (a 4 MB read buffer, cleared and unmapped every time), so the
#   target makes ~16 runs a second even without them; the two big models are read by
#   framework_obj's OBJ reader, and by the sanitized game tests through loadModel.
# - model_material (the .mtl files, ~23 runs a second) is bound by the same import cost.
# - shader_module reads the SPIR-V files; the GLSL sources go to glsl_shader.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-sanitize"
seconds="${1:-60}"
shift || true

"$root/scripts/setup.sh" packages-sanitize.txt
"$root/scripts/build-sanitized.sh" >/dev/null
manifest="$build/fuzz/targets.txt"
if ! grep -q '^fuzz ' "$manifest" 2>/dev/null; then
  echo "The sanitized build has no libFuzzer programs: its compiler lacks libFuzzer (install clang and"
  echo "remove $build to rebuild it with clang)."
  exit 1
fi

export VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json
export VK_DRIVER_FILES="$VK_ICD_FILENAMES"

failed=()
while read -r kind name max_len suppressions seeds; do
  [ "$kind" = fuzz ] || continue
  if [ $# -gt 0 ] && [[ " $* " != *" $name "* ]]; then
    continue
  fi
  corpus="$build/fuzz/corpus/$name"
  crashes="$build/fuzz/crashes/$name"
  log="$build/fuzz/$name.log"
  mkdir -p "$corpus" "$crashes"
  echo "fuzzing $name for ${seconds}s"
  # -close_fd_mask=1: the readers' own LOG and ERROR lines would drown libFuzzer's report.
  # shellcheck disable=SC2086 # the seed list is split on purpose
  # The suppressions: lsan.supp, or with the driver's entries for a target that builds pipelines.
  if LSAN_OPTIONS="suppressions=$suppressions:print_suppressions=0" "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -max_len="$max_len" -timeout=30 -rss_limit_mb=4096 \
      -close_fd_mask=1 -print_final_stats=1 -artifact_prefix="$crashes/" "$corpus" $seeds >"$log" 2>&1; then
    grep -E '^(stat::number_of_executed_units|stat::new_units_added)' "$log" | sed "s/^/  /" || true
  else
    failed+=("$name")
    echo "  $name FAILED: see $log; crashing inputs in $crashes (keep them in $root/tests/fuzz/findings/$name/ until fixed)"
    grep -E 'ERROR: |SUMMARY: |Test unit written to' "$log" | sed "s/^/  /" || true
  fi
done <"$manifest"

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz targets with findings: ${failed[*]}"
  exit 1
fi
echo "no fuzz target found anything"
