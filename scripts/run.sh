#!/usr/bin/env bash
# The run command: installs what is missing, builds, and starts KelvoPS.
# Without Photoshop on this machine it runs the demo against the simulator.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/bootstrap.sh"
"$root/scripts/npm-install.sh"
"$root/scripts/build.sh" >/dev/null
args=("$@")
if [ ${#args[@]} -eq 0 ]; then
  args=(--demo)
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then args+=(--headless); fi
fi
exec "${KELVOPS_BUILD_DIR:-$root/build}/src/app/kelvops" "${args[@]}"
