# Squish areas end to end, over bases a real tosser (hpt) wrote: Scan, ReadMsg, Rewind,
# timestamps, Renumber (pack), and a broken base.
source "$(dirname "$0")/lib.bash"

husky_peers || exit 0

# Three echomail messages tossed by hpt into $W/mb/test.echo, one area SQ over it.
setup_base() {
  mkdir -p "$W/pk" "$W/out"
  printf 'address 2:5020/200\nsysop S\nlogfiledir %s\nseqdir %s\noutbound %s/out\ninbound %s\nnetmailarea n %s/n -b msg\n' \
    "$W" "$W" "$W" "$W" "$W" >"$W/t2p.cfg"
  local i
  for i in 1 2 3; do
    printf 'Body %s\n' "$i" >"$W/t.txt"
    peer txt2pkt -q -c "$W/t2p.cfg" -xf 2:5020/100 -xt 2:5020/200 -af 2:5020/100.$i \
      -at 2:5020/200 -nf "Sender $i" -nt All -e TEST.ECHO -s "Subject $i" -o Here \
      -d "$W/pk" "$W/t.txt" >/dev/null 2>&1 || fail "txt2pkt failed"
  done
  peer husky-toss.sh "$W/pk" "$W/h" >/dev/null 2>&1 || fail "hpt toss failed"
  cat >"$W/tovel.cfg" <<CFG
MAINADDRESS 2:5020/200 fidonet
DEBUG 1
SQUISHAREA h/mb/test.echo SQ
CFG
}

case_scan_reads_what_the_tosser_wrote() {
  setup_base
  cat >"$W/s.cmd" <<'REXX'
say 'count' Scan('sq')
do while ReadMsg()
  say 'msg' ExpandMacro('fromname') '|' ExpandMacro('from') '|' ExpandMacro('subject') '|' ExpandMacro('msgidfrom')
end
call Rewind
say 'again' ReadMsg() ExpandMacro('subject')
REXX
  tovel -C s
  expect_rc 0
  expect_in "$W/.out" "count 3"
  expect_in "$W/.out" "msg Sender 1 | 2:5020/100.1 | Subject 1 | 2:5020/100.1"
  expect_in "$W/.out" "msg Sender 3 | 2:5020/100.3 | Subject 3 | 2:5020/100.3"
  expect_in "$W/.out" "again 1 Subject 1"
  expect_in "$W/tovel.log" "Scanning SQ"
}

case_echo_area_with_a_squish_base_is_scanned() {
  setup_base
  printf 'MAINADDRESS 2:5020/200 fidonet\nECHOAREA test.echo h/mb/test.echo -$ 2:5020/100\n' >"$W/tovel.cfg"
  printf "say 'count' Scan('TEST.ECHO')\ndo while ReadMsg(); say ExpandMacro('subject'); end\n" >"$W/s.cmd"
  tovel -C s
  expect_rc 0
  expect_in "$W/.out" "count 3"
  expect_in "$W/.out" "Subject 2"
}

case_timestamp_file_makes_the_next_scan_see_only_new_mail() {
  setup_base
  printf "n = Scan('SQ', 'st.ts')\ndo while ReadMsg(); end\nsay 'first' n\ncall Scan\nsay 'second' Scan('SQ', 'st.ts') ReadMsg()\n" >"$W/s.cmd"
  tovel -C s
  expect_rc 0
  expect_in "$W/.out" "first 3"
  expect_in "$W/.out" "second 3 0"
}

case_renumber_packs_and_the_tosser_still_reads_it() {
  setup_base
  printf "call Scan 'SQ'\ncall Renumber 'SQ'\ncall Scan\ncall Renumber\nsay 'done'\n" >"$W/s.cmd"
  tovel -C s
  expect_rc 0
  expect_in "$W/.out" "done"
  expect_in "$W/tovel.log" "Can't pack open area \`SQ'"
  expect_in "$W/tovel.log" "Squish area: SQ.  Original size= "
  peer msgdump "$W/h/mb/test.echo" >"$W/dump" || fail "msgdump cannot read the packed base"
  expect_in "$W/dump" "msgs=3 high=3 dumped=3 missing=0"
}

case_broken_frame_ends_the_run_with_the_error() {
  setup_base
  # The first frame's id.
  printf 'XXXX' | dd of="$W/h/mb/test.echo.sqd" bs=1 seek=256 conv=notrunc 2>/dev/null
  printf "say Scan('SQ')\nsay ReadMsg()\n" >"$W/s.cmd"
  tovel -C s
  expect_rc 1
  expect_in "$W/tovel.log" "read_msg error: squish area read failed with errno: 7"
  expect_in "$W/.err" "sqd: invalid SQHDR id read"
}

run_cases
