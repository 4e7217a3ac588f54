# Packet areas end to end with a real tosser: packets made by crashwrite read field for
# field, the packet functions, and packets we rewrite tossed by crashmail.
source "$(dirname "$0")/lib.bash"

if ! command -v crashmail >/dev/null || ! command -v crashwrite >/dev/null; then
  echo "crashmail is not installed (tools/setup.sh installs it)" >&2
  exit 1
fi

setup_pkt() {
  mkdir -p "$W"/{in,in2,net,tmp,out,bad}
  cat >"$W/tovel.cfg" <<'CFG'
MAINADDRESS 2:5020/9999 fidonet
TOUCHECHOMAIL NO
PKTAREA in INBOUND
PKTAREA in2 OTHER
CFG
  printf 'Hello,\n\nthis came in a packet.\n' >"$W/text.txt"
  for s in one two three; do
    crashwrite DIR "$W/in" FROMNAME "Bob Remote" FROMADDR 2:451/12 TONAME Sysop \
      TOADDR 2:5020/9999 SUBJECT "Subject $s" AREA TEST TEXT "$W/text.txt" \
      PKTFROMADDR 2:451/12 PKTTOADDR 2:5020/9999 PASSWORD secret >/dev/null
    sleep 1  # crashwrite names its packets after the time
  done
  [ "$(ls "$W"/in/*.pkt | wc -l)" = 3 ] || fail "crashwrite made $(ls "$W"/in | wc -l) packets"
}

case_packets_of_the_peer_are_read_field_for_field() {
  setup_pkt
  cat >"$W/s.cmd" <<'REXX'
say 'count' Scan('inbound')
do while ReadMsg()
  say 'msg' ExpandMacro('fromname') '|' ExpandMacro('toname') '|' ExpandMacro('subject') '|',
      ExpandMacro('pktfrom') '|' ExpandMacro('pktto')
  call GetPktHdr 'h'
  say 'hdr' h.0 h.1 h.2 h.4
  if ExpandMacro('pktfile') \== h.10 then say 'pktfile' ExpandMacro('pktfile') 'is not' h.10
end
REXX
  tovel -C s
  expect_rc 0
  expect_not_in "$W/.out" "pktfile"
  expect_in "$W/.out" "count 3"
  expect_in "$W/.out" "msg Bob Remote | Sysop | Subject one | 2:451/12 | 2:5020/9999"
  expect_in "$W/.out" "msg Bob Remote | Sysop | Subject three | 2:451/12 | 2:5020/9999"
  expect_in "$W/.out" "hdr 10 2:451/12 2:5020/9999 secret"
  [ "$(ls "$W"/in/*.pkt | wc -l)" = 3 ] || fail "packets changed by reading"
}

# Scan gives the messages the scan will see, not the packet files; a packet of the header
# and the terminator alone holds none and is removed, no trouble of the run.
case_scan_counts_messages_and_an_empty_packet_goes() {
  setup_pkt
  local first
  first=$(ls "$W"/in/*.pkt | head -1)
  { head -c 58 "$first"; printf '\0\0'; } >"$W/in/0000e000.pkt"
  cat >"$W/s.cmd" <<'REXX'
call CreateMail 'INBOUND', '@2:5020/9999 Sysop', '-f @2:451/12 Bob Remote', '-s @Made 1', '-l @one'
call CreateMail 'INBOUND', '@2:5020/9999 Sysop', '-f @2:451/12 Bob Remote', '-s @Made 2', '-l @two'
say 'count' Scan('inbound')
do while ReadMsg()
  say 'msg' ExpandMacro('subject')
end
REXX
  tovel -C s
  expect_rc 0
  [ "$(ls "$W"/in/*.pkt | wc -l)" = 4 ] || fail "inbound: $(ls "$W/in")"  # 3 + 1 made, empty gone
  expect_in "$W/.out" "count 5"
  expect_count "$W/.out" "msg " 5
  [ ! -e "$W/in/0000e000.pkt" ] && [ -z "$(ls "$W"/in/*.bad 2>/dev/null)" ] ||
    fail "empty packet: $(ls "$W/in")"
}

# A type-2.2 packet is read by its own fields (points, zones, domains, no date: the file's
# time), and echomail touched on the way out of it goes into a type-2+ packet for the system
# it was for.
case_a_type22_packet_is_read_by_its_own_fields() {
  setup_pkt
  sed -i 's/^TOUCHECHOMAIL NO/TOUCHECHOMAIL YES/' "$W/tovel.cfg"
  local first
  first=$(ls "$W"/in/*.pkt | head -1)
  rm $(ls "$W"/in/*.pkt | tail -2)
  # 2:451/12.7@fidonet to 2:5020/9999@fidonet
  printf '\x0c\x00\x0f\x27\x07\x00\x00\x00\0\0\0\0\0\0\0\0\x02\x00\x02\x00\xc3\x01\x9c\x13' \
    >"$W/h22"
  printf '\xfe\x01secret\0\0\x02\x00\x02\x00fidonet\0fidonet\0\0\0\0\0' >>"$W/h22"
  [ "$(stat -c %s "$W/h22")" = 58 ] || fail "2.2 header of $(stat -c %s "$W/h22") bytes"
  dd if="$W/h22" of="$first" conv=notrunc 2>/dev/null
  touch -d '2023-11-14 22:13:20' "$first"
  cat >"$W/s.cmd" <<'REXX'
say 'count' Scan('inbound')
do while ReadMsg()
  call GetPktHdr 'h'
  say 'msg' ExpandMacro('pktfrom') '|' ExpandMacro('pktto') '|' h.3 '|' h.4
end
say 'again' Scan('inbound')
do while ReadMsg()
  say 'next' ExpandMacro('subject') '|' ExpandMacro('pktfrom') '|' ExpandMacro('pktto')
end
REXX
  tovel -C s
  expect_rc 0
  expect_in "$W/.out" "count 1"
  expect_in "$W/.out" "msg 2:451/12.7 | 2:5020/9999 | 14 Nov 23  22:13:20 | secret"
  expect_in "$W/.out" "again 1"
  expect_in "$W/.out" "next Subject one | 2:451/12.7 | 2:5020/9999"
  local made
  made=$(ls "$W"/in/*.pkt)
  [ "$(echo "$made" | wc -l)" = 1 ] || fail "inbound: $(ls "$W/in")"
  [ "$(od -An -tx1 -j40 -N6 "$made" | tr -d ' ')" = 000100000100 ] ||
    fail "not a type-2+ header: $(od -An -tx1 -N58 "$made")"
}

case_a_bad_packet_is_set_aside_and_the_scan_goes_on() {
  setup_pkt
  first=$(ls "$W"/in/*.pkt | head -1)
  printf 'XX' | dd of="$first" bs=1 seek=18 conv=notrunc 2>/dev/null
  cat >"$W/s.cmd" <<'REXX'
call Scan 'inbound'
do while ReadMsg()
  say 'msg' ExpandMacro('subject')
end
REXX
  tovel -C s
  expect_rc 3
  expect_stats "Failed : 0  Left : 0  Set aside : 1"
  expect_count "$W/.out" "msg Subject" 2
  [ -f "${first%.*}.bad" ] || fail "bad packet not set aside: $(ls "$W/in")"
}

# A packet cut off as one still being written is left alone while it is new, read once its
# writer has finished it, and set aside as before once it has stayed cut off for longer.
case_a_packet_still_being_written_is_left_for_the_next_run() {
  setup_pkt
  local second size
  second=$(ls "$W"/in/*.pkt | sed -n 2p)
  cp "$second" "$W/whole.pkt"
  size=$(stat -c %s "$second")
  head -c $((size - 40)) "$W/whole.pkt" >"$second"
  printf "call Scan 'inbound'\ndo while ReadMsg(); say 'msg' ExpandMacro('subject'); end\n" >"$W/s.cmd"
  tovel -C -d 1 s
  expect_rc 3  # mail left for the next run
  expect_stats "Failed : 0  Left : 1  Set aside : 0"
  expect_count "$W/.out" "msg Subject" 2
  expect_not_in "$W/.out" "Subject two"
  [ -f "$second" ] && [ -z "$(ls "$W"/in/*.bad 2>/dev/null)" ] || fail "set aside: $(ls "$W/in")"
  expect_in "$W/tovel.log" "read_pkt: \`$second' is not a whole packet yet ("
  # The writer finishes it.
  cp "$W/whole.pkt" "$second"
  tovel -C s
  expect_rc 0
  expect_stats "Written : 0"
  expect_in "$W/.out" "msg Subject two"
  # Cut off and left so for longer than PKTSETTLE: bad.
  head -c $((size - 40)) "$W/whole.pkt" >"$second"
  touch -d '2 minutes ago' "$second"
  tovel -C s
  expect_rc 3
  expect_stats "Failed : 0  Left : 0  Set aside : 1"
  expect_count "$W/.out" "msg Subject" 2
  [ -f "${second%.*}.bad" ] || fail "old cut-off packet not set aside: $(ls "$W/in")"
}

# Bounce and ChangeMail on packet mail: the changed message leaves its packet for one to
# where it now goes; nothing else in the packets moves.
case_bounce_and_changemail_of_packet_mail() {
  setup_pkt
  cat >"$W/s.cmd" <<'REXX'
call Scan 'inbound'
n = 0
do while ReadMsg()
  n = n + 1
  if n = 1 then call Bounce '-l @Not delivered here.'
  if n = 2 then call ChangeMail '-s @Changed subject'
end
call Scan 'inbound'
do while ReadMsg()
  say 'msg' ExpandMacro('fromname') '|' ExpandMacro('toname') '|' ExpandMacro('to') '|',
      ExpandMacro('subject') '|' ExpandMacro('pktto')
end
REXX
  tovel -C s
  expect_rc 0
  expect_count "$W/.out" "msg " 3
  expect_in "$W/.out" "msg tovel 1.46 | Bob Remote | 2:451/12 | Subject one | 2:451/12"
  expect_in "$W/.out" "msg Bob Remote | Sysop | 2:5020/9999 | Changed subject | 2:5020/9999"
  expect_in "$W/.out" "msg Bob Remote | Sysop | 2:5020/9999 | Subject three | 2:5020/9999"
  grep -q "Not delivered here." "$W"/in/*.pkt || fail "bounce text not in a packet"
}

case_readpkt_killpkt_movepkt_sethdr() {
  setup_pkt
  cat >"$W/s.cmd" <<'REXX'
call Scan 'inbound'
say 'first' ReadPkt() ReadMsg()
call GetPktHdr 'h'
h.1 = '2:451/13'
h.4 = 'other'
say 'set' SetPktHdr('h') ExpandMacro('pktfrom')
say 'next' ReadPkt() ReadMsg()
say 'move' MovePkt('OTHER')
say 'last' ReadPkt() ReadMsg() ExpandMacro('subject')
say 'kill' KillPkt()
say 'end' ReadPkt()
REXX
  tovel -C s
  expect_rc 0
  expect_in "$W/.out" "first 1 1"
  expect_in "$W/.out" "set 1 2:451/13"
  expect_in "$W/.out" "next 1 1"
  expect_in "$W/.out" "move 1"
  expect_in "$W/.out" "last 1 1 Subject three"
  expect_in "$W/.out" "kill 1"
  expect_in "$W/.out" "end 0"
  [ "$(ls "$W"/in/*.pkt | wc -l)" = 2 ] || fail "inbound: $(ls "$W/in")"
  [ "$(ls "$W"/in2/*.pkt | wc -l)" = 1 ] || fail "moved packet missing: $(ls "$W/in2")"
  grep -qa "other" "$(ls "$W"/in/*.pkt | head -1)" || fail "header password not written"
  # The tosser takes every packet we rewrote or moved.
  crashmail_prefs \
    'NODE 2:451/12 "" "" PACKNETMAIL' \
    'NODE 2:451/13 "" "" PACKNETMAIL' \
    "NETMAIL \"NETMAIL\" 2:5020/9999 MSG \"$W/net\"" \
    "AREA \"BAD\" 2:5020/9999 MSG \"$W/bad\""
  cp "$W"/in2/*.pkt "$W/in/"
  crashmail SETTINGS "$W/prefs" TOSS >/dev/null
  [ "$(ls "$W"/net/*.msg "$W"/bad/*.msg 2>/dev/null | wc -l)" -ge 3 ] ||
    fail "the tosser took $(ls "$W"/net "$W"/bad | wc -l) messages: $(tail -20 "$W/cm.log")"
  [ -z "$(ls "$W"/in/*.pkt 2>/dev/null)" ] || fail "the tosser left packets: $(ls "$W/in")"
}

# A packet the engine makes from new mail is tossed by crashmail, field for field.
case_packets_we_make_are_tossed_by_crashmail() {
  mkdir -p "$W"/{made,net,bad}
  cat >"$W/tovel.cfg" <<'CFG'
MAINADDRESS 2:451/12 fidonet
PKTAREA made OUTPKT
CFG
  cat >"$W/s.cmd" <<'REXX'
say 'made' CreateMail('OUTPKT', '@2:5020/9999 Sysop', '-f @2:451/12 Bob Remote', '-s @Made here', '-l @Hello from a packet we made.')
REXX
  tovel -C s
  expect_rc 0
  [ "$(ls "$W"/made/*.pkt | wc -l)" = 1 ] || fail "packets made: $(ls "$W/made")"
  crashmail_prefs \
    'NODE 2:451/12 "" ""' \
    "NETMAIL \"NETMAIL\" 2:5020/9999 MSG \"$W/net\"" \
    "AREA \"BAD\" 2:5020/9999 MSG \"$W/bad\""
  cp "$W"/made/*.pkt "$W/in/"
  crashmail SETTINGS "$W/prefs" TOSS >/dev/null
  [ -z "$(ls "$W/in")" ] || fail "crashmail left packets: $(ls "$W/in") $(tail -5 "$W/cm.log")"
  [ -z "$(ls "$W/bad")" ] || fail "crashmail set mail aside: $(tail -5 "$W/cm.log")"
  local msg
  msg=$(ls "$W"/net/*.msg | head -1)
  [ -n "$msg" ] || fail "no netmail tossed: $(tail -5 "$W/cm.log")"
  expect_in "$msg" "Made here"
  expect_in "$msg" "Bob Remote"
  expect_in "$msg" "Hello from a packet we made."
  expect_in "$msg" "MSGID: 2:451/12"
}

run_cases
