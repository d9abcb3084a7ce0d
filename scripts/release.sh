#!/usr/bin/env bash
# Makes every package of the checked-out commit in one folder:
#
#   bash scripts/release.sh
#
# leaves in build/release/ the Debian package (scripts/deb.sh), the
# Windows ZIP and installer (scripts/windows.sh, built and packed only),
# and SHA256SUMS, the checksums of the three. It installs what it needs
# first, as those scripts do (as root, or as a user who may sudo).
#
# Two runs on one commit give the very same bytes, whatever the folder, the
# time, the time zone, the locale or the umask: the packages' times are the
# commit's (SOURCE_DATE_EPOCH, unless the caller sets it), modes and order
# are set by the build, and no build path or build time goes into them.
#
# winget: with KESTOV_RELEASE_URL, the https address of the folder the
# release's files are published in, the three manifests winget's
# repository takes are written beside the installer, naming it at that
# address with its SHA-256; without it there are none (they would name no
# download), and the release says so.
#
# Signing: with KESTOV_SIGN_P12 (the path of a PKCS#12 file holding the
# code-signing key) and KESTOV_SIGN_PASSFILE (the path of a file holding
# its password) in the environment, the Windows exe, the installer and its
# uninstaller are Authenticode-signed, and timestamped by the server at the
# URL KESTOV_SIGN_TSA when it is set (scripts/sign.sh). Without a key it
# says that the Windows files are unsigned. A signature holds the time of
# signing, so signed files are the same bytes only up to their signatures.
#
# A release that fails (a signing that fails included: a wrong password, a
# key that cannot be read, a timestamp server that does not answer), or is
# stopped by HUP, INT (Ctrl+C) or TERM, ends with a status other than 0 and
# the reason, and leaves build/release/ without any package or SHA256SUMS:
# what an earlier run left there (an older version's package too) is
# removed first, and SHA256SUMS is written last. A signal is acted on at
# once, in the middle of a step too: the step that runs is stopped. The
# Windows packages are made first, as they are the ones signed.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/common.sh
umask 022
t0=$(date +%s)
say()
{
  echo "release: $* ($(($(date +%s) - t0)) s)"
}

commitepoch || { echo "release: not a git checkout: set SOURCE_DATE_EPOCH" >&2; exit 1; }
out=build/release
win=build/release-win

# Nothing of an earlier release stays while this one is made (an older
# version's package among them), and nothing of this one when it fails,
# when it is interrupted or killed by a signal that can be caught
# included: bash runs no EXIT trap on a signal it has no trap for.
rm -rf "$out"
failed()
{
  local status=$?
  [ "$status" = 0 ] && return
  rm -rf "$out"
  echo "release: FAILED (status $status): no release in $out" >&2
}
trap failed EXIT

# run COMMAND...: runs one step of the release in the background, in a
# process group of its own, and waits for it; its status is the step's.
# bash acts on a trapped signal only once the foreground command has ended,
# but returns from wait at once: a signal during a long step (the Windows
# build) stops the release then, not when the step ends.
step=
run()
{
  local status=0
  set -m # the step's own process group, which stop ends whole
  "$@" &
  step=$!
  set +m
  wait "$step" || status=$?
  step=
  return "$status"
}
# stop STATUS: the release is stopped by a signal: the step that runs, and
# every process it started, are sent TERM and waited for; then the release
# ends with STATUS (and the EXIT trap removes what it made).
stop()
{
  if [ -n "$step" ]; then
    kill -TERM -- "-$step" 2>/dev/null || true
    wait "$step" || true
  fi
  exit "$1"
}
trap 'stop 129' HUP
trap 'stop 130' INT
trap 'stop 143' TERM

url=${KESTOV_RELEASE_URL:-}
url=${url%/}
if [ -n "$url" ] && ! [[ $url =~ ^https://[^[:space:]\"\\\|\&]+$ ]]; then
  echo "release: KESTOV_RELEASE_URL: not an https address without spaces, quotes, |, & or \\: $url" >&2
  exit 1
fi

signed=0
if [ -n "${KESTOV_SIGN_P12:-}" ]; then
  for v in KESTOV_SIGN_P12 KESTOV_SIGN_PASSFILE; do
    f=${!v:-}
    why=
    if [ -z "$f" ]; then why="not set"
    elif [ ! -e "$f" ]; then why="$f: no such file"
    elif [ ! -f "$f" ]; then why="$f: not a regular file"
    elif [ ! -r "$f" ]; then why="$f: not readable"
    fi
    [ -z "$why" ] || { echo "release: $v: $why" >&2; exit 1; }
  done
  signed=1
  say "the Windows files will be signed with $KESTOV_SIGN_P12${KESTOV_SIGN_TSA:+, timestamped by $KESTOV_SIGN_TSA}"
fi

# As root: the Windows step installs packages and keeps the cross-built
# Tcl/Tk in /var/cache; what it builds is given back to the user.
if [ "$(id -u)" -eq 0 ]; then
  run env KESTOV_WIN_TESTS=0 KESTOV_WIN_OUT="$win" bash scripts/windows.sh
else
  status=0
  run sudo -E KESTOV_WIN_TESTS=0 KESTOV_WIN_OUT=$win bash scripts/windows.sh || status=$?
  sudo chown -R "$(id -u):$(id -g)" "$win"
  [ "$status" = 0 ] || exit "$status"
fi
say "Windows packages built"

run bash scripts/deb.sh
say "Debian package built"

version=$(builtversion build/deb/build)
files=(
  "$(debname "$version")"
  "$kestov_id-$version-win64.zip"
  "$kestov_id-$version-win64-setup.exe"
)
mkdir -p "$out"
cp build/deb/"${files[0]}" "$out/"
cp "$win/${files[1]}" "$win/${files[2]}" "$out/"
if [ -n "$url" ]; then
  sha=$(sha256sum "$out/${files[2]}" | cut -d ' ' -f 1 | tr a-f A-F)
  for m in "$win"/build/winget/*.yaml; do
    sed -e "s|%INSTALLER_URL%|$url/${files[2]}|" -e "s|%INSTALLER_SHA256%|$sha|" "$m" \
      >"$out/${m##*/}"
    files+=("${m##*/}")
  done
fi
chmod 644 "${files[@]/#/$out/}"
touch -d "@$SOURCE_DATE_EPOCH" "$out"/*
# Last: SHA256SUMS says that the release is whole.
run sh -c 'cd "$1" && shift && exec sha256sum "$@" >SHA256SUMS.new' - "$out" "${files[@]}"
(cd "$out" && chmod 644 SHA256SUMS.new &&
  touch -d "@$SOURCE_DATE_EPOCH" SHA256SUMS.new && mv SHA256SUMS.new SHA256SUMS)

echo
cat "$out/SHA256SUMS"
if [ "$signed" = 1 ]; then
  say "done: $out (the Windows files are signed)"
else
  say "done: $out"
  echo "release: the Windows files are UNSIGNED: no code-signing key was given" \
    "(KESTOV_SIGN_P12 and KESTOV_SIGN_PASSFILE)"
fi
[ -n "$url" ] ||
  echo "release: no winget manifests: no address to publish the installer at was given" \
    "(KESTOV_RELEASE_URL)"
