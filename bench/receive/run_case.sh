#!/usr/bin/env bash
# One receive run: zrtc-gst-receive listens on the edge's mirror while zrtc-play plays the same
# session, so both receivers get the same packets, losses and timing.
#   run_case.sh BUILD_DIR OUT_DIR SECONDS GST_LATENCY_MS LINK_DOWN LINK_UP
# EDGE_ARGS (words) go to the edge too, e.g. EDGE_ARGS='--play-config {"vjb_init":200}'.
# Leaves in OUT_DIR: ours.jsonl (+ .frames), ours.h264, gst.txt, play.out, edge.err.
set -euo pipefail
build=$1 out=$2 seconds=$3 latency=$4 down=$5 up=$6
mkdir -p "$out"
pids=()
cleanup() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; }
trap cleanup EXIT

# shellcheck source=../gst/port_of.sh
source "$(dirname "$0")/../gst/port_of.sh"

"$build/bench/gst/zrtc-gst-receive" --latency "$latency" --seconds $((seconds + 30)) --out "$out/gst.txt" \
  >"$out/gst.out" 2>"$out/gst.err" &
gst_pid=$!
pids+=("$gst_pid")
mirror=$(port_of "$out/gst.out" "listening on udp port") || { echo "run_case: the receiver printed no port" >&2; exit 1; }

link=()
[ -n "$down" ] && link+=(--link-down "$down")
[ -n "$up" ] && link+=(--link-up "$up")
read -r -a extra <<<"${EDGE_ARGS:-}"
link+=("${extra[@]}")
"$build/tools/edge/zrtc-edge" --port 0 --stream live=opus+h264 "${link[@]}" --mirror "127.0.0.1:$mirror" \
  >"$out/edge.out" 2>"$out/edge.err" &
edge_pid=$!
pids+=("$edge_pid")
port=$(port_of "$out/edge.out" "listening on udp port") || { echo "run_case: the edge printed no port" >&2; exit 1; }

"$build/tools/zrtc-play/zrtc-play" "zrtc://127.0.0.1/live/live@sfu_ip=127.0.0.1&sfu_port=$port" \
  --duration "$seconds" --stats-json "$out/ours.jsonl" --video-out "$out/ours.h264" >"$out/play.out" 2>&1
kill -TERM "$edge_pid"; wait "$edge_pid" || true
kill -TERM "$gst_pid"; wait "$gst_pid" || true
pids=()
