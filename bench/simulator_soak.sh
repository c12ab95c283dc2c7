#!/usr/bin/env bash
# Soak of `kelvops chat --demo` and the Photoshop simulator behind it: feeds
# a long run of everyday edits, one prompt per line, and prints the resident
# memory and open file descriptors of both every N prompts. Photoshop keeps 50 history states, so once
# the history is full the figure should stay flat.
#
#   bench/simulator_soak.sh [kelvops binary] [prompts, 5000] [every, 500]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
kelvops=${1:-$here/../build/src/app/kelvops}
total=${2:-5000}
every=${3:-500}
[ -x "$kelvops" ] || { echo "no kelvops binary at $kelvops (build the kelvops target)" >&2; exit 2; }

work=$(mktemp -d)
kpid=""
cleanup() {
    exec 3>&- 2>/dev/null || true
    if [ -n "$kpid" ]; then kill "$kpid" 2>/dev/null || true; wait "$kpid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

# Each prompt answers with one line, so the output's line count says how far it got.
prompts=(
    "create a new layer called Sky"
    "set opacity to 40"
    "add a drop shadow"
    "blur 4px"
    "increase brightness by 10"
    "duplicate layer"
    "hide the layer"
    "show the layer"
    "add text 'Sale'"
    "undo"
)

mkfifo "$work/in"
XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" QT_QPA_PLATFORM=offscreen \
    "$kelvops" chat --demo <"$work/in" >"$work/out" 2>"$work/err" &
kpid=$!
exec 3>"$work/in"

simulator_pid() {
    local child
    for child in $(ps -o pid= --ppid "$kpid"); do
        if [ "$(ps -o comm= -p "$child")" = "node" ]; then echo "$child"; return; fi
    done
}

fds() {
    ls "/proc/$1/fd" 2>/dev/null | wc -l
}

rss_mb() {
    awk '/^VmRSS:/ { printf "%.1f", $2 / 1024 }' "/proc/$1/status"
}

wait_for_lines() {
    local want=$1 waited=0
    while [ "$(wc -l <"$work/out")" -lt "$want" ]; do
        kill -0 "$kpid" 2>/dev/null || { echo "kelvops ended early:" >&2; cat "$work/err" >&2; exit 1; }
        sleep 0.2
        waited=$((waited + 1))
        [ "$waited" -lt 3000 ] || { echo "no answer after 10 minutes at line $want" >&2; exit 1; }
    done
}

# The first answer starts the simulator: the figure before any edit.
echo "get status" >&3
wait_for_lines 1
sim=$(simulator_pid)
[ -n "$sim" ] || { echo "no simulator process under kelvops ($kpid)" >&2; exit 1; }
row() {
    printf '%8s %12s %8s %12s %8s\n' "$1" "$(rss_mb "$kpid")" "$(fds "$kpid")" "$(rss_mb "$sim")" "$(fds "$sim")"
}
printf '%8s %12s %8s %12s %8s\n' prompts app_rss_mb app_fds sim_rss_mb sim_fds
row 0

for ((i = 1; i <= total; i++)); do
    echo "${prompts[$(((i - 1) % ${#prompts[@]}))]}" >&3
    if ((i % every == 0)); then
        wait_for_lines $((i + 1))
        row "$i"
    fi
done
