#!/usr/bin/env bash
# The receive-path figures, ours next to GStreamer's (rtpjitterbuffer latency 200 ms, its default,
# and a sweep of lower latencies) on the same packets through the edge's mirrors, then memory,
# soak and scale (load.sh); see bench/README.md ("Receive path against GStreamer") for the method.
#   receive.sh BUILD_DIR [OUT_DIR]
# RECEIVE_QUICK=1: short runs (20 s latency and loss runs, a 65 s soak, short scale steps), to try
# the method in about twelve minutes; the figures in bench/README.md come from the full run (about
# 35 minutes). RECEIVE_LOAD=0 leaves out memory, soak and scale; SOAK_SECONDS sets the soak (600,
# 0: none); RECEIVE_ONLY (an extended regular expression) runs only the cases whose names match it,
# e.g. RECEIVE_ONLY='latency|loss|burst'.
# Needs ffmpeg (the bit-exact share) and gnuplot (the plots), both installed by scripts/setup.
set -euo pipefail
build=$1
out=${2:-$(mktemp -d)}
here=$(cd "$(dirname "$0")" && pwd)
quick=${RECEIVE_QUICK:-0}
latency_secs=90 loss_secs=60 first_secs=30
[ "$quick" = 1 ] && latency_secs=20 loss_secs=20 first_secs=10
mkdir -p "$out"
echo "receive: runs in $out"

# The remote configuration a deployment would send for low latency: the video buffer's initial
# target and its floor (in the subscribe answer's play configuration).
tuned='{"cfgs":[{"vjb_init":"200","vjb_min":"50"}]}'
# Gilbert-Elliott bursts of 4 packets on average (r = 1/4) at a mean loss L: p = L r / (1 - L).
burst5="burst=gilbert:p=0.0132:r=0.25"
burst10="burst=gilbert:p=0.0278:r=0.25"

# name seconds link-down link-up gst-sweep [tuned]
cases=(
  "first-loopback-1 4 - - -" "first-loopback-2 4 - - -" "first-loopback-3 4 - - -"
  "first-rtt100-1 4 delay=50ms delay=50ms -" "first-rtt100-2 4 delay=50ms delay=50ms -"
  "first-rtt100-3 4 delay=50ms delay=50ms -"
  "latency-clean $latency_secs - - sweep"
  "latency-jitter30 $latency_secs delay=40ms,jitter=30ms - sweep"
  "latency-clean-tuned $latency_secs - - sweep tuned"
  "latency-jitter30-tuned $latency_secs delay=40ms,jitter=30ms - sweep tuned"
  "loss-0 $loss_secs delay=30ms delay=30ms -" "loss-5 $loss_secs loss=5%,delay=30ms delay=30ms -"
  "loss-10 $loss_secs loss=10%,delay=30ms delay=30ms -" "loss-20 $loss_secs loss=20%,delay=30ms delay=30ms -"
  "burst-5 $loss_secs $burst5,delay=30ms delay=30ms -" "burst-10 $loss_secs $burst10,delay=30ms delay=30ms -"
  "loss-10-tuned $loss_secs loss=10%,delay=30ms delay=30ms - tuned"
)
manifest=$here/../../tools/edge/fixtures/manifest.txt
for c in "${cases[@]}"; do
  read -r name secs down up sweep config <<<"$c"
  [[ "$name" =~ ${RECEIVE_ONLY:-.} ]] || continue
  [ "$down" = "-" ] && down=""
  [ "$up" = "-" ] && up=""
  gst_sweep=""
  # Lower latencies, and GStreamer's sink syncing to the clock as a player's does (the "s" ones).
  [ "$sweep" = "sweep" ] && gst_sweep="20 50 100 20s 50s 100s 200s"
  edge_args=""
  [ "${config:-}" = "tuned" ] && edge_args="--play-config $tuned"
  EDGE_ARGS=$edge_args GST_SWEEP=$gst_sweep "$here/run_case.sh" "$build" "$out/$name" "$secs" 200 "$down" "$up"
  python3 "$here/figures.py" "$out/$name" --first-seconds "$first_secs" >"$out/$name/figures.json"
  python3 "$here/bitexact.py" "$out/$name" "$manifest" h264_cb.h264 >"$out/$name/bitexact.json"
  python3 "$here/bitexact.py" "$out/$name" "$manifest" h264_cb.h264 gst.h264 >"$out/$name/bitexact-gst.json"
  "$here/../../scripts/plot" "$out/$name/ours.jsonl" "$out/$name/series.png" "zrtc-play $name" >/dev/null \
    || echo "receive: no plot for $name" >&2
done
python3 "$here/summary.py" "$out" | tee "$out/summary.md"

if [ "${RECEIVE_LOAD:-1}" = 1 ]; then
  LOAD_QUICK=$quick bash "$here/load.sh" "$build" "$out" all | tee -a "$out/summary.md"
  [ -f "$out/soak/soak.csv" ] && { "$here/../../scripts/plot" "$out/soak/soak.csv" "$out/soak/soak.png" \
    "zrtc-load soak: 5 % loss, a reload every 30 s" >/dev/null || echo "receive: no soak plot" >&2; }
fi
echo "receive: tables in $out/summary.md, plots in $out/*/series.png and $out/soak/soak.png"
