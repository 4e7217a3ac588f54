# PackPkt with zip as examples/compress.cfg configures it: packets a script made packed into
# arcmail in a Binkley outbound and in a file box, packets sent as they are, an archiver
# that fails, and the argument errors.
source "$(dirname "$0")/lib.bash"

for p in zip unzip python3; do
  if ! command -v "$p" >/dev/null; then
    echo "  skipped: $p is not installed (tools/setup.sh test)" >&2
    echo "0 passed, 0 failed"
    exit 0
  fi
done

# A home with the example archiver file, the packet area pkt/ (OUTPKT), the outbound out/
# (OUT), the t-box area box/ (BOX) and the block PACK: zip for 2:5020/1, nothing for
# 2:5020/2. $1: the Add line of ZIP, when another.
setup() {
  mkdir -p "$W/pkt" "$W/out" "$W/box"
  cp "$TOVEL_SRC/examples/compress.cfg" "$W/compress.cfg"
  if [ -n "${1:-}" ]; then sed -i "s|^  Add       zip .*|  Add       $1|" "$W/compress.cfg"; fi
  cat >"$W/tovel.cfg" <<CFG
MAINADDRESS 2:5020/9999 fidonet
LOGFILE tovel.log
DEBUG 4
COMPRESSFILE compress.cfg
PKTAREA pkt OUTPKT
PKTAREA box BOX t-box
BINKAREA out OUT
DATA ADDRESSPACKER PACK
2:5020/1 ZIP -
2:5020/2 - -
#END#
CFG
}

# mail N ADDRESS: a script line writing N messages to ADDRESS into OUTPKT.
mail() {
  printf "do i = 1 to %d; call CreateMail 'OUTPKT', '@%s Sysop', '-s @Packed' i, '-l @Text' i; end\n" "$1" "$2"
}

# arcname ADDRESS CHAR: today's arcmail name of ADDRESS.
arcname() {
  python3 -c 'import sys, zlib; print("%08x" % (zlib.crc32(sys.argv[1].encode()) ^ 0xffffffff))' "$1" |
    tr -d '\n'
  printf '.%s%s' "$(LC_ALL=C date +%a | cut -c1-2 | tr A-Z a-z)" "$2"
}

case_packets_become_arcmail_in_the_outbound() {
  setup
  { mail 3 2:5020/1; mail 1 2:5020/2; echo "call PackPkt 'OUTPKT', 'OUT', 'PACK'"; } >"$W/s.cmd"
  tovel s
  expect_rc 0
  local arc
  arc=out/$(arcname 2:5020/1 0)
  [ -f "$W/$arc" ] || fail "no $arc: $(ls "$W/out")"
  [ "$(cat "$W/out/139c0001.flo")" = "#$W/$arc" ] || fail "flow: $(cat "$W/out/139c0001.flo")"
  # The archive holds the packet of 2:5020/1, which left the area; 2:5020/2's stays and is
  # entered as it is.
  local in_arc
  in_arc=$(unzip -Z1 "$W/$arc" | wc -l)
  [ "$in_arc" = 1 ] || fail "$in_arc packets in the archive: $(unzip -Z1 "$W/$arc")"
  local left
  left=$(ls "$W/pkt")
  [ "$(echo "$left" | wc -w)" = 1 ] || fail "packets left: $left"
  [ "$(cat "$W/out/139c0002.flo")" = "^$W/pkt/$left" ] || fail "flow: $(cat "$W/out/139c0002.flo")"
  (cd "$W" && mkdir x && unzip -q -d x "$arc") && [ "$(ls "$W/x")" != "$left" ] ||
    fail "the archive holds the wrong packet"
  expect_in "$W/tovel.log" "Create arcmail attach for 2:5020/1"
  expect_in "$W/tovel.log" "Created pkt attach for 2:5020/2"
  expect_in "$W/tovel.log" "PackPkt: adding to archive: $W/$arc - ok"
  [ -z "$(find "$W/out" -name '.*')" ] || fail "left in the outbound: $(find "$W/out" -name '.*')"
}

case_file_box_gets_the_archive() {
  setup
  { mail 2 2:5020/1; echo "call PackPkt 'OUTPKT', 'BOX', 'PACK'"; } >"$W/s.cmd"
  tovel s
  expect_rc 0
  local arc
  arc=box/2.5020.1.0/$(arcname 2:5020/1 0)
  [ "$(ls -A "$W/box/2.5020.1.0")" = "$(basename "$arc")" ] || fail "box: $(ls -A "$W/box/2.5020.1.0")"
  [ -z "$(ls "$W/pkt")" ] || fail "packets left: $(ls "$W/pkt")"
  [ "$(unzip -Z1 "$W/$arc" | wc -l)" = 1 ] || fail "archive: $(unzip -Z1 "$W/$arc")"
}

# zip cannot write where it is told (-b into a missing directory): the packet stays, the
# flow file names nothing, and the run ends with 3.
case_failing_archiver_keeps_the_packet() {
  setup "zip -b /nonexistent/dir -9 -j -q %a %f"
  { mail 1 2:5020/1; echo "call PackPkt 'OUTPKT', 'OUT', 'PACK'"; } >"$W/s.cmd"
  tovel s
  expect_rc 3
  [ "$(ls "$W/pkt" | wc -l)" = 1 ] || fail "packet gone: $(ls "$W/pkt")"
  [ -z "$(ls "$W/out")" ] || fail "outbound: $(ls -A "$W/out")"
  expect_in "$W/tovel.log" "- error: packer reported"
  expect_stats "Left : 1  Set aside : 0"
}

case_argument_errors() {
  setup
  local args want
  while IFS='|' read -r args want; do
    printf "call PackPkt %s\n" "$args" >"$W/e.cmd"
    tovel e
    [ "$rc" = 1 ] || fail "$args: exit status $rc"
    expect_in "$W/.err" "$want"
  done <<'T'
'OUTPKT'|REXX (PACKPKT), argument count
'OUTPKT', 'OUT', 'NOSUCH', 'nomove'|no such Data AddressPacker block: `NOSUCH'
'NOPKT', 'OUT'|PKT area undefined: `NOPKT'
'OUTPKT', 'NOWHERE'|area not found: `NOWHERE'
'OUTPKT', 'OUTPKT'|PKT area is not a filebox: `OUTPKT'
'OUTPKT', , 'PACK'|argument invalid or missing
T
}

run_cases
