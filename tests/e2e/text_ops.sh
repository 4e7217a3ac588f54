# The text operations and queries end to end on a Fido netmail: what the queries and stems
# give a script, the edits of one run written back into the message file and read from it,
# the checksum of the stored file against that of the text in a Squish base, and stem names
# the interpreter refuses.
source "$(dirname "$0")/lib.bash"

setup() {
  mkdir -p "$W/net" "$W/sq"
  cat >"$W/tovel.cfg" <<CFG
MAINADDRESS 2:5020/9999 fidonet
DEBUG 4
FIDOAREA net NETMAIL
SQUISHAREA sq/net SQNET
CFG
  remote_msg "$W/net/1.msg"
}

field() {
  printf '%s' "$1"
  head -c $(($2 - ${#1})) /dev/zero
}
le16() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $(($1 >> 8)))"; }

LONG=$(printf 'x%.0s' $(seq 600))

# A netmail from Bob Remote at 2:451/12 to Sysop at 2:5020/9999 with a body line of 600
# bytes, its origin, a SEEN-BY line and the sender's Via line.
remote_msg() {
  {
    field "Bob Remote" 36
    field "Sysop" 36
    field "Routing question" 72
    field "01 Jan 24  10:00:00" 20
    le16 0; le16 9999; le16 12; le16 0; le16 451; le16 5020; le16 2; le16 2; le16 0; le16 0
    le16 0; le16 1; le16 0
    printf '\001INTL 2:5020/9999 2:451/12\r\001MSGID: 2:451/12 12345678\r\001PID: Remote 1\r'
    printf 'Hello foo world\rDelete me\r%s\r--- Remote\r * Origin: Far away (2:451/12)\r' "$LONG"
    printf 'SEEN-BY: 451/12\r\001Via 2:451/12 @20240101.100000.UTC Remote\r'
    printf '\0'
  } >"$1"
  touch -d '1 hour ago' "$1"  # older than MSGSETTLE: written back when changed
}

# body FILE: the text of a *.msg file, ^A written as "@", one line per CR.
body() { tail -c +191 "$1" | tr '\r\001' '\n@' | tr -d '\0'; }

# crc FILE: the CRC-32 of the file as gzip stores it, in hexadecimal without leading zeros.
crc() { gzip -c "$1" | tail -c 8 | od -An -tx4 -N4 | tr -d ' ' | sed 's/^0*//'; }

case_queries_and_stems() {
  setup
  local want_crc
  want_crc=$(crc "$W/net/1.msg")
  cat >"$W/s.cmd" <<'REXX'
call Scan 'NETMAIL'
say 'before' GetTo() '|' GetCRC() '|' GetText('t') '|' t.0
call ReadMsg
say 'to' GetTo()
say 'from' GetFrom()
say 'subj' GetSubject() '|' GetTime()
call GetHdr 'h'
say 'hdr' h.0 '|' h.1 '|' h.2 '|' h.3 '|' h.4 '|' h.5 '|' h.6
call GetText 'T.'
do i = 1 to t.0; say 'text' i length(t.i) left(t.i, 16); end
call GetKludges 'k'
do i = 1 to k.0; say 'kl' i left(k.i, 24); end
call GetVias 'v'
do i = 0 to v.0; say 'via' i v.i; end
call GetMsg 'm'
say 'msg' m.0 length(m.6) length(m.7) length(m.8) m.1 '|' m.9 '|' left(m.11, 4)
call GetRawMsg 'r'
say 'raw' r.0 c2x(left(r.1, 1)) r.9
say 'crc' GetCRC()
REXX
  tovel -C s
  expect_rc 0
  expect_in "$W/.out" "before  |  |  | T.0"  # nothing in memory: no stem is set
  expect_in "$W/tovel.log" "getTo: no active message in memory"
  expect_in "$W/tovel.log" "getCRC: no active message in memory"
  expect_in "$W/tovel.log" "REXX (GETTEXT), no active message in memory"
  expect_in "$W/.out" "to 2:5020/9999 Sysop"
  expect_in "$W/.out" "from 2:451/12 Bob Remote"
  expect_in "$W/.out" "subj Routing question | 01 Jan 24  10:00:00"
  expect_in "$W/.out" "hdr Bob Remote | 2:451/12 | Sysop | 2:5020/9999 | Routing question | 01 Jan 24  10:00:00 | PRIVATE  CHANGED INTL"
  # A long line is one line of the text and three pieces of the message.
  expect_in "$W/.out" "text 1 15 Hello foo world"
  expect_in "$W/.out" "text 3 600 xxxxxxxxxxxxxxxx"
  expect_in "$W/.out" "text 5 30  * Origin: Far a"
  expect_not_in "$W/.out" "text 6"
  expect_in "$W/.out" "kl 1 INTL 2:5020/9999 2:451"
  expect_in "$W/.out" "kl 4 SEEN-BY: 451/12"
  expect_in "$W/.out" "kl 6 Via 2:5020/9999@fidonet"  # the own Via line reading added
  # The Via lines as read: the own one is not among them.
  expect_in "$W/.out" "via 0 1"
  expect_in "$W/.out" "via 1 2:451/12 @20240101.100000.UTC Remote"
  expect_in "$W/.out" "msg 13 255 255 90 @INTL 2:5020/9999 2:451/12 | --- Remote | @EEN"
  expect_in "$W/.out" "raw 13 01 --- Remote"
  # In a Fido area: the checksum of the stored file.
  expect_in "$W/.out" "crc $want_crc"
}

case_edits_are_written_back() {
  setup
  cat >"$W/s.cmd" <<'REXX'
call Scan 'NETMAIL'
call ReadMsg
l.0 = 2; l.1 = 'Stem one'; l.2 = 'Stem two to %%TONAME%%'
call AddLine 'Added for %%TONAME%%'
call AddLine 'l.', -1
call AddLine copies('y', 400), 2
call KillKludge '@kludge PID:'
say 'subst' SubstText('~+foo', 'bar') SubstText('nothing here', 'x')
say 'del' DeleteLine('@Delete me') DeleteLine('@Delete me')
call SubstText '~x', copies('z', 100)
say 'end' ReadMsg()
REXX
  tovel -C s
  expect_rc 0
  expect_in "$W/.out" "subst 1 0"
  expect_in "$W/.out" "del 1 0"
  expect_in "$W/.out" "end 0"
  expect_in "$W/tovel.log" "kill_kludge: kill this kludge: \`\\x01PID:'"
  body "$W/net/1.msg" >"$W/b"
  {
    printf '%s\n' "@INTL 2:5020/9999 2:451/12" "@MSGID: 2:451/12 12345678" "Added for Sysop" \
      "$(printf 'y%.0s' $(seq 400))" "Hello bar world" "$(printf 'z%.0s' $(seq 100))${LONG:1}" \
      "--- Remote" " * Origin: Far away (2:451/12)" "Stem one" "Stem two to Sysop" \
      "SEEN-BY: 451/12" "@Via 2:451/12 @20240101.100000.UTC Remote"
  } >"$W/want"
  head -n -1 "$W/b" | diff "$W/want" - >"$W/diff" || fail "text written back: $(cat "$W/diff")"
  tail -n 1 "$W/b" | grep -q '^@Via 2:5020/9999@fidonet ' || fail "no own Via last: $(tail -n 1 "$W/b")"
  [ "$(tail -c 1 "$W/net/1.msg" | od -An -c | tr -d ' ')" = '\0' ] || fail "file does not end with NUL"

  # What was written is what the next run reads.
  cat >"$W/r.cmd" <<'REXX'
call Scan 'NETMAIL'
call ReadMsg
call GetText 't'
say 'lines' t.0 length(t.2) length(t.4)
REXX
  tovel -C r
  expect_rc 0
  expect_in "$W/.out" "lines 8 400 699"
}

case_crc_of_the_file_and_of_the_text() {
  setup
  local want_crc
  want_crc=$(crc "$W/net/1.msg")
  cat >"$W/s.cmd" <<'REXX'
call Scan 'NETMAIL'
call ReadMsg
say 'fido' GetCRC()
call CopyArea 'SQNET'
call Scan 'SQNET'
call ReadMsg
say 'squish' GetCRC()
call Scan 'NETMAIL'
call ReadMsg
'rm net/1.msg'
say 'gone' GetCRC()
call Kill
REXX
  tovel -C s
  expect_in "$W/.out" "fido $want_crc"
  local fido squish
  fido=$(sed -n 's/^fido //p' "$W/.out")
  squish=$(sed -n 's/^squish //p' "$W/.out")
  [[ $fido =~ ^[1-9a-f][0-9a-f]*$ && $squish =~ ^[1-9a-f][0-9a-f]*$ ]] || fail "not hexadecimal: '$fido' '$squish'"
  [ "$fido" != "$squish" ] || fail "the same checksum in a Fido and a Squish area: $fido"
  expect_in "$W/.out" "gone 0"
  expect_in "$W/tovel.log" "crc32 error: can\`t open file \`$W/net/1.msg'"
}

case_stem_names_the_interpreter_refuses() {
  setup
  cat >"$W/s.cmd" <<'REXX'
call Scan 'NETMAIL'
call ReadMsg
signal on syntax
call GetText 'a b'
say 'not reached'
exit
syntax:
say 'syntax' rc
call GetMsg 'a b'
say 'not reached either'
REXX
  tovel -C s
  expect_rc 1
  expect_in "$W/.out" "syntax 40"
  expect_not_in "$W/.out" "not reached"
  expect_in "$W/.err" "could register stem var: \`A B.1'"
}

run_cases
