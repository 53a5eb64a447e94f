#!/usr/bin/env bash
# Installs the Debian packages the build needs, skipping what dpkg already has.
# Usage: tools/install-deps.sh [extra-package ...]
set -euo pipefail

packages=(
  cmake ninja-build g++ lld pkg-config ccache python3
  libicu-dev libssl-dev nlohmann-json3-dev zlib1g-dev libexpat1-dev libblkid-dev libcurl4-openssl-dev
  libarchive-dev curl libsecret-1-dev gnome-keyring libjemalloc-dev
  qt6-base-dev qt6-svg-dev qt6-webengine-dev qt6-webchannel-dev qt6-translations-l10n libxcb1-dev xvfb xauth x11-utils xdotool dbus fonts-wqy-microhei fonts-noto-cjk fonts-noto-color-emoji
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev clang-16 libclang-rt-16-dev
  e2fsprogs xfsprogs btrfs-progs util-linux bindfs
  python3-openpyxl python3-docx libreoffice-calc-nogui
  nautilus python3-nautilus nemo thunar xdotool at-spi2-core gir1.2-atspi-2.0 python3-gi
  libkf5kio-dev
  "$@"
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null 2>&1 || { echo "need root or sudo to install: ${missing[*]}" >&2; exit 1; }
  sudo="sudo"
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
