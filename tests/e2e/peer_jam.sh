# JAM bases written by real tossers, read here field for field: crashmail and hpt toss
# packets made by crashwrite into JAM areas; Scan and ReadMsg must see what they wrote, and
# Renumber packs such a base. (crashmail leaves garbage in some CRC and counter fields on
# 64-bit machines: messages are compared, not those fields.)
source "$(dirname "$0")/lib.bash"

if ! command -v crashmail >/dev/null || ! command -v crashwrite >/dev/null; then
  echo "crashmail is not installed (tools/setup.sh installs it)" >&2
  exit 1
fi

# Three echomail packets for TEST from 2:451/12 to us.
make_packets() {
  mkdir -p "$W/in"
  local i
  for i in 1 2 3; do
    printf 'Line one of %s.\nLine two.\n' "$i" >"$W/text$i.txt"
    crashwrite DIR "$W/in" FROMNAME "Bob Remote $i" FROMADDR 2:451/12 TONAME All \
      TOADDR 2:5020/9999 SUBJECT "Echo subject $i" AREA TEST ORIGIN "Remote BBS" \
      TEXT "$W/text$i.txt" PKTFROMADDR 2:451/12 PKTTOADDR 2:5020/9999 >/dev/null
    sleep 1.1 # crashwrite names its packet after the time
  done
}

list_script() {
  cat >"$W/list.cmd" <<'REXX'
say 'count' Scan('TEST')
do while ReadMsg()
  say ExpandMacro('fromname') '|' ExpandMacro('from') '|' ExpandMacro('toname') '|',
      ExpandMacro('subject') '|' ExpandMacro('msgidfrom') '|' ExpandMacro('linecount')
end
REXX
}

crashmail_toss() {
  mkdir -p "$W"/{out,tmp,jam,bad}
  crashmail_prefs \
    'NODE 2:451/12 "" ""' \
    "AREA \"BAD\" 2:5020/9999 MSG \"$W/bad\"" \
    "AREA \"TEST\" 2:5020/9999 JAM \"$W/jam/test\"" \
    'EXPORT 2:451/12'
  make_packets
  crashmail SETTINGS "$W/prefs" TOSS >/dev/null
  [ -s "$W/jam/test.jhr" ] || fail "crashmail wrote no JAM base: $(tail -5 "$W/cm.log")"
  touch "$W/jam/test.jlr"
}

case_base_tossed_by_crashmail_is_read_field_for_field() {
  crashmail_toss
  printf 'MAINADDRESS 2:5020/9999 fidonet\nJAMAREA jam/test TEST echomail\n' >"$W/tovel.cfg"
  list_script
  tovel -C list
  expect_rc 0
  expect_in "$W/.out" "count 3"
  local i
  for i in 1 2 3; do
    expect_in "$W/.out" "Bob Remote $i | 2:451/12 | All | Echo subject $i | 2:451/12"
  done
  expect_in "$W/tovel.log" "Messages  Read : 3"
}

case_renumber_packs_a_base_with_deleted_messages() {
  crashmail_toss
  printf 'MAINADDRESS 2:5020/9999 fidonet\nJAMAREA jam/test TEST echomail\n' >"$W/tovel.cfg"
  # The second message deleted as a reader does it: its index record all ones.
  printf '\xff\xff\xff\xff\xff\xff\xff\xff' |
    dd of="$W/jam/test.jdx" bs=1 seek=8 conv=notrunc status=none
  printf 'call Renumber "TEST"\n' >"$W/pack.cmd"
  tovel pack
  expect_rc 0
  [ "$(stat -c %s "$W/jam/test.jdx")" = 16 ] || fail "index not packed: $(stat -c %s "$W/jam/test.jdx")"
  # BaseMsgNum 1 and ActiveMsgs 2 in the header block.
  [ "$(od -An -tu4 -j12 -N12 "$W/jam/test.jhr" | tr -s ' ')" = " 2 4294967295 1" ] ||
    [ "$(od -An -tu4 -j20 -N4 "$W/jam/test.jhr" | tr -d ' ')" = 1 ] ||
    fail "header block after pack: $(od -An -tu4 -N24 "$W/jam/test.jhr")"
  list_script
  tovel -C list
  expect_in "$W/.out" "count 2"
  expect_in "$W/.out" "Bob Remote 1 |"
  expect_not_in "$W/.out" "Bob Remote 2 |"
  expect_in "$W/.out" "Bob Remote 3 |"
}

case_base_tossed_by_hpt_is_read_as_msgdump_reads_it() {
  husky_peers || return 0
  make_packets
  FORMAT=jam DUPECHECK=off peer husky-toss.sh "$W/in" "$W/hs" >"$W/toss.out" 2>&1 ||
    fail "hpt toss failed: $(tail -5 "$W/toss.out")"
  [ -s "$W/hs/mb/test.jhr" ] || { fail "hpt wrote no JAM base: $(tail -5 "$W/toss.out")"; return; }
  touch "$W/hs/mb/test.jlr"
  peer msgdump "$W/hs/mb/test" >"$W/dump"
  printf 'MAINADDRESS 2:5020/9999 fidonet\nJAMAREA hs/mb/test TEST echomail\n' >"$W/tovel.cfg"
  list_script
  tovel -C list
  expect_rc 0
  expect_in "$W/dump" "msgs=3"
  expect_in "$W/.out" "count 3"
  local i
  for i in 1 2 3; do
    expect_in "$W/dump" "from=\"Bob Remote $i\" to=\"All\" subj=\"Echo subject $i\""
    expect_in "$W/.out" "Bob Remote $i | 2:451/12 | All | Echo subject $i | 2:451/12"
  done
}

run_cases
