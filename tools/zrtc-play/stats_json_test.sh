#!/usr/bin/env bash
# zrtc-play --stats-json against the edge: the series is JSON Lines with the time first and the
# jitter buffer's figures in it, the frame lines carry read times in order, and scripts/plot draws
# the series.
#   stats_json_test.sh ZRTC_EDGE ZRTC_PLAY SCRIPTS_PLOT
set -euo pipefail
edge=$1 play=$2 plot=$3
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "stats-json test: $*" >&2; for f in "$dir"/*; do echo "--- $f" >&2; tail -n 5 "$f" >&2; done; exit 1; }

"$here/play_against_edge.sh" "$edge" "$play" 3 --stats-json "$dir/series.jsonl" >"$dir/play.out" 2>&1 \
  || fail "the player failed"
python3 - "$dir/series.jsonl" <<'PY' || fail "bad series or frame lines"
import json, sys
series = [json.loads(l) for l in open(sys.argv[1]) if l.strip()]
assert len(series) >= 2, f"{len(series)} seconds"
for row in series:
    assert list(row)[0] == "t" and all(isinstance(v, (int, float)) for v in row.values()), row
assert any("jb_delay_ms" in r and "jb_target_ms" in r and "bitrate_kbps" in r for r in series), series
frames = open(sys.argv[1] + ".frames").read().splitlines()
assert frames[0].startswith("# open="), frames[0]
opened = int(frames[0].split("=")[1])
reads = [dict(kv.split("=") for kv in l.split()[1:]) for l in frames[1:]]
video = [f for f in reads if f["type"] == "video"]
assert len(video) >= 25 and video[0]["key"] == "1", f"{len(video)} video frames"
times = [int(f["read"]) for f in reads]
assert times == sorted(times) and times[0] >= opened, "read times out of order"
print(f"stats-json test: {len(series)} seconds, {len(video)} video frames")
PY
out=$("$plot" "$dir/series.jsonl" "$dir/series.png" "zrtc-play") || fail "scripts/plot refused the series"
[ "$(head -c 4 "$dir/series.png" | od -An -tx1 | tr -d ' \n')" = "89504e47" ] || fail "no PNG: $out"
echo "stats-json test: ok ($out)"
