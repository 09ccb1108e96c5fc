#!/usr/bin/env bash
# Figure 4 of bench/README.md: instructions per packet of the whole video receive path
# (zrtc-replay under callgrind) next to GStreamer's (zrtc-gst-replay) on the same capture and a
# floor (bench_video_receive), and the audio path's cost per second of 48 kHz stereo.
#   replay.sh BUILD_DIR [OUT_DIR]     REPLAY_SECONDS (default 10) sets the length of the captures
# BUILD_DIR needs zrtc-edge, zrtc-play, zrtc-replay, zrtc-gst-replay and bench_video_receive (a
# release build). Start-up is cancelled by subtracting a run over the capture's first second.
set -euo pipefail
build=$1
out=${2:-$(mktemp -d)}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
seconds=${REPLAY_SECONDS:-10}
mkdir -p "$out"
echo "replay: runs in $out"
edge=$build/tools/edge/zrtc-edge
play=$build/tools/zrtc-play/zrtc-play
replay=$build/tools/zrtc-replay/zrtc-replay
gst=$build/bench/gst/zrtc-gst-replay
floor=$build/bench/bench_video_receive
for b in "$edge" "$play" "$replay" "$gst" "$floor"; do
  [ -x "$b" ] || { echo "replay: $b is missing" >&2; exit 1; }
done

# Total instructions of one callgrind run (every thread; children are not followed). glibc's
# memcpy and memset use `rep movsb`/`rep stosb` on large blocks, which callgrind counts once per
# byte; the tunables keep them on vector loops for both sides, so a copy counts what it executes.
export GLIBC_TUNABLES=glibc.cpu.x86_rep_movsb_threshold=4294967295:glibc.cpu.x86_rep_stosb_threshold=4294967295
ir() {
  local log=$1
  shift
  valgrind --tool=callgrind --callgrind-out-file="$log.cg" "$@" >"$log.out" 2>"$log.err"
  sed -n 's/^summary: \([0-9]*\)$/\1/p;s/^totals: \([0-9]*\)$/\1/p' "$log.cg" | head -n1
}

# The captures: 720p H.264 at 2.5 Mbit/s alone, and 48 kHz stereo Opus alone.
[ -s "$out/clip720.h264" ] || "$root/scripts/make_fixtures.sh" --bench-clip "$out/clip720.h264"
[ -s "$out/video.pcap" ] || "$root/tools/zrtc-replay/make_capture.sh" "$edge" "$play" "$out/video.pcap" "$seconds" \
  --stream live=none+h264 --source-video "$out/clip720.h264"
[ -s "$out/audio.pcap" ] || "$root/tools/zrtc-replay/make_capture.sh" "$edge" "$play" "$out/audio.pcap" "$seconds" \
  --stream live=opus+none
for c in video audio; do
  python3 "$here/pcap_rtp.py" "$out/$c.pcap" "$out/$c-1s.pcap" --seconds 1 >/dev/null
done
python3 "$here/pcap_rtp.py" "$out/video.pcap" "$out/video.dump" --rtp-dump
python3 "$here/pcap_rtp.py" "$out/video.pcap" "$out/video-1s.dump" --rtp-dump --seconds 1 >/dev/null

# Ours: the whole receive path, capture parsing to the player's read.
vpk() { sed -n 's/.* video \([0-9]*\) packets .*/\1/p' "$1"; }
apk() { sed -n 's/.* audio \([0-9]*\) packets .*/\1/p' "$1"; }
ours_full=$(ir "$out/ours-video" "$replay" --quiet "$out/video.pcap")
ours_1s=$(ir "$out/ours-video-1s" "$replay" --quiet "$out/video-1s.pcap")
ours_pk=$(( $(vpk "$out/ours-video.out") - $(vpk "$out/ours-video-1s.out") ))

# GStreamer: one run outside callgrind first, so that its plugin registry is up to date.
"$gst" "$out/video.dump" >/dev/null
gst_full=$(ir "$out/gst-video" "$gst" "$out/video.dump")
gst_1s=$(ir "$out/gst-video-1s" "$gst" "$out/video-1s.dump")
gpk() { sed -n 's/^gst-replay: packets \([0-9]*\) .*/\1/p' "$1"; }
gst_pk=$(( $(gpk "$out/gst-video.out") - $(gpk "$out/gst-video-1s.out") ))

# The floor: parse, reorder and FU-A -> Annex B alone (bench_video_receive's RunStream, 2192
# packets a pass). With a minimum time of 0 the benchmark makes exactly one run; its iteration
# count is the number of passes collected.
valgrind --tool=callgrind --callgrind-out-file="$out/floor.cg" --toggle-collect='*RunStream*' "$floor" \
  --benchmark_filter=BM_VideoReceive720p --benchmark_min_time=0 >"$out/floor.out" 2>"$out/floor.err"
floor_ir=$(sed -n 's/^summary: \([0-9]*\)$/\1/p;s/^totals: \([0-9]*\)$/\1/p' "$out/floor.cg" | head -n1)
floor_calls=$(awk '/^BM_VideoReceive720p/ {print $6}' "$out/floor.out")

# Audio: instructions and CPU time per second of 48 kHz stereo Opus through the whole path.
aud_full=$(ir "$out/ours-audio" "$replay" --quiet "$out/audio.pcap")
aud_1s=$(ir "$out/ours-audio-1s" "$replay" --quiet "$out/audio-1s.pcap")
aud_pk=$(( $(apk "$out/ours-audio.out") - $(apk "$out/ours-audio-1s.out") ))
cpu() {  # the least user+system CPU seconds of five runs
  python3 - "$replay" "$1" <<'PY'
import resource, subprocess, sys
best = None
for _ in range(5):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run([sys.argv[1], "--quiet", sys.argv[2]], stdout=subprocess.DEVNULL, check=True)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    t = (after.ru_utime + after.ru_stime) - (before.ru_utime + before.ru_stime)
    best = t if best is None else min(best, t)
print(best)
PY
}
cpu_full=$(cpu "$out/audio.pcap")
cpu_1s=$(cpu "$out/audio-1s.pcap")

python3 - "$ours_full" "$ours_1s" "$ours_pk" "$gst_full" "$gst_1s" "$gst_pk" "$floor_ir" "$floor_calls" \
  "$aud_full" "$aud_1s" "$aud_pk" "$cpu_full" "$cpu_1s" <<'PY' | tee "$out/figure4.txt"
import sys
of, o1, opk, gf, g1, gpk, fir, fcalls, af, a1, apk, cf, c1 = sys.argv[1:]
ours = (int(of) - int(o1)) / int(opk)
gst = (int(gf) - int(g1)) / int(gpk)
floor = int(fir) / (2192 * int(fcalls)) if int(fcalls) else float("nan")
audio_s = int(apk) * 0.02  # 20 ms Opus packets
print("figure 4: instructions per video packet, 720p H.264 at 2.5 Mbit/s (%s packets after the first second)" % opk)
print("  ours (zrtc-replay, whole receive path)  %8.0f" % ours)
print("  GStreamer (rtpjitterbuffer+rtph264depay) %8.0f   (%s packets)" % (gst, gpk))
print("  floor (parse, reorder, FU-A -> Annex B) %8.0f   (bench_video_receive, %s passes)" % (floor, fcalls))
print("  ours / GStreamer                        %8.2f   (goal <= 0.5)" % (ours / gst))
print("  ours / floor                            %8.2f" % (ours / floor))
print("audio: 48 kHz stereo Opus through the whole path, per second of audio (%.1f s after the first)" % audio_s)
print("  instructions                            %8.1f M" % ((int(af) - int(a1)) / audio_s / 1e6))
print("  CPU time (least of 5 runs)              %8.2f ms" % ((float(cf) - float(c1)) / audio_s * 1e3))
PY
