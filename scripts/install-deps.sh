#!/usr/bin/env bash
# Installs the Debian packages Orvane builds and tests with; only what is missing.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  liblz4-dev zlib1g-dev libzstd-dev libssl-dev libisal-dev libcurl4-openssl-dev
  libcli11-dev nlohmann-json3-dev libgtest-dev libpng-dev
  qtbase5-dev libqt5svg5
  e2fsprogs fdisk ntfs-3g sleuthkit lvm2 xfsprogs dosfstools mtools exfatprogs exfat-fuse qemu-utils
  libfuse3-dev fuse3
  dpkg-dev file man-db bash-completion
  python3 python3-pyftpdlib ca-certificates openssl
  clang-14 libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
