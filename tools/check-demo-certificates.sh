#!/bin/sh
# A rebuild keeps the demo certificates: the build's step (tools/demo_certificates.cmake) run three
# times over; a host's copy of the online folder made after the first still matches the game's
# Online/ca.pem after the others, and the host's certificate checks against it.
#   check-demo-certificates.sh CMAKE ZRONLINE SCRIPT
set -eu
cmake=$1 zronline=$2 script=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build() { "$cmake" -DZRONLINE="$zronline" -DKEPT="$work/certificates" -DOUT="$work/rundata/Online" -P "$script"; }
build
cp -R "$work/rundata/Online" "$work/online"
build
build
for f in ca.pem cert.pem key.pem; do
    cmp "$work/rundata/Online/$f" "$work/online/$f" || { echo "a rebuild made a new $f"; exit 1; }
done
openssl verify -CAfile "$work/rundata/Online/ca.pem" "$work/online/cert.pem"
# Without its kept folder the build makes new ones (the way to renew them).
rm -rf "$work/certificates"
build
if cmp -s "$work/rundata/Online/ca.pem" "$work/online/ca.pem"; then
    echo "new certificates were not made"; exit 1
fi
echo "demo certificates: kept across rebuilds"
