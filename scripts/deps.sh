#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-translations-l10n libgl-dev libcli11-dev nlohmann-json3-dev libboost-math-dev
  fonts-wqy-microhei xfonts-wqy libfreetype-dev xvfb xauth
  clang libclang-rt-14-dev
  bubblewrap util-linux
  qemu-system-x86 linux-image-amd64 busybox-static  # the cgroup v2 guest of tests/cgroup2
  parallel
  help2man python3 python3-dev pybind11-dev python3-pytest
  zlib1g-dev chromium
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
  if ! command -v sudo >/dev/null; then
    # No sudo (a container, a minimal system): root installs them once, then the build runs
    # as anyone.
    echo "These Debian packages are missing and sudo is not installed: as root, run" >&2
    echo "  apt-get install --no-install-recommends ${missing[*]}" >&2
    echo "(or su -c 'bash scripts/deps.sh'), then run this again." >&2
    exit 1
  fi
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
