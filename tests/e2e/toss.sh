# examples/toss.cmd end to end: a generated inbound (echomail over three areas, a dupe, an
# unknown tag, a netmail) tossed into JAM bases; every message read back from where it
# landed and compared field for field with the message as the packet held it. Packets from
# strangers or with wrong passwords set aside, echomail from a link of other areas to BAD;
# copies sent again long after their original caught with the sample configuration.
source "$(dirname "$0")/lib.bash"

command -v python3 >/dev/null || { echo "python3 is needed to write the packets" >&2; exit 1; }

setup() {
  mkdir -p "$W/in" "$W/copy" "$W/insecure" "$W/jam" "$W/dupebase"
  python3 "$TOVEL_SRC/bench/toss_gen.py" "$W/in" 20 2 3 --extras >/dev/null
  cp "$W"/in/*.pkt "$W/copy/"
  cat >"$W/tovel.cfg" <<'CFG'
MAINADDRESS 2:5020/9999 fidonet
TOUCHECHOMAIL NO
DATA PASSWORDADDRESS LINKS
tossgen 2:5020/1
#END#
PKTAREA in INBOUND
PKTAREA insecure INSECURE
PKTAREA copy COPY
JAMAREA jam/netmail NETMAIL
JAMAREA jam/dupes DUPES echomail
DUPEBASEPATH dupebase
ECHOAREA TEST.ECHO.01 jam/e1 -j 2:5020/1
ECHOAREA TEST.ECHO.02 jam/e2 -j 2:5020/1
ECHOAREA TEST.ECHO.03 jam/e3 -j 2:5020/1
BADAREA  BAD          jam/bad -j 2:5020/1
CFG
  # One line per message of an area: its echo tag and the fields as the engine reads them.
  cat >"$W/list.cmd" <<'REXX'
parse arg tag
call Scan tag
do while ReadMsg()
  say GetEchoName() '|' ExpandMacro('fromname') '|' ExpandMacro('from') '|',
      ExpandMacro('toname') '|' ExpandMacro('to') '|' ExpandMacro('subject') '|',
      ExpandMacro('time') '|' ExpandMacro('msgidfrom') '|' ExpandMacro('linecount')
end
REXX
}

# list TAG OUT: the listing of area TAG into OUT.
list() {
  tovel -C -1 "$1" list
  expect_rc 0
  grep -F ' | ' "$W/.out" >"$2"
}

toss() {
  tovel -C "$TOVEL_SRC/examples/toss.cmd"
  expect_rc 0
  [ -z "$(ls -A "$W/in")" ] || fail "inbound not emptied: $(ls "$W/in")"
}

# each_message_landed: every message of the inbound listing ($W/inbound.txt) is in the area
# its tag says, once, field for field, in the order of the packets: no tag is netmail, a
# line seen before is the dupe, the three defined tags to their areas, any other tag to BAD.
each_message_landed() {
  awk -F' [|] ' -v dir="$W" '{
      if ($1 == "" || $1 ~ /^ *$/) a = "NETMAIL"
      else if (seen[$0]++) a = "DUPES"
      else if ($1 ~ /^TEST[.]ECHO[.]0[123]$/) a = $1
      else a = "BAD"
      print > (dir "/want." a)
    }' "$W/inbound.txt"
  local a
  for a in NETMAIL DUPES BAD TEST.ECHO.01 TEST.ECHO.02 TEST.ECHO.03; do
    list "$a" "$W/got.$a"
    diff "$W/want.$a" "$W/got.$a" >"$W/diff.$a" || fail "$a differs: $(cat "$W/diff.$a")"
  done
}

case_each_message_lands_where_its_tag_says_field_for_field() {
  setup
  list COPY "$W/inbound.txt"
  [ "$(wc -l <"$W/inbound.txt")" = 23 ] || fail "inbound listing: $(cat "$W/inbound.txt")"
  toss
  each_message_landed
  [ "$(wc -l <"$W/want.DUPES")" = 1 ] && [ "$(wc -l <"$W/want.BAD")" = 1 ] &&
    [ "$(wc -l <"$W/want.NETMAIL")" = 1 ] || fail "fixture: $(wc -l "$W"/want.*)"
  expect_in "$W/got.BAD" "NO.SUCH.ECHO |"
  expect_in "$W/got.NETMAIL" " | Bob Remote | 2:5020/1 | Sysop | 2:5020/9999 | Netmail for you |"
  grep -q 'this one is for you.' "$W/jam/netmail.jdt" || fail "netmail text not in the base"

  # The dupe bases outlive the run: the same packets again are all dupes.
  cp "$W"/copy/*.pkt "$W/in/"
  toss
  list DUPES "$W/dupes2.txt"
  [ "$(wc -l <"$W/dupes2.txt")" = 23 ] || fail "second toss: $(wc -l <"$W/dupes2.txt") dupes"
  list NETMAIL "$W/net2.txt"
  [ "$(wc -l <"$W/net2.txt")" = 2 ] || fail "second toss netmail: $(cat "$W/net2.txt")"
}

# msgids FILE...: the MSGIDs of the packed messages in the packets, one a line.
msgids() { cat "$@" | tr '\r' '\n' | sed -n 's/^.MSGID: //p'; }

# all_listed: every message of every area of the toss, listed into $W/all.txt.
all_listed() {
  local a
  : >"$W/all.txt"
  for a in NETMAIL DUPES BAD TEST.ECHO.01 TEST.ECHO.02 TEST.ECHO.03; do
    list "$a" "$W/got.$a"
    sed "s/^/$a | /" "$W/got.$a" >>"$W/all.txt"
  done
}

# A packet is tossed only from a link with that link's password. From a node that is no
# link, without the password, with a wrong one: set aside whole in INSECURE, byte for byte,
# nothing of it in any base or duplicate base, the log saying why without any password.
# Echomail of an area from a link of other areas only: to BAD, logged, not recorded as
# seen, so the same message from its real link later is no dupe.
case_packets_from_strangers_and_wrong_passwords_are_not_tossed() {
  setup
  sed -i 's|^tossgen 2:5020/1$|&\nXyzzy 2:5020/2|;
          s|^\(ECHOAREA TEST.ECHO.01 .*\)$|\1 2:5020/2|' "$W/tovel.cfg"
  local g="$TOVEL_SRC/bench/toss_gen.py" p
  python3 "$g" "$W/stranger" 6 1 3 --origin=2:5020/77 >/dev/null
  python3 "$g" "$W/wrong" 7 1 3 --password=Guess >/dev/null
  python3 "$g" "$W/nopw" 8 1 3 --password= >/dev/null
  python3 "$g" "$W/other" 9 1 3 --origin=2:5020/2 --password=XYZZY >/dev/null
  cp "$W/stranger/00000001.pkt" "$W/in/0000000a.pkt"
  cp "$W/wrong/00000001.pkt" "$W/in/0000000b.pkt"
  cp "$W/nopw/00000001.pkt" "$W/in/0000000c.pkt"
  cp "$W/other/00000001.pkt" "$W/in/0000000d.pkt"
  toss
  expect_stats "Written : 32"
  for p in 0000000a:"2:5020/77 not from a link" 0000000b:"2:5020/1 with a wrong password" \
           0000000c:"2:5020/1 without the password"; do
    expect_in "$W/tovel.log" "toss: packet $W/in/${p%%:*}.pkt from ${p#*:}: set aside in INSECURE"
  done
  [ "$(ls "$W/insecure" | wc -l)" = 3 ] || fail "set aside: $(ls "$W/insecure")"
  cat "$W"/insecure/* | cmp -s - <(cat "$W"/{stranger,wrong,nopw}/00000001.pkt) ||
    fail "the packets set aside are not the packets as they came"
  all_listed
  msgids "$W"/{stranger,wrong,nopw}/*.pkt >"$W/refused.ids"
  [ "$(wc -l <"$W/refused.ids")" = 21 ] || fail "fixture: $(wc -l <"$W/refused.ids") refused"
  if grep -F -f "$W/refused.ids" "$W/all.txt" "$W"/dupebase/* >"$W/leaked"; then
    fail "mail of refused packets was tossed: $(head -c 300 "$W/leaked")"
  fi
  if grep -a -i -e guess -e tossgen -e xyzzy "$W/tovel.log" >"$W/shown"; then
    fail "a password in the log: $(cat "$W/shown")"
  fi
  # 2:5020/2 feeds TEST.ECHO.01 only: its 02 and 03 mail goes to BAD, one line each.
  expect_count "$W/got.TEST.ECHO.01" "TEST.ECHO.01 |" 10
  expect_count "$W/got.BAD" "TEST.ECHO.02 |" 3
  expect_count "$W/got.BAD" "TEST.ECHO.03 |" 3
  expect_count "$W/tovel.log" "from 2:5020/2, not a link of the area: to BAD" 6
  expect_in "$W/tovel.log" "toss: echomail of TEST.ECHO.02 in $W/in/0000000d.pkt from 2:5020/2, not a link of the area: to BAD (MSGID 2:5020/"
  [ -z "$(ls -A "$W/in")" ] || fail "inbound: $(ls "$W/in")"

  # Nothing of it was recorded as seen: the stranger's packet, put back once the sysop made
  # the node a link, lands whole; 2:5020/2's mail coming again from the link of its areas
  # is new in TEST.ECHO.02 and 03 (a dupe in TEST.ECHO.01, where it landed).
  sed -i 's|^tossgen 2:5020/1$|&\ntossgen 2:5020/77|;
          s|^\(ECHOAREA TEST.ECHO.0[123] .*\)$|\1 2:5020/77|' "$W/tovel.cfg"
  for p in "$W"/insecure/*; do
    cmp -s "$p" "$W/stranger/00000001.pkt" && mv "$p" "$W/in/"
  done
  python3 - "$W/other/00000001.pkt" "$W/in/0000000e.pkt" <<'PY'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
data[0:2] = (1).to_bytes(2, "little")  # from 2:5020/1 with its password
data[26:34] = b"TOSSGEN\0"
open(sys.argv[2], "wb").write(data)
PY
  tovel -C "$TOVEL_SRC/examples/toss.cmd"
  expect_rc 0
  all_listed
  expect_count "$W/got.TEST.ECHO.01" "TEST.ECHO.01 |" 12
  expect_count "$W/got.TEST.ECHO.02" "TEST.ECHO.02 |" 12
  expect_count "$W/got.TEST.ECHO.03" "TEST.ECHO.03 |" 11
  expect_count "$W/got.DUPES" " |" 4
  expect_count "$W/got.DUPES" "TEST.ECHO.01 |" 4
  [ "$(ls "$W/insecure" | wc -l)" = 2 ] && [ -z "$(ls -A "$W/in")" ] ||
    fail "insecure: $(ls "$W/insecure"), inbound: $(ls "$W/in")"
}

# Without the passwords (the configuration named to the script cannot be read) nothing is
# tossed: the inbound stays as it came.
case_nothing_tossed_without_the_passwords() {
  setup
  tovel -C -1 "$W/no-such.cfg" "$TOVEL_SRC/examples/toss.cmd"
  expect_rc 0
  expect_in "$W/tovel.log" "toss: cannot read the configuration $W/no-such.cfg for the packet passwords: nothing tossed"
  diff -r "$W/in" "$W/copy" >/dev/null || fail "the inbound changed"
}

# Copies sent again long after their original (more than a hundred messages of their area
# between them, as from a second link or a resend), tossed with examples/tovel.cfg as it is
# shipped: each copy is caught in the toss that brings it, and all the mail again in the
# next toss of the same packets, from the duplicate bases on disk.
case_late_copies_caught_with_the_sample_configuration() {
  cp -r "$TOVEL_SRC/examples/." "$W/"
  sed -i '/^BADAREA/i ECHOAREA TEST.ECHO.01 msgbase/e1 -j 2:5020/1\nECHOAREA TEST.ECHO.02 msgbase/e2 -j 2:5020/1\nECHOAREA TEST.ECHO.03 msgbase/e3 -j 2:5020/1' \
    "$W/tovel.cfg"
  python3 "$TOVEL_SRC/bench/toss_gen.py" "$W/feed" 1500 10 3 --dupes=0.2:150 --password=secret >/dev/null
  cat >"$W/count.cmd" <<'REXX'
do i = 1 to words(arg(1))
  tag = word(arg(1), i)
  say tag Scan(tag)
end
REXX
  local run want
  for run in 1 2; do
    cp "$W"/feed/*.pkt "$W/inbound/"
    tovel -C toss
    expect_rc 0
    [ -z "$(ls "$W/inbound")" ] || fail "run $run: inbound not emptied: $(ls "$W/inbound" | head)"
    tovel -C -1 "DUPES BAD TEST.ECHO.01 TEST.ECHO.02 TEST.ECHO.03" count
    want="DUPES $((300 + (run - 1) * 1500)) BAD 0 TEST.ECHO.01 400 TEST.ECHO.02 400 TEST.ECHO.03 400"
    [ "$(grep -E '^[A-Z]' "$W/.out" | tr '\n' ' ' | sed 's/ $//')" = "$want" ] ||
      fail "run $run: $(grep -E '^[A-Z]' "$W/.out" | tr '\n' ' '), expected $want"
  done
}

# A run killed while it made new bases leaves them half made; the next run finishes them
# (and says so), and the mail is tossed into them once. A base that holds messages is never
# made again, whatever file of it is missing.
case_half_made_bases_are_finished_and_take_the_mail() {
  local base b who missing
  setup
  sed -i 's/^\(ECHOAREA TEST.ECHO.02 .*\) -j /\1 -$ /' "$W/tovel.cfg"
  { printf 'LOGFILE tovel.log\nDEBUG 1\n'; cat "$W/tovel.cfg"; } >"$W/cfg" && mv "$W/cfg" "$W/tovel.cfg"
  # As a kill leaves them: a JAM base without its header, the header's temporary beside it;
  # a Squish base with its index alone and the temporary of its data file; a JAM base with
  # its text file alone.
  : >"$W/jam/e1.jdt"; : >"$W/jam/e1.jdx"; : >"$W/jam/e1.jlr"
  head -c 300 /dev/zero >"$W/jam/.e1.jhr.7ffffffe-1"
  : >"$W/jam/e2.sqi"
  head -c 100 /dev/zero >"$W/jam/.e2.sqd.7ffffffe-2"
  : >"$W/jam/e3.jdt"
  list COPY "$W/inbound.txt"  # the next run
  toss
  for base in e1:create_new_jambase:.jhr e2:create_new_sqbase:.sqd e3:create_new_jambase:'.jdx .jhr'; do
    IFS=: read -r b who missing <<<"$base"
    expect_in "$W/tovel.log" "$who: base \`$W/jam/$b' was left half made ($missing missing): completed"
  done
  [ -z "$(ls -A "$W/jam" | grep '^[.]')" ] || fail "temporaries left: $(ls -A "$W/jam")"
  [ -f "$W/jam/e2.sqd" ] && [ -f "$W/jam/e1.jhr" ] || fail "bases: $(ls "$W/jam")"
  each_message_landed

  # The bases now hold mail: a missing file of one ends the run, and nothing is made anew.
  rm "$W/jam/e1.jdx" "$W/jam/e2.sqi"
  cp "$W/jam/e1.jhr" "$W/e1.jhr.before"
  tovel -C "$TOVEL_SRC/examples/toss.cmd"
  expect_rc 1
  expect_in "$W/.err" "JAM area file not found:\`$W/jam/e1.jdx'"
  cmp -s "$W/jam/e1.jhr" "$W/e1.jhr.before" || fail "the header of a base with mail changed"
  [ ! -e "$W/jam/e1.jdx" ] || fail "an index was made for a base with mail"
  sed -i '/TEST.ECHO.01/d' "$W/tovel.cfg"
  tovel -C "$TOVEL_SRC/examples/toss.cmd"
  expect_rc 1
  expect_in "$W/.err" "squish area file not found:\`$W/jam/e2.sqi'"
  [ ! -e "$W/jam/e2.sqi" ] || fail "an index was made for a base with mail"
}

# peer_reads_what_was_tossed: msgdump, an independent reader, reads every tossed base in
# jam/ (JAM or Squish) with the messages we list, subjects as ours.
peer_reads_what_was_tossed() {
  local a base n
  for a in TEST.ECHO.01:e1 TEST.ECHO.02:e2 TEST.ECHO.03:e3 BAD:bad; do
    base=${a#*:}
    list "${a%%:*}" "$W/ours.$base"
    peer msgdump "$W/jam/$base" >"$W/dump.$base" ||
      fail "msgdump cannot read jam/$base"
    n=$(wc -l <"$W/ours.$base")
    expect_in "$W/dump.$base" "msgs=$n"
    [ "$(grep -c '^n=' "$W/dump.$base")" = "$n" ] || fail "jam/$base: $(tail -3 "$W/dump.$base")"
    cut -d'|' -f6 "$W/ours.$base" | sed 's/^ *//; s/ *$//' | while read -r subj; do
      grep -qF "subj=\"$subj\"" "$W/dump.$base" || echo "$subj" >>"$W/missing"
    done
  done
  [ ! -s "$W/missing" ] || fail "subjects msgdump does not show: $(cat "$W/missing")"
}

# The bases the toss wrote, mail queued per packet and written when the packet was saved.
case_tossed_bases_read_by_a_peer() {
  husky_peers || return 0
  setup
  toss
  peer_reads_what_was_tossed
}

# The same into Squish bases: what a packet's mail queued is written when the packet is saved.
case_tossed_squish_bases_read_by_a_peer() {
  husky_peers || return 0
  setup
  sed -i 's/ -j / -$ /; s/^JAMAREA jam\/dupes/SQUISHAREA jam\/dupes/' "$W/tovel.cfg"
  toss
  [ -f "$W/jam/e1.sqd" ] && [ -f "$W/jam/bad.sqi" ] || fail "no Squish bases: $(ls "$W/jam")"
  peer_reads_what_was_tossed
}

run_cases
