#!/usr/bin/env bash
# Installs every Debian package KelvoPS needs to build, test and run.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

PACKAGES=(
  build-essential g++ cmake ninja-build pkg-config git ccache
  qt6-base-dev qt6-base-dev-tools qt6-websockets-dev qt6-multimedia-dev
  qt6-speech-dev qt6-speech-flite-plugin libqt6svg6
  qcoro-qt6-dev
  libsoxr-dev libmd4c-dev libsndfile1-dev
  libpocketsphinx-dev libsphinxbase-dev pocketsphinx-en-us
  nodejs npm
  xdg-utils wmctrl
  qt6-declarative-dev
  pulseaudio pulseaudio-utils espeak-ng sox flite flite1-dev
  dbus dbus-x11 xvfb xauth xdotool desktop-file-utils appstream
  # The fuzz targets; clang only recommends its sanitizer runtimes, and
  # recommends are not installed here.
  clang libfuzzer-14-dev libclang-rt-14-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

# nodejs from another repository may bundle npm; accept an npm that is already on PATH.
if [ ${#missing[@]} -gt 0 ]; then
  filtered=()
  for p in "${missing[@]}"; do
    if [ "$p" = npm ] && command -v npm >/dev/null 2>&1; then continue; fi
    if [ "$p" = nodejs ] && command -v node >/dev/null 2>&1; then continue; fi
    filtered+=("$p")
  done
  missing=("${filtered[@]+"${filtered[@]}"}")
fi

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  echo "bootstrap: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
