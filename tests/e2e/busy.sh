# Message bases another program holds locked while a toss runs (examples/toss.cmd over a
# generated inbound, JAM and Squish bases): a lock let go within LOCKWAIT is waited for and
# everything is filed; a base held longer takes no mail in this run, its messages stay in
# their packets (rewritten holding exactly them, byte for byte) and the rest of the inbound
# is tossed. A Move out of a packet that fails leaves the message in memory for the
# script's next Move, or else in its packet.
#
# The holder is another process with the OFD write lock on byte 0 of the base's lock file
# (.sqd, .jhr), as the message-base libraries of other programs take it.
source "$(dirname "$0")/lib.bash"

command -v python3 >/dev/null || { echo "python3 is needed for packets and locks" >&2; exit 1; }

# hold_lock FILE UNTIL: takes the lock of FILE in a background process (its pid in $holder)
# and returns once it holds it. UNTIL is "log:TEXT": let go 100 ms after tovel.log shows
# TEXT; or "stop": held until $W/.stop appears. Let go after 30 s whatever happens.
hold_lock() {
  rm -f "$W/.held" "$W/.stop"
  python3 - "$1" "$2" "$W" <<'PY' &
import fcntl, os, struct, sys, time
path, until, work = sys.argv[1:4]
fd = os.open(path, os.O_RDWR)
# struct flock: l_type, l_whence, l_start, l_len, l_pid (0 for OFD locks)
fcntl.fcntl(fd, fcntl.F_OFD_SETLK, struct.pack("hh4xqqi4x", fcntl.F_WRLCK, 0, 0, 1, 0))
open(os.path.join(work, ".held"), "w").close()
log = os.path.join(work, "tovel.log")
end = time.time() + 30
while time.time() < end:
    if until == "stop":
        if os.path.exists(os.path.join(work, ".stop")):
            break
    elif os.path.exists(log) and until[4:] in open(log, errors="replace").read():
        time.sleep(0.1)
        break
    time.sleep(0.01)
os.close(fd)
PY
  holder=$!
  local i
  for i in $(seq 200); do [ -e "$W/.held" ] && return 0; sleep 0.05; done
  fail "the lock of $1 was not taken"
}
let_go() { touch "$W/.stop"; wait "$holder"; }

# packed_messages DIR...: every packed message of the packets in DIR, in directory order,
# one line each: its echo tag (or "-") and its bytes in hexadecimal.
packed_messages() {
  python3 - "$@" <<'PY'
import os, re, sys
for d in sys.argv[1:]:
    for name in sorted(os.listdir(d), key=str.lower):
        data = open(os.path.join(d, name), "rb").read()
        at = 58
        while data[at:at + 2] == b"\2\0":
            end = at + 34
            for _ in range(4):  # to, from, subject, text
                end = data.index(b"\0", end) + 1
            msg = data[at:end]
            tag = re.search(rb"AREA:([^\r]*)\r", msg)
            print((tag.group(1).decode() if tag else "-") + " " + msg.hex())
            at = end
        if data[at:] != b"\0\0":
            print("bad end of " + name)
PY
}

setup() {
  mkdir -p "$W/in" "$W/copy" "$W/jam" "$W/dupebase"
  python3 "$TOVEL_SRC/bench/toss_gen.py" "$W/in" 20 2 3 --extras >/dev/null
  cp "$W"/in/*.pkt "$W/copy/"
  cat >"$W/tovel.cfg" <<'CFG'
MAINADDRESS 2:5020/9999 fidonet
LOGFILE tovel.log
DEBUG 3
TOUCHECHOMAIL NO
DATA PASSWORDADDRESS LINKS
tossgen 2:5020/1
#END#
PKTAREA in INBOUND
PKTAREA copy COPY
JAMAREA jam/netmail NETMAIL
JAMAREA jam/dupes DUPES echomail
DUPEBASEPATH dupebase
ECHOAREA TEST.ECHO.01 jam/e1 -j 2:5020/1
ECHOAREA TEST.ECHO.02 jam/e2 -$ 2:5020/1
ECHOAREA TEST.ECHO.03 jam/e3 -j 2:5020/1
BADAREA  BAD          jam/bad -j 2:5020/1
CFG
  cat >"$W/list.cmd" <<'REXX'
parse arg tag
call Scan tag
do while ReadMsg()
  say GetEchoName() '|' ExpandMacro('fromname') '|' ExpandMacro('toname') '|',
      ExpandMacro('subject') '|' ExpandMacro('msgidfrom')
end
REXX
  # The inbound as it arrived, per area: the first listing also makes the bases.
  list COPY "$W/inbound.txt"
  awk -F' [|] ' -v dir="$W" '{
      if ($1 ~ /^ *$/) a = "NETMAIL"
      else if (seen[$0]++) a = "DUPES"
      else if ($1 ~ /^TEST[.]ECHO[.]0[123]$/) a = $1
      else a = "BAD"
      print > (dir "/want." a)
    }' "$W/inbound.txt"
  rm -f "$W/tovel.log"
}

# list TAG OUT: the listing of area TAG into OUT.
list() {
  tovel -C -1 "$1" list
  expect_rc 0
  grep -F ' | ' "$W/.out" >"$2"
}

# landed AREA...: each of these areas holds exactly its messages of the inbound, in order.
landed() {
  local a
  for a in "$@"; do
    list "$a" "$W/got.$a"
    diff "$W/want.$a" "$W/got.$a" >"$W/diff.$a" || fail "$a differs: $(cat "$W/diff.$a")"
  done
}

# A lock let go within the wait, on a Squish and a JAM base: the adds wait for it, and the
# toss files everything.
case_lock_let_go_within_lockwait_is_waited_for() {
  setup
  local sq_holder
  hold_lock "$W/jam/e2.sqd" "log:e2.sqd' locked by another process, trying again"
  sq_holder=$holder
  hold_lock "$W/jam/e1.jhr" "log:e1.jhr' locked by another process, trying again"
  tovel -C "$TOVEL_SRC/examples/toss.cmd"
  wait "$holder" "$sq_holder"
  expect_rc 0
  expect_in "$W/tovel.log" "add_squish_msg: sqd file \`$W/jam/e2.sqd' locked after "
  expect_in "$W/tovel.log" "JAM base \`$W/jam/e1.jhr' locked after "
  expect_not_in "$W/tovel.log" "move failed"
  [ -z "$(ls -A "$W/in")" ] || fail "inbound not emptied: $(ls "$W/in")"
  landed NETMAIL DUPES BAD TEST.ECHO.01 TEST.ECHO.02 TEST.ECHO.03
}

# A JAM base held through LOCKWAIT: one wait and one line naming it, its messages stay in
# their packets as they came (the last message of the first packet among them), the rest is
# tossed, and the run ends with the status of a run that left mail. (Status 3 comes with the
# run's trouble counts turned into the exit status.)
case_base_held_longer_keeps_its_mail_in_the_packets() {
  setup
  sed -i 's/^DEBUG 3$/DEBUG 3\nLOCKWAIT 1/' "$W/tovel.cfg"
  local n
  n=$(wc -l <"$W/want.TEST.ECHO.03")
  [ "$n" = 6 ] || fail "fixture: $n messages for TEST.ECHO.03"
  hold_lock "$W/jam/e3.jhr" stop
  tovel -C "$TOVEL_SRC/examples/toss.cmd"
  let_go
  expect_rc 3
  expect_count "$W/tovel.log" "add_msg: JAM area \`TEST.ECHO.03' (\`$W/jam/e3.jhr') is locked by another process (tried for 1000 ms): nothing more is added to it in this run, its mail stays where it is for a later run" 1
  expect_count "$W/tovel.log" "trying again for up to 1000 ms" 1
  expect_count "$W/tovel.log" "REXX (MOVE), move failed" "$n"
  expect_in "$W/tovel.log" "JAM area \`TEST.ECHO.03' (\`$W/jam/e3.jhr'): $n messages not added in this run, locked by another process"
  landed NETMAIL DUPES BAD TEST.ECHO.01 TEST.ECHO.02
  [ ! -s "$W/jam/e3.jdx" ] || fail "mail was added to the held base"

  # What is left in the inbound is exactly TEST.ECHO.03's mail, byte for byte as it came,
  # in both packets.
  [ "$(ls "$W/in")" = "$(printf '00000001.pkt\n00000002.pkt')" ] || fail "inbound: $(ls "$W/in")"
  packed_messages "$W/copy" | grep '^TEST.ECHO.03 ' >"$W/want.bytes"
  packed_messages "$W/in" >"$W/got.bytes"
  cmp -s "$W/want.bytes" "$W/got.bytes" || fail "packets left: $(cut -c1-60 "$W/got.bytes")"
  cmp -s <(head -c 58 "$W/copy/00000001.pkt") <(head -c 58 "$W/in/00000001.pkt") ||
    fail "packet header changed"
}

# Move out of a packet that fails leaves the message in memory: the script may file it
# elsewhere (the sysop's "if Move(x) = '' then call Move 'BAD'"), try again, or leave it; a
# message the script changed first is written back changed, into a packet of its own in
# the same area, as any changed packet message.
case_failed_move_out_of_a_packet_leaves_the_message_to_the_script() {
  setup
  sed -i 's/^DEBUG 3$/DEBUG 3\nLOCKWAIT 0/' "$W/tovel.cfg"
  cat >"$W/s.cmd" <<'REXX'
k = 0
call Scan 'INBOUND'
do while ReadMsg()
  tag = translate(GetEchoName())
  if tag = '' then tag = 'NETMAIL'
  if tag \= 'TEST.ECHO.03' then do
    if IsDupe() then call Move 'DUPES'
    else if tag = 'NO.SUCH.ECHO' then call Move 'BAD'
    else call Move tag
    iterate
  end
  k = k + 1
  select
    when k = 1 then do
      call ChangeMail '-s @Changed before the move'
      say 'k1 [' || Move(tag) || ']' ExpandMacro('subject')
    end
    when k = 2 then do
      if Move(tag) = '' then say 'k2 bad' (Move('BAD') \= '')
    end
    when k = 3 then say 'k3 [' || Move(tag) || Move(tag, '-s @Second try') || ']'
    otherwise say 'k'k '[' || Move(tag) || ']'
  end
end
call Scan
REXX
  hold_lock "$W/jam/e3.jhr" stop
  tovel -C s
  let_go
  expect_rc 3
  expect_in "$W/.out" "k1 [] Changed before the move"
  expect_in "$W/.out" "k2 bad 1"
  expect_in "$W/.out" "k3 []"
  expect_in "$W/.out" "k4 []"  # the last message of the first packet
  expect_in "$W/.out" "k6 []"
  expect_count "$W/tovel.log" "REXX (MOVE), move failed" 7
  expect_count "$W/tovel.log" "is locked by another process (tried for 0 ms)" 1

  # k2 is in BAD before the message of the unknown tag; k1 (changed) is left in a packet of
  # its own, after the two packets that keep k3 to k6 as they came.
  list BAD "$W/got.BAD"
  { sed -n 2p "$W/want.TEST.ECHO.03"; cat "$W/want.BAD"; } >"$W/want.BAD2"
  diff "$W/want.BAD2" "$W/got.BAD" >/dev/null || fail "BAD: $(cat "$W/got.BAD")"
  list INBOUND "$W/left.txt"
  { sed -n '3,6p' "$W/want.TEST.ECHO.03"
    sed -n 1p "$W/want.TEST.ECHO.03" | sed 's/^\(\([^|]*|\)\{3\}\) [^|]* |/\1 Changed before the move |/'
  } >"$W/want.left"
  diff "$W/want.left" "$W/left.txt" >"$W/diff.left" || fail "left in the inbound: $(cat "$W/diff.left")"
  [ "$(ls "$W/in" | wc -l)" = 3 ] || fail "inbound: $(ls "$W/in")"
  landed NETMAIL DUPES TEST.ECHO.01 TEST.ECHO.02
}

# The same script filing every message it could not move into BAD leaves no mail behind:
# the run ends as a clean one.
case_moves_filed_elsewhere_after_all_leave_no_mail() {
  setup
  sed -i 's/^DEBUG 3$/DEBUG 3\nLOCKWAIT 0/' "$W/tovel.cfg"
  sed 's/^    when echo.tag then to = tag$/    when echo.tag then do; if Move(tag) = "" then call Move bad; iterate; end/' \
    "$TOVEL_SRC/examples/toss.cmd" >"$W/toss.cmd"
  grep -q 'call Move bad; iterate; end' "$W/toss.cmd" || fail "toss.cmd not as expected"
  hold_lock "$W/jam/e3.jhr" stop
  tovel -C ./toss.cmd
  let_go
  expect_rc 0
  expect_count "$W/tovel.log" "REXX (MOVE), move failed" 6
  [ -z "$(ls -A "$W/in")" ] || fail "inbound not emptied: $(ls "$W/in")"
  list BAD "$W/got.BAD"
  [ "$(wc -l <"$W/got.BAD")" = 7 ] || fail "BAD: $(cat "$W/got.BAD")"
}

run_cases
