# A real tosser on the same *.msg netmail directory: what it tosses we read field for
# field, and what we write back it reads and sends on.
source "$(dirname "$0")/lib.bash"

if ! command -v crashmail >/dev/null || ! command -v crashwrite >/dev/null; then
  echo "crashmail is not installed (tools/setup.sh installs it)" >&2
  exit 1
fi

setup_peer() {
  mkdir -p "$W"/{in,out,tmp,net,bad}
  crashmail_prefs \
    'NODE 2:451/12 "" "" PACKNETMAIL' \
    'ROUTE "*:*/*.*" "2:451/12" 2:5020/9999' \
    "NETMAIL \"NETMAIL\" 2:5020/9999 MSG \"$W/net\"" \
    "AREA \"BAD\" 2:5020/9999 MSG \"$W/bad\""
  cat >"$W/tovel.cfg" <<'CFG'
MAINADDRESS 2:5020/9999 fidonet
FIDOAREA net NETMAIL
CFG
  cat >"$W/list.cmd" <<'REXX'
call Scan 'NETMAIL'
do while ReadMsg()
  say ExpandMacro('fromname') '|' ExpandMacro('from') '|' ExpandMacro('toname') '|',
      ExpandMacro('to') '|' ExpandMacro('subject') '|' ExpandMacro('msgidfrom') '|',
      ExpandMacro('linecount')
end
REXX
}

case_mail_tossed_by_the_peer_is_read_field_for_field() {
  setup_peer
  printf 'Hello,\n\nthis came through a packet.\n' >"$W/text.txt"
  crashwrite DIR "$W/in" FROMNAME "Bob Remote" FROMADDR 2:451/12 TONAME Sysop \
    TOADDR 2:5020/9999 SUBJECT "Via the tosser" TEXT "$W/text.txt" \
    PKTFROMADDR 2:451/12 PKTTOADDR 2:5020/9999 >/dev/null
  crashmail SETTINGS "$W/prefs" TOSS >/dev/null
  ls "$W"/net/*.msg >/dev/null 2>&1 || fail "the tosser wrote no message"
  tovel -C list
  expect_rc 0
  expect_in "$W/.out" "Bob Remote | 2:451/12 | Sysop | 2:5020/9999 | Via the tosser | 2:451/12.0"
  expect_in "$W/.out" "| 3"
}

case_mail_we_rewrite_is_sent_on_by_the_peer() {
  setup_peer
  cp "$TOVEL_SRC/tests/fixtures/fido/outgoing.msg" "$W/net/3.msg"
  touch -d '1 hour ago' "$W/net/3.msg"  # older than MSGSETTLE: written back
  tovel -C list
  expect_rc 0
  expect_in "$W/.out" "Sysop | 2:5020/9999 | Bob Remote | 2:451/12 | Answer to your routing question"
  # Reading added our Via line and wrote the message back; the tosser must send it on.
  crashmail SETTINGS "$W/prefs" SCAN >/dev/null
  pkt=$(ls "$W"/out/*.pkt 2>/dev/null | head -1)
  [ -n "$pkt" ] || fail "the tosser exported nothing"
  grep -qa "Via 2:5020/9999@fidonet @" "$pkt" || fail "our Via line is not in the exported packet"
  grep -qa "2:451 goes through 2:451/12 directly." "$pkt" || fail "the body is not in the packet"
}

run_cases
