#!/usr/bin/env bash
# One receive run: zrtc-gst-receive listens on the edge's mirror while zrtc-play plays the same
# session, so both receivers get the same packets, losses and timing.
#   run_case.sh BUILD_DIR OUT_DIR SECONDS GST_LATENCY_MS LINK_DOWN LINK_UP
# EDGE_ARGS (words) go to the edge too, e.g. EDGE_ARGS='--play-config {"vjb_init":200}'.
# GST_SWEEP (words, latencies in ms) starts one more GStreamer receiver per latency on a mirror of
# its own: the same packets at another jitter-buffer latency (gst-LATENCY.txt); a latency ending in
# "s" (200s) has its sink sync to the clock as a player's does (zrtc-gst-receive --sync).
# Leaves in OUT_DIR: ours.jsonl (+ .frames), ours.h264, gst.txt, gst.h264, play.out, edge.err,
# uptime.txt (the load before and after).
set -euo pipefail
build=$1 out=$2 seconds=$3 latency=$4 down=$5 up=$6
mkdir -p "$out"
# shellcheck source=edge.sh
source "$(dirname "$0")/edge.sh"

uptime >"$out/uptime.txt"
# gst_start NAME LATENCY [options]: one receiver; its mirror port goes to the edge's arguments.
mirrors=()
gst_pids=()
gst_start() {
  local name=$1 ms=$2 port
  shift 2
  "$build/bench/gst/zrtc-gst-receive" --latency "$ms" --seconds $((seconds + 30)) --out "$out/$name.txt" "$@" \
    >"$out/$name.out" 2>"$out/$name.err" &
  gst_pids+=($!)
  pids+=($!)
  port=$(port_of "$out/$name.out" "listening on udp port") || { echo "run_case: the receiver printed no port" >&2; exit 1; }
  mirrors+=(--mirror "127.0.0.1:$port")
}
gst_start gst "$latency" --video-out "$out/gst.h264"
read -r -a sweep <<<"${GST_SWEEP:-}"
for ms in "${sweep[@]}"; do
  if [ "${ms%s}" != "$ms" ]; then gst_start "gst-$ms" "${ms%s}" --sync; else gst_start "gst-$ms" "$ms"; fi
done

link=()
[ -n "$down" ] && link+=(--link-down "$down")
[ -n "$up" ] && link+=(--link-up "$up")
read -r -a extra <<<"${EDGE_ARGS:-}"
link+=("${extra[@]}")
start_edge "$build" "$out" --stream live=opus+h264 "${link[@]}" "${mirrors[@]}"

"$build/tools/zrtc-play/zrtc-play" "zrtc://127.0.0.1/live/live@sfu_ip=127.0.0.1&sfu_port=$edge_port" \
  --duration "$seconds" --stats-json "$out/ours.jsonl" --video-out "$out/ours.h264" >"$out/play.out" 2>&1
uptime >>"$out/uptime.txt"
stop_edge
for pid in "${gst_pids[@]}"; do kill -TERM "$pid"; wait "$pid" || true; done
pids=()
