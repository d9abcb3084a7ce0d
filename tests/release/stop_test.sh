#!/usr/bin/env bash
# scripts/release.sh stopped by a signal: TERM, INT or HUP sent to it in the
# middle of a long step (the Windows build, the Debian package), and Ctrl+C
# (INT to its process group, as a terminal sends it) once its packages are
# in build/release. Each time the release ends at once, with the signal's
# status and its report; the step that ran is stopped, with the processes
# it started; and build/release holds no package and no SHA256SUMS.
#
#   bash tests/release/stop_test.sh
#
# The release script is the real one, run from a copy in a folder of the
# test's; its steps there (scripts/windows.sh and scripts/deb.sh, and
# sha256sum first on PATH) are stand-ins that make empty packages at once,
# except the one named by KESTOV_STOPIN, which starts a long process of its
# own and waits for it, as a long build would.
set -uo pipefail

here=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d /tmp/kestov-stop.XXXXXX)
name="release stop test"
. "$here/tests/tap.sh"
. "$here/scripts/common.sh"
left=()
rel=

# Whatever a run left behind (a release or a step that was not stopped) is
# ended here.
cleanup()
{
    [ ${#left[@]} = 0 ] || kill -KILL "${left[@]}" 2>/dev/null
    [ -z "$rel" ] || kill -KILL "$rel" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

copy=$work/src
mkdir -p "$copy/scripts" "$work/bin"
cp "$here/scripts/release.sh" "$here/scripts/common.sh" "$copy/scripts/"
cp "$here/CMakeLists.txt" "$copy/" # where common.sh reads the program's id

# The stand-ins. Each long one writes its own pid and its long process's
# to $KESTOV_REACHED once it is under way.
cat >"$work/bin/long" <<'EOF'
#!/bin/sh
sleep 300 &
echo "$$ $!" >"$KESTOV_REACHED.new" && mv "$KESTOV_REACHED.new" "$KESTOV_REACHED"
wait $!
EOF
cat >"$copy/scripts/windows.sh" <<'EOF'
#!/bin/sh
# The Windows build: its ZIP and installer, in KESTOV_WIN_OUT.
[ "$KESTOV_STOPIN" != windows ] || "$KESTOV_BIN/long" || exit
mkdir -p "$KESTOV_WIN_OUT" && cd "$KESTOV_WIN_OUT" &&
    echo zip >kestov-log-9.9-win64.zip && echo exe >kestov-log-9.9-win64-setup.exe
EOF
cat >"$copy/scripts/deb.sh" <<'EOF'
#!/bin/sh
# The Debian package, and the build folder its version is read from.
[ "$KESTOV_STOPIN" != deb ] || "$KESTOV_BIN/long" || exit
mkdir -p build/deb/build &&
    echo "CMAKE_PROJECT_VERSION:STATIC=9.9" >build/deb/build/CMakeCache.txt &&
    echo deb >"build/deb/kestov-log_9.9_$(dpkg --print-architecture).deb"
EOF
cat >"$work/bin/sha256sum" <<'EOF'
#!/bin/sh
# The checksums of the release's packages are long when KESTOV_STOPIN says so.
case "$KESTOV_STOPIN $*" in
"sums "*.deb*) "$KESTOV_BIN/long" || exit ;;
esac
exec /usr/bin/sha256sum "$@"
EOF
# A user who is not root: release.sh runs the Windows step through sudo,
# here the step itself.
cat >"$work/bin/sudo" <<'EOF'
#!/bin/sh
[ "$1" != -E ] || shift
exec env "$@"
EOF
chmod +x "$work/bin"/*

# ended PID: the process PID (a child of the test's) has ended.
ended()
{
    case $(ps -o stat= -p "$1") in
    Z* | '') return 0 ;;
    esac
    return 1
}
# gone PID...: none of the processes PID is left.
gone()
{
    local p
    for p; do
        ! kill -0 "$p" 2>/dev/null || return 1
    done
}

# One line per case: what, the step that is long, the signal, whom it is
# sent to (the release alone, or its process group, as Ctrl+C is), and
# the status the release must end with.
while read -r what stopin sig to want; do
    what=${what//_/ }
    reached=$work/reached
    rm -rf "$reached" "$copy/build"
    # What an earlier run left: the release must not keep it either.
    mkdir -p "$copy/build/release" && echo old >"$copy/build/release/$(debname "$OLDER_VERSION")"
    set -m # the release in a process group of its own, with INT not ignored
    (cd "$copy" && exec env PATH="$work/bin:$PATH" SOURCE_DATE_EPOCH=1700000000 KESTOV_BIN="$work/bin" \
        KESTOV_STOPIN=$stopin KESTOV_REACHED="$reached" bash scripts/release.sh) \
        >"$work/out" 2>"$work/err" &
    rel=$!
    set +m
    if ! poll 120 test -s "$reached"; then
        check 1 "$what: the release reaches its long step"
        sed 's/^/  /' "$work/err"
        kill -KILL "$rel" 2>/dev/null
        wait "$rel"
        rel=
        continue
    fi
    read -r pid long <"$reached"
    left=("$pid" "$long")
    if [ "$stopin" = sums ]; then
        packed=$(ls "$copy/build/release" | tr '\n' ' ')
        [ -n "$packed" ]
        check $? "$what: the packages are in build/release ($packed)"
    fi
    if [ "$to" = group ]; then kill "-$sig" -- "-$rel"; else kill "-$sig" "$rel"; fi
    poll 60 ended "$rel"
    check $? "$what: the release ends at once"
    poll 20 gone "${left[@]}"
    check $? "$what: the step and the process it started are stopped"
    kill -KILL "${left[@]}" 2>/dev/null # what the release did not stop, if anything
    left=()
    wait "$rel"
    status=$?
    rel=
    [ "$status" = "$want" ] && grep -qx "release: FAILED (status $want): no release in build/release" "$work/err"
    check $? "$what: status $status, reported as FAILED (status $want)"
    grep '^release:' "$work/err" | sed 's/^/  /'
    packages=$(find "$copy/build/release" -mindepth 1 2>/dev/null)
    [ -z "$packages" ]
    check $? "$what: no package and no SHA256SUMS in build/release${packages:+: $packages}"
done <<'EOF'
TERM_during_the_Windows_build windows TERM release 143
INT_during_the_Windows_build windows INT release 130
HUP_during_the_Debian_package deb HUP release 129
Ctrl+C_once_the_packages_are_copied sums INT group 130
EOF
finish
