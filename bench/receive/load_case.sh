#!/usr/bin/env bash
# One zrtc-load run against the edge: N subscribe sessions in one process, the edge playing CLIP
# (an Annex-B file) over the link LINK_DOWN.
#   load_case.sh BUILD_DIR OUT_DIR CLIP LINK_DOWN zrtc-load options...
# Leaves in OUT_DIR: load.out (zrtc-load's lines), time.txt (its CPU: user and system seconds,
# wall seconds, peak RSS KiB), edge_cpu.txt (the edge's user + system seconds), edge.err,
# uptime.txt (the load before and after).
set -euo pipefail
build=$1 out=$2 clip=$3 down=$4
shift 4
mkdir -p "$out"
# shellcheck source=edge.sh
source "$(dirname "$0")/edge.sh"

uptime >"$out/uptime.txt"
link=()
[ -n "$down" ] && link+=(--link-down "$down")
start_edge "$build" "$out" --stream live=opus+h264 --source-video "$clip" "${link[@]}"
/usr/bin/time -f "%U %S %e %M" -o "$out/time.txt" "$build/tools/zrtc-load/zrtc-load" \
  "zrtc://127.0.0.1/live/live@sfu_ip=127.0.0.1&sfu_port=$edge_port" "$@" >"$out/load.out" 2>"$out/load.err"
uptime >>"$out/uptime.txt"
# The edge's CPU so far: fields 14 and 15 of its stat, in clock ticks.
awk -v hz="$(getconf CLK_TCK)" '{ print ($14 + $15) / hz }' "/proc/$edge_pid/stat" >"$out/edge_cpu.txt" || true
stop_edge
pids=()
