# Sourced by the scripts that time the client's start (first-frame-timing.sh, first-frame-ab.sh).

# A program just linked or copied sits in the page cache as it was written, in large blocks,
# and its first faults then map far more of it than those of an installed program, whose pages
# came in by reading: the cached pages of the files given are dropped, so they start as installed.
forget_cached() {
    local file
    for file in "$@"; do
        [ -f "$file" ] || continue
        sync "$file"
        dd if="$file" iflag=nocache count=0 status=none
    done
}

# Runs the command after the first two arguments in the background with HOME=$1, offscreen with
# the software renderer and its output in $1.log, and waits up to 30 s for the marker file $2
# there. Sets `client` to its process id (left running; stop_client ends it) and `elapsed` to
# the milliseconds from its start to the time the marker holds (the client's local time of the
# frame, to the millisecond). Exits with the log when no marker comes.
start_until_marker() {
    local home=$1 marker=$2 start
    shift 2
    mkdir -p "$home"
    rm -f "$home/$marker"
    start=$(date +%s%3N)
    HOME="$home" QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software "$@" >"$home.log" 2>&1 &
    client=$!
    for _ in $(seq 1 3000); do
        [ -s "$home/$marker" ] && break
        sleep 0.01
    done
    if [ ! -s "$home/$marker" ]; then
        echo "$1: no $marker within 30 s; log:" >&2
        cat "$home.log" >&2
        exit 1
    fi
    elapsed=$(($(date -d "$(cat "$home/$marker")" +%s%3N) - start))
}

stop_client() {
    kill "$client" 2>/dev/null || true
    wait "$client" 2>/dev/null || true
    client=""
}
