#!/usr/bin/env python3
"""Figures 5 and 6 from load.sh's runs (zrtc-load lines), printed as tables.

   load_figures.py OUT_DIR                 the memory, soak and scale tables
   load_figures.py --sustained RUN_DIR     exit 0 when that run kept up (see SUSTAINED)

Also writes OUT_DIR/soak/soak.csv (t, rss_mib, heap_mib, threads) for scripts/plot.
"""
import glob
import json
import os
import statistics
import sys

# A run keeps up when, after its settling time, no frame was missing from any session's
# presentation times, nothing froze, and no session read fewer than 20 frames in a second of a
# 25 fps stream (a second's count wobbles by one or two with the 10 ms read loop).
MIN_FPS = 20


def fields(line):
    return {k: float(v) for k, v in (kv.split("=", 1) for kv in line.split()[1:] if "=" in kv)}


def read_run(run):
    seconds, summary = [], None
    path = os.path.join(run, "load.out")
    if not os.path.exists(path):
        return None
    for line in open(path):
        if line.startswith("second "):
            seconds.append(fields(line))
        elif line.startswith("summary "):
            summary = fields(line)
    cpu = None
    if os.path.exists(os.path.join(run, "time.txt")):
        parts = open(os.path.join(run, "time.txt")).read().split()
        if len(parts) >= 3 and float(parts[2]) > 0:
            cpu = 100.0 * (float(parts[0]) + float(parts[1])) / float(parts[2])
    edge_cpu = None
    if os.path.exists(os.path.join(run, "edge_cpu.txt")) and cpu is not None:
        text = open(os.path.join(run, "edge_cpu.txt")).read().split()
        wall = float(open(os.path.join(run, "time.txt")).read().split()[2])
        edge_cpu = 100.0 * float(text[0]) / wall if text and wall > 0 else None
    load = None
    if os.path.exists(os.path.join(run, "uptime.txt")):
        lines = open(os.path.join(run, "uptime.txt")).read().splitlines()
        load = lines[-1].split("load average:")[-1].strip() if lines else None
    return {"seconds": seconds, "summary": summary, "cpu_pct": cpu, "edge_cpu_pct": edge_cpu, "load": load}


def sustained(r):
    s = r["summary"] if r else None
    return bool(s) and s["seconds"] > 0 and s["lost"] == 0 and s["freezes"] == 0 and s["min_fps"] >= MIN_FPS


def mib(kib):
    return kib / 1024.0


def settled(r):
    """The per-second lines after the run's settling time (the summary's seconds)."""
    n = int(r["summary"]["seconds"]) if r["summary"] else 0
    return r["seconds"][-n:] if n else []


def memory(out):
    rows = []
    for path in sorted(glob.glob(os.path.join(out, "memory-*")), key=lambda p: int(p.rsplit("-", 1)[1])):
        r = read_run(path)
        if not r or not r["summary"]:
            continue
        n = int(path.rsplit("-", 1)[1])
        tail = settled(r)
        heap = [s["heap_kib"] for s in tail if "heap_kib" in s]
        rows.append((n, statistics.mean(s["rss_kib"] for s in tail), max(s["rss_kib"] for s in r["seconds"]),
                     statistics.mean(heap) if heap else 0, int(r["summary"]["threads_max"]), r["load"]))
    if not rows:
        return {}
    print("| sessions (4 Mbit/s 720p) | RSS, mean after settling | RSS, peak of the run | heap in use, mean | "
          "threads | load average |")
    print("|---|---|---|---|---|---|")
    for n, mean, peak, heap, threads, load in rows:
        print("| %d | %.1f MiB | %.1f MiB | %.1f MiB | %d | %s |" % (n, mib(mean), mib(peak), mib(heap), threads, load))
    out_fig = {}
    base = [r for r in rows if r[0] == 0]
    if base:
        for n, mean, _, _, _, _ in rows:
            if n > 0:
                out_fig["per_session_mib_%d" % n] = mib(mean - base[0][1]) / n
    xs = [r[0] for r in rows if r[0] > 0]
    if len(xs) >= 2:
        ys = [r[1] for r in rows if r[0] > 0]
        mx, my = statistics.mean(xs), statistics.mean(ys)
        slope = sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / sum((x - mx) ** 2 for x in xs)
        out_fig["slope_mib_per_session"] = mib(slope)
    print()
    print("per session: " + ", ".join("%s %.2f MiB" % (k, v) for k, v in out_fig.items()) + " (goal <= 16 MiB)")
    return out_fig


def soak(out):
    r = read_run(os.path.join(out, "soak"))
    if not r or not r["summary"]:
        return {}
    with open(os.path.join(out, "soak", "soak.csv"), "w") as f:
        f.write("t,rss_mib,heap_mib,threads\n")
        for s in r["seconds"]:
            heap = "%.2f" % mib(s["heap_kib"]) if "heap_kib" in s else "NaN"
            f.write("%.1f,%.2f,%s,%d\n" % (s["t"], mib(s["rss_kib"]), heap, s["threads"]))
    # The same moment of every reload cycle: the last second before each reload, from the second
    # cycle on (the first holds the process's own start-up).
    before = [a for a, s in zip(r["seconds"], r["seconds"][1:]) if s["reloads"] > a["reloads"]][1:]
    tail = settled(r)
    fig = {"seconds": r["seconds"][-1]["t"] if r["seconds"] else 0, "reloads": r["summary"]["reloads"],
           "threads_min": min(s["threads"] for s in tail), "threads_max": max(s["threads"] for s in tail),
           "rss_min_mib": mib(min(s["rss_kib"] for s in tail)), "rss_max_mib": mib(max(s["rss_kib"] for s in tail)),
           "load": r["load"]}
    if len(before) >= 2:
        xs = [s["t"] / 60.0 for s in before]
        for key, name in (("rss_kib", "rss"), ("heap_kib", "heap")):
            ys = [s[key] for s in before if key in s]
            if len(ys) != len(xs):
                continue
            mx, my = statistics.mean(xs), statistics.mean(ys)
            fig[name + "_before_reload_first_mib"] = mib(ys[0])
            fig[name + "_before_reload_last_mib"] = mib(ys[-1])
            fig[name + "_before_reload_max_mib"] = mib(max(ys))
            fig[name + "_slope_kib_per_min"] = sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / sum(
                (x - mx) ** 2 for x in xs)
    print()
    print("soak (1 session, 4 Mbit/s 720p, 5 % loss, a reload every 30 s): " + json.dumps(fig))
    return fig


def scale(out):
    runs = sorted(glob.glob(os.path.join(out, "scale-*")), key=lambda p: int(p.rsplit("-", 1)[1]))
    if not runs:
        return {}
    print()
    print("| sessions (2.5 Mbit/s 720p) | frames/s per session | fewest in a second | lost | freezes | "
          "max lag | CPU of the process (of one core) | CPU of the edge | kept up | load average |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    best = 0
    for path in runs:
        r = read_run(path)
        if not r or not r["summary"]:
            continue
        s, n = r["summary"], int(path.rsplit("-", 1)[1])
        ok = sustained(r)
        if ok and n > best:
            best = n
        per = s["video"] / s["seconds"] / n if s["seconds"] and n else 0
        pct = lambda v: "-" if v is None else "%.0f %%" % v
        print("| %d | %.1f | %d | %d | %d | %d ms | %s | %s | %s | %s |" % (
            n, per, s["min_fps"], s["lost"], s["freezes"], s["max_lag_ms"], pct(r["cpu_pct"]), pct(r["edge_cpu_pct"]),
            "yes" if ok else "no", r["load"]))
    print()
    print("most sessions kept up: %d" % best)
    return {"sustained_sessions": best}


def main():
    if sys.argv[1] == "--sustained":
        sys.exit(0 if sustained(read_run(sys.argv[2])) else 1)
    out = sys.argv[1]
    figs = {"memory": memory(out), "soak": soak(out), "scale": scale(out)}
    with open(os.path.join(out, "load-figures.json"), "w") as f:
        json.dump(figs, f)


if __name__ == "__main__":
    main()
