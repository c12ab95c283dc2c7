#!/usr/bin/env bash
# The test command: installs what is missing, builds, runs every test.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/bootstrap.sh"
"$root/scripts/npm-install.sh"
"$root/scripts/build.sh"
build="${KELVOPS_BUILD_DIR:-$root/build}"
# Tests never touch the user's real folders.
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
export XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config" XDG_CACHE_HOME="$scratch/cache"
export QT_QPA_PLATFORM=offscreen
cd "$build"
# The fuzz targets' short run comes after the tests, so that a problem in the
# fuzz build cannot hide their results; a failure of either fails the command.
status=0
ctest --output-on-failure --parallel 2 "$@" || status=$?
"$root/fuzz/run.sh" || status=$?
exit "$status"
