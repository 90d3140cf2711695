#!/usr/bin/env bash
# Writes src/app/startup-order.txt: the client's own functions that run from process start
# until the sign-in page stands, in the order the linker is to lay them out first. The client
# is run once under callgrind (offscreen, software renderer, a fresh data directory, the local
# stand-in service), its profile taken SETTLE_S seconds (default 15) after the first frame, and
# the functions of the program itself listed by their linker names.
#
# The linker places these functions side by side at the start of the code, so the start reads
# in a few hundred KiB of code instead of touching most of the 10 MiB. Names that no longer
# exist are skipped by the linker; rerun this after larger changes to start-up or the sign-in
# page (figures in bench/README.md, "Start-up and memory").
#
#   bench/make-startup-order.sh        (ORVEL_BIN overrides build/bin/orvel-id)
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${ORVEL_BIN:-build/bin/orvel-id}
settle=${SETTLE_S:-15}
[ -x "$bin" ] || { echo "no $bin: run scripts/build.sh first" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "valgrind is needed (apt-get install valgrind)" >&2; exit 1; }

work=$(mktemp -d)
grind=""
cleanup() {
    [ -n "$grind" ] && kill "$grind" 2>/dev/null || true
    [ -n "${STANDIN_PID:-}" ] && kill "$STANDIN_PID" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

coproc STANDIN { exec node tests/stand-in/server.js --instances 1 --exit-on-stdin-close; }
read -r ready <&"${STANDIN[0]}"
port=$(printf '%s' "$ready" | sed -E 's/.*"ports":\[([0-9]+).*/\1/')

mkdir -p "$work/home" "$work/data"
HOME="$work/home" QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software \
    valgrind --tool=callgrind --demangle=no --dump-instr=no \
    --callgrind-out-file="$work/profile" "$bin" \
    --api-base "http://127.0.0.1:$port" --data-dir "$work/data" >"$work/log" 2>&1 &
grind=$!
for _ in $(seq 1 600); do
    [ -s "$work/home/.orvelid_first_frame" ] && break
    sleep 0.5
done
[ -s "$work/home/.orvelid_first_frame" ] || { echo "no first frame; log:" >&2; cat "$work/log" >&2; exit 1; }
sleep "$settle"
callgrind_control --dump "$grind" >/dev/null
for _ in $(seq 1 60); do
    ls "$work"/profile.* >/dev/null 2>&1 && break
    sleep 0.5
done
kill "$grind" 2>/dev/null || true
wait "$grind" 2>/dev/null || true
grind=""

# The profile names each object and function once, as "(id) name", and by "(id)" after that;
# "ob=" and "fn=" open the costs of a function, "cob=" and "cfn=" name a callee.
name=$(basename "$bin")
python3 - "$name" "$work"/profile.* >src/app/startup-order.txt <<'EOF'
import re, sys

wanted, seen = sys.argv[1], set()
for path in sys.argv[2:]:
    objects, functions, current = {}, {}, None
    for line in open(path, errors="replace"):
        m = re.match(r"^(c?ob|c?fn)=\((\d+)\)(?: (.*))?$", line.rstrip("\n"))
        if not m:
            continue
        kind, key, text = m.groups()
        table = objects if kind.endswith("ob") else functions
        if text:
            table[key] = text
        if kind == "ob":
            current = objects.get(key)
        elif kind == "fn" and current and current.endswith("/" + wanted):
            fn = functions.get(key)
            if fn and not fn.startswith("0x") and fn not in seen:
                seen.add(fn)
                print(fn)
EOF
echo "src/app/startup-order.txt: $(wc -l <src/app/startup-order.txt) functions"
