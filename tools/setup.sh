#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine is missing to build tovel; with "demo", also the
# archivers of the example node; with "test", also what the test suite needs (GoogleTest,
# crashmail as a real peer on *.msg and JAM areas, binkd delivering the outbound we build,
# jamnntpd as an independent JAM reader, xz and python3 to unpack and run the prebuilt hpt
# and msgdump peers on Squish and JAM bases, zip/unzip, arj and lhasa as the real archivers
# of Unpack; debhelper, lintian, logrotate and systemd's systemd-analyze to build, check and
# try the Debian package).
set -euo pipefail
packages=(cmake make g++ libregina3-dev regina-rexx)
if [ "${1:-}" = test ]; then
  packages+=(libgtest-dev libgmock-dev crashmail jamnntpd binkd xz-utils python3 zip unzip arj
    lhasa debhelper lintian logrotate systemd)
fi
# The demo: the archivers that examples/compress.cfg names.
[ "${1:-}" != demo ] || packages+=(zip unzip arj lhasa)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}"
fi
