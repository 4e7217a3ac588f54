# The outbound we build, delivered by binkd: netmail moved out of a Fido area, echomail
# tossed out of a packet and a file attach are queued in a BINK area, DoBinkOutbound builds
# the outbound, and two binkd processes on 127.0.0.1 inside a private network namespace
# (ours polling, the far node answering) carry every file to the far side. Where no
# namespace can be made (not root) it says "skipped: needs unshare". Arcmail that PackPkt
# packed with zip goes the same way and is unpacked and tossed by crashmail on the far side.
source "$(dirname "$0")/lib.bash"

binkd_usable || exit 0

case_binkd_delivers_everything_the_outbound_holds() {
  mkdir -p "$W/net" "$W/out" "$W/files" "$W/pkt" "$W/far_out"
  cp "$TOVEL_SRC"/examples/netmail/*.msg "$W/net/"
  touch -d '1 hour ago' "$W"/net/*.msg
  cp "$TOVEL_SRC/tests/fixtures/pkt/crashwrite.pkt" "$W/pkt/0000abcd.pkt"
  printf 'the attached file\n' >"$W/files/report.txt"
  cat >"$W/tovel.cfg" <<CFG
MAINADDRESS 2:5020/9999 fidonet
DEBUG 4
LOGFILE tovel.log
FIDOAREA net NETMAIL
PKTAREA pkt INBOUND
BINKAREA out OUT
CFG
  # Everything goes to the far node 2:5020/1: the netmail of the area re-addressed, a file
  # attach made by the script, and a crash message.
  cat >"$W/s.cmd" <<REXX
call Scan 'NETMAIL'
do while ReadMsg()
  say 'moved' Move('OUT', '-t @2:5020/1 Far Sysop', '-u @2:5020/1')
end
call Scan 'INBOUND'
do while ReadMsg()
  say 'routed' Move('OUT', '-u @2:5020/1')
end
say 'echo' CreateMail('OUT', '@2:5020/1 All', '-e @TEST.ECHO', '-s @Echo news')
say 'attach' CreateMail('OUT', '@2:5020/1 Far Sysop', '-s @$W/files/report.txt', '-a @File')
say 'crash' CreateMail('OUT', '@2:5020/1 Far Sysop', '-s @Urgent', '-a @Crash')
say 'busy' isBusy('OUT', '2:5020/1')
call DoBinkOutbound 'OUT'
REXX
  tovel -C s
  expect_rc 0
  expect_in "$W/.out" "busy 0"
  [ -z "$(ls "$W/out.itx")" ] || fail "intermediate files left: $(ls "$W/out.itx")"
  for f in 139c0001.out 139c0001.cut 139c0001.flo; do
    [ -f "$W/out/$f" ] || fail "no $f in the outbound: $(ls "$W/out")"
  done
  expect_in "$W/out/139c0001.flo" "$W/files/report.txt"

  binkd_cfg near 2:5020/9999 "$W/out" "$W/near_in" 24554 \
    "node 2:5020/1@fidonet 127.0.0.1:24555 -"
  binkd_cfg far 2:5020/1 "$W/far_out" "$W/far_in" 24555 "node 2:5020/9999@fidonet - -"
  binkd_session 2:5020/1 24555
  local pkts
  pkts=$(find "$W/far_in" -name '*.pkt' | wc -l)
  [ "$pkts" = 2 ] || fail "$pkts packets arrived, expected 2: $(ls "$W/far_in") $(tail -n 20 "$W/near.log" 2>/dev/null)"
  # Every message queued is in them: three moved from the Fido area, one from the packet,
  # the echomail, the attach and the crash message.
  local msgs
  msgs=$(python3 - "$W"/far_in/*.pkt <<'PY'
import struct, sys
n = 0
for name in sys.argv[1:]:
    data = open(name, 'rb').read()
    at = 58
    while at + 2 < len(data):
        assert struct.unpack_from('<H', data, at)[0] == 2, name
        at += 34
        for _ in range(4):  # to, from, subject, text
            at = data.index(b'\0', at) + 1
        n += 1
    assert data[-2:] == b'\0\0', name
print(n)
PY
)
  [ "$msgs" = 7 ] || fail "$msgs messages arrived, expected 7"
  [ -f "$W/far_in/report.txt" ] || fail "the attached file did not arrive: $(ls "$W/far_in")"
  cmp -s "$W/far_in/report.txt" "$W/files/report.txt" || fail "the attached file changed on its way"
  # What arrived is what the outbound held, and the outbound is empty now.
  [ -z "$(find "$W/out" -name '*.?ut' -size +0)" ] || fail "packets left in the outbound: $(ls -R "$W/out")"
  [ ! -s "$W/out/139c0001.flo" ] || expect_not_in "$W/out/139c0001.flo" "$W/files/report.txt"
}

# Echomail and netmail a script writes into a packet area, packed by PackPkt with zip as
# examples/compress.cfg configures it: binkd delivers the arcmail, and on the far side unzip
# and crashmail toss every message.
case_arcmail_packed_with_zip_is_delivered_and_tossed() {
  for p in zip unzip crashmail; do
    if ! command -v "$p" >/dev/null; then
      echo "  skipped: $p is not installed" >&2
      return
    fi
  done
  mkdir -p "$W/pkt" "$W/out" "$W/far_out" "$W/toss" "$W/fnet" "$W/fecho" "$W/fbad" "$W/cmtmp"
  cp "$TOVEL_SRC/examples/compress.cfg" "$W/compress.cfg"
  cat >"$W/tovel.cfg" <<CFG
MAINADDRESS 2:5020/9999 fidonet
DEBUG 4
LOGFILE tovel.log
COMPRESSFILE compress.cfg
PKTAREA pkt OUTPKT
BINKAREA out OUT
DATA ADDRESSPACKER PACK
2:5020/1 ZIP 1m
#END#
CFG
  cat >"$W/s.cmd" <<'REXX'
do i = 1 to 5
  call CreateMail 'OUTPKT', '@2:5020/1 All', '-e @TEST.ECHO', '-s @Echo' i, '-l @Echo text' i
end
call CreateMail 'OUTPKT', '@2:5020/1 Far Sysop', '-s @Netmail', '-l @Hello there.'
call PackPkt 'OUTPKT', 'OUT', 'PACK'
REXX
  tovel s
  expect_rc 0
  [ -z "$(ls "$W/pkt")" ] || fail "packets left: $(ls "$W/pkt")"
  [ "$(grep -c . "$W/out/139c0001.flo")" = 1 ] || fail "flow: $(cat "$W/out/139c0001.flo")"

  binkd_cfg near 2:5020/9999 "$W/out" "$W/near_in" 24556 \
    "node 2:5020/1@fidonet 127.0.0.1:24557 -"
  binkd_cfg far 2:5020/1 "$W/far_out" "$W/far_in" 24557 "node 2:5020/9999@fidonet - -"
  binkd_session 2:5020/1 24557
  local arcs
  arcs=$(find "$W/far_in" -name '*.[mtwfs][ouehra]?')
  [ "$(echo "$arcs" | grep -c .)" = 1 ] ||
    fail "arcmail arrived: '$arcs' $(ls "$W/far_in") $(tail -n 20 "$W/near.log" 2>/dev/null)"
  [ -z "$(find "$W/out" -type f -size +0 ! -name '*.try')" ] || fail "left in the outbound: $(ls -R "$W/out")"
  for a in $arcs; do unzip -q -o -d "$W/toss" "$a"; done
  cat >"$W/prefs" <<PREFS
SYSOP "Sysop"
LOGFILE "$W/cm.log"
LOGLEVEL 5
DUPEFILE "$W/dupes" 200
DEFAULTZONE 2
INBOUND "$W/toss"
OUTBOUND "$W/far_out"
TEMPDIR "$W/cmtmp"
CREATEPKTDIR "$W/cmtmp"
PACKETDIR "$W/far_out"
STATSFILE "$W/stats"
AKA 2:5020/1
DOMAIN "fidonet"
NODE 2:5020/9999 "" ""
NETMAIL "NETMAIL" 2:5020/1 MSG "$W/fnet"
AREA "BAD" 2:5020/1 MSG "$W/fbad"
AREA "TEST.ECHO" 2:5020/1 MSG "$W/fecho"
EXPORT 2:5020/9999
PREFS
  crashmail SETTINGS "$W/prefs" TOSS >"$W/cm.out" 2>&1
  local echo net
  echo=$(ls "$W/fecho" | grep -c '\.msg$')
  net=$(ls "$W/fnet" | grep -c '\.msg$')
  [ "$echo" = 5 ] && [ "$net" = 1 ] && [ -z "$(ls "$W/fbad")" ] ||
    fail "tossed: $echo echomail, $net netmail, bad: $(ls "$W/fbad"): $(tail -n 20 "$W/cm.log")"
}

# Mail already waiting in the outbound for 2:5020/1, a packed message and a file attach,
# is re-routed by a script reading the outbound as an area to 2:5020/2: the outbound then
# holds it for 2:5020/2 alone, and binkd delivers it there.
case_binkd_delivers_what_a_script_rerouted_in_the_outbound() {
  mkdir -p "$W/out" "$W/files" "$W/far_out"
  printf 'the attached file\n' >"$W/files/report.txt"
  cat >"$W/tovel.cfg" <<CFG
MAINADDRESS 2:5020/9999 fidonet
DEBUG 4
LOGFILE tovel.log
BINKAREA out OUT
CFG
  cat >"$W/queue.cmd" <<REXX
say 'mail' CreateMail('OUT', '@2:5020/1 Far Sysop', '-s @Rerouted', '-t @Hello.')
say 'attach' CreateMail('OUT', '@2:5020/1 Far Sysop', '-s @$W/files/report.txt', '-a @File')
call DoBinkOutbound 'OUT'
REXX
  tovel -C queue
  expect_rc 0
  [ -s "$W/out/139c0001.out" ] && [ -s "$W/out/139c0001.flo" ] ||
    fail "nothing queued for 2:5020/1: $(ls "$W/out")"
  cat >"$W/reroute.cmd" <<'REXX'
say 'count' Scan('OUT')
do while ReadMsg()
  say 'read' ExpandMacro('to') '|' ExpandMacro('subject')
  call RouteTo '2:5020/2'
end
call Scan
call DoBinkOutbound 'OUT'
REXX
  tovel -C reroute
  expect_rc 0
  expect_in "$W/.out" "count 3"
  expect_in "$W/.out" "| $W/files/report.txt"
  [ ! -s "$W/out/139c0001.out" ] && [ ! -s "$W/out/139c0001.flo" ] ||
    fail "mail left for 2:5020/1: $(ls -l "$W/out")"
  expect_in "$W/out/139c0002.flo" "$W/files/report.txt"
  [ -z "$(ls "$W/out.itx")" ] || fail "intermediate files left: $(ls "$W/out.itx")"
  [ -z "$(find "$W/out" -name '*.bsy')" ] || fail "busy flags left: $(ls "$W/out")"

  binkd_cfg near 2:5020/9999 "$W/out" "$W/near_in" 24556 \
    "node 2:5020/2@fidonet 127.0.0.1:24557 -"
  binkd_cfg far 2:5020/2 "$W/far_out" "$W/far_in" 24557 "node 2:5020/9999@fidonet - -"
  binkd_session 2:5020/2 24557
  [ -f "$W/far_in/report.txt" ] || fail "the attached file did not arrive: $(ls "$W/far_in") $(tail -n 20 "$W/near.log" 2>/dev/null)"
  cmp -s "$W/far_in/report.txt" "$W/files/report.txt" || fail "the attached file changed on its way"
  local pkt
  pkt=$(find "$W/far_in" -name '*.pkt')
  [ "$(echo "$pkt" | grep -c .)" = 1 ] || fail "packets arrived: $(ls "$W/far_in")"
  grep -qa "Rerouted" $pkt || fail "the re-routed message is not in the packet that arrived"
}

run_cases
