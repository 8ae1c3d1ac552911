#!/usr/bin/env bash
# Installs the Debian packages a role needs, only those missing: "run" (the default) what
# building and running the programs needs, "test" that and what the tests, benchmarks and
# fuzz builds need.
set -euo pipefail

role=${1:-run}
# Building and running: the window and its translations, the runner, the sandbox, man pages,
# the Python example and module, UTF-8 and its display width.
packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-translations-l10n libgl-dev libcli11-dev nlohmann-json3-dev libboost-math-dev
  fonts-wqy-microhei xfonts-wqy libfreetype-dev
  bubblewrap util-linux libseccomp-dev
  help2man python3 python3-dev pybind11-dev
  zlib1g-dev libunistring-dev
)
case $role in
  run) ;;
  # GoogleTest, benchmarks, a virtual display, the fuzz compiler, the shard recipes' GNU
  # parallel, the browser that checks the page, pytest for the Python module and the cgroup v2
  # guest of tests/cgroup2.
  test) packages+=(libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth clang libclang-rt-14-dev
                   parallel chromium python3-pytest
                   qemu-system-x86 linux-image-amd64 busybox-static cpio) ;;
  *) echo "usage: bash scripts/deps.sh [run|test]" >&2; exit 2 ;;
esac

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
    echo "(or su -c 'bash scripts/deps.sh $role'), then run this again." >&2
    exit 1
  fi
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
