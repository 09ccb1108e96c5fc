#!/usr/bin/env bash
# scripts/plot on the sample series: both formats give a PNG with a panel per group of columns
# present, and a series without its time column is refused.
#   plot_test.sh SCRIPTS_PLOT
set -euo pipefail
plot=$1
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "plot test: $*" >&2; exit 1; }

is_png() { [ "$(head -c 8 "$1" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ]; }

out=$("$plot" "$here/sample_series.csv" "$dir/csv.png" "sample") || fail "the CSV sample was refused"
is_png "$dir/csv.png" || fail "no PNG from the CSV sample"
[[ $out == *"(5 panels)"* ]] || fail "CSV: $out"
# JSON Lines with a gap (freezes only on even seconds) and a column of no known group.
out=$("$plot" "$here/sample_series.jsonl" "$dir/jsonl.png") || fail "the JSON Lines sample was refused"
is_png "$dir/jsonl.png" || fail "no PNG from the JSON Lines sample"
[[ $out == *"(6 panels)"* ]] || fail "JSON Lines: $out"

printf 'seconds,loss_pct\n0,1\n' >"$dir/bad.csv"
set +e
"$plot" "$dir/bad.csv" "$dir/bad.png" 2>/dev/null
status=$?
set -e
[ "$status" -eq 2 ] || fail "a series without t gave status $status"
[ ! -e "$dir/bad.png" ] || fail "a PNG from a bad series"
echo "plot test: ok"
