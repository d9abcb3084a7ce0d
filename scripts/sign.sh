#!/usr/bin/env bash
# Authenticode-signs one Windows file (an exe) in place with osslsigncode:
#
#   KESTOV_SIGN_P12=key.p12 KESTOV_SIGN_PASSFILE=pass bash scripts/sign.sh file.exe NAME
#
# NAME is the description Windows shows for the signed program.
# KESTOV_SIGN_P12 is the path of the PKCS#12 file holding the code-signing
# key and its certificate chain, KESTOV_SIGN_PASSFILE the path of a file
# holding its password; KESTOV_SIGN_TSA, when set, the URL of the RFC 3161
# timestamp server that countersigns the signature. Only these paths go on
# osslsigncode's command line: the password is read from its file, never
# shown. The file is replaced only once it is signed whole; on failure it is
# left as it was, the reason is on standard error and the status is 1.
set -euo pipefail

file=${1:?usage: sign.sh FILE NAME}
desc=${2:?usage: sign.sh FILE NAME}
say()
{
    echo "sign: $*" >&2
}
for v in KESTOV_SIGN_P12 KESTOV_SIGN_PASSFILE; do
    [ -n "${!v:-}" ] || { say "$file: $v is not set"; exit 1; }
    [ -r "${!v}" ] || { say "$file: $v: cannot read ${!v}"; exit 1; }
done
command -v osslsigncode >/dev/null || { say "$file: osslsigncode is not installed"; exit 1; }

# osslsigncode writes a new file: it is made beside the file, then put in
# its place.
dir=$(mktemp -d "$file.signing.XXXXXX")
trap 'rm -rf "$dir"' EXIT
tmp=$dir/signed
log=$dir/log
args=(sign -pkcs12 "$KESTOV_SIGN_P12" -readpass "$KESTOV_SIGN_PASSFILE" -h sha256
    -n "$desc")
[ -z "${KESTOV_SIGN_TSA:-}" ] || args+=(-ts "$KESTOV_SIGN_TSA")
if ! osslsigncode "${args[@]}" -in "$file" -out "$tmp" >"$log" 2>&1; then
    say "$file: osslsigncode failed:"
    sed 's/^/  /' "$log" >&2
    exit 1
fi
chmod --reference="$file" "$tmp"
mv -f "$tmp" "$file"
echo "sign: $file signed${KESTOV_SIGN_TSA:+, timestamped by $KESTOV_SIGN_TSA}"
