# The header operations end to end: each property of Fido messages changed and the files read
# back; "!Changed" throwing changes away, in a Fido area and in a packet (which keeps the
# message byte for byte); and the flavour each ROUTING rule chooses, shown by SetFlavor and
# used for the file box of a copy.
source "$(dirname "$0")/lib.bash"

# body FILE: the text of a *.msg file, ^A written as "@", one line per CR.
body() { tail -c +191 "$1" | tr '\r\001' '\n@' | tr -d '\0'; }

# readback TAG: "msg N from | to | date | attributes" for every message N of the area.
readback() {
  cat >"$W/rb.cmd" <<REXX
call Scan '$1'
do n = 1 while ReadMsg()
  say 'msg' n ExpandMacro('fromname') ExpandMacro('from') '|' ExpandMacro('to') '|',
      ExpandMacro('time') '|' ExpandMacro('attributes')
end
REXX
  tovel -C rb
  expect_rc 0
}

setup_fido() {
  mkdir -p "$W/net"
  cp "$TOVEL_SRC"/examples/netmail/*.msg "$W/net/"
  # 3.msg without its INTL line; 4.msg the same with our Via line last, so that reading
  # it changes nothing (a message read without one gets it, and is written back).
  perl -0777 -pi -e 's/\x01INTL[^\r]*\r//' "$W/net/3.msg"
  perl -0777 -pe 's/\0$/\x01Via 2:5020\/9999 \@20261216.060100.UTC tovel\r\0/' "$W/net/3.msg" >"$W/net/4.msg"
  touch -d '1 hour ago' "$W"/net/*.msg  # older than MSGSETTLE: written back when changed
  cp -a "$W/net" "$W/before"
  cat >"$W/tovel.cfg" <<'CFG'
MAINADDRESS 2:5020/9999 fidonet
DEBUG 4
FIDOAREA net NETMAIL
DATA ATTRIBUTE outgoing
CRASH KILLSENT
!PRIVATE
#END#
DATA READDRESSLIST remote
2:451/* 2:451/100
#END#
CFG
}

case_each_property_of_fido_messages_changed_and_read_back() {
  setup_fido
  cat >"$W/s.cmd" <<'REXX'
call Scan 'NETMAIL'
call ReadMsg  /* Ann Point 2:5020/9999.1 -> Sysop 2:5020/9999 */
say 'a1' GetAttribute()
call SetAttribute '@a HOLD'
call SetAttribute '@attribute !Changed'
say 'dropped [' || GetAttribute() || ']'
call ReadMsg  /* Bob Remote 2:451/12 -> Sysop 2:5020/9999 */
call SetAttribute 'outgoing'
call SetAttribute '@a dir'
call ChangeTo '@ADDRESS 2:5020/1.3'
call ChangeFrom 'remote'
call SetMessageTime '02 Jan 25  11:22:33'
call SetFlavour
say 'a2' GetAttribute()
call ReadMsg  /* Sysop 2:5020/9999 -> All 2:5020/0, no INTL */
call AddIntl
call AddIntl
call SetAttribute '@a RRQ'
call ReadMsg  /* the same without INTL: the line alone is not written */
call AddIntl
REXX
  tovel -C s
  expect_rc 0
  expect_in "$W/.out" "a1 LOCAL PRIVATE"
  expect_in "$W/.out" "dropped []"
  expect_in "$W/.out" "a2 CRASH KILLSENT DIR"
  expect_in "$W/tovel.log" "   Changed Attributes : HOLD LOCAL PRIVATE"
  expect_in "$W/tovel.log" "   Changed Attributes : CRASH KILLSENT DIR"
  expect_in "$W/tovel.log" "   SetMessageTime: 02 Jan 25  11:22:33"
  expect_in "$W/tovel.log" "   Changed Flavour to CRASH DIR"
  expect_count "$W/tovel.log" "   INTL added" 2
  expect_in "$W/tovel.log" "REXX (ADDINTL), error: INTL already present but the attribute NOT set ???"
  expect_in "$W/tovel.log" "updated in NETMAIL"

  cmp -s "$W/before/1.msg" "$W/net/1.msg" || fail "1.msg written although its changes were thrown away"
  cmp -s "$W/before/4.msg" "$W/net/4.msg" || fail "4.msg written for an INTL line alone"
  body "$W/net/2.msg" >"$W/2.txt"
  expect_in "$W/2.txt" "@INTL 2:5020/1 2:451/100"
  expect_in "$W/2.txt" "@TOPT 3"
  expect_in "$W/2.txt" "@FLAGS DIR"
  expect_in "$W/2.txt" "@MSGID: 2:451/12 5a5a0001"  # a netmail's MSGID stays
  expect_in "$W/2.txt" "@Via 2:451/12 @20261215.214100.UTC+1 binkd"
  tail -1 "$W/2.txt" | grep -q "^@Via 2:5020/9999@fidonet " || fail "the last Via is not ours"
  [ "$(body "$W/net/3.msg" | head -1)" = "@INTL 2:5020/0 2:5020/9999" ] ||
    fail "3.msg does not start with its INTL line: $(body "$W/net/3.msg" | head -2)"

  readback NETMAIL
  expect_in "$W/.out" "msg 1 Ann Point 2:5020/9999.1 | 2:5020/9999 | 14 Dec 26  09:12:03 | LOCAL PRIVATE"
  # The flavour is not stored: no HOLD.
  expect_in "$W/.out" "msg 2 Bob Remote 2:451/100 | 2:5020/1.3 | 02 Jan 25  11:22:33 | CRASH KILLSENT DIR"
  expect_in "$W/.out" "msg 3 Sysop 2:5020/9999 | 2:5020/0 | 16 Dec 26  06:00:00 | LOCAL RRQ INTL"
  expect_in "$W/.out" "msg 4 Sysop 2:5020/9999 | 2:5020/0 | 16 Dec 26  06:00:00 | LOCAL LASTVIA"
}

# Echomail: a new origin gets a new MSGID and origin line; the INTL value goes.
case_change_from_in_an_echomail_area() {
  mkdir -p "$W/echo"
  cat >"$W/tovel.cfg" <<'CFG'
MAINADDRESS 2:5020/9999 fidonet
DEBUG 4
FIDOAREA echo ECHO echomail
CFG
  cat >"$W/a.cmd" <<'REXX'
call CreateMail 'ECHO', '@2:5020/0 All', '-f @2:5020/9999.5 Sysop', '-l @Talk.', '-o @Home'
REXX
  tovel -C a
  expect_rc 0
  touch -d '1 hour ago' "$W"/echo/*.msg
  cat >"$W/s.cmd" <<'REXX'
call Scan 'ECHO'
call ReadMsg
call ChangeFrom '~@ADDRESS 2:5020/77'
REXX
  tovel -C s
  expect_rc 0
  body "$W/echo/1.msg" >"$W/1.txt"
  expect_in "$W/1.txt" "@MSGID: 2:5020/77.5 "
  expect_in "$W/1.txt" " * Origin: Home (2:5020/77.5)"
  expect_not_in "$W/1.txt" "INTL"
}

setup_pkt() {
  mkdir -p "$W/in"
  cat >"$W/tovel.cfg" <<'CFG'
MAINADDRESS 2:5020/9999 fidonet
DEBUG 4
PKTAREA in INBOUND
CFG
  cat >"$W/a.cmd" <<'REXX'
call CreateMail 'INBOUND', '@2:5020/9999 Sysop', '-f @2:451/12 Bob Remote', '-s @one', '-l @First.'
call CreateMail 'INBOUND', '@2:5020/9999 Sysop', '-f @2:451/12 Bob Remote', '-s @two', '-l @Second.'
REXX
  tovel -C a
  expect_rc 0
  [ "$(ls "$W/in" | wc -l)" = 1 ] || fail "two messages, not one packet: $(ls "$W/in")"
  touch -d '1 hour ago' "$W"/in/*.pkt
  cp -a "$W/in" "$W/before"
}

# discard_in_packet WORDS: the first message of a two-message packet changed, then its
# changes thrown away ("!Changed"); the second changed with WORDS added.
discard_in_packet() {
  setup_pkt
  cat >"$W/s.cmd" <<REXX
call Scan 'INBOUND'
call ReadMsg
call SetAttribute '@a CRASH'
call SetAttribute '@a !Changed'
say 'dropped [' || GetAttribute() || ']'
call ReadMsg
call SetAttribute '@a CRASH $1'
REXX
  tovel -C s
  expect_rc 0
  expect_in "$W/.out" "dropped []"
  PKT=$(ls "$W/before")
}

# "!Changed" after a change hands a packet's message back as it was read: the packet stays
# byte for byte.
case_not_changed_keeps_a_packet_byte_for_byte() {
  discard_in_packet '!Changed'
  [ "$(ls "$W/in")" = "$PKT" ] || fail "packets after discarding both: $(ls "$W/in")"
  cmp -s "$W/before/$PKT" "$W/in/$PKT" || fail "the packet changed although nothing was kept"
  expect_not_in "$W/tovel.log" "updated in"
}

# A message changed and kept leaves its packet for another (rerouted); the packet keeps the
# discarded one as it came.
case_not_changed_beside_a_changed_message_in_one_packet() {
  discard_in_packet ''
  [ "$(ls "$W/in" | wc -l)" = 2 ] || fail "the changed message did not leave: $(ls "$W/in")"
  local size
  size=$(stat -c %s "$W/in/$PKT")
  [ "$size" -lt "$(stat -c %s "$W/before/$PKT")" ] || fail "the packet kept both messages"
  # The header and the first message as they came, then the end of the packet.
  cmp -s -n $((size - 2)) "$W/before/$PKT" "$W/in/$PKT" ||
    fail "the first message is not in its packet as it came"
  readback INBOUND
  expect_count "$W/.out" "msg " 2
  expect_in "$W/.out" "| LOCAL PRIVATE"
  expect_in "$W/.out" "| CRASH LOCAL PRIVATE"
}

# The last message of a packet thrown away with another packet after it: the packet is
# still rewritten (what was moved out of it goes), never read past its end or set aside.
case_not_changed_on_the_last_message_of_a_packet_before_another() {
  setup_pkt
  mkdir -p "$W/net"
  echo "FIDOAREA net NET" >>"$W/tovel.cfg"
  echo "call CreateMail 'INBOUND', '@2:5020/1 Other', '-s @three', '-l @Third.'" >"$W/b.cmd"
  tovel -C b
  expect_rc 0
  touch -d '1 hour ago' "$W"/in/*.pkt
  rm -rf "$W/before"
  cp -a "$W/in" "$W/before"
  local a b
  a=$(ls "$W/in" | head -1)
  b=$(ls "$W/in" | tail -1)
  [ "$a" != "$b" ] || fail "one packet only: $(ls "$W/in")"
  cat >"$W/s.cmd" <<'REXX'
call Scan 'INBOUND'
do while ReadMsg()
  s = ExpandMacro('subject')
  if s = 'one' then call Move 'NET'
  if s = 'two' then do
    call SetAttribute '@a CRASH'
    call SetAttribute '@a !Changed'
  end
  say 'read' s
end
REXX
  tovel -C s
  expect_rc 0
  [ "$(grep '^read ' "$W/.out" | tr '\n' ' ')" = "read one read two read three " ] ||
    fail "read: $(cat "$W/.out")"
  [ "$(ls "$W/in")" = "$(printf '%s\n%s' "$a" "$b")" ] || fail "packets: $(ls "$W/in")"
  cmp -s "$W/before/$b" "$W/in/$b" || fail "the packet after it changed"
  [ -f "$W/net/1.msg" ] || fail "not moved"
  readback INBOUND
  expect_count "$W/.out" "msg " 2
  expect_in "$W/.out" "msg 1 Bob Remote 2:451/12 | 2:5020/9999 |"
  expect_not_in "$W/.out" "CRASH"
}

# The flavour a ROUTING rule sets (crash, direct, hold, and !crash clearing one) lives only
# in memory: SetFlavor('!IMM') on mail no rule marked IMM logs it, and the copy to a file-box
# area goes into the box of that flavour. The messages themselves are not changed.
case_each_routing_rule_flavour_shows_through_set_flavor() {
  mkdir -p "$W/net" "$W/boxes"
  cat >"$W/tovel.cfg" <<'CFG'
MAINADDRESS 2:5020/9999 fidonet
DEBUG 4
FIDOAREA net NETMAIL
PKTAREA boxes BOXES b-box
DATA ROUTING flavours
CRASH 2:5020/1 2:5020/1
dir 2:5020/2 2:5020/2
HOLD 2:5020/3 2:5020/3
!CRASH 2:5020/4 2:5020/4
#END#
CFG
  cat >"$W/a.cmd" <<'REXX'
do n = 1 to 5
  if n = 4 then call CreateMail 'NETMAIL', '@2:5020/4 Node 4', '-a @CRASH DIR'
  else call CreateMail 'NETMAIL', '@2:5020/'n 'Node' n
end
REXX
  tovel -C a
  expect_rc 0
  touch -d '1 hour ago' "$W"/net/*.msg
  cp -a "$W/net" "$W/before"
  cat >"$W/s.cmd" <<'REXX'
call Scan 'NETMAIL'
do while ReadMsg()
  call SetRouting 'flavours'
  call SetFlavor '!IMM'
  call CopyArea 'BOXES'
end
REXX
  tovel -C s
  expect_rc 0
  local flavours
  flavours=$(grep -o 'Changed Flavour to .*' "$W/tovel.log" | tr '\n' ',')
  [ "$flavours" = "Changed Flavour to CRASH NORMAL,Changed Flavour to DIR NORMAL,Changed Flavour to HOLD NORMAL,Changed Flavour to DIR,Changed Flavour to NORMAL," ] ||
    fail "flavours: $flavours"
  local n box
  for n in 1:Crash 2:Direct 3:Hold 4:Direct 5:Normal; do
    box="$W/boxes/fidonet.2.5020.${n%%:*}.0.${n#*:}"
    [ -n "$(ls "$box"/*.pkt 2>/dev/null)" ] || fail "no packet in $box: $(ls "$W/boxes")"
  done
  diff -r "$W/before" "$W/net" >/dev/null || fail "the messages were written back for a flavour"
}

run_cases
