#!/usr/bin/env bash
# What scripts/compare_clip.py lets through and what it refuses: each committed clip matches
# itself, and clips made with the same settings from a slightly wrong source are refused for the
# reason given in the table. Run by the test edge_fixtures_compare.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
fixtures="${1:-$root/tools/edge/fixtures}"
compare=(python3 "$root/scripts/compare_clip.py")
tmpd=$(mktemp -d); trap 'rm -rf "$tmpd"' EXIT
ff=(ffmpeg -nostdin -hide_banner -loglevel error -y -threads 1)

status=0
fail() { echo "compare_clip_test: $*" >&2; status=1; }

for pair in opus:opus_48k_stereo.opus opus:flash.opus aac:aac_lc_48k_stereo.aac hevc:hevc.hevc h264:h264_cb.h264; do
  kind=${pair%%:*} clip=${pair#*:}
  "${compare[@]}" "$kind" "$fixtures/$clip" "$fixtures/$clip" >/dev/null || fail "$clip does not match itself"
done

# The settings of scripts/make_fixtures.sh, with the source bent a little.
opus=(-fflags +bitexact -flags:a +bitexact -c:a libopus -b:a 48k -frame_duration 20 -application audio -f ogg)
aac=(-fflags +bitexact -flags:a +bitexact -c:a aac -aac_pns 0 -b:a 64k -f adts)
x265=(-fflags +bitexact -flags:v +bitexact -pix_fmt yuv420p -c:v libx265 -crf 32
      -x265-params keyint=25:min-keyint=25:scenecut=0:repeat-headers=1:pools=none:frame-threads=1:info=0:log-level=error:bframes=0
      -f hevc)
tone="sine=frequency=440:sample_rate=48000"
"${ff[@]}" -f lavfi -i "$tone:duration=2.96" -ac 2 "${opus[@]}" "$tmpd/short.opus"
"${ff[@]}" -f lavfi -i "$tone:duration=2.98" -ac 2 -af volume=0.5 "${opus[@]}" "$tmpd/quiet.opus"
"${ff[@]}" -f lavfi -i "sine=frequency=430:sample_rate=48000:duration=2.98" -ac 2 "${opus[@]}" "$tmpd/pitch.opus"
"${ff[@]}" -f lavfi -i "$tone:duration=3" -ac 2 -af volume=0.5 "${aac[@]}" "$tmpd/quiet.aac"
"${ff[@]}" -f lavfi -i "sine=frequency=880:sample_rate=48000:duration=3" -ac 2 "${aac[@]}" "$tmpd/pitch.aac"
"${ff[@]}" -f lavfi -i "$tone:duration=3" -ac 1 "${aac[@]}" "$tmpd/mono.aac"
"${ff[@]}" -f lavfi -i "testsrc=size=320x180:rate=25:duration=3.04" -vf trim=start_frame=1,setpts=PTS-STARTPTS \
  "${x265[@]}" "$tmpd/late.hevc"
"${ff[@]}" -f lavfi -i "testsrc=size=320x180:rate=25:duration=3" -vf hflip "${x265[@]}" "$tmpd/flipped.hevc"
"${ff[@]}" -f lavfi -i "testsrc=size=320x180:rate=25:duration=2.96" "${x265[@]}" "$tmpd/shorter.hevc"

# kind committed fresh "the reason it must give"
while read -r kind clip fresh reason; do
  if out=$("${compare[@]}" "$kind" "$fixtures/$clip" "$tmpd/$fresh" 2>&1); then
    fail "$fresh passed as $clip: $out"
  elif [[ "$out" != *"$reason"* ]]; then
    fail "$fresh refused as $clip for another reason than \"$reason\": $out"
  fi
done <<'EOF'
opus opus_48k_stereo.opus short.opus audio packets committed
opus opus_48k_stereo.opus quiet.opus TOC
opus opus_48k_stereo.opus pitch.opus dB SNR
opus flash.opus short.opus audio packets committed
aac aac_lc_48k_stereo.aac quiet.aac dB SNR
aac aac_lc_48k_stereo.aac pitch.aac dB SNR
aac aac_lc_48k_stereo.aac mono.aac header
hevc hevc.hevc late.hevc dB PSNR
hevc hevc.hevc flipped.hevc dB PSNR
hevc hevc.hevc shorter.hevc NAL unit headers differ
EOF
[ $status = 0 ] && echo "compare_clip_test: every clip matches itself, every bent one is refused"
exit $status
