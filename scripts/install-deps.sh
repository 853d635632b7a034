#!/usr/bin/env bash
# Installs every Debian package the project needs that is not yet installed.
# Usage: scripts/install-deps.sh [build|run|test|screenshot|bench|profile|fuzz|lint]...
set -euo pipefail

build=(cmake g++ make pkg-config libpcre2-dev googletest libgtest-dev
       qt6-base-dev libgl-dev qt6-translations-l10n fonts-ipafont-gothic perl
       libuchardet-dev acl attr help2man groff-base desktop-file-utils appstream
       dpkg-dev file lintian libdtl-dev libssl-dev patch diffutils
       libtomlplusplus-dev libicu-dev fonts-dejavu-core btrfs-progs libfuse3-dev fuse3)
extra=()
for what in "$@"; do
  case "$what" in
    build | run | test) ;;
    screenshot) extra+=(xvfb xauth x11-apps imagemagick) ;;
    bench) extra+=(hyperfine sd fd-find time gnuplot-nox) ;;
    profile) extra+=(valgrind linux-perf strace) ;;
    fuzz) extra+=(clang libclang-rt-dev) ;;
    lint) extra+=(clang-format) ;;
    *) echo "install-deps: unknown set '$what'" >&2; exit 2 ;;
  esac
done

missing=()
for pkg in "${build[@]}" "${extra[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$pkg")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "install-deps: installing ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null 2>&1; then
  sudo=(sudo)
else
  echo "install-deps: need root or sudo to install: ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
