#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks to build and test Korvesta.
set -euo pipefail
# Arguments name further packages a script needs (the fuzz script: clang).
packages=(cmake ninja-build g++ qt6-base-dev qt6-translations-l10n libgl-dev "$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y --no-install-recommends "${missing[@]}"
fi
