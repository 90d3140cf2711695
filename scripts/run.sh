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

base="http://127.0.0.1:$port"
binary="$(pwd)/build/bin/orvel-id"
data_dir="${XDG_DATA_HOME:-$HOME/.local/share}/Orvel/Orvel ID/dev-stand-in"
args=(--data-dir "$data_dir" --api-base "$base" --media-base "$base")

# "orvelid://" links open in this client: a desktop entry for the current user that starts
# the build with the same options, so a link reaches the running copy (it hands the link over
# and ends). Written only when it changed.
desktop_quote() { # one Exec argument, quoted and escaped as desktop entries require
  local v=${1//\\/\\\\}
  v=${v//\"/\\\"}; v=${v//\`/\\\`}; v=${v//\$/\\\$}
  printf '"%s"' "${v//\\/\\\\}"
}
exec_line="$(desktop_quote "$binary")"
for a in "${args[@]}"; do exec_line+=" $(desktop_quote "$a")"; done
apps="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
entry="[Desktop Entry]
Type=Application
Name=Orvel ID (development)
Exec=$exec_line %u
Terminal=false
NoDisplay=true
MimeType=x-scheme-handler/orvelid;"
mkdir -p "$apps"
if [ "$(cat "$apps/orvelid.desktop" 2>/dev/null)" != "$entry" ]; then
  printf '%s\n' "$entry" > "$apps/orvelid.desktop"
  command -v update-desktop-database >/dev/null && update-desktop-database "$apps" || true
fi
if command -v xdg-mime >/dev/null; then
  xdg-mime default orvelid.desktop x-scheme-handler/orvelid || true
fi

build/bin/orvel-id "${args[@]}" "$@"
