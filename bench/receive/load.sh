#!/usr/bin/env bash
# Figures 5 and 6 of the receive path: memory per session with a soak, and how many sessions one
# process sustains. See bench/README.md ("Memory and soak", "Scale") for the method.
#   load.sh BUILD_DIR OUT_DIR [memory|soak|scale|all]
# SOAK_SECONDS (default 600) is the soak's length (0: no soak); SCALE_STEPS the session counts
# tried (words); SCALE_RT_PRIORITY=N runs the scale steps (edge and player) under round-robin
# real-time priority N, so that other work on a shared machine does not decide the figure;
# LOAD_QUICK=1 shortens every run (a smoke run of the method, not a figure).
set -euo pipefail
build=$1 out=$2 what=${3:-all}
here=$(cd "$(dirname "$0")" && pwd)
root=$here/../..
quick=${LOAD_QUICK:-0}
soak=${SOAK_SECONDS:-600}
mkdir -p "$out" "$out/clips"

# The clips: 720p H.264 at 4 Mbit/s (memory) and 2.5 Mbit/s (scale), made from synthetic sources.
clip() {  # KBPS -> path
  local f="$out/clips/h264_720p_$1k.h264"
  [ -s "$f" ] || BENCH_CLIP_KBPS=$1 "$root/scripts/make_fixtures.sh" --bench-clip "$f" >&2
  echo "$f"
}

if [ "$what" = memory ] || [ "$what" = all ]; then
  secs=25; [ "$quick" = 1 ] && secs=8
  c=$(clip 4000)
  for n in 0 1 2 4; do
    "$here/load_case.sh" "$build" "$out/memory-$n" "$c" "" --sessions "$n" --duration "$secs" --settle $((secs / 2))
  done
fi
if { [ "$what" = soak ] || [ "$what" = all ]; } && [ "$soak" != 0 ]; then
  secs=$soak; [ "$quick" = 1 ] && secs=65
  c=$(clip 4000)
  "$here/load_case.sh" "$build" "$out/soak" "$c" "loss=5%" --sessions 1 --duration "$secs" --reload 30 --settle 30
fi
if [ "$what" = scale ] || [ "$what" = all ]; then
  secs=30 settle=10; [ "$quick" = 1 ] && secs=12 settle=4
  c=$(clip 2500)
  # Sessions are added until one run loses frames or freezes; one more step confirms it.
  rt=()
  [ -n "${SCALE_RT_PRIORITY:-}" ] && rt=(chrt -r "$SCALE_RT_PRIORITY")
  failed=0
  for n in ${SCALE_STEPS:-1 2 4 8 16 24 32 48 64 96 128}; do
    "${rt[@]}" "$here/load_case.sh" "$build" "$out/scale-$n" "$c" "" --sessions "$n" --duration "$secs" --settle "$settle"
    if ! python3 "$here/load_figures.py" --sustained "$out/scale-$n"; then
      failed=$((failed + 1))
      [ $failed -ge 2 ] && break
    fi
  done
fi
python3 "$here/load_figures.py" "$out"
