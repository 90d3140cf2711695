#!/usr/bin/env bash
# Times the client from process start to its first frame (the marker file it writes after
# the first frame of the root view), offscreen against the local stand-in service, over
# N runs (default 10). Prints each run and the median in milliseconds. The first run starts
# with an empty data directory; the others reuse it, as later starts on a machine do.
#
# With build/bench/bench_bare_window built, a bare Qt Quick window is started in turns with the
# client: the ratio of the two medians to the first frame, and the memory each holds 3 s after
# it (RSS_AFTER_MS changes the wait).
#
# Then, when build/bench/seed_account is built, the same for a signed-in account up to the
# first frame of the shell (the ".orvelid_first_shell_frame" marker): once with an empty
# history, once with 1,000 conversations and 10,000 cached messages (100 conversations of
# 100, with its resident memory 5 s after the frame), and the ratio of the two medians.
#
# Both programs run in a desktop session's conditions: when no session bus is given
# (DBUS_SESSION_BUS_ADDRESS), a private one is started for the whole run, as a desktop login has
# one before any program starts; NO_SESSION_BUS=1 measures a start without any bus.
#
#   scripts/first-frame-timing.sh [runs]        (ORVEL_BIN overrides build/bin/orvel-id)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-10}
bin=${ORVEL_BIN:-build/bin/orvel-id}
[ -x "$bin" ] || { echo "no $bin: run scripts/build.sh first" >&2; exit 1; }

. scripts/client-timing.sh
forget_cached "$bin" "${ORVEL_BARE:-build/bench/bench_bare_window}"

work=$(mktemp -d)
client=""
bus=""
cleanup() {
    [ -n "$client" ] && kill "$client" 2>/dev/null || true
    [ -n "${STANDIN_PID:-}" ] && kill "$STANDIN_PID" 2>/dev/null || true
    [ -n "$bus" ] && kill "$bus" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && [ -z "${NO_SESSION_BUS:-}" ] &&
    command -v dbus-daemon >/dev/null; then
    # Prints the address, then the process id.
    mapfile -t started < <(dbus-daemon --session --fork --print-address=1 --print-pid=1)
    export DBUS_SESSION_BUS_ADDRESS=${started[0]}
    bus=${started[1]}
fi
echo "session bus: ${DBUS_SESSION_BUS_ADDRESS:-none}"

. scripts/stand-in.sh
start_stand_in

# The median of the numbers given.
median_of() {
    local sorted=($(printf '%s\n' "$@" | sort -n)) n=$#
    if ((n % 2)); then
        echo "${sorted[n / 2]}"
    else
        echo $(((sorted[n / 2 - 1] + sorted[n / 2]) / 2))
    fi
}

# Starts the client `runs` times on data directory $1 (with $1 "bare": the bare Qt Quick
# window instead) and waits for marker $2 in HOME; prints each run and leaves the median in
# $median. With RSS_AFTER_MS set, also reads the resident memory that long after the marker
# and leaves its median (MiB) in $median_rss.
time_runs() {
    local data=$1 marker=$2 label=$3 times=() rss=() run home kib
    for run in $(seq 1 "$runs"); do
        home="$work/home-${label//[^a-z0-9]/_}-$run"
        if [ "$data" = bare ]; then
            start_until_marker "$home" "$marker" "$bare"
        else
            start_until_marker "$home" "$marker" "$bin" --api-base "http://127.0.0.1:$port" \
                --data-dir "$data"
        fi
        if [ -n "${RSS_AFTER_MS:-}" ]; then
            sleep "$(awk -v ms="$RSS_AFTER_MS" 'BEGIN { print ms / 1000 }')"
            kib=$(awk '/^VmRSS:/ { print $2 }' "/proc/$client/status")
            rss+=($((kib / 1024)))
        fi
        stop_client
        times+=("$elapsed")
        echo "$label run $run: $elapsed ms${rss:+, ${rss[-1]} MiB resident}"
    done
    median=$(median_of "${times[@]}")
    echo "$label: median of ${#times[@]} runs: $median ms"
    if [ -n "${RSS_AFTER_MS:-}" ]; then
        median_rss=$(median_of "${rss[@]}")
        echo "$label: median resident ${RSS_AFTER_MS} ms after the first frame: $median_rss MiB"
    fi
}

# The bare window and the client's first window (the sign-in page) in turns of one run
# each, so that both see the same load.
bare=${ORVEL_BARE:-build/bench/bench_bare_window}
if [ -x "$bare" ]; then
    bare_times=() root_times=() bare_rss=() root_rss=()
    total=$runs
    runs=1
    for turn in $(seq 1 "$total"); do
        RSS_AFTER_MS=${RSS_AFTER_MS:-3000} time_runs bare .orvelid_first_frame "bare window"
        bare_times+=("$median") bare_rss+=("$median_rss")
        RSS_AFTER_MS=${RSS_AFTER_MS:-3000} time_runs "$work/data" .orvelid_first_frame "root view"
        root_times+=("$median") root_rss+=("$median_rss")
    done
    runs=$total
    b=$(median_of "${bare_times[@]}") r=$(median_of "${root_times[@]}")
    br=$(median_of "${bare_rss[@]}") rr=$(median_of "${root_rss[@]}")
    echo "bare window: median $b ms, $br MiB; root view (sign-in): median $r ms, $rr MiB"
    echo "first window ratio: $(awk -v a="$r" -v b="$b" 'BEGIN { printf "%.2f", a / b }');" \
        "resident above the bare window: $((rr - br)) MiB"
else
    time_runs "$work/data" .orvelid_first_frame "root view"
fi

seed=${ORVEL_SEED:-build/bench/seed_account}
[ -x "$seed" ] || { echo "no $seed: the signed-in cases are skipped"; exit 0; }
# A signed-in account: tokens from the stand-in, $2 conversations and $3 cached messages.
signed_in() {
    local data="$work/data-${1//[^a-z0-9]/_}" tokens
    tokens=$(curl -s -X POST -H 'Content-Type: application/json' -d '{"userId":"u-demo"}' \
        "http://127.0.0.1:$port/__control/auth/session" |
        node -e 'const j = JSON.parse(require("fs").readFileSync(0, "utf8"));
                 console.log(j.accessToken + " " + j.refreshToken)')
    "$seed" --data-dir "$data" --user u-demo --access "${tokens% *}" --refresh "${tokens#* }" \
        --conversations "$2" --messages "$3" >/dev/null
    time_runs "$data" .orvelid_first_shell_frame "$1"
}
signed_in "empty account" 0 0
empty=$median
RSS_AFTER_MS=${RSS_AFTER_MS:-5000} signed_in "10,000 cached messages" 1000 10000
echo "ratio: $(awk -v a="$median" -v b="$empty" 'BEGIN { printf "%.2f", a / b }')"
