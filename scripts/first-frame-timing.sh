#!/usr/bin/env bash
# Times the client from process start to its first frame (the marker file it writes after
# the first frame of the root view), offscreen against the local stand-in service, over
# N runs (default 10). Prints each run and the median in milliseconds. The first run starts
# with an empty data directory; the others reuse it, as later starts on a machine do.
#
#   scripts/first-frame-timing.sh [runs]        (ORVEL_BIN overrides build/bin/orvel-id)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-10}
bin=${ORVEL_BIN:-build/bin/orvel-id}
[ -x "$bin" ] || { echo "no $bin: run scripts/build.sh first" >&2; exit 1; }

work=$(mktemp -d)
client=""
cleanup() {
    [ -n "$client" ] && kill "$client" 2>/dev/null || true
    [ -n "${STANDIN_PID:-}" ] && kill "$STANDIN_PID" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

coproc STANDIN { exec node tests/stand-in/server.js --instances 1 --exit-on-stdin-close; }
read -r ready <&"${STANDIN[0]}"
port=$(printf '%s' "$ready" | sed -E 's/.*"ports":\[([0-9]+).*/\1/')

times=()
for run in $(seq 1 "$runs"); do
    home="$work/home-$run"
    mkdir -p "$home"
    start=$(date +%s%3N)
    HOME="$home" QT_QPA_PLATFORM=offscreen "$bin" --api-base "http://127.0.0.1:$port" \
        --data-dir "$work/data" >"$work/log-$run" 2>&1 &
    client=$!
    for _ in $(seq 1 3000); do
        [ -s "$home/.orvelid_first_frame" ] && break
        sleep 0.01
    done
    if [ ! -s "$home/.orvelid_first_frame" ]; then
        echo "run $run: no first frame within 30 s; log:" >&2
        cat "$work/log-$run" >&2
        exit 1
    fi
    # The marker holds the local time of the first frame, to the millisecond.
    end=$(date -d "$(cat "$home/.orvelid_first_frame")" +%s%3N)
    kill "$client" 2>/dev/null || true
    wait "$client" 2>/dev/null || true
    client=""
    times+=($((end - start)))
    echo "run $run: $((end - start)) ms"
done

sorted=($(printf '%s\n' "${times[@]}" | sort -n))
n=${#sorted[@]}
if ((n % 2)); then
    median=${sorted[n / 2]}
else
    median=$(((sorted[n / 2 - 1] + sorted[n / 2]) / 2))
fi
echo "median of $n runs: $median ms"
