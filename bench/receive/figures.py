#!/usr/bin/env python3
"""Figures of one receive run (a directory left by run_case.sh), ours next to GStreamer's.

   figures.py RUN_DIR [--first-seconds S]

Frames are matched in order by their size (both receivers hand out the same Annex-B access unit:
the clip's frame sizes differ from one frame to the next), looking a few frames ahead on either side
for a frame the other receiver never handed out. Arrival times come from GStreamer's log (the mirror's copy leaves the edge with
ours, after the link emulator), so "added latency" is what the receiver adds after a frame's first
packet reached it, the same yardstick for both. Latency figures come for the whole run, its
first S seconds from the first packet (default 30) and the rest ("steady"). Further GStreamer
receivers of the run (gst-LATENCY.txt: the same packets at another jitter-buffer latency) each get
their own figures from their own log, under "gst_sweep". Prints one JSON object.
"""
import glob
import os
import json
import statistics
import sys


def fields(line):
    return dict(kv.split("=", 1) for kv in line.split()[1:] if "=" in kv)


def pct(values, p):
    if not values:
        return None
    s = sorted(values)
    return s[min(len(s) - 1, int(round(p / 100.0 * (len(s) - 1))))]


def freezes(times):
    """Gaps of at least max(3 x mean interval, mean + 150 ms), the mean over the gaps before."""
    n, total, count = 0, 0.0, 0
    for a, b in zip(times, times[1:]):
        gap = b - a
        if n > 0:
            mean = total / n
            if gap >= max(3 * mean, mean + 150):
                count += 1
        total += gap
        n += 1
    return count


def match(ours, gst, ahead=8):
    """Pairs (our read time, GStreamer's frame) of the same access units, in order."""
    pairs, j = [], 0
    for i, (read, size, _) in enumerate(ours):
        for k in range(j, min(j + ahead, len(gst))):
            if gst[k][0] == size:
                pairs.append((read, gst[k]))
                j = k + 1
                break
    return pairs


def read_gst(path):
    """(bytes, first, last, out, key) of each frame GStreamer handed out whose packets it knew."""
    gst = []
    for line in open(path):
        if not line.startswith("frame "):
            continue
        f = fields(line)
        if f["ts"] == "?":
            continue
        gst.append((int(f["bytes"]), int(f["first"]), int(f["last"]), int(f["out"]), int(f["key"])))
    return gst


def spread(values):
    return {"frames": len(values), "median_ms": statistics.median(values) if values else None,
            "p95_ms": pct(values, 95)}


def main():
    run = sys.argv[1]
    first_seconds = float(sys.argv[sys.argv.index("--first-seconds") + 1]) if "--first-seconds" in sys.argv else 30.0
    opened, ours = None, []
    for line in open(run + "/ours.jsonl.frames"):
        if line.startswith("# open="):
            opened = int(line.split("=")[1])
        elif line.startswith("frame ") and "type=video" in line:
            f = fields(line)
            ours.append((int(f["read"]), int(f["bytes"]), int(f["key"])))
    gst = read_gst(run + "/gst.txt")
    out = {"run": run, "ours_frames": len(ours), "gst_frames": len(gst)}
    if opened is None or not ours or not gst:
        print(json.dumps(out))
        return
    first_arrival = min(g[1] for g in gst)
    matched = match(ours, gst)
    out.update({
        "matched": len(matched),
        "ours_open_to_first_video_ms": ours[0][0] - opened,
        "ours_first_is_key": ours[0][2],
        "ours_first_packet_to_first_video_ms": ours[0][0] - first_arrival,
        "gst_first_packet_to_first_frame_ms": gst[0][3] - first_arrival,
        "open_to_first_packet_ms": first_arrival - opened,
        "ours_freezes": freezes([r for r, _, _ in ours]),
        "gst_freezes": freezes([g[3] for g in gst]),
        "seconds": (ours[-1][0] - ours[0][0]) / 1000.0,
    })
    split = first_arrival + first_seconds * 1000
    parts = (("all", matched), ("first", [m for m in matched if m[1][1] < split]),
             ("steady", [m for m in matched if m[1][1] >= split]))
    for name, part in parts:
        o = [r - g[1] for r, g in part]
        s = [g[3] - g[1] for _, g in part]
        out[name] = {"frames": len(part),
                     "ours_median_ms": statistics.median(o) if o else None, "ours_p95_ms": pct(o, 95),
                     "gst_median_ms": statistics.median(s) if s else None, "gst_p95_ms": pct(s, 95)}
    sweep = {}
    for path in glob.glob(os.path.join(run, "gst-*.txt")):
        frames = read_gst(path)
        if not frames:
            continue
        latency = os.path.basename(path)[4:-4]  # "100", or "200s" with the sink syncing
        sweep[latency] = {"freezes": freezes([g[3] for g in frames]), "frames": len(frames)}
        for name, keep in (("all", lambda g: True), ("first", lambda g: g[1] < split), ("steady", lambda g: g[1] >= split)):
            sweep[latency][name] = spread([g[3] - g[1] for g in frames if keep(g)])
    out["gst_sweep"] = sweep
    # What our buffers aimed at: the video target and the audio delay, at the end of the first
    # part and on average over the rest.
    series = [json.loads(line) for line in open(run + "/ours.jsonl") if line.strip()]
    cut = first_seconds + (first_arrival - opened) / 1000.0
    for key in ("jb_target_ms", "audio_delay_ms"):
        early = [r[key] for r in series if key in r and r["t"] <= cut]
        late = [r[key] for r in series if key in r and r["t"] > cut]
        out[key] = {"end_of_first": early[-1] if early else None,
                    "steady_mean": statistics.mean(late) if late else None, "last": late[-1] if late else None}
    print(json.dumps(out))


if __name__ == "__main__":
    main()
