#!/usr/bin/env bash
# The release is the same bytes from every build of one commit: the files of
# a release already made (scripts/release.sh, in the repository's
# build/release) are made again from the same sources copied to another,
# deeper folder under /tmp, a while later, in another time zone and locale
# and under another umask (the copy's own files get that umask's modes), and
# each file and SHA256SUMS must be equal. SHA256SUMS must name exactly the
# three packages, and every file of the release; an older version's package
# left in the second build's folder beforehand must be gone. When a file
# differs the test names it and shows where, with diffoscope (bounded in
# time and length). The copy takes the working tree as it is, uncommitted
# changes too, and the time the first build was given (SOURCE_DATE_EPOCH,
# which release.sh gives its files as their date).
#
#   bash tests/release/repro_test.sh build/release
set -uo pipefail

first=$(readlink -f "$1")
src=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d /tmp/kestov-repro.XXXXXX)
name="reproducibility test"
. "$(dirname "${BASH_SOURCE[0]}")/../tap.sh"
trap 'rm -rf "$work"' EXIT

if [ ! -s "$first/SHA256SUMS" ]; then
    check 1 "a first release to compare with: $first/SHA256SUMS"
    finish
fi
# SHA256SUMS names exactly the three packages of the sources' version, each
# once, and every file of the folder is one of them: this test compares
# only what SHA256SUMS lists, so a package left out of it would go
# unchecked and uncompared. Its sums hold for the files.
version=$(sed -n 's/^project(kestov-log VERSION \([^ )]*\).*/\1/p' "$src/CMakeLists.txt")
# With an address to publish at (KESTOV_RELEASE_URL), winget's three
# manifests too.
manifests=()
[ -z "${KESTOV_RELEASE_URL:-}" ] || manifests=(Dorvanta.KestovLog{,.locale.en-US,.installer}.yaml)
printf '%s\n' "kestov-log_${version}_$(dpkg --print-architecture).deb" \
    "kestov-log-$version-win64.zip" "kestov-log-$version-win64-setup.exe" "${manifests[@]}" |
    sort >"$work/want"
awk '{ sub(/^\*/, "", $2); print $2 }' "$first/SHA256SUMS" | sort >"$work/listed"
cmp -s "$work/want" "$work/listed"
check $? "SHA256SUMS lists the .deb, the ZIP and the installer of $version${manifests:+ and the winget manifests}, each once"
diff "$work/want" "$work/listed" | sed -n 's/^[<>]/ /p'
(cd "$first" && ls -A | grep -vx SHA256SUMS | sort) >"$work/present"
comm -23 "$work/present" "$work/listed" >"$work/unlisted"
[ ! -s "$work/unlisted" ]
check $? "every file in $first is listed in SHA256SUMS$(sed 's/^/ (not: /; s/$/)/' "$work/unlisted" | tr -d '\n')"
(cd "$first" && sha256sum --quiet --strict -c SHA256SUMS) >"$work/sums" 2>&1
check $? "the sums in SHA256SUMS hold"
sed 's/^/  /' "$work/sums"

# The time the first release was given: release.sh dates its files so.
epoch=$(stat -c %Y "$first/SHA256SUMS")

# The second build: other folder, time zone, locale and umask.
copy=$work/another/folder/kestov-log
(
    umask 077
    mkdir -p "$copy"
    cd "$src" && git ls-files -co --exclude-standard -z | xargs -0 cp --parents -t "$copy"
)
check $? "the sources copied to $copy"
# An older version's package left in the copy's build/release by an
# earlier run: the release must not keep it.
. "$src/scripts/common.sh"
stray=$(debname "$OLDER_VERSION")
mkdir -p "$copy/build/release" && echo "an older version's package" >"$copy/build/release/$stray"
(
    umask 077
    cd "$copy" &&
        SOURCE_DATE_EPOCH=$epoch TZ=Asia/Kathmandu LC_ALL=zh_CN.GB18030 LANG=zh_CN.GB18030 \
            bash scripts/release.sh
) >"$work/release.log" 2>&1
status=$?
check $status "release.sh in $copy (TZ=Asia/Kathmandu, LC_ALL=zh_CN.GB18030, umask 077)"
[ "$status" = 0 ] || { tail -n 40 "$work/release.log"; finish; }
second=$copy/build/release
(cd "$second" && ls -A | grep -vx SHA256SUMS | sort) | comm -23 - "$work/want" >"$work/unlisted"
[ ! -s "$work/unlisted" ]
check $? "the second release holds the packages${manifests:+, the manifests} and SHA256SUMS only$(sed 's/^/ (not: /; s/$/)/' "$work/unlisted" | tr -d '\n')"

cmp -s "$first/SHA256SUMS" "$second/SHA256SUMS"
check $? "SHA256SUMS equal"
sed 's/^/  /' "$first/SHA256SUMS"

# Each file, and where two differ.
while read -r _ f; do
    if cmp -s "$first/$f" "$second/$f"; then
        check 0 "$f: the same bytes"
        continue
    fi
    check 1 "$f: the same bytes"
    cmp "$first/$f" "$second/$f" | sed 's/^/  /'
    if command -v diffoscope >/dev/null; then
        timeout 300 diffoscope --no-progress --max-report-size 200000 --text - \
            "$first/$f" "$second/$f" 2>&1 | head -n 150 | sed 's/^/  /'
    fi
done <"$first/SHA256SUMS"
finish
