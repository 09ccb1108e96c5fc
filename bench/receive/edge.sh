# shellcheck shell=bash
# Sourced by run_case.sh and load_case.sh: every process they start (its pid in pids) ends with
# them, and the edge starts on a free port.
pids=()
cleanup() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; }
trap cleanup EXIT
# shellcheck source=../gst/port_of.sh
source "$(dirname "${BASH_SOURCE[0]}")/../gst/port_of.sh"

# start_edge BUILD_DIR OUT_DIR zrtc-edge options...: sets edge_pid and edge_port.
start_edge() {
  local build=$1 out=$2
  shift 2
  "$build/tools/edge/zrtc-edge" --port 0 "$@" >"$out/edge.out" 2>"$out/edge.err" &
  edge_pid=$!
  pids+=("$edge_pid")
  edge_port=$(port_of "$out/edge.out" "listening on udp port") || { echo "the edge printed no port" >&2; exit 1; }
}

# stop_edge: SIGTERM, so that the edge writes its session summaries.
stop_edge() {
  kill -TERM "$edge_pid"
  wait "$edge_pid" || true
}
