#!/usr/bin/env bash
# The shared library exports exactly the names of its export list, and nothing else, each under the
# list's version node (e.g. alloc_frame@@VRIOZERADE_2).
set -euo pipefail
lib=$1
map=$2
node=$(sed -n 's/^\([A-Za-z_][A-Za-z0-9_]*\) *{.*$/\1/p' "$map")
if [ -z "$node" ]; then
  echo "no version node in $map"
  exit 1
fi
want=$(sed -n 's/^ *\([A-Za-z_][A-Za-z0-9_]*\);$/\1/p' "$map" | sort)
# Every defined dynamic symbol but the version node's own (absolute) symbol.
all=$(nm -D --defined-only --with-symbol-versions "$lib" | awk 'NF == 3 && $3 != "'"$node"'" {print $3}')
unversioned=$(echo "$all" | grep -v "@@$node\$" || true)
if [ -n "$unversioned" ]; then
  echo "exported without version node $node:"
  echo "$unversioned"
  exit 1
fi
have=$(echo "$all" | sed "s/@@$node\$//" | sort)
if [ "$want" != "$have" ]; then
  echo "exported symbols differ from $map:"
  diff <(echo "$want") <(echo "$have") || true
  exit 1
fi
echo "exports match: $(echo "$have" | wc -l) symbols, version $node"
