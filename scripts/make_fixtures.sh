#!/usr/bin/env bash
# Makes the edge's media fixtures from synthetic sources (ffmpeg lavfi testsrc, sine, aevalsrc):
# small clips that loop seamlessly, and a manifest of their properties with an MD5 per decoded
# frame. Every encode runs single-threaded with bit-exact flags, so the files come out the same
# byte for byte on the same Debian release.
#   scripts/make_fixtures.sh [DIR]          write the fixtures (default tools/edge/fixtures)
#   scripts/make_fixtures.sh --check [DIR]  make them afresh in a temporary place and compare
# Also: scripts/make_fixtures.sh --bench-clip FILE  a 720p, 2.5 Mbit/s H.264 clip for benchmarks
# (not committed; made when the benchmark runs; BENCH_CLIP_KBPS sets another rate).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

check=0
bench=""
if [ "${1:-}" = "--check" ]; then check=1; shift; fi
if [ "${1:-}" = "--bench-clip" ]; then bench=$2; shift 2; fi
dir="${1:-$root/tools/edge/fixtures}"

command -v ffmpeg >/dev/null || { echo "make_fixtures: ffmpeg is missing (scripts/setup installs it)" >&2; exit 1; }

# Flags that keep the output reproducible: one thread, no encoder version or random ids written.
ff=(ffmpeg -nostdin -hide_banner -loglevel error -y -threads 1)
bx=(-fflags +bitexact -flags:v +bitexact -flags:a +bitexact)
# 25 frames a second, a key frame every second, the parameter sets before every key frame (a
# subscriber joining at any key frame can decode), no scene-cut key frames (a fixed GOP).
gop=25
x264common="keyint=$gop:min-keyint=$gop:scenecut=0:repeat-headers=1:threads=1:sliced-threads=0:lookahead-threads=1"
x265common="keyint=$gop:min-keyint=$gop:scenecut=0:repeat-headers=1:pools=none:frame-threads=1:info=0:log-level=error"
seconds=3
audio_seconds=2.98  # see the Opus clips below

# H.264/HEVC clip: encode into NUT (which keeps decode and presentation times), then copy the
# elementary stream out as Annex B and write its timing sidecar: "dts_ms pts_ms key" per access unit.
video_clip() {  # out codec_args... (the lavfi source is in $src)
  local out=$1; shift
  local tmp="$work/tmp.nut"
  "${ff[@]}" -f lavfi -i "$src" "${bx[@]}" -an -pix_fmt yuv420p "$@" -f nut "$tmp"
  local fmt=h264; case "$out" in *.hevc) fmt=hevc ;; esac
  "${ff[@]}" -i "$tmp" "${bx[@]}" -c:v copy -f "$fmt" "$out"
  # Decode times are the frame grid (40 ms apart) moved back just enough that no presentation time
  # comes before its decode time; presentation times as the encoder gave them, from 0.
  ffprobe -v error -select_streams v:0 -show_entries packet=pts_time,flags -of csv=p=0 "$tmp" |
    awk -F, 'BEGIN { n = 0 }  # numeric from the first line: an unset n would index the first frame as ""
      { pts[n] = int($1 * 1000 + 0.5); key[n] = ($2 ~ /K/) ? 1 : 0; n++ }
      END { lo = pts[0]; for (i = 0; i < n; i++) if (pts[i] < lo) lo = pts[i]
            d = 0; for (i = 0; i < n; i++) if (i * 40 - (pts[i] - lo) > d) d = i * 40 - (pts[i] - lo)
            for (i = 0; i < n; i++) printf "%d %d %d\n", i * 40, pts[i] - lo + d, key[i] }' > "$out.timing"
  rm -f "$tmp"
}

make_all() {
  local d=$1
  work="$d"
  mkdir -p "$d"
  cd "$d"
  src="testsrc=size=320x180:rate=25:duration=$seconds"
  video_clip h264_cb.h264 -c:v libx264 -profile:v baseline -level 2.1 -crf 30 -x264-params "$x264common:bframes=0"
  video_clip h264_main.h264 -c:v libx264 -profile:v main -level 3.0 -crf 30 \
    -x264-params "$x264common:bframes=2:b-pyramid=0"
  video_clip hevc.hevc -c:v libx265 -crf 32 -x265-params "$x265common:bframes=0"
  # Another picture size and level (and for H.264 profile) of the same codecs: a stream that
  # switches to one changes its parameter sets at a key frame.
  src="testsrc=size=160x90:rate=25:duration=$seconds"
  video_clip h264_small.h264 -c:v libx264 -profile:v main -level 1.1 -crf 30 -x264-params "$x264common:bframes=0"
  video_clip hevc_small.hevc -c:v libx265 -crf 32 -x265-params "$x265common:bframes=0"
  # Opus clips are 20 ms short of the video so that with the encoder's 312 samples of pre-skip they
  # still come to whole 20 ms packets of exactly the video's length: audio and video loop together.
  "${ff[@]}" -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$audio_seconds" -ac 2 "${bx[@]}" \
    -c:a libopus -b:a 48k -frame_duration 20 -application audio -f ogg opus_48k_stereo.opus
  "${ff[@]}" -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$seconds" -ac 2 "${bx[@]}" \
    -c:a aac -aac_pns 0 -b:a 64k -f adts aac_lc_48k_stereo.aac
  # A second AAC configuration: mono at 32 kHz, a rate the playout engine runs natively. Neither AAC
  # clip uses noise substitution: its random generator runs on in the decoder from the first frame,
  # so a player joining mid-stream would never decode the same samples as a decoder that saw the
  # whole clip, and the end-to-end tests compare samples.
  "${ff[@]}" -f lavfi -i "sine=frequency=440:sample_rate=32000:duration=$seconds" -ac 1 "${bx[@]}" \
    -c:a aac -aac_pns 0 -b:a 48k -f adts aac_lc_32k_mono.aac
  # And 44.1 kHz mono, a rate the playout engine does not run at (it plays 48 kHz frames).
  "${ff[@]}" -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=$seconds" -ac 1 "${bx[@]}" \
    -c:a aac -aac_pns 0 -b:a 48k -f adts aac_lc_44k_mono.aac
  # And 22.05 kHz mono, played at 32 kHz.
  "${ff[@]}" -f lavfi -i "sine=frequency=440:sample_rate=22050:duration=$seconds" -ac 1 "${bx[@]}" \
    -c:a aac -aac_pns 0 -b:a 32k -f adts aac_lc_22k_mono.aac
  "${ff[@]}" -f lavfi -i "sine=frequency=440:sample_rate=16000:duration=$seconds" "${bx[@]}" \
    -c:a g722 -f g722 g722_16k.g722
  # A white flash of two frames and a 1 kHz beep of 80 ms, both at every whole second.
  src="color=c=black:size=320x180:rate=25:duration=4,drawbox=c=white:t=fill:enable='lt(mod(t\,1)\,0.08)'"
  video_clip flash.h264 -c:v libx264 -profile:v baseline -level 2.1 -crf 30 -x264-params "$x264common:bframes=0"
  "${ff[@]}" -f lavfi -i "aevalsrc='if(lt(mod(t,1),0.08),0.5*sin(2*PI*1000*t),0)':s=48000:c=stereo:d=3.98" \
    "${bx[@]}" -c:a libopus -b:a 48k -frame_duration 20 -application audio -f ogg flash.opus
  manifest > manifest.txt
}

# One "clip" line of properties per file, then one "frame FILE N MD5" line per decoded frame.
manifest() {
  echo "# zrtc-edge fixtures, made by scripts/make_fixtures.sh. Do not edit."
  local f
  for f in h264_cb.h264 h264_main.h264 hevc.hevc flash.h264 h264_small.h264 hevc_small.hevc; do
    local props
    props=$(ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,profile,level,width,height \
      -of default=nw=1 "$f" | sed 's/ /_/g' | tr '\n' ' ' | sed 's/ $//')
    local frames keys
    frames=$(wc -l < "$f.timing")
    keys=$(awk '$3 == 1' "$f.timing" | wc -l)
    echo "clip $f $props gop=$gop frames=$frames key_frames=$keys fps=25 bytes=$(stat -c %s "$f")"
  done
  for f in opus_48k_stereo.opus aac_lc_48k_stereo.aac aac_lc_32k_mono.aac aac_lc_44k_mono.aac aac_lc_22k_mono.aac g722_16k.g722 flash.opus; do
    local fmt=""
    case "$f" in *.g722) fmt="-f g722" ;; esac
    local props
    props=$(ffprobe -v error $fmt -select_streams a:0 -show_entries stream=codec_name,profile,sample_rate,channels \
      -of default=nw=1 "$f" | sed 's/ /_/g' | tr '\n' ' ' | sed 's/ $//')
    echo "clip $f $props bytes=$(stat -c %s "$f")"
  done
  for f in h264_cb.h264 h264_main.h264 hevc.hevc flash.h264 h264_small.h264 hevc_small.hevc; do
    ffmpeg -nostdin -hide_banner -loglevel error -threads 1 -i "$f" -f framemd5 - |
      awk -v f="$f" '!/^#/ { gsub(/ /, ""); n = split($0, a, ","); print "frame " f " " (c++) " " a[n] }'
  done
}

if [ -n "$bench" ]; then
  tmpd=$(mktemp -d); trap 'rm -rf "$tmpd"' EXIT
  work="$tmpd"
  src="testsrc2=size=1280x720:rate=25:duration=4"
  kbps=${BENCH_CLIP_KBPS:-2500}
  out=$(cd "$(dirname "$bench")" && pwd)/$(basename "$bench")
  (cd "$tmpd" && video_clip clip.h264 -c:v libx264 -profile:v main -b:v "$kbps"k -maxrate "$kbps"k -bufsize "$kbps"k \
    -x264-params "$x264common:bframes=0")
  cp "$tmpd/clip.h264" "$out"; cp "$tmpd/clip.h264.timing" "$out.timing"
  exit 0
fi

if [ "$check" = 1 ]; then
  tmpd=$(mktemp -d); trap 'rm -rf "$tmpd"' EXIT
  (make_all "$tmpd")
  status=0
  for f in "$tmpd"/*; do
    b=$(basename "$f")
    if ! cmp -s "$f" "$dir/$b"; then echo "make_fixtures: $b differs from $dir/$b" >&2; status=1; fi
  done
  for f in "$dir"/*; do
    b=$(basename "$f")
    [ "$b" = README.md ] && continue
    [ -e "$tmpd/$b" ] || { echo "make_fixtures: $dir/$b is not made by this script" >&2; status=1; }
  done
  [ $status = 0 ] && echo "make_fixtures: $dir is up to date"
  exit $status
fi

make_all "$dir"
echo "make_fixtures: wrote $dir"
