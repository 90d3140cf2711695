#!/usr/bin/env bash
# Builds, starts the local stand-in service and runs the client against it; the stand-in
# stops when the client exits.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh >/dev/null
scripts/build.sh >/dev/null

. scripts/stand-in.sh
start_stand_in
trap 'kill "$STANDIN_PID" 2>/dev/null || true' EXIT
echo "[run] stand-in on http://127.0.0.1:$port"

base="http://127.0.0.1:$port"
binary="$(pwd)/build/bin/orvel-id"
data_dir="${XDG_DATA_HOME:-$HOME/.local/share}/Orvel/Orvel ID/dev-stand-in"
args=(--data-dir "$data_dir" --api-base "$base" --media-base "$base")

# "orvelid://" links open in this client: a desktop entry for the current user that starts
# the build with the same options, so a link reaches the running copy (it hands the link over
# and ends). Its "send" action, and a second entry that file managers offer for files, start it
# with "--share" and the files, which open the share target (in the running copy when there is
# one). Written only when they changed.
desktop_quote() { # one Exec argument, quoted and escaped as desktop entries require
  local v=${1//\\/\\\\}
  v=${v//\"/\\\"}; v=${v//\`/\\\`}; v=${v//\$/\\\$}
  printf '"%s"' "${v//\\/\\\\}"
}
exec_line="$(desktop_quote "$binary")"
for a in "${args[@]}"; do exec_line+=" $(desktop_quote "$a")"; done
apps="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
send_names="Name=Send with Orvel ID
Name[ru]=Отправить через Orvel ID
Name[de]=Mit Orvel ID senden
Name[fr]=Envoyer avec Orvel ID
Name[es]=Enviar con Orvel ID"
entry="[Desktop Entry]
Type=Application
Name=Orvel ID (development)
Exec=$exec_line %u
Terminal=false
NoDisplay=true
MimeType=x-scheme-handler/orvelid;
Actions=send;

[Desktop Action send]
$send_names
Exec=$exec_line --share %F"
send_entry="[Desktop Entry]
Type=Application
$send_names
Exec=$exec_line --share %F
Terminal=false
NoDisplay=true
MimeType=application/octet-stream;application/pdf;application/zip;text/plain;image/png;image/jpeg;image/gif;image/webp;video/mp4;video/webm;video/quicktime;audio/mpeg;audio/ogg;audio/wav;"
mkdir -p "$apps"
changed=0
write_entry() { # file, text
  if [ "$(cat "$apps/$1" 2>/dev/null)" != "$2" ]; then
    printf '%s\n' "$2" > "$apps/$1"
    changed=1
  fi
}
write_entry orvelid.desktop "$entry"
write_entry orvelid-send.desktop "$send_entry"
if [ "$changed" = 1 ]; then
  command -v update-desktop-database >/dev/null && update-desktop-database "$apps" || true
fi
if command -v xdg-mime >/dev/null; then
  xdg-mime default orvelid.desktop x-scheme-handler/orvelid || true
fi

build/bin/orvel-id "${args[@]}" "$@"
