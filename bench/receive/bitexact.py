#!/usr/bin/env python3
"""Share of the video frames sent that zrtc-play read bit-exact, for one run of run_case.sh.

   bitexact.py RUN_DIR MANIFEST CLIP [VIDEO]

VIDEO (default ours.h264: what zrtc-play read, as Annex B; gst.h264 is GStreamer's output) is decoded by ffmpeg to one MD5 per picture
(-f framemd5); a picture counts as bit-exact when its MD5 is one of the source clip's (the
fixtures' manifest lists them, the clip loops). The frames sent are the edge's count for the
session; those sent from the first frame read to the last (the span, without the tail still in the
buffer when the player closed) follow from the clip's frame numbers of the pictures read: a skip
in them is frames that never came out, except a skip to a key frame: the edge answers a PLI or FIR
by skipping to the next key frame, so those frames were never sent. Prints one JSON object.
"""
import json
import re
import subprocess
import sys

run, manifest, clip = sys.argv[1:4]
video = sys.argv[4] if len(sys.argv) > 4 else "ours.h264"
source = {}
for line in open(manifest):
    if line.startswith("frame " + clip + " "):
        _, _, index, md5 = line.split()
        source[md5] = int(index)
period = len(source)
gop = int(re.search(r"^clip " + re.escape(clip) + r" .* gop=(\d+)", open(manifest).read(), re.M).group(1))
decoded = subprocess.run(["ffmpeg", "-v", "error", "-f", "h264", "-i", run + "/" + video, "-f", "framemd5", "-"],
                         capture_output=True, text=True).stdout
md5s = [line.split(",")[-1].strip() for line in decoded.splitlines() if line and not line.startswith("#")]
sent = 0
for line in open(run + "/edge.err"):
    m = re.search(r" ended .* media: video frames=(\d+)", line)
    if m:
        sent += int(m.group(1))
exact = sum(1 for m in md5s if m in source)
span, last = 0, None
for m in md5s:
    index = source.get(m, None if last is None else (last + 1) % period)
    skipped_to_key = index is not None and index % gop == 0
    span += 1 if last is None or index is None or skipped_to_key else ((index - last - 1) % period) + 1
    last = index
print(json.dumps({"sent": sent, "span": span, "decoded": len(md5s), "bit_exact": exact,
                  "bit_exact_pct": 100.0 * exact / span if span else None}))
