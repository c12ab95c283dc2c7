#!/usr/bin/env bash
# Installs the npm packages of the simulator and the plug-in type check from
# their lock files (quiet and quick when already present).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
for dir in "$root/tools/ps-sim" "$root/tools/typecheck" "$root/tools/schema-check"; do
  [ -f "$dir/package.json" ] || continue
  if [ -f "$dir/package-lock.json" ] && [ -d "$dir/node_modules" ] \
     && [ "$dir/node_modules/.package-lock.json" -nt "$dir/package-lock.json" ]; then
    continue
  fi
  (cd "$dir" && if [ -f package-lock.json ]; then npm ci --no-audit --no-fund --silent; else npm install --no-audit --no-fund --silent; fi)
done
