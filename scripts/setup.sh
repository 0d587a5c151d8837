#!/usr/bin/env bash
# Installs every Debian package the project needs. Idempotent: apt-get runs only when a package is missing.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libgl-dev
  libsgutils2-dev
  nlohmann-json3-dev libvalijson-dev
  libcurl4-openssl-dev
  libgtest-dev libgmock-dev googletest
  libbenchmark-dev
  xvfb xauth fonts-dejavu-core fonts-droid-fallback
  libxcb1-dev libx11-dev openbox trayer xdotool
  fio
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
