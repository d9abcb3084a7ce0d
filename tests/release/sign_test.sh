#!/usr/bin/env bash
# Authenticode signing of the Windows packages with a throwaway PKI: a CA,
# a code-signing key (PKCS#12, password in a file), an RFC 3161 timestamp
# server on 127.0.0.1 (openssl ts), and a second CA with its own signer.
# cpack packs with the key; `osslsigncode verify` against the test's CA,
# timestamp checked, passes for the exe in the ZIP, the installer, and the
# uninstaller and exe the installer puts on disk under Wine; it fails for
# the other CA's signature and for a file changed after signing. The
# password is in no log; a wrong one leaves the file as it was. And
# scripts/release.sh, given a bad key or password, none, a timestamp server
# that does not answer, or failing or sent TERM late, fails naming the file
# and reason, leaving no package nor SHA256SUMS in build/release/, nor a
# package in its Windows build when the signing failed.
#
#   bash tests/release/sign_test.sh build/release-win/build
#
# The build folder is one scripts/windows.sh made; its packages are left
# alone. build/release must hold a finished release; it is put back as it
# was.
set -uo pipefail

build=$(readlink -f "$1")
here=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d /tmp/kestov-sign.XXXXXX)
name="signing test"
. "$(dirname "${BASH_SOURCE[0]}")/../tap.sh"
tsa=
holder=
release=$here/build/release
kept=

cleanup()
{
    [ -z "$kept" ] || { rm -rf "$release" && mv "$kept" "$release"; }
    [ -z "$tsa" ] || kill "$tsa" 2>/dev/null
    [ -z "$holder" ] || kill "$holder" 2>/dev/null
    [ -z "${WINEPREFIX:-}" ] || wineserver -k 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

. "$here/scripts/common.sh"
version=$(builtversion "$build")
pkg=kestov-log-$version-win64
pki=$work/pki
mkdir -p "$pki"

# --- The throwaway PKI -------------------------------------------------------

# ca NAME: a self-signed CA, NAME.pem and NAME.key.
ca()
{
    openssl req -x509 -newkey rsa:2048 -nodes -days 3 -subj "/CN=kestov-log test $1" \
        -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
        -keyout "$pki/$1.key" -out "$pki/$1.pem" 2>>"$pki/log"
}
# leaf NAME CA USAGE: a certificate for NAME issued by CA, for the extended
# key usage USAGE.
leaf()
{
    openssl req -newkey rsa:2048 -nodes -subj "/CN=kestov-log test $1" \
        -keyout "$pki/$1.key" -out "$pki/$1.csr" 2>>"$pki/log" &&
        openssl x509 -req -in "$pki/$1.csr" -CA "$pki/$2.pem" -CAkey "$pki/$2.key" \
            -set_serial "0x$(openssl rand -hex 8)" -days 3 -out "$pki/$1.pem" \
            -extfile <(printf '%s\n' basicConstraints=critical,CA:FALSE \
                keyUsage=critical,digitalSignature "extendedKeyUsage=critical,$3") 2>>"$pki/log"
}
# p12 NAME CA: NAME's key and certificate, and CA's certificate, in
# NAME.p12, with the password in NAME.pass.
p12()
{
    openssl rand -hex 16 >"$pki/$1.pass" &&
        openssl pkcs12 -export -inkey "$pki/$1.key" -in "$pki/$1.pem" -certfile "$pki/$2.pem" \
            -passout "file:$pki/$1.pass" -out "$pki/$1.p12" 2>>"$pki/log"
}
ca ca && ca tsaca && ca otherca &&
    leaf signer ca codeSigning && leaf tsa tsaca timeStamping && leaf other otherca codeSigning &&
    p12 signer ca && p12 other otherca
status=$?
check $status "a test CA, a code-signing certificate and key (PKCS#12), a TSA, and another CA"
[ "$status" = 0 ] || { cat "$pki/log"; finish; }
pass=$(cat "$pki/signer.pass")

# The timestamp authority: each POST is a time-stamp query answered by
# openssl ts -reply.
cat >"$pki/tsa.cnf" <<EOF
[ tsa ]
default_tsa = tsa_config
[ tsa_config ]
dir = $pki
serial = \$dir/tsa.serial
crypto_device = builtin
signer_cert = \$dir/tsa.pem
signer_key = \$dir/tsa.key
certs = \$dir/tsaca.pem
signer_digest = sha256
default_policy = 1.3.6.1.4.1.99999.1
digests = sha256, sha384, sha512, sha1
ess_cert_id_chain = no
ess_cert_id_alg = sha256
EOF
echo 01 >"$pki/tsa.serial"
cat >"$pki/tsa.py" <<'EOF'
import http.server, subprocess, sys

cnf = sys.argv[1]

class Tsa(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        query = self.rfile.read(int(self.headers["Content-Length"]))
        reply = subprocess.run(["openssl", "ts", "-reply", "-config", cnf, "-queryfile",
                                "/dev/stdin", "-out", "/dev/stdout"], input=query,
                               capture_output=True)
        ok = reply.returncode == 0 and reply.stdout
        self.send_response(200 if ok else 500)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.end_headers()
        self.wfile.write(reply.stdout if ok else reply.stderr)

    def log_message(self, *args):
        pass

server = http.server.HTTPServer(("127.0.0.1", 0), Tsa)
print(server.server_port, flush=True)
server.serve_forever()
EOF
python3 "$pki/tsa.py" "$pki/tsa.cnf" >"$pki/tsa.port" 2>"$pki/tsa.log" &
tsa=$!
poll 40 test -s "$pki/tsa.port"
status=$?
check $status "the timestamp server listens"
[ "$status" = 0 ] || { cat "$pki/tsa.log"; finish; }
url=http://127.0.0.1:$(head -n 1 "$pki/tsa.port")/

# --- Signed packages -----------------------------------------------------------

out=$work/pkg
(cd "$build" && KESTOV_SIGN_P12=$pki/signer.p12 KESTOV_SIGN_PASSFILE=$pki/signer.pass \
    KESTOV_SIGN_TSA=$url cpack -G "ZIP;NSIS" -B "$out") >"$work/cpack.log" 2>&1
status=$?
check $status "cpack with the test key: the ZIP and the installer"
[ "$status" = 0 ] || { tail -n 30 "$work/cpack.log"; find "$out" -name NSISOutput.log -exec tail -n 30 {} +
    finish; }
find "$work/cpack.log" "$out" -name '*.log' -exec grep -h '^sign: ' {} + | sed 's/^/  /'
! grep -rqF "$pass" "$work/cpack.log" "$out"
check $? "the password is in no log of the packing"

# verify FILE CA: osslsigncode's check of FILE's signature and its
# timestamp, against CA and the test's TSA; its report in $work/verify.
verify()
{
    osslsigncode verify -CAfile "$pki/$2.pem" -TSA-CAfile "$pki/tsaca.pem" -in "$1" \
        >"$work/verify" 2>&1
}
# verified WHAT FILE: FILE's signature holds against the test CA and bears
# the test TSA's timestamp.
verified()
{
    verify "$2" ca && grep -q '^Timestamp Server Signature verification: ok' "$work/verify" &&
        grep -q '^Signature verification: ok' "$work/verify" &&
        grep -q 'Subject: /CN=kestov-log test signer' "$work/verify"
    check $? "$1: signed by the test signer, timestamped, verified against the test CA"
    grep -E '^(Timestamp Server Signature|Signature) verification|^Succeeded|^Failed' "$work/verify" |
        sed 's/^/  /'
}

mkdir -p "$work/zip"
(cd "$work/zip" && cmake -E tar xf "$out/$pkg.zip")
verified "kestov-log.exe in the ZIP" "$work/zip/$pkg/kestov-log.exe"
verified "the installer" "$out/$pkg-setup.exe"

# The installer under Wine, in a prefix of the test's own, silently: the
# uninstaller it writes and the exe it installs.
export WINEPREFIX=$work/wine WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
(unset DISPLAY; wineboot --init >/dev/null 2>&1; wineserver -w)
(unset DISPLAY; wine "$out/$pkg-setup.exe" /S >"$work/setup.log" 2>&1; status=$?; wineserver -w; exit $status)
check $? "the signed installer installs silently under Wine"
inst=$WINEPREFIX/drive_c/users/$(id -un)/AppData/Local/Programs/kestov-log
verified "the uninstaller as installed" "$inst/Uninstall.exe"
verified "kestov-log.exe as installed" "$inst/kestov-log.exe"
(unset DISPLAY; wine "$inst/Uninstall.exe" /S >/dev/null 2>&1; wineserver -w)
[ ! -e "$inst" ]
check $? "the signed uninstaller removes the program"

# --- What must fail ----------------------------------------------------------------

# Signed by a certificate of another CA: that CA accepts it, the test CA
# does not.
exe=$work/zip/$pkg/kestov-log.exe
osslsigncode remove-signature -in "$exe" -out "$work/unsigned.exe" >/dev/null 2>&1
check $? "the signature can be taken off again"
osslsigncode sign -pkcs12 "$pki/other.p12" -readpass "$pki/other.pass" -h sha256 \
    -in "$work/unsigned.exe" -out "$work/other.exe" >"$work/other.log" 2>&1 &&
    verify "$work/other.exe" otherca
check $? "signed by the other CA's certificate: verified against that CA"
verify "$work/other.exe" ca
[ $? != 0 ]
check $? "signed by the other CA's certificate: rejected against the test CA"

# Changed after signing: one byte in the code, one in the middle of the
# file.
size=$(stat -c %s "$exe")
for at in 4096 $((size / 2)); do
    cp "$exe" "$work/changed.exe"
    byte=$(od -An -tu1 -j "$at" -N1 "$work/changed.exe" | tr -d ' ')
    printf "\\$(printf %03o $(((byte + 1) % 256)))" |
        dd of="$work/changed.exe" bs=1 seek="$at" conv=notrunc status=none
    ! cmp -s "$exe" "$work/changed.exe" && ! verify "$work/changed.exe" ca
    check $? "a byte at $at of $size changed after signing: rejected"
done
cp "$out/$pkg-setup.exe" "$work/changed-setup.exe"
printf 'x' >>"$work/changed-setup.exe"
! verify "$work/changed-setup.exe" ca
check $? "the installer with a byte added after signing: rejected"

# A wrong password: scripts/sign.sh fails, says why, and leaves the file.
cp "$work/unsigned.exe" "$work/wrongpass.exe"
echo wrong >"$pki/wrong.pass"
KESTOV_SIGN_P12=$pki/signer.p12 KESTOV_SIGN_PASSFILE=$pki/wrong.pass \
    bash "$here/scripts/sign.sh" "$work/wrongpass.exe" "KESTOV - LOG" >"$work/wrong.log" 2>&1
[ $? = 1 ] && cmp -s "$work/unsigned.exe" "$work/wrongpass.exe" &&
    grep -q "sign: $work/wrongpass.exe: osslsigncode failed" "$work/wrong.log" &&
    [ -z "$(ls "$work"/wrongpass.exe.signing.* 2>/dev/null)" ]
check $? "a wrong password: status 1, the reason given, the file as it was"
sed 's/^/  /' "$work/wrong.log" | head -n 5

# --- A release that fails ------------------------------------------------------------

# scripts/release.sh with a key that does not sign, and failing or killed
# once its packages are in build/release. Each case starts with a finished
# release there (the one made before this test, kept aside and put back at
# the end) and, beside it, an older version's package; the run must fail,
# name the file and the reason, and leave no package and no SHA256SUMS
# there; a signing that fails packs no package in its Windows build
# either, not even one before the failure.
[ -s "$release/SHA256SUMS" ] && cp -a "$release" "$work/kept" && kept=$work/kept
check $? "a finished release to start from ($release)"
head -c 512 /dev/urandom >"$pki/garbled.p12"
# A port that nothing listens on, for the whole test: one the system gives
# to a socket that stays bound there and never listens, so that no other
# program can take it (a connection is refused).
python3 -c 'import signal, socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1], flush=True)
signal.pause()' >"$work/closed.port" 2>"$work/closed.log" &
holder=$!
poll 40 test -s "$work/closed.port"
check $? "a port held bound without a listener"
closed=$(head -n 1 "$work/closed.port")
# The checksums of the release's packages, its last step, fail (as on a
# full disk), or the release is sent TERM while they are taken: a
# sha256sum first on PATH that does so when it is given a .deb, and is the
# real one otherwise.
mkdir -p "$work/fail" "$work/killed"
cat >"$work/fail/sha256sum" <<'EOF'
#!/bin/sh
case "$*" in
*.deb*) echo "sha256sum: SHA256SUMS.new: No space left on device" >&2; exit 1 ;;
esac
exec /usr/bin/sha256sum "$@"
EOF
cat >"$work/killed/sha256sum" <<'EOF'
#!/bin/sh
# Sends TERM to the release.sh that runs it (the outermost, not one of its
# subshells), then does its work.
case "$*" in
*.deb*)
    target=
    p=$PPID
    while [ "$p" -gt 1 ]; do
        tr '\0' ' ' <"/proc/$p/cmdline" | grep -q 'scripts/release\.sh' && target=$p
        p=$(cut -d ' ' -f 4 "/proc/$p/stat")
    done
    [ -n "$target" ] && kill -TERM "$target" ;;
esac
exec /usr/bin/sha256sum "$@"
EOF
chmod +x "$work/fail/sha256sum" "$work/killed/sha256sum"
stray=$(debname "$OLDER_VERSION")
winout=$here/build/release-win
while IFS='|' read -r what p12 passfile tsaurl path file reason; do
    rm -rf "$release"
    [ -z "$kept" ] || cp -a "$kept" "$release"
    mkdir -p "$release" && echo "an older version's package" >"$release/$stray"
    touch "$work/start"
    (cd "$here" && PATH=${path:+$path:}$PATH KESTOV_SIGN_P12=$p12 KESTOV_SIGN_PASSFILE=$passfile \
        KESTOV_SIGN_TSA=$tsaurl bash scripts/release.sh) >"$work/release.log" 2>"$work/release.err"
    status=$?
    # A signing fails in the Windows build, which then packs nothing; the
    # other failures come after it.
    left=$( (find "$release" -maxdepth 1 \( -name '*.deb' -o -name '*.zip' -o -name '*-setup.exe' \
        -o -name 'SHA256SUMS*' \); [ -z "$p12" ] || find "$winout" "$winout/build" -maxdepth 1 \
        -newer "$work/start" \( -name '*.zip' -o -name '*-setup.exe' \)) 2>/dev/null | tr '\n' ' ')
    [ "$status" != 0 ] && grep -qF -- "$file" "$work/release.err" &&
        grep -qF -- "$reason" "$work/release.err" && [ -z "$left" ]
    check $? "release.sh with $what: fails (status $status), names ${file%%:*} and says why, leaves no package${left:+: $left}"
    grep -E '^(release|sign|sha256sum):|[Ff]ail' "$work/release.err" | head -n 8 | sed 's/^/  /'
done <<EOF
a wrong password|$pki/signer.p12|$pki/wrong.pass|||kestov-log.exe: osslsigncode failed|Failed to parse PKCS#12 file: $pki/signer.p12 (Wrong password?)
a key file that cannot be read|$pki/garbled.p12|$pki/signer.pass|||kestov-log.exe: osslsigncode failed|Failed to extract PKCS#12 data: $pki/garbled.p12
no key file|$pki/none.p12|$pki/signer.pass|||$pki/none.p12: no such file|KESTOV_SIGN_P12
a timestamp server that does not answer|$pki/signer.p12|$pki/signer.pass|http://127.0.0.1:$closed/||kestov-log.exe: osslsigncode failed|Failed to get data from http://127.0.0.1:$closed/
its checksums failing once the packages are copied||||$work/fail|SHA256SUMS.new: No space left on device|release: FAILED (status 1)
a TERM signal once the packages are copied||||$work/killed|release: FAILED (status 143)|no release in
EOF
finish
