#!/usr/bin/env bash
# Compares two builds of the client to their first frame: starts each in turn, one start at a
# time, offscreen with the software renderer against the local stand-in, and prints each
# build's median, range and every start in milliseconds (from process start to the time the
# client writes into its ".orvelid_first_frame" marker). Alternating starts see the same load,
# so a change smaller than the spread between whole runs of first-frame-timing.sh shows here.
# Pin it to one core as that script is (taskset -c N); it uses the session bus it is given.
#
#   scripts/first-frame-ab.sh BEFORE_BINARY AFTER_BINARY [starts]   (default 15 each)
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -ge 2 ] || { echo "usage: $0 BEFORE_BINARY AFTER_BINARY [starts]" >&2; exit 2; }
bins=("$1" "$2")
starts=${3:-15}
for b in "${bins[@]}"; do
    [ -x "$b" ] || { echo "no $b" >&2; exit 1; }
done
. scripts/client-timing.sh
forget_cached "${bins[@]}"

work=$(mktemp -d)
client=""
cleanup() {
    [ -n "$client" ] && kill "$client" 2>/dev/null || true
    [ -n "${STANDIN_PID:-}" ] && kill "$STANDIN_PID" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
. scripts/stand-in.sh
start_stand_in

times=("" "")
for run in $(seq 1 "$starts"); do
    for i in 0 1; do
        start_until_marker "$work/home-$i-$run" .orvelid_first_frame "${bins[i]}" \
            --api-base "http://127.0.0.1:$port" --data-dir "$work/data-$i"
        stop_client
        times[i]+=" $elapsed"
    done
done
for i in 0 1; do
    label=$([ "$i" = 0 ] && echo before || echo after)
    sorted=($(printf '%s\n' ${times[i]} | sort -n))
    n=${#sorted[@]}
    echo "$label (${bins[i]}): median ${sorted[(n - 1) / 2]} ms, range ${sorted[0]}-${sorted[n - 1]} ms; starts:${times[i]}"
done
