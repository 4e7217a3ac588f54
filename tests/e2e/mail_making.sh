# CreateMail, Bounce and ChangeMail end to end: new mail read back field for field from Fido,
# Squish, JAM and packet areas; a bounce with a template around a quoted text that must
# stay literal; a message changed in place and written back; and crashmail sending on what
# we made.
source "$(dirname "$0")/lib.bash"

setup() {
  mkdir -p "$W/net" "$W/fecho" "$W/sq" "$W/jam" "$W/pkt" "$W/tpl"
  cat >"$W/tovel.cfg" <<CFG
MAINADDRESS 2:5020/9999 fidonet
DEBUG 4
TEMPLATEPATH $W/tpl
FIDOAREA net NETMAIL
FIDOAREA fecho FECHO echomail
SQUISHAREA sq/net SQNET
JAMAREA jam/net JNET
PKTAREA pkt PKTOUT
CFG
}

# field TEXT SIZE: TEXT padded with NULs to SIZE bytes.
field() {
  printf '%s' "$1"
  head -c $(($2 - ${#1})) /dev/zero
}
le16() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $(($1 >> 8)))"; }

# A netmail from Bob Remote at 2:451/12 to Sysop at 2:5020/9999 whose subject and body
# hold macro names, as a remote system may send them.
remote_msg() {
  {
    field "Bob Remote" 36
    field "Sysop" 36
    field "Re: %HOME% here" 72
    field "01 Jan 24  10:00:00" 20
    le16 0; le16 9999; le16 12; le16 0; le16 451; le16 5020; le16 2; le16 2; le16 0; le16 0
    le16 0; le16 0; le16 0
    printf '\001INTL 2:5020/9999 2:451/12\r\001MSGID: 2:451/12 12345678\r\001PID: Remote 1\r'
    printf 'Hello, %%HOME%% is here.\r--- Remote\r * Origin: Far away (2:451/12)\r'
    printf '\001Via 2:451/12 @20240101.100000.UTC Remote\r'
    printf '\0'
  } >"$1"
  touch -d '1 hour ago' "$1"  # older than MSGSETTLE: written back when changed
}

# body FILE: the text of a *.msg file, ^A written as "@", one line per CR.
body() { tail -c +191 "$1" | tr '\r\001' '\n@' | tr -d '\0'; }

readback() {
  cat >"$W/rb.cmd" <<REXX
say 'count' Scan('$1')
do while ReadMsg()
  say 'msg' ExpandMacro('fromname') '|' ExpandMacro('from') '|' ExpandMacro('toname') '|',
      ExpandMacro('to') '|' ExpandMacro('subject') '|' ExpandMacro('attributes') '|',
      ExpandMacro('msgidfrom') '|' ExpandMacro('time')
end
REXX
  tovel -C rb
  expect_rc 0
}

case_created_netmail_reads_back_field_for_field() {
  setup
  cat >"$W/s.cmd" <<'REXX'
call Scan 'NETMAIL'
say 'a' CreateMail('', '@2:345/6')
say 'b' CreateMail('NETMAIL', '@2:345/6.7 Ivan Petrov', '-s @Point mail', '-f @2:5020/9999.3 Robot')
say 'c' CreateMail('"netmail"', '@1:234/5 Far Sysop', '-l @Line one')
REXX
  tovel -C s
  expect_rc 0
  expect_in "$W/.out" "a $W/net/1.msg"
  expect_in "$W/.out" "b $W/net/2.msg"
  expect_in "$W/.out" "c $W/net/3.msg"
  expect_in "$W/tovel.log" "   1 created in NETMAIL"
  expect_in "$W/tovel.log" "   Mail created in area NETMAIL"
  # Mail being made has no number yet.
  expect_in "$W/tovel.log" "  new Robot (2:5020/9999.3) -> Ivan Petrov (2:345/6.7)"
  expect_not_in "$W/tovel.log" "  0 Robot"
  expect_in "$W/tovel.log" "Written : 3"
  body "$W/net/1.msg" >"$W/b1"
  body "$W/net/2.msg" >"$W/b2"
  body "$W/net/3.msg" >"$W/b3"
  expect_in "$W/b1" "@INTL 2:345/6 2:5020/9999"
  expect_not_in "$W/b1" "@FMPT"
  expect_not_in "$W/b1" "@TOPT"
  expect_in "$W/b1" "@MSGID: 2:5020/9999@fidonet "
  expect_in "$W/b1" "@PID: tovel 1.46"
  [ "$(tail -1 "$W/b1" | cut -c1-27)" = "@Via 2:5020/9999@fidonet @2" ] || fail "no own Via line last: $(cat "$W/b1")"
  expect_in "$W/b2" "@INTL 2:345/6 2:5020/9999"
  expect_in "$W/b2" "@FMPT 3"
  expect_in "$W/b2" "@TOPT 7"
  expect_in "$W/b2" "@MSGID: 2:5020/9999.3@fidonet "
  expect_in "$W/b3" "@INTL 1:234/5 2:5020/9999"
  expect_in "$W/b3" "Line one"
  # Two calls in the same second still give two message ids.
  local ids
  ids=$(cat "$W/b1" "$W/b2" "$W/b3" | grep '^@MSGID' | awk '{print $3}' | sort -u | wc -l)
  [ "$ids" = 3 ] || fail "message ids not unique: $(grep -h '^@MSGID' "$W"/b?)"

  readback NETMAIL
  local year
  year=$(date +%y)
  expect_in "$W/.out" "count 3"
  expect_in "$W/.out" "msg tovel | 2:5020/9999 | Sysop | 2:345/6 | Automatically created mail | LOCAL PRIVATE"
  expect_in "$W/.out" "msg Robot | 2:5020/9999.3 | Ivan Petrov | 2:345/6.7 | Point mail | LOCAL PRIVATE"
  expect_in "$W/.out" "msg tovel | 2:5020/9999 | Far Sysop | 1:234/5 | Automatically created mail |"
  grep -q "^msg tovel .* [0-9][0-9] [A-Z][a-z][a-z] $year  " "$W/.out" || fail "not dated today: $(cat "$W/.out")"
}

case_created_echomail_and_other_kinds() {
  setup
  cat >"$W/s.cmd" <<'REXX'
say 'e' CreateMail('FECHO', '@2:345/6 All', '-o @My BBS', '-s @Daily report')
say 's' CreateMail('SQNET', '@2:345/6.7')
say 'j' CreateMail('JNET', '@2:345/6', '-s @To JAM')
say 'p' CreateMail('PKTOUT', '@2:345/6', '-s @To a packet')
REXX
  tovel -C s
  expect_rc 0
  expect_in "$W/.out" "e $W/fecho/1.msg"
  expect_in "$W/.out" "s $W/sq/net"
  expect_in "$W/.out" "j $W/jam/net"
  expect_in "$W/tovel.log" "   1 created in SQNET"
  expect_in "$W/tovel.log" "   Mail created in area PKTOUT"
  body "$W/fecho/1.msg" >"$W/be"
  expect_not_in "$W/be" "@INTL"
  expect_not_in "$W/be" "@Via"
  expect_in "$W/be" "@MSGID: 2:5020/9999@fidonet "
  expect_in "$W/be" " * Origin: My BBS (2:5020/9999)"

  readback FECHO
  expect_in "$W/.out" "msg tovel | 2:5020/9999 | All | 2:345/6 | Daily report | LOCAL"
  expect_not_in "$W/.out" "PRIVATE"
  readback SQNET
  expect_in "$W/.out" "msg tovel | 2:5020/9999 | Sysop | 2:345/6.7 | Automatically created mail | LOCAL PRIVATE"
  expect_in "$W/.out" "$(date +%y)  "
  readback JNET
  expect_in "$W/.out" "msg tovel | 2:5020/9999 | Sysop | 2:345/6 | To JAM | LOCAL PRIVATE"
  expect_in "$W/.out" "$(date +%y)  "
  readback PKTOUT
  expect_in "$W/.out" "msg tovel | 2:5020/9999 | Sysop | 2:345/6 | To a packet |"

  # -p: the packet the mail goes into has the script's header.
  rm -f "$W"/pkt/*
  cat >"$W/p.cmd" <<'REXX'
h.0 = 10; h.1 = '2:5020/9999.1'; h.2 = '2:345/7'; h.3 = '01 Feb 25  10:20:30'
h.4 = 'PW1'; h.5 = '1'; h.6 = '2'; h.7 = '3'; h.8 = '4'; h.9 = '5'
say 'p' CreateMail('PKTOUT', '@2:345/6', '-s @Given header', '-p h.')
call Scan 'PKTOUT'
call ReadPkt
call GetPktHdr 'g.'
do i = 1 to 9; say 'hdr' i g.i; end
REXX
  tovel -C p
  expect_rc 0
  expect_in "$W/.out" "hdr 1 2:5020/9999.1"
  expect_in "$W/.out" "hdr 2 2:345/7"
  expect_in "$W/.out" "hdr 3 01 Feb 25  10:20:30"
  expect_in "$W/.out" "hdr 4 PW1"
  expect_in "$W/.out" "hdr 9 5"
}

# A PKT area with file boxes and a size limit: mail for a destination goes into its box,
# in packets started afresh at the limit; a scan reads the boxes.
case_packets_in_file_boxes_with_a_size_limit() {
  mkdir -p "$W/box"
  cat >"$W/tovel.cfg" <<CFG
MAINADDRESS 2:5020/9999 fidonet
DATA PKTLENGTH PKTMAX
1k 2:345/*
#END#
PKTAREA box BOX pktmax b-box
CFG
  cat >"$W/s.cmd" <<'REXX'
text = copies('x', 300)
do i = 1 to 5
  call CreateMail 'BOX', '@2:345/6', '-s @Limited' i, '-l @'text
end
call CreateMail 'BOX', '@2:346/1', '-s @Unlimited 1', '-l @'text
call CreateMail 'BOX', '@2:346/1', '-s @Unlimited 2', '-l @'text
say 'count' Scan('BOX')
do while ReadMsg()
  say 'msg' ExpandMacro('subject') '|' ExpandMacro('pktto')
end
REXX
  tovel -C s
  expect_rc 0
  local limited=$W/box/fidonet.2.345.6.0.Normal unlimited=$W/box/fidonet.2.346.1.0.Normal
  [ -d "$limited" ] && [ -d "$unlimited" ] || fail "boxes: $(ls -R "$W/box")"
  local n f
  n=$(ls "$limited" | wc -l)
  [ "$n" -ge 3 ] || fail "5 messages of ~600 bytes under a 1k limit in $n packets"
  for f in "$limited"/*; do
    [ "$(stat -c %s "$f")" -le 1500 ] || fail "$(basename "$f") is $(stat -c %s "$f") bytes"
  done
  [ "$(ls "$unlimited" | wc -l)" = 1 ] || fail "no limit, yet: $(ls "$unlimited")"
  expect_in "$W/.out" "count 7"  # the messages, in n + 1 packets
  expect_count "$W/.out" "| 2:345/6" 5
  expect_count "$W/.out" "| 2:346/1" 2
}

case_create_mail_errors_end_the_run() {
  setup
  local args
  for args in "'NOSUCH', '@2:345/6'|unknown area \`NOSUCH'" \
    "'NETMAIL'|argument count" \
    "'NETMAIL', '@*:345/6'|To addr not defined: \`@*:345/6'"; do
    printf 'call CreateMail %s\n' "${args%%|*}" >"$W/e.cmd"
    tovel -C e
    [ "$rc" != 0 ] || fail "CreateMail ${args%%|*} did not end the run"
    expect_in "$W/tovel.log" "${args#*|}"
  done
  [ -z "$(ls "$W/net")" ] || fail "a failed CreateMail wrote: $(ls "$W/net")"
}

case_bounce_quotes_the_text_literally_under_the_template() {
  setup
  remote_msg "$W/net/1.msg"
  printf 'Dear %%FROMNAME%%,\nyour mail "%%SUBJECT%%" to %%TONAME%% was not delivered.\n' \
    >"$W/tpl/nouser.tpl"
  cat >"$W/s.cmd" <<'REXX'
call Scan 'NETMAIL'
call ReadMsg
say 'r['Bounce('-h nouser', '-t @2:999/9 Bob R.')']'
REXX
  tovel -C s
  expect_rc 0
  expect_in "$W/.out" "r[]"
  expect_in "$W/tovel.log" "   Bounced"
  [ "$(ls "$W/net")" = "1.msg" ] || fail "the bounce did not replace the message: $(ls "$W/net")"
  body "$W/net/1.msg" >"$W/b"
  expect_in "$W/b" "@INTL 2:451/12 2:5020/9999"
  expect_in "$W/b" "@PID: tovel 1.46"
  expect_in "$W/b" 'your mail "Re: %HOME% here" to Sysop was not delivered.'
  expect_in "$W/b" "Dear Bob Remote,"
  expect_in "$W/b" "Hello, %HOME% is here."
  expect_in "$W/b" "-+- Remote"
  expect_in "$W/b" " * 0rigin: Far away (2:451/12)"
  expect_in "$W/b" "@Via 2:451/12 @20240101.100000.UTC Remote"
  expect_not_in "$W/b" "12345678"
  expect_not_in "$W/b" "$HOME"
  # The template comes first, the quoted text after it, the own Via line last.
  [ "$(grep -n 'Dear Bob' "$W/b" | cut -d: -f1)" -lt "$(grep -n 'Hello,' "$W/b" | cut -d: -f1)" ] ||
    fail "template not above the quoted text: $(cat "$W/b")"
  [ "$(tail -1 "$W/b" | cut -c1-25)" = "@Via 2:5020/9999@fidonet " ] || fail "no own Via line last"

  readback NETMAIL
  expect_in "$W/.out" "msg tovel 1.46 | 2:5020/9999 | Bob R. | 2:451/12 | Re: %HOME% here | LOCAL PRIVATE"
  expect_in "$W/.out" "$(date +%y)  "
}

case_bounce_in_a_jam_area_is_dated_now() {
  setup
  cat >"$W/s.cmd" <<'REXX'
call CreateMail 'JNET', '@2:345/6', '-d @01 Jan 20  10:00:00'
call Scan 'JNET'
call ReadMsg
say 'before' ExpandMacro('time')
call Bounce
REXX
  tovel -C s
  expect_rc 0
  expect_in "$W/.out" "before 01 Jan 20  10:00:00"
  readback JNET
  expect_in "$W/.out" "count 1"
  expect_in "$W/.out" "msg tovel 1.46 | 2:5020/9999 | tovel | 2:5020/9999 |"
  expect_in "$W/.out" "$(date +%y)  "
}

case_change_mail_rewrites_header_and_control_lines() {
  setup
  cp "$TOVEL_SRC"/examples/netmail/1.msg "$W/net/"
  touch -d '1 hour ago' "$W/net/1.msg"
  cat >"$W/s.cmd" <<'REXX'
call Scan 'NETMAIL'
call ReadMsg
say 'r['ChangeMail('-s @Changed subject', '-t @2:451/12.7 Point Seven', '-a @Crash !Private')']'
say 'mem' ExpandMacro('subject') '|' ExpandMacro('to')
REXX
  tovel -C s
  expect_rc 0
  expect_in "$W/.out" "r[]"
  expect_in "$W/.out" "mem Changed subject | 2:451/12.7"
  expect_in "$W/tovel.log" "   Message Changed"
  expect_not_in "$W/tovel.log" "Message Changed  "
  body "$W/net/1.msg" >"$W/b"
  expect_in "$W/b" "@INTL 2:451/12 2:5020/9999"
  expect_in "$W/b" "@TOPT 7"
  expect_in "$W/b" "@FMPT 1"
  readback NETMAIL
  expect_in "$W/.out" "msg Ann Point | 2:5020/9999.1 | Point Seven | 2:451/12.7 | Changed subject | CRASH LOCAL"
}

case_crashmail_sends_on_what_we_made() {
  if ! command -v crashmail >/dev/null; then
    fail "crashmail is not installed (tools/setup.sh installs it)"
    return
  fi
  setup
  mkdir -p "$W"/{in,out,tmp,bad}
  crashmail_prefs \
    'NODE 2:451/12 "" "" PACKNETMAIL' \
    'ROUTE "*:*/*.*" "2:451/12" 2:5020/9999' \
    "NETMAIL \"NETMAIL\" 2:5020/9999 MSG \"$W/net\"" \
    "AREA \"BAD\" 2:5020/9999 MSG \"$W/bad\""
  # crashmail keeps 1.msg for itself.
  cp "$TOVEL_SRC/tests/fixtures/fido/outgoing.msg" "$W/net/1.msg"
  touch -d '1 hour ago' "$W/net/1.msg"
  remote_msg "$W/net/2.msg"
  cat >"$W/s.cmd" <<'REXX'
call Scan 'NETMAIL'
call ReadMsg; call ReadMsg
call Bounce '-l @No such user here.'
call CreateMail 'NETMAIL', '@2:451/12.5 Pointy', '-s @Report of the day'
REXX
  tovel -C s
  expect_rc 0
  [ -f "$W/net/3.msg" ] || fail "CreateMail did not write 3.msg: $(ls "$W/net")"
  crashmail SETTINGS "$W/prefs" SCAN >/dev/null
  cat "$W"/out/*.pkt >"$W/all.pkt" 2>/dev/null
  [ -s "$W/all.pkt" ] || fail "the tosser exported nothing: $(tail -5 "$W/cm.log")"
  local text
  for text in "Report of the day" "Pointy" "TOPT 5" "No such user here." " * 0rigin: Far away" \
    "tovel 1.46" "Re: %HOME% here"; do
    grep -qaF -- "$text" "$W/all.pkt" || fail "'$text' not in the exported packet"
  done
}

run_cases
