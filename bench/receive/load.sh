#!/usr/bin/env bash
# Figures 5 and 6 of the receive path: memory per session with a soak, and how many sessions one
# process sustains. See bench/README.md ("Memory and scale") for the method.
#   load.sh BUILD_DIR OUT_DIR [memory|soak|scale|all]
# SOAK_SECONDS (default 600) is the soak's length (0: no soak); LOAD_QUICK=1 shortens every run (a smoke run of
# the method, not a figure).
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
  secs=30; [ "$quick" = 1 ] && secs=10
  c=$(clip 2500)
  # Sessions are added until one run loses frames or freezes; one more step confirms it.
  failed=0
  for n in 1 2 4 6 8 10 12 16 20 24; do
    "$here/load_case.sh" "$build" "$out/scale-$n" "$c" "" --sessions "$n" --duration "$secs" --settle 10
    if ! python3 "$here/load_figures.py" --sustained "$out/scale-$n"; then
      failed=$((failed + 1))
      [ $failed -ge 2 ] && break
    fi
  done
fi
python3 "$here/load_figures.py" "$out"
