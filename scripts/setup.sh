#!/usr/bin/env bash
# Installs what building, running and testing kestov-log need on Debian 12,
# with apt-get (as root, or through sudo). Packages already there are left
# as they are; a second run installs nothing. Runs side by side (two
# clones) change the machine one at a time, under the lock that
# scripts/windows.sh takes too: apt-get update and locale-gen do not wait
# for each other.
set -euo pipefail
. "$(dirname "$0")/common.sh"
clang=$(clangversion) # the clang presets' compiler

pkgs=(
  build-essential cmake g++ "clang-$clang" clang-format "libclang-rt-$clang-dev" "llvm-$clang" git
  tcl8.6-dev tk8.6-dev tk8.6 libx11-dev
  pkg-config libatk1.0-dev libatk-bridge2.0-dev libglib2.0-dev libdbus-1-dev
  dbus at-spi2-core python3-gi gir1.2-atspi-2.0
  libgtest-dev googletest libbenchmark-dev
  python3 python3-yaml xvfb xfonts-base fonts-dejavu-core xdotool imagemagick x11-utils x11-xserver-utils xauth
  valgrind locales procps
  librsvg2-bin dpkg-dev lintian debootstrap desktop-file-utils appstream diffoscope-minimal
)

mapfile -t missing < <(missingpkgs "${pkgs[@]}")

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
locked=("${sudo[@]}" flock "$kestov_setup_lock")
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  "${locked[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq
  "${locked[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 \
    install -y -qq --no-install-recommends "${missing[@]}"
fi

# Locales the tests decode logs in: UTF-8, two single-byte ones, one that
# defines every byte and one (the Windows code page 1252) that does not, and
# GB18030, whose second bytes can be ASCII letters.
want=(en_US.UTF-8 en_US.ISO-8859-1 en_US.CP1252 zh_CN.GB18030)
have=$(locale -a 2>/dev/null | tr 'A-Z' 'a-z' | tr -d '-')
gen=()
for l in "${want[@]}"; do
  k=$(echo "$l" | tr 'A-Z' 'a-z' | tr -d '-')
  grep -qx "$k" <<<"$have" || gen+=("$l")
done
# The missing ones are named in /etc/locale.gen and generated in one step
# under the lock: two runs neither write the file at once nor generate
# while the other writes it.
if [ ${#gen[@]} -gt 0 ]; then
  "${locked[@]}" sh -ec '
    for l; do
      grep -q "^$l ${l#*.}\$" /etc/locale.gen 2>/dev/null || echo "$l ${l#*.}" >>/etc/locale.gen
    done
    locale-gen >/dev/null' sh "${gen[@]}"
fi
