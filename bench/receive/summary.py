#!/usr/bin/env python3
"""Prints the receive figures of receive.sh's runs as tables: ours, GStreamer's, ratio, goal."""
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


def ms(v):
    return "-" if v is None else "%.0f" % v


def load(name):
    path = os.path.join(out, name, "uptime.txt")
    if not os.path.exists(path):
        return "-"
    return open(path).read().splitlines()[-1].split("load average:")[-1].split(",")[0].strip()


print("Figure 1: open -> first video frame")
print()
print("| figure | ours (ms) | GStreamer (ms) | ours / GStreamer | goal |")
print("|---|---|---|---|---|")
for link, goal in (("loopback", "ours <= 150"), ("rtt100", "ours <= 2 RTT + 150 = 350")):
    rs = [r for n, r in runs.items() if n.startswith("first-" + link) and "ours_open_to_first_video_ms" in r]
    if not rs:
        continue
    med = lambda k: statistics.median(r[k] for r in rs)
    print("| open -> first video read, %s (median of %d) | %s | - | - | %s |" % (
        link, len(rs), ms(med("ours_open_to_first_video_ms")), goal))
    a, b = med("ours_first_packet_to_first_video_ms"), med("gst_first_packet_to_first_frame_ms")
    print("| first packet -> first video out, %s | %s | %s | %s | |" % (link, ms(a), ms(b), ratio(a, b)))

print()
print("Figure 3: added latency, first packet of a frame -> read (ours) / out (GStreamer), median / p95 ms")
print()
print("| case | part | ours | GStreamer 200 ms | ours / GStreamer (median, p95) | freezes ours / GStreamer 200 | "
      "video target, audio delay (ours) | load |")
print("|---|---|---|---|---|---|---|---|")
latency_cases = ("latency-clean", "latency-jitter30", "latency-clean-tuned", "latency-jitter30-tuned")
for name in latency_cases:
    r = runs.get(name)
    if not r or "all" not in r:
        continue
    for part in ("first", "steady"):
        p = r[part]
        target = r.get("jb_target_ms", {})
        audio = r.get("audio_delay_ms", {})
        aims = ("%s / %s at the end" % (ms(target.get("end_of_first")), ms(audio.get("end_of_first"))) if part == "first"
                else "%s / %s mean" % (ms(target.get("steady_mean")), ms(audio.get("steady_mean"))))
        print("| %s | %s (%d frames) | %s / %s | %s / %s | %s, %s | %s | %s | %s |" % (
            name, part, p["frames"], ms(p["ours_median_ms"]), ms(p["ours_p95_ms"]), ms(p["gst_median_ms"]),
            ms(p["gst_p95_ms"]), ratio(p["ours_median_ms"], p["gst_median_ms"]), ratio(p["ours_p95_ms"], p["gst_p95_ms"]),
            "%d / %d" % (r["ours_freezes"], r["gst_freezes"]) if part == "first" else "", aims, load(name)))

print()
print("GStreamer at other latencies on the same packets (matched: the lowest latency with freezes <= ours)")
print()
print("| case | GStreamer latency | freezes (ours: N) | first: median / p95 | steady: median / p95 | "
      "steady ours / GStreamer (median, p95) |")
print("|---|---|---|---|---|---|")
for name in latency_cases:
    r = runs.get(name)
    if not r or "all" not in r:
        continue
    sweep = dict(r.get("gst_sweep", {}))
    sweep["200"] = {"freezes": r["gst_freezes"],
                  "first": {"median_ms": r["first"]["gst_median_ms"], "p95_ms": r["first"]["gst_p95_ms"]},
                  "steady": {"median_ms": r["steady"]["gst_median_ms"], "p95_ms": r["steady"]["gst_p95_ms"]}}
    order = sorted(sweep, key=lambda k: (k.endswith("s"), int(k.rstrip("s"))))
    # Matched: the lowest latency with no more freezes than ours, as the jitter buffer hands out and
    # as a player's syncing sink shows.
    matched = set()
    for synced in (False, True):
        fair = [k for k in order if k.endswith("s") == synced and sweep[k]["freezes"] <= r["ours_freezes"]]
        matched.update(fair[:1])
    for lat in order:
        g = sweep[lat]
        mark = " (matched)" if lat in matched else ""
        label = "%s ms, sink synced" % lat[:-1] if lat.endswith("s") else "%s ms" % lat
        print("| %s | %s%s | %d (ours: %d) | %s / %s | %s / %s | %s, %s |" % (
            name, label, mark, g["freezes"], r["ours_freezes"], ms(g["first"]["median_ms"]), ms(g["first"]["p95_ms"]),
            ms(g["steady"]["median_ms"]), ms(g["steady"]["p95_ms"]),
            ratio(r["steady"]["ours_median_ms"], g["steady"]["median_ms"]),
            ratio(r["steady"]["ours_p95_ms"], g["steady"]["p95_ms"])))

losses = sorted((n for n in runs if n.startswith("loss-") or n.startswith("burst-")),
                key=lambda n: (n.startswith("burst"), int(n.split("-")[1]), n))
if losses:
    print()
    print("Figure 2: bit-exact share and freezes over the run, 60 ms RTT")
    print()
    print("| link | bit-exact ours | bit-exact GStreamer 200 ms | freezes/min ours | freezes/min GStreamer | "
          "goal | load |")
    print("|---|---|---|---|---|---|---|")
    goals = {"loss-10": ">= 99.5 %, <= 1 freeze/min", "loss-20": ">= 98 %"}
    for n in losses:
        r = runs[n]

        def share(file):
            path = os.path.join(out, n, file)
            if not os.path.exists(path):
                return "-"
            b = json.load(open(path))
            return "-" if b["bit_exact_pct"] is None else "%.1f %% (%d of %d)" % (b["bit_exact_pct"], b["bit_exact"],
                                                                               b["span"])
        per_min = lambda k: 60.0 * r[k] / r["seconds"] if r.get("seconds") else float("nan")
        kind, pct = n.split("-")[0], n.split("-")[1]
        label = ("%s %% random" if kind == "loss" else "%s %% in bursts of 4") % pct
        label += ", low-latency configuration" if n.endswith("-tuned") else ""
        print("| %s, %.0f s | %s | %s | %.1f | %.1f | %s | %s |" % (
            label, r.get("seconds", 0), share("bitexact.json"), share("bitexact-gst.json"), per_min("ours_freezes"),
            per_min("gst_freezes"), goals.get(n, ""), load(n)))
