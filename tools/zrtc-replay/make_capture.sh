#!/usr/bin/env bash
# Records a capture for zrtc-replay: zrtc-edge on a free loopback port with --pcap, zrtc-play
# subscribed to it for SECONDS, then the edge is stopped (which closes the capture).
#   make_capture.sh ZRTC_EDGE ZRTC_PLAY OUT.pcap SECONDS [zrtc-edge options...]
# e.g. make_capture.sh build/dev/tools/edge/zrtc-edge build/dev/tools/zrtc-play/zrtc-play small.pcap 3
#      make_capture.sh ... hd.pcap 10 --stream live=h264 --source-video clip.h264
set -euo pipefail
edge_bin=$1
play_bin=$2
pcap=$3
seconds=$4
shift 4

# shellcheck source=../../bench/gst/port_of.sh
source "$(dirname "$0")/../../bench/gst/port_of.sh"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$edge_bin" --port 0 --pcap "$pcap" "$@" >"$tmp/edge.out" 2>"$tmp/edge.err" &
edge_pid=$!
if ! port=$(port_of "$tmp/edge.out" "listening on udp port"); then
  echo "make_capture: zrtc-edge did not start" >&2
  cat "$tmp/edge.err" >&2
  kill "$edge_pid" 2>/dev/null || true
  exit 1
fi
url="zrtc://127.0.0.1/live/stream@sfu_ip=127.0.0.1&sfu_port=$port"
status=0
"$play_bin" "$url" --duration "$seconds" >"$tmp/play.out" 2>&1 || status=$?
kill -TERM "$edge_pid"
wait "$edge_pid" || true
if [ $status != 0 ]; then
  echo "make_capture: zrtc-play exited $status" >&2
  tail -n 20 "$tmp/play.out" >&2
  exit 1
fi
echo "make_capture: $pcap ($(stat -c %s "$pcap") bytes, edge port $port)"
