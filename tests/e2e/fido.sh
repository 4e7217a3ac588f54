# Fido *.msg areas end to end: Scan, ReadMsg, timestamps, Rewind, Renumber.
source "$(dirname "$0")/lib.bash"

setup_area() {
  mkdir -p "$W/net" "$W/other"
  cp "$TOVEL_SRC"/examples/netmail/*.msg "$W/net/"
  # Older than MSGSETTLE, as mail waiting for a run is: written back when changed.
  touch -d '1 hour ago' "$W"/net/*.msg
  cat >"$W/tovel.cfg" <<'CFG'
MAINADDRESS 2:5020/9999 fidonet
FIDOAREA net NETMAIL
FIDOAREA other OTHER
CFG
}

case_scan_reads_numbered_messages_in_order() {
  setup_area
  mv "$W/net/3.msg" "$W/net/10.MSG"
  echo "not a message" >"$W/net/readme.txt"
  cat >"$W/s.cmd" <<'REXX'
say 'count' Scan('netmail')
do while ReadMsg()
  say 'msg' ExpandMacro('fromname') '|' ExpandMacro('from') '|' ExpandMacro('subject')
end
say 'end' ReadMsg()
REXX
  tovel -C s
  expect_rc 0
  expect_in "$W/.out" "count 3"
  expect_in "$W/.out" "msg Ann Point | 2:5020/9999.1 | Hello from a point"
  expect_in "$W/.out" "msg Bob Remote | 2:451/12 | Routing question"
  expect_in "$W/.out" "end 0"
  grep -n '^msg' "$W/.out" | tail -1 | grep -q 'Weekly statistics' || fail "10.MSG not read last"
  expect_in "$W/tovel.log" "Scanning NETMAIL"
  expect_in "$W/tovel.log" "Messages  Read : 3"
}

# Standard output to a file: no counters drawn with CR, the area heading once on a line of
# its own, and each line a script says on a line of its own; -C still silences progress.
case_progress_to_a_file_has_whole_lines_only() {
  setup_area
  cat >"$W/s.cmd" <<'REXX'
say 'count' Scan('netmail')
do while ReadMsg()
  say 'msg' ExpandMacro('subject')
end
REXX
  tovel s
  expect_rc 0
  if grep -q $'\r' "$W/.out"; then fail "CR in standard output: $(od -c "$W/.out" | head -20)"; fi
  grep -qx 'Scanning NETMAIL' "$W/.out" || fail "no heading line: $(cat "$W/.out")"
  expect_count "$W/.out" "Scanning" 1
  grep -qx 'count 3' "$W/.out" || fail "'count 3' not on a line of its own"
  [ "$(grep -cx 'msg .*' "$W/.out")" = 3 ] || fail "said lines joined: $(cat "$W/.out")"
  tovel -C s
  expect_rc 0
  expect_not_in "$W/.out" "Scanning"
  [ "$(grep -cx 'msg .*' "$W/.out")" = 3 ] || fail "said lines missing under -C"
}

case_timestamp_file_makes_the_next_scan_see_only_new_mail() {
  setup_area
  cat >"$W/s.cmd" <<'REXX'
n = Scan('NETMAIL', 'stamps.ts')
do while ReadMsg(); end
call Scan
say 'first' n 'second' Scan('NETMAIL', 'stamps.ts')
REXX
  tovel s
  expect_rc 0
  expect_in "$W/.out" "first 3 second 0"
  # One 24-byte record per area with a timestamp entry (two FIDO areas).
  [ "$(stat -c %s "$W/stamps.ts")" = 48 ] || fail "timestamp file size $(stat -c %s "$W/stamps.ts")"
  head -c 7 "$W/stamps.ts" | grep -q NETMAIL || fail "first record is not NETMAIL"
  # A message added after the first scan is new to the next one.
  sleep 1.1
  cp "$W/net/1.msg" "$W/net/4.msg"
  printf "say Scan('NETMAIL', 'stamps.ts')\n" >"$W/again.cmd"
  tovel again
  expect_in "$W/.out" "1"
}

# A message file written a moment ago may still be being written: it is read, but not
# written back (no own Via line) until a later run, which the timestamp file lets see it
# again although other messages were written back after it.
case_a_message_just_written_is_not_rewritten_until_it_settles() {
  setup_area
  cat >"$W/s.cmd" <<'REXX'
n = Scan('NETMAIL', 'stamps.ts')
do while ReadMsg(); end
call Scan
say 'read' n
REXX
  cp "$W/net/1.msg" "$W/net/4.msg"
  cp "$W/net/4.msg" "$W/4.before"
  tovel -C -d 2 s
  expect_rc 0
  expect_in "$W/.out" "read 4"
  cmp -s "$W/net/4.msg" "$W/4.before" || fail "4.msg was rewritten"
  grep -qa 'Via 2:5020/9999' "$W/net/1.msg" || fail "1.msg was not written back"
  expect_in "$W/tovel.log" "update_msg: \`$W/net/4.msg' was written"
  expect_in "$W/tovel.log" "left for the next run"
  echo "MSGSETTLE 0" >>"$W/tovel.cfg"
  tovel -C s
  expect_rc 0
  grep -qa 'Via 2:5020/9999' "$W/net/4.msg" || fail "4.msg not written back by the next run"
  # Written back now: the run after sees nothing new.
  tovel -C s
  expect_in "$W/.out" "read 0"
}

# A message another program changed after it was read is not written back; the next scan
# reads the changed message, although messages after it were written back later.
case_a_message_changed_while_read_is_read_again() {
  setup_area
  echo "MSGSETTLE 0" >>"$W/tovel.cfg"
  cat >"$W/s.cmd" <<'REXX'
say 'read' Scan('NETMAIL', 'stamps.ts')
call ReadMsg
'printf "more" >> net/1.msg'
do while ReadMsg(); end
REXX
  tovel -C s
  expect_rc 3  # mail left for the next run
  expect_stats "Failed : 0  Left : 1  Set aside : 0"
  expect_in "$W/tovel.log" "update_msg: \`$W/net/1.msg' changed by another process"
  grep -qa 'Via 2:5020/9999' "$W/net/1.msg" && fail "1.msg was written back"
  printf "say 'read' Scan('NETMAIL', 'stamps.ts')\ndo while ReadMsg(); end\n" >"$W/s.cmd"
  rm "$W/tovel.log"
  tovel -C s
  expect_rc 0
  expect_stats "Written : 1"
  grep -qa 'Via 2:5020/9999' "$W/net/1.msg" || fail "1.msg not read again by the next scan"
}

case_stored_timestamp_newer_than_every_file() {
  setup_area
  printf 'NETMAIL\0\0\0\0\0\0\0\0\0\0\0\0\0\xff\xff\xff\x7f' >"$W/future.ts"
  printf "say Scan('NETMAIL', 'future.ts') ReadMsg()\n" >"$W/s.cmd"
  tovel s
  expect_rc 0
  expect_in "$W/.out" "0 0"
}

case_readmsg_without_area_is_fatal() {
  setup_area
  printf "call Scan 'NETMAIL'\nsay Scan()\nsay ReadMsg()\n" >"$W/s.cmd"
  tovel s
  expect_rc 1
  expect_in "$W/.err" "REXX (READMSG), no area selected"
  expect_in "$W/tovel.log" "program aborted"
}

case_unknown_area_is_fatal() {
  setup_area
  printf "say Scan('NOSUCH')\n" >"$W/s.cmd"
  tovel s
  expect_rc 1
  expect_in "$W/.err" "REXX (SCAN), area not defined: \`NOSUCH'"
}

case_unreadable_message_is_skipped() {
  setup_area
  head -c 100 "$W/net/1.msg" >"$W/net/5.msg"
  cat >"$W/s.cmd" <<'REXX'
n = 0
call Scan 'NETMAIL'
do while ReadMsg(); n = n + 1; end
say 'read' n
REXX
  tovel s
  expect_rc 3  # the message file stays, unread
  expect_stats "Failed : 0  Left : 1  Set aside : 0"
  expect_in "$W/.out" "read 3"
  expect_in "$W/tovel.log" "error reading fido msg file : \`$W/net/5.msg'"
}

case_rewind_starts_over() {
  setup_area
  cat >"$W/s.cmd" <<'REXX'
call Scan 'NETMAIL'
call ReadMsg; call ReadMsg
call Rewind
call ReadMsg
say 'first again:' ExpandMacro('subject')
REXX
  tovel s
  expect_rc 0
  expect_in "$W/.out" "first again: Hello from a point"
}

# The text ends at its first NUL: what follows it is not read, and the own Via line goes
# right after the text when the message is written back.
case_bytes_after_the_first_nul_are_not_text() {
  setup_area
  rm "$W"/net/*.msg
  cp "$TOVEL_SRC/tests/fixtures/fido/outgoing.msg" "$W/net/1.msg"
  printf 'leftover of an editor\r\0' >>"$W/net/1.msg"
  touch -d '1 hour ago' "$W/net/1.msg"
  cat >"$W/s.cmd" <<'REXX'
call Scan 'NETMAIL'
call ReadMsg
say 'lines' ExpandMacro('linecount')
REXX
  tovel -C s
  expect_rc 0
  expect_in "$W/.out" "lines 3"
  expect_not_in "$W/net/1.msg" "leftover"
  tr '\r\0' '|#' <"$W/net/1.msg" | grep -q 'directly\.|.Via 2:5020/9999@fidonet @[^|#]*|#$' ||
    fail "text does not end in the own Via line: $(tail -c 100 "$W/net/1.msg" | tr '\r\0' '|#')"
}

case_renumber_refuses_the_open_area_and_closes_gaps() {
  setup_area
  mv "$W/net/1.msg" "$W/other/3.msg"
  mv "$W/net/2.msg" "$W/other/7.msg"
  mv "$W/net/3.msg" "$W/other/9.msg"
  cat >"$W/s.cmd" <<'REXX'
call Scan 'OTHER'
call Renumber 'other'
call Scan
call Renumber 'OTHER'
REXX
  tovel -d 1 s
  expect_rc 0
  expect_in "$W/tovel.log" "Can't pack open area \`other'"
  expect_in "$W/tovel.log" "Fido area: OTHER.  3 messages renumbered"
  ls "$W/other" | sort | tr '\n' ' ' | grep -q '^1.msg 2.msg 3.msg $' || fail "files: $(ls "$W/other")"
  cmp -s "$W/other/2.msg" "$TOVEL_SRC/examples/netmail/2.msg" || fail "content moved out of order"
}

# Macros of a message read from an area that names a SYSTEM block take that block's own
# address and domain, as the parse of the message does.
case_macros_follow_the_system_block_of_the_area() {
  setup_area
  cat >"$W/tovel.cfg" <<'CFG'
MAINADDRESS 2:5020/9999 fidonet
DATA SYSTEM SYS
2:5020/1 othernet 2
#END#
FIDOAREA net NETMAIL SYS
CFG
  cat >"$W/s.cmd" <<'REXX'
call Scan 'NETMAIL'
call ReadMsg
say 'own' ExpandMacro('system') ExpandMacro('todomain')
call Scan
say 'none' ExpandMacro('system')
REXX
  tovel -C s
  expect_rc 0
  expect_in "$W/.out" "own 2:5020/1 othernet"
  expect_in "$W/.out" "none 2:5020/9999"
  expect_not_in "$W/tovel.log" "not defined for this area"
}

# A TEXT area takes message texts and is never read: Scan lists nothing and ReadMsg gives 0;
# copies land in the file, in CR LF, without kludges, one file per message for "#.txt".
case_text_areas_take_texts_and_are_never_read() {
  setup_area
  mkdir -p "$W/txt" "$W/arch"
  printf '7.txt' >"$W/arch/7.txt"
  cat >>"$W/tovel.cfg" <<'CFG'
DEBUG 1
TEXTAREA txt/out.txt TXT
TEXTAREA arch/#.txt ARCH
CFG
  cat >"$W/s.cmd" <<'REXX'
say 'scan' Scan('TXT') ReadMsg()
call Scan 'NETMAIL'
do while ReadMsg()
  say 'copy' CopyArea('TXT') CopyArea('ARCH')
end
REXX
  tovel -C s
  expect_rc 0
  expect_in "$W/.out" "scan 0 0"
  expect_in "$W/.out" "copy $W/txt/out.txt $W/arch/8.txt"
  expect_in "$W/.out" "copy $W/txt/out.txt $W/arch/10.txt"
  printf 'Hi,\r\n' | cmp -s - <(head -c 5 "$W/arch/8.txt") || fail "8.txt: $(head -c 80 "$W/arch/8.txt" | od -c | head -3)"
  LC_ALL=C grep -q $'\x01' "$W/txt/out.txt" && fail "kludges written to the text area"
  cat "$W"/arch/{8,9,10}.txt | cmp -s - "$W/txt/out.txt" || fail "the numbered files are not the texts"
  [ "$(tr -cd '\r' <"$W/txt/out.txt" | wc -c)" = "$(wc -l <"$W/txt/out.txt")" ] &&
    ! LC_ALL=C grep -q $'\r[^\n]' "$W/txt/out.txt" || fail "not in CR LF: $(od -c "$W/txt/out.txt" | head -4)"
  expect_in "$W/tovel.log" "written to file: \`$W/arch/9.txt'  in Area : ARCH"
}

run_cases
