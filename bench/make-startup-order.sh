#!/usr/bin/env bash
# Writes src/app/startup-order.txt: the client's own functions that run from process start
# until the sign-in page stands, in the order the linker is to lay them out first. The client
# is run once under callgrind (offscreen, software renderer, a fresh data directory, the local
# stand-in service), its profile taken SETTLE_S seconds (default 15) after the first frame, and
# the functions of the program itself listed by their linker names, followed by the compiled
# QML of the modules the sign-in page uses.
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

. scripts/stand-in.sh
start_stand_in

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
            # Addresses without a name and valgrind's own entries ("(below main)") are no symbols.
            if fn and not fn.startswith("0x") and " " not in fn and fn not in seen:
                seen.add(fn)
                # In the profile's order (by source file): sorted by name they held 3 MiB more
                # resident at the sign-in page.
                print(fn)
EOF
functions=$(wc -l <src/app/startup-order.txt)

# Then the compiled QML of the modules whose types the sign-in page registered: their units lie
# in the objects of each module's cache, which the linker moves to the start of the read-only
# data as a whole.
modules=$(sed -nE 's/^_Z[0-9]+qml_register_types_OrvelId_([A-Za-z0-9]+)v$/\1/p' \
    src/app/startup-order.txt | paste -sd '|')
if [ -n "$modules" ]; then
    nm "$bin" | awk '{ print $NF }' |
        grep -E "^_ZN21QmlCacheGeneratedCode[0-9]+_0x5f_OrvelId_($modules)_[A-Za-z0-9_]*_qml7qmlDataE$" |
        sort -u >>src/app/startup-order.txt
fi
echo "src/app/startup-order.txt: $functions functions," \
    "$(($(wc -l <src/app/startup-order.txt) - functions)) compiled QML units"
