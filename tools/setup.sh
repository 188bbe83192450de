#!/usr/bin/env bash
# Installs what Tarnwell needs to build, run and test on Debian 12, when it is missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-base-dev-tools libgl1-mesa-dev qt6-gtk-platformtheme
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-ipafont-gothic qt6-translations-l10n xdg-utils
)
if [ "${1:-}" = "--test" ]; then
  # Extractors that prove the archives good, and peers for the comparisons.
  packages+=(lhasa p7zip-full unar python3 xvfb xauth openbox x11-utils libxcb-xtest0-dev)
  # What distributions check the desktop entry, the AppStream data and the package with.
  packages+=(desktop-file-utils appstream dpkg-dev file lintian)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
