#!/usr/bin/env bash
# Serves a copy of a JAM base with jamnntpd and fetches every article of it.
#
#   jam_nntp.sh BASE WORKDIR COUNT
#
# BASE: the base path without extension; WORKDIR: an empty scratch directory; COUNT: how
# many articles to fetch. jamnntpd 1.3 on 64-bit machines reads .jdx records with a 16-byte
# stride (its own fault), so it is given a copy whose index records are spread to 16 bytes,
# each record followed by 8 zero bytes. It binds to every interface: it runs inside a private
# network namespace and is reached on 127.0.0.1 only. The NNTP session goes to standard
# output. Exit 77 (with the reason on standard error) where it cannot run here.
set -uo pipefail
base=$1 work=$2 count=$3
command -v jamnntpd >/dev/null || { echo "jamnntpd is not installed" >&2; exit 77; }
command -v unshare >/dev/null || { echo "unshare is not available" >&2; exit 77; }
unshare --net true 2>/dev/null || { echo "no private network namespace (needs root)" >&2; exit 77; }
mkdir -p "$work/base"
for ext in jhr jdt jlr; do cp "$base.$ext" "$work/base/b.$ext" 2>/dev/null || : >"$work/base/b.$ext"; done
python3 - "$base.jdx" "$work/base/b.jdx" <<'PY'
import struct, sys
data = open(sys.argv[1], 'rb').read()
out = bytearray()
for i in range(0, len(data) - len(data) % 8, 8):
    crc, off = struct.unpack_from('<II', data, i)
    out += struct.pack('<II8x', crc, off)
open(sys.argv[2], 'wb').write(out)
PY
printf 'TEST A 2:5020/9999 %s/base/b\n' "$work" >"$work/groups"
printf '127.0.0.1 AX A\n' >"$work/allow"
: >"$work/users"
cp /etc/jamnntpd.xlat "$work/xlat" 2>/dev/null || printf "read CP437 iso-8859-1 cp437_iso.chs\npost iso-8859-1 CP437 iso_cp437.chs\n" >"$work/xlat"
cat >"$work/session.sh" <<SESSION
ip link set lo up 2>/dev/null || ifconfig lo up 2>/dev/null
jamnntpd -p 11119 -g "$work/groups" -a "$work/allow" -u "$work/users" -x "$work/xlat" \
  -l "$work/nntp.log" -noecholog >/dev/null 2>&1 &
pid=\$!
for i in \$(seq 50); do (exec 3<>/dev/tcp/127.0.0.1/11119) 2>/dev/null && break; sleep 0.1; done
exec 3<>/dev/tcp/127.0.0.1/11119 || { kill \$pid; exit 1; }
{
  printf 'GROUP TEST\r\n'
  for n in \$(seq $count); do printf 'ARTICLE %d\r\n' \$n; done
  printf 'QUIT\r\n'
} >&3
timeout 10 cat <&3
kill \$pid 2>/dev/null
wait \$pid 2>/dev/null
exit 0
SESSION
unshare --net bash "$work/session.sh"
