#!/usr/bin/env bash
# Makes the bitstream fixtures in src/bitstream/fixtures from synthetic sources (lavfi testsrc) with
# Debian's ffmpeg (libx264, libx265), and the expected tables that an independent reader (ffprobe,
# the trace_headers bitstream filter) gives for them. The outputs are committed; run this again only
# when the table of streams changes.
#
#   <name>.ps           Annex B parameter sets only (SPS/PPS, or VPS/SPS/PPS), from the first frame
#   <name>.annexb       a few frames in Annex B form (the small "full" streams only)
#   <name>.samples      the same frames as MP4 samples (4-byte length prefixes), one after the other
#   <name>.extradata    the MP4 decoder configuration record (avcC / hvcC)
#   expected_streams.txt  name codec width height profile_idc level_idc chroma_format_idc bit_depth
#                         sar_num sar_den (0 0: none) "ffprobe profile name"
#   <name>.annexb.nals / <name>.samples.nals   one line per packet: "<bytes> <nal type>..."
set -euo pipefail
out="$(cd "$(dirname "$0")/.." && pwd)/src/bitstream/fixtures"
mkdir -p "$out"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
ff=(ffmpeg -nostdin -hide_banner -loglevel error -y)

# Maps ffprobe's profile name to the profile_idc / general_profile_idc of the parameter sets.
profile_idc() {
  case "$1:$2" in
    h264:Baseline|h264:"Constrained Baseline") echo 66 ;;
    h264:Main) echo 77 ;;
    h264:High) echo 100 ;;
    h264:"High 10"|h264:"High 10 Intra") echo 110 ;;
    h264:"High 4:2:2"|h264:"High 4:2:2 Intra") echo 122 ;;
    h264:"High 4:4:4 Predictive"|h264:"High 4:4:4 Intra") echo 244 ;;
    hevc:Main) echo 1 ;;
    hevc:"Main 10") echo 2 ;;
    hevc:"Main Still Picture") echo 3 ;;
    hevc:Rext) echo 4 ;;
    *) echo "unknown profile $1:$2" >&2; exit 1 ;;
  esac
}

# chroma_format_idc and luma bit depth as the trace_headers filter reads them from the first SPS
# (ffprobe's pixel format is no witness: its H.264 decoder shows 4:0:0 as yuv420p). Absent from the
# SPS (H.264 below High): 4:2:0, 8 bits.
sps_format() {  # file
  "${ff[@]/error/info}" -i "$1" -c copy -bsf:v trace_headers -f null - 2>&1 |
    awk '/ chroma_format_idc / && cf == "" { cf = $NF } / bit_depth_luma_minus8 / && bd == "" { bd = $NF }
         END { print (cf == "" ? 1 : cf), 8 + (bd == "" ? 0 : bd) }'
}

# One line of the expected table from ffprobe -show_streams of an elementary stream.
probe() {  # name codec file
  local w h p l f sar
  entry() { ffprobe -v error -select_streams v:0 -show_entries "stream=$1" -of default=nw=1:nk=1 "$2"; }
  w=$(entry width "$3")
  h=$(entry height "$3")
  p=$(entry profile "$3")
  l=$(entry level "$3")
  f=$(sps_format "$3")
  sar=$(entry sample_aspect_ratio "$3")
  case "$sar" in *:*) sar="${sar%%:*} ${sar##*:}" ;; *) sar="0 0" ;; esac
  echo "$1 $2 $w $h $(profile_idc "$2" "$p") $l $f $sar \"$p\"" >> "$out/expected_streams.txt"
}

# NAL unit types per packet as the trace_headers filter reads them (extradata units are skipped).
trace_nals() {  # file [input options...] -> stdout
  local f=$1
  shift
  "${ff[@]/error/info}" "$@" -i "$f" -c copy -bsf:v trace_headers -f null - 2>&1 |
    awk '/Packet: [0-9]+ bytes/ { if (n) print line; n = 1; match($0, /Packet: [0-9]+/);
                                  line = substr($0, RSTART + 8, RLENGTH - 8); next }
         /nal_unit_type/ && n { line = line " " $NF }
         END { if (n) print line }'
}

encode() {  # name codec size frames pix_fmt extra-args...
  local name=$1 codec=$2 size=$3 frames=$4 pix=$5
  shift 5
  local enc=libx264 fmt=h264 ps=7-8
  if [ "$codec" = hevc ]; then enc=libx265; fmt=hevc; ps=32-34; fi
  "${ff[@]}" -f lavfi -i "testsrc=size=$size:rate=25" -frames:v "$frames" -pix_fmt "$pix" \
    -c:v "$enc" "$@" -f "$fmt" "$work/$name.$fmt"
  probe "$name" "$codec" "$work/$name.$fmt"
  "${ff[@]}" -i "$work/$name.$fmt" -c copy -frames:v 1 -bsf:v "filter_units=pass_types=$ps" -f "$fmt" "$out/$name.ps"
}

# A few frames kept whole, also as MP4 samples and decoder configuration record.
keep_stream() {  # name codec
  local fmt=h264
  [ "$2" = hevc ] && fmt=hevc
  cp "$work/$1.$fmt" "$out/$1.annexb"
  trace_nals "$out/$1.annexb" > "$out/$1.annexb.nals"
  "${ff[@]}" -i "$out/$1.annexb" -c copy "$work/$1.mp4"
  # Without the edit list the demuxer keeps the leading frame it would otherwise mark as discarded.
  "${ff[@]}" -ignore_editlist 1 -i "$work/$1.mp4" -map 0:v -c copy -f data "$out/$1.samples"
  trace_nals "$work/$1.mp4" -ignore_editlist 1 > "$out/$1.samples.nals"
  ffprobe -v error -select_streams v:0 -show_streams -show_data "$work/$1.mp4" |
    awk '/^extradata=/ { on = 1; next } on && /^[0-9a-f]+: / { print; next } { on = 0 }' |
    xxd -r > "$out/$1.extradata"
}

rm -f "$out"/*
x264q=(-preset veryfast -crf 40)
x265q=(-preset ultrafast -crf 40)
x265p() { echo "log-level=error:$1"; }

# H.264
encode h264_main_176x144 h264 176x144 3 yuv420p "${x264q[@]}" -profile:v main -g 2
keep_stream h264_main_176x144 h264
encode h264_high_1918x1078 h264 1918x1078 1 yuv420p "${x264q[@]}"
encode h264_baseline_318x238 h264 318x238 1 yuv420p "${x264q[@]}" -profile:v baseline
encode h264_gray_321x241 h264 321x241 1 gray "${x264q[@]}"
encode h264_422_10bit_322x180 h264 322x180 1 yuv422p10le "${x264q[@]}"
encode h264_444_321x243 h264 321x243 1 yuv444p "${x264q[@]}"
encode h264_interlaced_720x572 h264 720x572 1 yuv420p "${x264q[@]}" -flags +ildct+ilme -x264-params tff=1
encode h264_vui_hrd_sar_640x360 h264 640x360 1 yuv420p "${x264q[@]}" -vf setsar=4/3 \
  -b:v 300k -maxrate 300k -bufsize 600k -x264-params nal-hrd=cbr:force-cfr=1 \
  -color_primaries bt709 -color_trc bt709 -colorspace bt709 -color_range tv
encode h264_cqm_extsar_352x288 h264 352x288 1 yuv420p "${x264q[@]}" -vf setsar=7/5 -x264-params cqm=jvt
encode h264_level_1280x720 h264 1280x720 1 yuv420p "${x264q[@]}" -level:v 4.1

# HEVC
encode hevc_main_176x144 hevc 176x144 3 yuv420p "${x265q[@]}" -x265-params "$(x265p keyint=2:info=0)"
keep_stream hevc_main_176x144 hevc
encode hevc_main_1918x1078 hevc 1918x1078 1 yuv420p "${x265q[@]}" -x265-params "$(x265p info=0)"
encode hevc_main10_322x182 hevc 322x182 1 yuv420p10le "${x265q[@]}" -x265-params "$(x265p info=0)"
encode hevc_gray_321x241 hevc 321x241 1 gray "${x265q[@]}" -x265-params "$(x265p info=0)"
encode hevc_422_10bit_330x190 hevc 330x190 1 yuv422p10le "${x265q[@]}" -x265-params "$(x265p info=0)"
encode hevc_444_12bit_321x243 hevc 321x243 1 yuv444p12le "${x265q[@]}" -x265-params "$(x265p info=0)"
encode hevc_vui_hrd_sar_640x360 hevc 640x360 1 yuv420p "${x265q[@]}" -vf setsar=4/3 \
  -x265-params "$(x265p info=0:hrd=1:vbv-maxrate=300:vbv-bufsize=600:display-window=8,4,16,2:colorprim=bt709:transfer=bt709:colormatrix=bt709:range=limited)"
encode hevc_layers_scaling_352x288 hevc 352x288 2 yuv420p "${x265q[@]}" \
  -x265-params "$(x265p info=0:temporal-layers=1:scaling-list=default:bframes=2)"
encode hevc_interlaced_720x576 hevc 720x576 1 yuv420p "${x265q[@]}" -x265-params "$(x265p info=0:interlace=tff)"
# Fuzz seeds from the fixtures: whole streams for the splitter (first byte: the form, see
# fuzz/nal_split_fuzz.cpp), parameter-set bodies for the parsers, hvcC records made of each stream's
# parameter sets for the record merge.
python3 - "$out" "$(dirname "$out")/../../fuzz/seeds" <<'PY'
import os, re, sys
fixtures, seeds = sys.argv[1], sys.argv[2]
def put(target, name, data):
    os.makedirs(os.path.join(seeds, target), exist_ok=True)
    with open(os.path.join(seeds, target, name), 'wb') as f:
        f.write(data)
def units(annexb):
    return [u.rstrip(b'\0') for u in re.split(b'\0\0\1', annexb) if u.strip(b'\0')]
for target in ('nal_split', 'h264_sps', 'hevc_vps', 'hevc_sps', 'hvcc_record'):
    d = os.path.join(seeds, target)
    if os.path.isdir(d):  # the seeds made here; kept crash inputs stay
        for f in os.listdir(d):
            if f.startswith(('h264_', 'hevc_')):
                os.remove(os.path.join(d, f))
for name in sorted(os.listdir(fixtures)):
    base, ext = os.path.splitext(name)
    data = open(os.path.join(fixtures, name), 'rb').read()
    hevc = base.startswith('hevc')
    codec = 1 if hevc else 0
    if ext in ('.annexb', '.ps'):
        put('nal_split', name, bytes([codec]) + data)
    elif ext == '.samples':
        put('nal_split', name, bytes([codec | 4]) + data)
    elif ext == '.extradata':
        put('nal_split', name, bytes([codec | 12]) + data)
        if hevc:
            put('hvcc_record', name, data)
    if ext != '.ps':
        continue
    arrays = {}
    for u in units(data):
        if hevc:
            t = (u[0] >> 1) & 0x3F
            arrays.setdefault(t, []).append(u)
            target = {32: 'hevc_vps', 33: 'hevc_sps'}.get(t)
            if target:
                put(target, base, u[2:])
        elif u[0] & 0x1F == 7:
            put('h264_sps', base, u[1:])
    if hevc:
        record = bytearray(22) + bytes([len(arrays)])
        record[0] = 1
        for t in sorted(arrays):
            record += bytes([0x80 | t]) + len(arrays[t]).to_bytes(2, 'big')
            for u in arrays[t]:
                record += len(u).to_bytes(2, 'big') + u
        put('hvcc_record', base, bytes(record))
PY
echo "fixtures in $out:"
ls -l "$out" | awk '{ s += $5 } END { print s " bytes" }'
