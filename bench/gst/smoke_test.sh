#!/usr/bin/env bash
# zrtc-gst-receive against zrtc-edge's mirror: a probe subscribes over a slightly lossy link, the
# edge copies every RTP packet it delivers to the receiver, and the receiver must log the video's
# frames with arrival and output times in order. A second receiver on a second mirror syncs its sink
# to the clock (--sync, latency 100 ms) and writes what it received (--video-out).
#   smoke_test.sh ZRTC_GST_RECEIVE ZRTC_EDGE ZRTC_EDGE_PROBE
set -euo pipefail
receiver=$1 edge=$2 probe=$3
dir=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$dir"
}
trap cleanup EXIT
fail() {
  echo "gst smoke: $*" >&2
  for f in "$dir"/*; do echo "--- $f" >&2; tail -n 20 "$f" >&2; done
  exit 1
}

# shellcheck source=port_of.sh
source "$(dirname "$0")/port_of.sh"

"$receiver" --seconds 60 --out "$dir/frames.txt" >"$dir/receiver.out" 2>"$dir/receiver.err" &
receiver_pid=$!
pids+=("$receiver_pid")
mirror=$(port_of "$dir/receiver.out" "listening on udp port") || fail "the receiver printed no port"
"$receiver" --seconds 60 --latency 100 --sync --video-out "$dir/synced.h264" --out "$dir/synced.txt" \
  >"$dir/synced.out" 2>"$dir/synced.err" &
synced_pid=$!
pids+=("$synced_pid")
mirror2=$(port_of "$dir/synced.out" "listening on udp port") || fail "the second receiver printed no port"

"$edge" --port 0 --stream live=opus+h264 --link-down loss=2% --mirror "127.0.0.1:$mirror" \
  --mirror "127.0.0.1:$mirror2" \
  >"$dir/edge.out" 2>"$dir/edge.err" &
edge_pid=$!
pids+=("$edge_pid")
port=$(port_of "$dir/edge.out" "listening on udp port") || fail "the edge printed no port"

"$probe" "$port" 3 >"$dir/probe.out" 2>&1 || fail "the probe failed"
kill -TERM "$edge_pid"
wait "$edge_pid" || fail "the edge exited with an error"
for pid in "$receiver_pid" "$synced_pid"; do
  kill -TERM "$pid"
  wait "$pid" || fail "a receiver exited with an error"
done

# 3 s of 25 fps video: most frames come out, each after its last packet, its last packet after its
# first; the audio the mirror carries too is dropped before the jitter buffer.
awk '
  /^frame / {
    n++
    for (i = 2; i <= NF; i++) { split($i, kv, "="); f[kv[1]] = kv[2] }
    if (f["ts"] == "?") { unknown++; next }
    if (f["first"] + 0 > f["last"] + 0 || f["last"] + 0 > f["out"] + 0) { bad++; print "out of order: " $0 }
    keys += f["key"]
  }
  /^# frames=/ { summary = $0 }
  END {
    if (n < 40) { print "only " n " frames"; exit 1 }
    if (unknown > n / 10) { print unknown " of " n " frames without arrival times"; exit 1 }
    if (bad > 0) exit 1
    if (keys < 1) { print "no key frame"; exit 1 }
    if (summary !~ /other_payload_types=[1-9]/) { print "no audio dropped: " summary; exit 1 }
  }' "$dir/frames.txt" || fail "frame log"
grep -q "mirrored [1-9][0-9]* RTP packets" "$dir/edge.err" || fail "the edge mirrored nothing"
# The synced sink shows frames no earlier than their timestamp plus the latency: most leave well
# after their first packet (the unsynced receiver lets a frame in order go at once). What it wrote
# is every access unit it logged, byte for byte, in Annex B.
awk '/^frame / && $2 != "ts=?" { split($3, a, "="); split($5, o, "="); print o[2] - a[2] }' "$dir/synced.txt" |
  sort -n >"$dir/synced.delays"
n=$(wc -l <"$dir/synced.delays")
median=$(sed -n "$((n / 2 + 1))p" "$dir/synced.delays")
[ "$n" -ge 40 ] && [ "${median:-0}" -ge 50 ] || fail "synced: $n frames, median delay ${median:-none} ms"
awk '/^frame / { split($6, b, "="); bytes += b[2] } END { print bytes }' "$dir/synced.txt" >"$dir/synced.bytes"
[ "$(stat -c %s "$dir/synced.h264")" = "$(cat "$dir/synced.bytes")" ] || fail "--video-out is not the frames logged"
[ "$(head -c 4 "$dir/synced.h264" | od -An -tx1 | tr -d ' \n')" = "00000001" ] || fail "--video-out is not Annex B"
echo "gst smoke: $(grep -c '^frame ' "$dir/frames.txt") frames"
