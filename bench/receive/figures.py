#!/usr/bin/env python3
"""Figures of one receive run (a directory left by run_case.sh), ours next to GStreamer's.

   figures.py RUN_DIR [--steady-after S]

Frames are matched in order by their size (both receivers hand out the same Annex-B access unit:
the clip's frame sizes differ from one frame to the next), looking a few frames ahead on either side
for a frame the other receiver never handed out. Arrival times come from GStreamer's log (the mirror's copy leaves the edge with
ours, after the link emulator), so "added latency" is what the receiver adds after a frame's first
packet reached it, the same yardstick for both. Prints one JSON object.
"""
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


def main():
    run = sys.argv[1]
    steady_after = float(sys.argv[sys.argv.index("--steady-after") + 1]) if "--steady-after" in sys.argv else 10.0
    opened, ours = None, []
    for line in open(run + "/ours.jsonl.frames"):
        if line.startswith("# open="):
            opened = int(line.split("=")[1])
        elif line.startswith("frame ") and "type=video" in line:
            f = fields(line)
            ours.append((int(f["read"]), int(f["bytes"]), int(f["key"])))
    gst = []
    for line in open(run + "/gst.txt"):
        if not line.startswith("frame "):
            continue
        f = fields(line)
        if f["ts"] == "?":
            continue
        gst.append((int(f["bytes"]), int(f["first"]), int(f["last"]), int(f["out"]), int(f["key"])))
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
    split = first_arrival + steady_after * 1000
    for name, part in (("all", matched), ("steady", [m for m in matched if m[1][1] >= split])):
        o = [r - g[1] for r, g in part]
        s = [g[3] - g[1] for _, g in part]
        out[name] = {"frames": len(part),
                     "ours_median_ms": statistics.median(o) if o else None, "ours_p95_ms": pct(o, 95),
                     "gst_median_ms": statistics.median(s) if s else None, "gst_p95_ms": pct(s, 95)}
    print(json.dumps(out))


if __name__ == "__main__":
    main()
