# shellcheck shell=bash
# Sourced by the scripts that start zrtc-edge or zrtc-gst-receive and need the port they print.
# port_of FILE TEXT: the number at the end of the first line of FILE matching TEXT, waiting up to
# 20 s for it (status 1 without one).
port_of() {
  local file=$1 text=$2 port=""
  for _ in $(seq 200); do
    port=$(sed -n "s/.*$text \([0-9][0-9]*\)\$/\1/p" "$file" | head -n 1)
    [ -n "$port" ] && { echo "$port"; return 0; }
    sleep 0.1
  done
  return 1
}
