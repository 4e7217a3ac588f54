# CopyArea, Move and Kill end to end: netmail and echomail copied and moved between Fido,
# Squish and JAM areas, read back here and by smapi's msgdump, control lines checked; Kill
# with the last-read fix-up; failed copies that must leave the original in place.
source "$(dirname "$0")/lib.bash"

husky_peers || exit 0
# msgdump BASE OUT: smapi's view of a base (*.msg directory, Squish or JAM).
msgdump() {
  peer msgdump -x "$1" >"$2" 2>&1 ||
    fail "msgdump cannot read $1: $(head -c 300 "$2")"
}

setup() {
  mkdir -p "$W/net" "$W/fnet" "$W/fecho" "$W/sq" "$W/jam" "$W/pkt" "$W/out"
  cp "$TOVEL_SRC"/examples/netmail/*.msg "$W/net/"
  touch -d '1 hour ago' "$W"/net/*.msg  # older than MSGSETTLE
  cat >"$W/tovel.cfg" <<'CFG'
MAINADDRESS 2:5020/9999 fidonet
DEBUG 4
FIDOAREA net NETMAIL
FIDOAREA fnet FNET
FIDOAREA fecho FECHO echomail
SQUISHAREA sq/net SQNET
SQUISHAREA sq/echo SQECHO echomail
JAMAREA jam/net JNET
JAMAREA jam/echo JECHO echomail
PKTAREA pkt PKTOUT
BINKAREA out OUTB
DATA ADDRESS ANYNODE
2:5020/*
#END#
CFG
}

# readback TAG: one line per message of the area, its header as the engine reads it.
readback() {
  cat >"$W/rb.cmd" <<REXX
say 'count' Scan('$1')
do while ReadMsg()
  say 'msg' ExpandMacro('fromname') '|' ExpandMacro('from') '|' ExpandMacro('toname') '|',
      ExpandMacro('to') '|' ExpandMacro('subject') '|' ExpandMacro('attributes') '|',
      ExpandMacro('msgidfrom') '|' ExpandMacro('linecount')
end
REXX
}

case_netmail_copied_with_new_addresses_reads_back_everywhere() {
  setup
  cat >"$W/s.cmd" <<'REXX'
call Scan 'NETMAIL'
call ReadMsg
say 'sq' CopyArea('sqnet', '-t @2:451/12.7 Point Seven', '-s @"Copied subject"')
say 'jam' CopyArea('"JNET"', '-t @2:451/12.7 Point Seven')
say 'fido' CopyArea('FNET', '-f @2:5020/9999.2', '-t @2:451/12.7')
say 'fido2' CopyArea('FNET', '-f @2:5020/9999', '-t @2:451/12')
say 'kept' ExpandMacro('subject') '|' ExpandMacro('to') '|' ExpandMacro('toname')
REXX
  tovel -C s
  expect_rc 0
  expect_in "$W/.out" "sq $W/sq/net"
  expect_in "$W/.out" "jam $W/jam/net"
  expect_in "$W/.out" "fido $W/fnet/1.msg"
  expect_in "$W/.out" "fido2 $W/fnet/2.msg"
  expect_in "$W/.out" "kept Hello from a point | 2:5020/9999 | Sysop"
  expect_in "$W/tovel.log" "   1 created in SQNET"
  expect_in "$W/tovel.log" "   Copied to area JNET"
  expect_in "$W/tovel.log" "Read : 1  Written : 5"
  [ "$(ls "$W/net" | wc -l)" = 3 ] || fail "the original area changed: $(ls "$W/net")"

  # The copies as smapi reads them: INTL without points, TOPT added before FMPT, FMPT
  # rewritten or removed, the own Via line towards the new destination. (Squish keeps the
  # points in its header alone.)
  msgdump "$W/sq/net" "$W/sq.dump"
  expect_in "$W/sq.dump" 'from="Ann Point" to="Point Seven" subj="Copied subject" orig=2:5020/9999.1 dest=2:451/12.7'
  expect_in "$W/sq.dump" 'ctrl="\x01INTL 2:451/12 2:5020/9999\x01MSGID: 2:5020/9999.1 6779a1b2\x01PID: GoldED 3.0"'
  msgdump "$W/jam/net" "$W/jam.dump"
  expect_in "$W/jam.dump" 'to="Point Seven" subj="Hello from a point" orig=2:5020/9999.1 dest=2:451/12.7'
  msgdump "$W/fnet" "$W/fnet.dump"
  expect_in "$W/fnet.dump" 'n=1 uid=1 from="Ann Point" to="Sysop" subj="Hello from a point" orig=2:5020/9999.2 dest=2:451/12.7'
  expect_in "$W/fnet.dump" 'attr=0x00000101[Pvt,Loc] ctrl="\x01INTL 2:451/12 2:5020/9999\x01TOPT 7\x01FMPT 2\x01MSGID: 2:5020/9999.1 6779a1b2\x01PID: GoldED 3.0"'
  expect_in "$W/fnet.dump" 'text="Hi,\x0d\x0dthe new point is up and polling.\x0d\x0d--- GoldED\x0d\x01Via 2:5020/9999@fidonet @'
  expect_in "$W/fnet.dump" 'orig=2:5020/9999.0 dest=2:451/12.0'
  expect_in "$W/fnet.dump" 'ctrl="\x01INTL 2:451/12 2:5020/9999\x01MSGID: 2:5020/9999.1 6779a1b2\x01PID: GoldED 3.0"'

  # And as the engine reads them back.
  local tag
  for tag in SQNET JNET; do
    readback "$tag"
    tovel -C rb
    expect_rc 0
    expect_in "$W/.out" "count 1"
    expect_in "$W/.out" "| 2:5020/9999.1 | Point Seven | 2:451/12.7 |"
    expect_in "$W/.out" "LOCAL PRIVATE INTL LASTVIA SEEN | 2:5020/9999.1 6779a1b2 | 4"
  done
  readback FNET
  tovel -C rb
  expect_in "$W/.out" "count 2"
  expect_in "$W/.out" "msg Ann Point | 2:5020/9999.2 | Sysop | 2:451/12.7 | Hello from a point | LOCAL PRIVATE"
  expect_in "$W/.out" "msg Ann Point | 2:5020/9999 | Sysop | 2:451/12 | Hello from a point | LOCAL PRIVATE"
}

case_netmail_into_echo_areas_loses_its_addressing_lines() {
  setup
  # Message 2 came in with a Via line; -f gives it another origin.
  cat >"$W/s.cmd" <<'REXX'
call Scan 'NETMAIL'
call ReadMsg; call ReadMsg
say 'jam' CopyArea('JECHO', '-f @2:5020/9999.5 Copier', '-o @My BBS', '-a @Crash')
say 'fido' CopyArea('FECHO', '-o @My BBS')
REXX
  tovel -C s
  expect_rc 0
  msgdump "$W/jam/echo" "$W/jam.dump"
  expect_in "$W/jam.dump" 'from="Copier" to="Sysop" subj="Routing question" orig=2:5020/9999.5'
  # (smapi makes INTL and FMPT lines of its own from the JAM address fields.)
  expect_not_in "$W/jam.dump" 'Via'
  expect_not_in "$W/jam.dump" 'MSGID: 2:451/12 5a5a0001'
  grep -q 'MSGID: 2:5020/9999.5 [0-9a-f]\{8\}' "$W/jam.dump" || fail "no new MSGID: $(cat "$W/jam.dump")"
  expect_in "$W/jam.dump" 'REPLY: 2:5020/9999 1234abcd'
  expect_in "$W/jam.dump" ' * Origin: My BBS (2:5020/9999.5)'
  # Attributes are cleared for echomail; an option may still set them.
  expect_in "$W/jam.dump" 'attr=0x00000002[Cra]'
  msgdump "$W/fecho" "$W/fecho.dump"
  expect_in "$W/fecho.dump" 'attr=0x00000000[] ctrl="\x01MSGID: 2:451/12 5a5a0001\x01REPLY: 2:5020/9999 1234abcd"'
  expect_in "$W/fecho.dump" '--- \x0d * Origin: My BBS (2:451/12)\x0d"'
  expect_in "$W/tovel.log" "copyarea: changing echomail kludges"
}

case_move_between_kinds_takes_the_original_away() {
  setup
  cat >"$W/s.cmd" <<'REXX'
call Scan 'NETMAIL'
call ReadMsg
say 'moved' Move('SQECHO', '-o @Origin here', '-f @2:5020/9999.3')
say 'inmem' ExpandMacro('subject') ReadMsg() ExpandMacro('subject')
call Scan 'SQECHO'
call ReadMsg
say 'again' Move('JECHO', '-f @2:5020/9999.4')
say 'kill' Kill()
REXX
  tovel -C s
  expect_rc 0
  expect_in "$W/.out" "moved $W/sq/echo"
  # The moved message is gone from memory: the next one is read.
  expect_in "$W/.out" "inmem SUBJECT 1 Routing question"
  expect_in "$W/.out" "again $W/jam/echo"
  expect_in "$W/tovel.log" "   Moved to area SQECHO"
  expect_in "$W/tovel.log" "no active message in memory"
  [ ! -e "$W/net/1.msg" ] || fail "net/1.msg not deleted"
  [ -e "$W/net/2.msg" ] || fail "net/2.msg lost"
  msgdump "$W/sq/echo" "$W/sq.dump"
  expect_in "$W/sq.dump" "msgs=0"
  msgdump "$W/jam/echo" "$W/jam.dump"
  expect_in "$W/jam.dump" 'from="Ann Point" to="Sysop" subj="Hello from a point" orig=2:5020/9999.4'
  expect_in "$W/jam.dump" ' * Origin: Origin here (2:5020/9999.4)'
  grep -q 'MSGID: 2:5020/9999.4 [0-9a-f]\{8\}' "$W/jam.dump" || fail "MSGID not rewritten: $(cat "$W/jam.dump")"
  expect_in "$W/jam.dump" "msgs=1"
}

case_failed_copy_leaves_the_original() {
  setup
  # A Squish base whose data file is not one.
  printf 'this is not a squish base, not at all: garbage garbage garbage garbage\n%.0s' {1..10} >"$W/sq/net.sqd"
  : >"$W/sq/net.sqi"
  cat >"$W/s.cmd" <<'REXX'
call Scan 'NETMAIL'
call ReadMsg
say 'copy' '['CopyArea('SQNET')']'
call RouteTo 'ANYNODE'  /* a pattern, not a system: never filed */
say 'move1' '['Move('OUTB')']'
call ReadMsg
say 'move2' '['Move('SQNET')']'
call ReadMsg
'rmdir fnet'
say 'move3' '['Move('FNET')']'
REXX
  tovel -C s
  expect_rc 3  # the run finished, with four writes failed
  expect_stats "Failed : 4  Left : 0  Set aside : 0"
  expect_in "$W/.out" "copy []"
  expect_in "$W/.out" "move1 []"
  expect_in "$W/.out" "move2 []"
  expect_in "$W/.out" "move3 []"
  expect_in "$W/tovel.log" "error: CopyArea failed"
  expect_count "$W/tovel.log" "REXX (MOVE), move failed" 3
  expect_not_in "$W/tovel.log" "Moved to area"
  [ "$(ls "$W/net" | wc -l)" = 3 ] || fail "an original was deleted: $(ls "$W/net")"
  cmp -s "$W/net/1.msg" "$TOVEL_SRC/examples/netmail/1.msg" || fail "net/1.msg changed"
}

case_kill_deletes_and_moves_last_read_pointers_back() {
  setup
  # Two readers: one at message 2, one at 3.
  printf '\x02\x00\x03\x00' >"$W/net/lastread"
  cat >"$W/s.cmd" <<'REXX'
call Scan 'NETMAIL'
call ReadMsg
call ReadMsg
say 'kill' '['Kill()']'
say 'none' '['Kill()']' ReadMsg() ExpandMacro('subject')
REXX
  tovel -C s
  expect_rc 0
  expect_in "$W/.out" "kill []"
  expect_in "$W/.out" "none [] 1 Weekly statistics"
  expect_in "$W/tovel.log" "   Killed"
  expect_in "$W/tovel.log" "REXX (KILL), no active message in memory"
  [ ! -e "$W/net/2.msg" ] || fail "net/2.msg not deleted"
  [ "$(od -An -tu2 "$W/net/lastread" | tr -s ' ')" = " 1 3" ] ||
    fail "last-read file: $(od -An -tu2 "$W/net/lastread")"
}

case_kill_of_a_message_changed_meanwhile_is_refused() {
  setup
  cat >"$W/s.cmd" <<'REXX'
call Scan 'NETMAIL'
call ReadMsg
'printf "more" >> net/1.msg'
call Kill
say 'next' ReadMsg() ExpandMacro('subject')
REXX
  tovel -C s
  expect_rc 3
  expect_stats "Failed : 1  Left : 0  Set aside : 0"
  expect_in "$W/tovel.log" "changed by another process since it was read, not deleted"
  expect_in "$W/tovel.log" "error: Kill failed"
  expect_in "$W/.out" "next 1 Routing question"
  [ -e "$W/net/1.msg" ] || fail "the changed message was deleted"
}

# The copy is written but the original cannot go: both stay, and the Move says it failed.
case_move_of_a_message_changed_meanwhile_keeps_both() {
  setup
  cat >"$W/s.cmd" <<'REXX'
call Scan 'NETMAIL'
call ReadMsg
'printf "more" >> net/1.msg'
say 'move' '['Move('FNET')']'
REXX
  tovel -C s
  expect_rc 3
  expect_stats "Failed : 1  Left : 0  Set aside : 0"
  expect_in "$W/.out" "move []"
  expect_in "$W/tovel.log" "REXX (MOVE), move failed"
  [ -e "$W/net/1.msg" ] && [ -e "$W/fnet/1.msg" ] || fail "original or copy missing"
}

case_argument_errors_end_the_run_before_anything_is_deleted() {
  setup
  local call
  for call in "Kill('x')" "CopyArea()" "CopyArea('NOSUCH')" "Move('FNET',,'-s @x')"; do
    printf "call Scan 'NETMAIL'\ncall ReadMsg\nsay %s\n" "$call" >"$W/s.cmd"
    tovel -C s
    expect_rc 1
    [ "$(ls "$W/net" "$W/fnet" | grep -c msg)" = 3 ] || fail "$call: files changed"
  done
  expect_in "$W/tovel.log" "REXX (KILL), argument count"
  expect_in "$W/tovel.log" "REXX (COPYAREA), argument count"
  expect_in "$W/tovel.log" "REXX (COPYAREA), unknown area \`NOSUCH'"
  expect_in "$W/tovel.log" "REXX (MOVE), argument invalid or missing"
}

run_cases
