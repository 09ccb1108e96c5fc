#!/usr/bin/env python3
"""Prints the receive figures of receive.sh's runs as a table: ours, GStreamer's, ratio, goal."""
import glob
import json
import os
import statistics
import sys

out = sys.argv[1]
runs = {}
for path in sorted(glob.glob(os.path.join(out, "*", "figures.json"))):
    runs[os.path.basename(os.path.dirname(path))] = json.load(open(path))


def ratio(a, b):
    return "%.2f" % (a / b) if a is not None and b else "-"


def row(name, ours, gst, goal):
    fmt = lambda v: "-" if v is None else ("%.0f" % v)
    print("| %s | %s | %s | %s | %s |" % (name, fmt(ours), fmt(gst), ratio(ours, gst), goal))


print("| figure | ours (ms) | GStreamer (ms) | ours / GStreamer | goal |")
print("|---|---|---|---|---|")
for link, goal in (("loopback", "ours <= 150"), ("rtt100", "ours <= 2 RTT + 150 = 350")):
    rs = [r for n, r in runs.items() if n.startswith("first-" + link) and "ours_open_to_first_video_ms" in r]
    if not rs:
        continue
    med = lambda k: statistics.median(r[k] for r in rs)
    row("open -> first video read, %s (median of %d)" % (link, len(rs)), med("ours_open_to_first_video_ms"), None, goal)
    row("first packet -> first video out, %s" % link, med("ours_first_packet_to_first_video_ms"),
        med("gst_first_packet_to_first_frame_ms"), "")
for name in ("latency-clean", "latency-jitter30", "latency-clean-tuned", "latency-jitter30-tuned"):
    r = runs.get(name)
    if not r or "all" not in r:
        continue
    for part in ("all", "steady"):
        p = r[part]
        label = "%s, %s (%d frames)" % (name, "whole run" if part == "all" else "second half", p["frames"])
        goal = "<= 0.5 x GStreamer" if part == "steady" else ""
        row("added latency median, " + label, p["ours_median_ms"], p["gst_median_ms"], goal)
        row("added latency p95, " + label, p["ours_p95_ms"], p["gst_p95_ms"], "")
    print("| freezes over %.0f s, %s | %d | %d | | ours <= GStreamer's |" %
          (r["seconds"], name, r["ours_freezes"], r["gst_freezes"]))

losses = sorted((n for n in runs if n.startswith("loss-")), key=lambda n: (int(n.split("-")[1]), n))
if losses:
    print()
    print("| loss (60 ms RTT) | bit-exact (ours) | freezes/min ours | freezes/min GStreamer | goal |")
    print("|---|---|---|---|---|")
    goals = {"10": ">= 99.5 %, <= 1 freeze/min", "20": ">= 98 %"}
    for n in losses:
        r = runs[n]
        b = json.load(open(os.path.join(out, n, "bitexact.json")))
        per_min = lambda k: 60.0 * r[k] / r["seconds"] if r.get("seconds") else float("nan")
        share = "-" if b["bit_exact_pct"] is None else "%.1f %% (%d of %d)" % (b["bit_exact_pct"], b["bit_exact"], b["span"])
        print("| %s %%%s | %s | %.1f | %.1f | %s |" % (n.split("-")[1], " (tuned)" if n.endswith("-tuned") else "", share, per_min("ours_freezes"),
                                                   per_min("gst_freezes"), goals.get(n.split("-")[1], "")))
