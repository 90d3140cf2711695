#!/usr/bin/env bash
# Starts the local stand-in and a client already signed in as a demo account, in a real window
# on the given X display (an Xvfb is started there when nothing answers on it), so a change can
# be walked by hand in seconds. Everything lives in a fresh temporary home that goes when the
# client exits.
#
#   scripts/try.sh [:DISPLAY] [--user u-demo|u-other] [--keep DIR] [--setup CMD] [-- client options]
#
# --keep DIR uses DIR as the home and keeps it (the same account and settings next time).
# --setup CMD runs CMD with the stand-in's address as its argument before the client starts
# (to seed rooms or files through the stand-in's control routes).
# Build first (scripts/build.sh); ORVEL_BIN overrides build/bin/orvel-id.
set -euo pipefail
cd "$(dirname "$0")/.."
display=${DISPLAY:-:0}
user=u-demo
home=""
setup=""
while (($#)); do
    case $1 in
        :*) display=$1 ;;
        --user) user=$2; shift ;;
        --keep) home=$2; shift ;;
        --setup) setup=$2; shift ;;
        --) shift; break ;;
        *) echo "usage: $0 [:DISPLAY] [--user ID] [--keep DIR] [--setup CMD] [-- client options]" >&2; exit 2 ;;
    esac
    shift
done
bin=${ORVEL_BIN:-build/bin/orvel-id}
seed=${ORVEL_SEED:-build/bench/seed_account}
for b in "$bin" "$seed"; do
    [ -x "$b" ] || { echo "no $b: run scripts/build.sh first" >&2; exit 1; }
done

keep=1
if [ -z "$home" ]; then
    home=$(mktemp -d /tmp/orvel-try.XXXXXX)
    keep=0
fi
mkdir -p "$home"
xvfb=""
cleanup() {
    [ -n "${STANDIN_PID:-}" ] && kill "$STANDIN_PID" 2>/dev/null || true
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
    ((keep)) || rm -rf "$home"
}
trap cleanup EXIT

if ! xdpyinfo -display "$display" >/dev/null 2>&1; then
    command -v Xvfb >/dev/null || { echo "nothing on $display and no Xvfb" >&2; exit 1; }
    Xvfb "$display" -screen 0 1400x900x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb=$!
    for _ in $(seq 50); do xdpyinfo -display "$display" >/dev/null 2>&1 && break; sleep 0.1; done
fi

[ -d tests/stand-in/node_modules ] ||
    (cd tests/stand-in && npm ci --no-audit --no-fund --loglevel=error)
. scripts/stand-in.sh
start_stand_in
base="http://127.0.0.1:$port"
echo "[try] stand-in on $base, client on $display as $user, home $home"
[ -z "$setup" ] || bash -c "$setup \"\$1\"" setup "$base"

data="$home/data"
# A session the stand-in issues for the account (the stand-in starts afresh each time, so a
# kept home gets a new one too), written where the client reads it.
tokens=$(curl -sf -X POST -H 'Content-Type: application/json' -d "{\"userId\":\"$user\"}" \
    "$base/__control/auth/session" |
    node -e 'const j = JSON.parse(require("fs").readFileSync(0, "utf8"));
             console.log(j.accessToken + " " + j.refreshToken)')
HOME="$home" "$seed" --data-dir "$data" --user "$user" --access "${tokens% *}" \
    --refresh "${tokens#* }" >/dev/null
mkdir -p -m 700 "$home/run"

HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/run" DISPLAY="$display" \
    "$bin" --data-dir "$data" --api-base "$base" --media-base "$base" "$@"
