#!/usr/bin/env bash
# The example node at work: set-up, a release build, then examples/ copied to a scratch
# directory (the tree stays clean; the scratch directory goes when the demo ends), arcmail
# from the node's two links put into its inbound (tools/demo_mail.sh), toss.cmd run on it,
# and what happened told as a sysop looks at it: the toss's report, the bases, the files
# queued for each link in the outbound, and where to look.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/tools/setup.sh" demo
build="$top/build"
cmake -S "$top" -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target tovel tovel_launcher
node=$(mktemp -d)
trap 'rm -rf "$node"' EXIT
cp -r "$top/examples/." "$node/"
bash "$top/tools/demo_mail.sh" "$build/tovel" "$node"

echo
echo "==== the inbound of 2:5020/9999: arcmail from its links 2:5020/1 and 2:5020/2"
(cd "$node/inbound" && for a in *; do echo "  $a: $(unzip -Z1 "$a" | wc -l) packet(s)"; done)
echo
echo "==== tovel toss"
TOVEL="$node" "$build/tovel" -C toss | grep -v '^reading configuration' | sed 's/^/  /'

echo
echo "==== the message bases"
cat >"$node/count.cmd" <<'REXX'
/* The number of messages of every base area. */
call GetAreaList 'areas'
do i = areas.0 to 1 by -1
  if GetEchoLinks(areas.i) = '' & wordpos(areas.i, 'NETMAIL DUPES') = 0 then iterate
  say left(areas.i, 12) Scan(areas.i) 'message(s)'
end
REXX
TOVEL="$node" "$build/tovel" -C count | grep -v -e '^Scanning' -e '^reading configuration' | sed 's/^/  /'

echo
echo "==== queued in the outbound, per link (binkd sends them at its next session)"
# A Binkley name is the net and node in hexadecimal: 139c0001 is 5020/1.
for f in "$node"/outbound/*.?lo "$node"/outbound/*.?ut; do
  [ -e "$f" ] || continue
  name=$(basename "$f")
  addr="2:$((16#${name:0:4}))/$((16#${name:4:4}))"
  case $name in
    *lo) while read -r line; do
           echo "  $addr: arcmail ${line#[#^]} ($(unzip -Z1 "${line#[#^]}" 2>/dev/null | wc -l) packet(s))"
         done <"$f" ;;
    *ut) echo "  $addr: netmail packet $name ($(stat -c %s "$f") bytes)" ;;
  esac
done | sed "s|$node/||g"

echo
echo "==== where to look"
echo "  tovel.log       what the run did, message by message at DEBUG 1"
echo "  msgbase/        the echo bases (JAM, Squish), DUPES and BAD"
echo "  netmail/        netmail for this node (*.msg)"
echo "  outbound/       what binkd sends: arcmail (.flo lists it) and netmail (.out)"
echo "  insecure/       packets refused (not from a link, a wrong password)"
echo "  The scripts:    examples/toss.cmd, examples/scan.cmd, examples/tovel.cfg (README.md"
echo "                  walks through them)"
