#!/usr/bin/env bash
# The replay is deterministic: the same capture played twice prints the same bytes. A capture cut
# short is refused with exit status 1 and a reason.
#   replay_twice.sh ZRTC_REPLAY CAPTURE
set -uo pipefail
replay=$1
capture=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$replay" "$capture" >"$tmp/one" || { echo "replay-twice: first run failed"; exit 1; }
"$replay" "$capture" >"$tmp/two" || { echo "replay-twice: second run failed"; exit 1; }
lines=$(grep -c '^video ts=.* read=[0-9]' "$tmp/one")
[ "$lines" -ge 60 ] || { echo "replay-twice: only $lines video frames read"; exit 1; }
cmp "$tmp/one" "$tmp/two" || { echo "replay-twice: the two runs differ"; diff "$tmp/one" "$tmp/two" | head; exit 1; }
head -c $(( $(stat -c %s "$capture") - 5 )) "$capture" >"$tmp/cut.pcap"
"$replay" "$tmp/cut.pcap" >/dev/null 2>"$tmp/err"
status=$?
[ $status = 1 ] && grep -q "capture refused: truncated record" "$tmp/err" ||
  { echo "replay-twice: a cut capture gave status $status"; cat "$tmp/err"; exit 1; }
echo "replay-twice: ok ($lines video frames read, $(wc -l <"$tmp/one") lines, identical)"
