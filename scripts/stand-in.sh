# Sourced by the scripts that run the client against the local stand-in service.

# Starts the stand-in (it stops when this shell's end of its input closes, i.e. when the
# script exits; STANDIN_PID is set for scripts that stop it earlier) and sets `port` to the
# port it answers on.
start_stand_in() {
    coproc STANDIN { exec node tests/stand-in/server.js --instances 1 --exit-on-stdin-close; }
    local ready=""
    read -r ready <&"${STANDIN[0]}" || true
    [[ $ready == *'"ports"'* ]] || { echo "the stand-in did not start" >&2; exit 1; }
    port=$(printf '%s' "$ready" | sed -E 's/.*"ports":\[([0-9]+).*/\1/')
}
