#!/usr/bin/env bash
# Builds, starts the local stand-in service and runs the client against it; the stand-in
# stops when the client exits.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh >/dev/null
scripts/build.sh >/dev/null

coproc STANDIN { exec node tests/stand-in/server.js --instances 1 --exit-on-stdin-close; }
trap 'kill "$STANDIN_PID" 2>/dev/null || true' EXIT
read -r line <&"${STANDIN[0]}"
port=$(printf '%s' "$line" | sed -E 's/.*"ports":\[([0-9]+).*/\1/')
echo "[run] stand-in on http://127.0.0.1:$port"
build/bin/orvel-id --api-base "http://127.0.0.1:$port" --media-base "http://127.0.0.1:$port" "$@"
