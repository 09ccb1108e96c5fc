#!/usr/bin/env bash
# The receive-path figures, ours next to GStreamer's (rtpjitterbuffer latency 200 ms, its default)
# on the same packets through the edge's mirror; see bench/README.md ("Receive path against
# GStreamer") for the method.
#   receive.sh BUILD_DIR [OUT_DIR]     RECEIVE_SECONDS (default 20) sets the length of the latency
#                                      and loss runs
# Needs ffmpeg (the bit-exact share) and gnuplot (the plots), both installed by scripts/setup.
set -euo pipefail
build=$1
out=${2:-$(mktemp -d)}
here=$(cd "$(dirname "$0")" && pwd)
seconds=${RECEIVE_SECONDS:-20}
mkdir -p "$out"
echo "receive: runs in $out"

# The remote configuration a deployment would send for low latency: the video buffer's initial
# target and its floor (in the subscribe answer's play configuration).
tuned='{"cfgs":[{"vjb_init":"200","vjb_min":"50"}]}'

# name seconds link-down link-up [tuned]
cases=(
  "first-loopback-1 4 - -" "first-loopback-2 4 - -" "first-loopback-3 4 - -"
  "first-rtt100-1 4 delay=50ms delay=50ms" "first-rtt100-2 4 delay=50ms delay=50ms"
  "first-rtt100-3 4 delay=50ms delay=50ms"
  "latency-clean $seconds - -"
  "latency-jitter30 $seconds delay=40ms,jitter=30ms -"
  "latency-clean-tuned $seconds - - tuned" "latency-jitter30-tuned $seconds delay=40ms,jitter=30ms - tuned"
  "loss-0 $seconds delay=30ms delay=30ms" "loss-5 $seconds loss=5%,delay=30ms delay=30ms"
  "loss-10 $seconds loss=10%,delay=30ms delay=30ms" "loss-20 $seconds loss=20%,delay=30ms delay=30ms"
  "loss-10-tuned $seconds loss=10%,delay=30ms delay=30ms tuned"
)
for c in "${cases[@]}"; do
  read -r name secs down up config <<<"$c"
  [ "$down" = "-" ] && down=""
  [ "$up" = "-" ] && up=""
  edge_args=""
  [ "${config:-}" = "tuned" ] && edge_args="--play-config $tuned"
  EDGE_ARGS=$edge_args "$here/run_case.sh" "$build" "$out/$name" "$secs" 200 "$down" "$up"
  python3 "$here/figures.py" "$out/$name" --steady-after $((secs / 2)) >"$out/$name/figures.json"
  python3 "$here/bitexact.py" "$out/$name" "$here/../../tools/edge/fixtures/manifest.txt" h264_cb.h264 \
    >"$out/$name/bitexact.json"
  "$here/../../scripts/plot" "$out/$name/ours.jsonl" "$out/$name/series.png" "zrtc-play $name" >/dev/null \
    || echo "receive: no plot for $name" >&2
done
python3 "$here/summary.py" "$out"
