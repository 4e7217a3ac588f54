# The packet toss under hostile conditions: runs killed at random moments, packets changed
# by another process while they are tossed, a disk that fills up. After the next run every
# message is in its destination exactly once, and the duplicate bases hold one record for
# each echomail message that landed, none for one that did not. The kills are random:
# HOSTILE_SEED repeats a run (its seed is printed), HOSTILE_MSGS sets the size of the toss.
source "$(dirname "$0")/lib.bash"

command -v python3 >/dev/null || { echo "python3 is needed to write the packets" >&2; exit 1; }

# write_tool: $W/pkt.py, packets and duplicate bases as bytes.
#   feed OUT N PACKETS       N echomail messages from bench/toss_gen.py over six tags, some
#                            of them of tags nobody carries, netmail, and true dupes (byte
#                            copies), spread over PACKETS packets
#   make OUT TAGS COUNT SERIAL  one packet of COUNT messages, the tags (comma-separated, an
#                            empty one is netmail) taken in turn, MSGIDs from SERIAL on
#   list FILE...             one line per message: tag|msgid|subject
#   append SRC DST           the messages of SRC appended to DST in place
#   truncate FILE K          FILE cut back in place to its first K messages
#   dups DIR                 one line per record of each .dup file: file|msgid text
write_tool() {
  cat >"$W/pkt.py" <<'PY'
import os, random, struct, sys

def gen():
    # toss_gen.py ends by running its main(); its functions are what is wanted here.
    path = os.path.join(os.environ["TOVEL_SRC"], "bench", "toss_gen.py")
    src = open(path).read()
    g = {"__name__": "toss_gen"}
    exec(compile(src[:src.rstrip().rfind("main()")], path, "exec"), g)
    return g

def ranges(data):
    out, p = [], 58
    while p + 2 <= len(data) and struct.unpack_from("<H", data, p)[0] == 2:
        q = p + 34
        for _ in range(4):  # to, from, subject, text
            q = data.index(b"\0", q) + 1
        out.append((p, q))
        p = q
    return out

def fields(m):
    parts = m[34:].split(b"\0")
    subj, text = parts[2], parts[3]
    lines = text.split(b"\r")
    tag = lines[0][5:].strip() if lines[0].startswith(b"AREA:") else b""
    msgid = b""
    for l in lines:
        if l.startswith(b"\x01MSGID: "):
            msgid = l[8:]
            break
    return b"|".join([tag, msgid, subj]).decode("latin-1")

def write_pkt(g, path, msgs):
    with open(path, "wb") as f:
        f.write(g["pkt_header"]() + b"".join(msgs) + b"\0\0")

def make_msgs(g, tags, count, serial):
    out = []
    for i in range(count):
        tag = tags[i % len(tags)]
        head = "AREA:%s\r" % tag if tag else "\x01INTL 2:5020/9999 2:5020/7\r"
        text = head + "\x01MSGID: 2:5020/7 %08x\rHello,\r\rextra message %d.\r\r--- \r" % (
            serial + i, serial + i)
        if tag:
            text += " * Origin: Elsewhere (2:5020/7)\rSEEN-BY: 5020/7 9999\r"
        out.append(g["packed"]("Eve Extra", "Sysop" if not tag else "All", "Extra %d" % (serial + i),
                               "16 Jan 25  10:%02d:%02d" % (i // 60 % 60, i % 60), text,
                               onode=(2, 5020, 7), attr=0 if tag else 1))
    return out

def feed(out, n, npkts):
    g = gen()
    rng = random.Random(n * 7 + npkts)
    tags = ["TEST.ECHO.%02d" % (i + 1) for i in range(6)]
    msgs = [g["echo_msg"](rng, k, tags[k % 6]) for k in range(n)]
    for k in range(0, n, 150):  # tags nobody carries: to BAD
        old = ("AREA:" + tags[k % 6] + "\r").encode()
        new = ("AREA:NO.SUCH.ECHO\r" if k % 300 else "AREA:Other.Unknown\r").encode()
        msgs[k] = msgs[k].replace(old, new, 1)
    seq = msgs + make_msgs(g, [""], max(1, n // 150), 0x4E000000)
    rng.shuffle(seq)
    picked = rng.sample(range(len(seq)), max(2, n // 500))
    copies = [seq[i] for i in picked] + [seq[picked[0]]]  # one of them three times
    for c in copies:
        seq.insert(rng.randrange(len(seq) + 1), c)
    per = -(-len(seq) // npkts)
    for p in range(npkts):
        write_pkt(g, os.path.join(out, "%08x.pkt" % (p + 1)), seq[p * per:(p + 1) * per])

def main():
    cmd, args = sys.argv[1], sys.argv[2:]
    if cmd == "feed":
        feed(args[0], int(args[1]), int(args[2]))
    elif cmd == "make":
        g = gen()
        write_pkt(g, args[0], make_msgs(g, args[1].split(","), int(args[2]), int(args[3], 0)))
    elif cmd == "list":
        for path in args:
            data = open(path, "rb").read()
            for s, e in ranges(data):
                print(fields(data[s:e]))
    elif cmd == "append":
        src = open(args[0], "rb").read()
        with open(args[1], "r+b") as f:
            data = f.read()
            f.seek(ranges(data)[-1][1])
            f.write(b"".join(src[s:e] for s, e in ranges(src)) + b"\0\0")
            f.truncate()
    elif cmd == "truncate":
        data = open(args[0], "rb").read()
        os.truncate(args[0], ranges(data)[int(args[1]) - 1][1])
        with open(args[0], "ab") as f:
            f.write(b"\0\0")
    elif cmd == "dups":
        for name in sorted(os.listdir(args[0])):
            if not name.endswith(".dup"):
                continue
            data = open(os.path.join(args[0], name), "rb").read()
            if len(data) % 48:
                print("%s|TORN %d bytes" % (name, len(data)))
            for p in range(0, len(data) - len(data) % 48, 48):
                print("%s|%s" % (name, data[p + 8:p + 48].rstrip(b"\0").decode("latin-1")))

main()
PY
}
pkt() { python3 "$W/pkt.py" "$@"; }

AREAS="NETMAIL DUPES BAD TEST.ECHO.01 TEST.ECHO.02 TEST.ECHO.03 TEST.ECHO.04 TEST.ECHO.05 TEST.ECHO.06"

# setup_home HOME INBOUND: the configuration and the listing script in HOME, echo areas
# alternately JAM and Squish bases, netmail into *.msg files, bases made by the first run.
setup_home() {
  local home=$1 in=$2
  mkdir -p "$home/netmail" "$home/bases" "$home/dupebase" "$in"
  cat >"$home/tovel.cfg" <<CFG
MAINADDRESS 2:5020/9999 fidonet
TOUCHECHOMAIL NO
LOGFILE $W/tovel.log
DEBUG ${DEBUG_LEVEL:-1}
DUPESMAXMSG 100000
DUPESMAXOPEN 20
DUPEBASEPATH dupebase
DATA PASSWORDADDRESS LINKS
TOSSGEN 2:5020/1
#END#
PKTAREA $in INBOUND
FIDOAREA netmail NETMAIL
JAMAREA bases/dupes DUPES echomail
ECHOAREA TEST.ECHO.01 bases/e1 -j 2:5020/1
ECHOAREA TEST.ECHO.02 bases/e2 -$ 2:5020/1
ECHOAREA TEST.ECHO.03 bases/e3 -j 2:5020/1
ECHOAREA TEST.ECHO.04 bases/e4 -$ 2:5020/1
ECHOAREA TEST.ECHO.05 bases/e5 -j 2:5020/1
ECHOAREA TEST.ECHO.06 bases/e6 -$ 2:5020/1
BADAREA  BAD          bases/bad -$ 2:5020/1
CFG
  # One line per message of each area named: the area, then tag|msgid|subject.
  cat >"$home/list.cmd" <<'REXX'
parse arg areas
do i = 1 to words(areas)
  a = word(areas, i)
  call Scan a
  do while ReadMsg()
    say a GetEchoName() || '|' || ExpandMacro('msgidfrom') || '|' || ExpandMacro('subject')
  end
end
REXX
}

# run_in HOME ARGS...: the launcher with HOME as its home; output appended to $W/.out and
# $W/.err, status in $rc.
run_in() {
  (cd "$1" && TOVEL="$1" "$TOVEL_BIN" -C "${@:2}" >>"$W/.out" 2>>"$W/.err")
  rc=$?
}

# list_areas HOME: what the areas of HOME hold, one file per area in $W/got.AREA.
list_areas() {
  rm -f "$W"/got.*
  (cd "$1" && TOVEL="$1" "$TOVEL_BIN" -C -1 "$AREAS" list >"$W/listing" 2>>"$W/.err")
  rc=$?
  expect_rc 0
  local a
  for a in $AREAS; do
    sed -n "s/^$a //p" "$W/listing" | sort >"$W/got.$a"
  done
}

# want_from LISTING: where each message of the inbound listing belongs, one file per area in
# $W/want.AREA (sorted): no tag is netmail, a message seen before is a dupe, the echo tags
# to their areas, any other tag to BAD. $W/want.dups: the duplicate-base records of the
# echomail that lands, as `pkt.py dups` prints them.
want_from() {
  rm -f "$W"/want.*
  awk -F'|' -v dir="$W" '{
      if ($1 == "") a = "NETMAIL"
      else if (seen[$0]++) a = "DUPES"
      else {
        t = toupper($1)
        a = t ~ /^TEST[.]ECHO[.]0[1-6]$/ ? t : "BAD"
        print tolower($1) ".dup|" substr($2, 1, 39) > (dir "/want.dups.u")
      }
      print > (dir "/want." a)
    }' "$1"
  local a
  for a in $AREAS dups.u; do
    touch "$W/want.$a"
    sort -o "$W/want.$a" "$W/want.$a"
  done
  mv "$W/want.dups.u" "$W/want.dups"
}

# each_once HOME: the areas of HOME hold exactly what $W/want.* says, and the duplicate
# bases exactly the records of the echomail that landed.
each_once() {
  list_areas "$1"
  local a
  for a in $AREAS; do
    if ! diff "$W/want.$a" "$W/got.$a" >"$W/diff.$a"; then
      fail "$a: $(grep -c '^<' "$W/diff.$a") missing, $(grep -c '^>' "$W/diff.$a") extra: $(head -c 300 "$W/diff.$a")"
    fi
  done
  pkt dups "$1/dupebase" | sort >"$W/got.dups"
  diff "$W/want.dups" "$W/got.dups" >"$W/diff.dups" ||
    fail "duplicate bases: $(grep -c '^<' "$W/diff.dups") missing, $(grep -c '^>' "$W/diff.dups") extra: $(head -c 300 "$W/diff.dups")"
}

# settled HOME INBOUND [PACKET...]: no journal, no temporary file beside the bases, and the
# inbound holds just the packets named (none: it is empty).
settled() {
  local j left
  left=$(ls -A "$2" | tr '\n' ' ')
  [ "$left" = "$(printf '%s ' "${@:3}" | sed 's/^ $//')" ] || fail "inbound holds: $left"
  j=$(cd "$1" && ls tovel-*.jnl 2>/dev/null)
  [ -z "$j" ] || fail "journal left: $j"
  [ -z "$(ls -A "$1/bases" "$1/netmail" | grep '^[.]')" ] ||
    fail "temporary files left: $(ls -A "$1/bases" "$1/netmail" | grep '^[.]')"
}

no_sanitizer_reports() {
  ! grep -q 'Sanitizer' "$W/.err" || fail "sanitizer: $(grep -m3 -A5 'Sanitizer' "$W/.err")"
}

# expect_trouble_rc WHAT: a run that left mail behind ends with exit status 3. Until runs
# report their troubles in the status (the README names status 3 then), a 0 is noted, not
# failed.
expect_trouble_rc() {
  if [ "$rc" = 0 ] && ! grep -q 'exit status 3' "$TOVEL_SRC/README.md"; then
    echo "  note [$current]: exit status 0 after $1 (runs do not report their troubles yet)"
    return
  fi
  [ "$rc" = 3 ] || fail "exit status $rc after $1, expected 3 (stderr: $(tail -c 300 "$W/.err"))"
}

now_ms() { echo $((${EPOCHREALTIME/[.,]/} / 1000)); }
# alive PID: the process runs (not ended, not a zombie waiting to be reaped).
alive() {
  local pid comm state
  read -r pid comm state _ 2>/dev/null <"/proc/$1/stat" && [ "$state" != Z ]
}

# A real toss of about 20,000 messages killed again and again: each round puts a few more
# packets into the inbound, starts `tovel toss` and kills it (SIGKILL, every fourth SIGTERM)
# at a random moment: the first as soon as it starts making the bases; half of those that
# find a journal left behind as soon as they start settling it; of the others a third in
# the first 150 ms, the rest anywhere in a span that follows how long the runs that
# finished took. Then one run to its end.
case_kills_at_random_moments_lose_and_double_nothing() {
  local reserve=$W/reserve in=$W/in seed=${HOSTILE_SEED:-$$} n=${HOSTILE_MSGS:-20000}
  local kills=0 terms=0 finished=0 rounds=0 span=1500 delay t0 job pid sig f logged left
  local statuses=""
  write_tool
  setup_home "$W" "$in"
  mkdir -p "$reserve"
  pkt feed "$reserve" "$n" 80
  pkt list "$reserve"/*.pkt >"$W/inbound.txt"
  want_from "$W/inbound.txt"
  [ -s "$W/want.DUPES" ] && [ -s "$W/want.BAD" ] && [ -s "$W/want.NETMAIL" ] ||
    fail "fixture: $(wc -l "$W"/want.*)"
  RANDOM=$seed
  while :; do
    for f in $(ls "$reserve" | head -3); do mv "$reserve/$f" "$in/"; done
    [ -z "$(ls -A "$reserve")" ] && [ "$kills" -ge 24 ] && break
    rounds=$((rounds + 1))
    [ "$rounds" -le 100 ] || { fail "no end after $rounds rounds"; break; }
    logged=$(stat -c %s "$W/tovel.log" 2>/dev/null || echo 0)
    left=$(compgen -G "$W/tovel-*.jnl")
    # The run is a child of a subshell that reaps it and ends with its status (no job
    # notices about killed jobs).
    rm -f "$W/run.pid"
    (
      cd "$W" || exit
      TOVEL="$W" exec "$TOVEL_BIN" -C "$TOVEL_SRC/examples/toss.cmd" >>"$W/.out" 2>>"$W/.err" &
      echo $! >"$W/run.pid"
      wait $! 2>/dev/null
    ) &
    job=$!
    until [ -s "$W/run.pid" ]; do :; done
    pid=$(<"$W/run.pid")
    t0=$(now_ms)
    if [ "$rounds" = 1 ]; then
      # The first run finds no bases: killed while it makes them.
      until compgen -G "$W/bases/*" >/dev/null || ! alive "$pid" ||
        [ $(($(now_ms) - t0)) -gt 20000 ]; do :; done
    elif [ -n "$left" ] && [ $((RANDOM % 2)) = 0 ]; then
      # Killed while it settles the journal the last run left.
      until tail -c +$((logged + 1)) "$W/tovel.log" 2>/dev/null | grep -q 'settling what' ||
        ! alive "$pid" || [ $(($(now_ms) - t0)) -gt 20000 ]; do :; done
    else
      if [ $((RANDOM % 3)) = 0 ]; then delay=$((RANDOM % 150)); else delay=$((RANDOM % span)); fi
      while alive "$pid" && [ $(($(now_ms) - t0)) -lt "$delay" ]; do sleep 0.005; done
    fi
    sig=KILL
    [ $((kills % 4)) = 3 ] && sig=TERM
    { alive "$pid" && kill -s "$sig" "$pid" 2>/dev/null; } || sig=none
    for ((f = 0; f < 400; f++)); do alive "$pid" && sleep 0.05; done
    alive "$pid" && { kill -KILL "$pid"; fail "round $rounds: no end 20 s after $sig"; }
    wait "$job"
    rc=$?
    statuses+=" $sig@$(($(now_ms) - t0)):$rc"
    case "$sig:$rc" in
      KILL:137 | TERM:1 | TERM:143)
        kills=$((kills + 1))
        [ "$sig" = TERM ] && terms=$((terms + 1))
        ;;
      *:0)  # ended before the signal came
        finished=$((finished + 1))
        span=$((($(now_ms) - t0) * 3 / 2 + 50))
        ;;
      *) fail "round $rounds: signal $sig, exit status $rc: $(tail -c 400 "$W/.err")" ;;
    esac
  done
  run_in "$W" "$TOVEL_SRC/examples/toss.cmd"
  expect_rc 0
  echo "  seed $seed: $rounds rounds, $kills kills ($terms SIGTERM), $finished finished before the kill"
  [ "$case_failed" = 0 ] || echo "  runs (signal@ms:status):$statuses" >&2
  grep -q 'was left half made' "$W/tovel.log" ||
    echo "  note: no run was killed while it made the bases"
  awk '/^--------/ { if (s && !x) cut++; s = x = 0 }
       /settling what a run that ended too soon left/ { s = 1; settled++ }
       /was cut short/ { back++ }
       /Executing script/ { x = 1 }
       END { printf "  journals settled: %d (%d tosses taken back), %d runs killed while settling\n",
                    settled, back, cut }' "$W/tovel.log"
  settled "$W" "$in"
  each_once "$W"
  no_sanitizer_reports
}

# changing_toss SCRIPT: toss.cmd that runs `sh ./change.sh PACKET N` right after reading
# the Nth message of a packet (another process at work meanwhile); change.sh is SCRIPT.
changing_toss() {
  sed -e 's|^call Scan inbound$|seen. = 0\n&|' \
      -e "s|^do while ReadMsg()\$|&\n  call GetPktHdr 'h.'; f = h.10; seen.f = seen.f + 1\n  address SYSTEM 'sh ./change.sh' f seen.f|" \
      "$TOVEL_SRC/examples/toss.cmd" >"$W/changing.cmd"
  grep -q 'change.sh' "$W/changing.cmd" || fail "toss.cmd no longer has the lines changing.cmd hooks into"
  printf '%s\n' "$1" >"$W/change.sh"
}

# A packet changed by another process while it is tossed (appended to, replaced by a rename
# with what it held and more, cut back): what the toss read of it lands, once; the packet's
# rewrite takes out of what the file holds then just the messages that left it, where they
# still stand as read; the log says so at level 0, the run ends with trouble. Another packet
# of the run lands as usual, and the next toss tosses what the other process added, once.
case_packet_changed_by_another_process_loses_and_doubles_nothing() {
  local change base=$W n=0 rest
  for change in \
    'python3 pkt.py append extra.pkt "$1"' \
    'cp "$1" "$1.tmp" && python3 pkt.py append extra.pkt "$1.tmp" && mv "$1.tmp" "$1"' \
    'python3 pkt.py truncate "$1" 5'; do
    n=$((n + 1))
    W=$base/$n
    mkdir "$W"
    write_tool
    DEBUG_LEVEL=0 setup_home "$W" "$W/in"
    python3 "$TOVEL_SRC/bench/toss_gen.py" "$W/in" 40 1 6 --extras >/dev/null
    pkt make "$W/in/00000002.pkt" "TEST.ECHO.02,,TEST.ECHO.05,NO.SUCH.ECHO" 6 0x6B000000
    pkt make "$W/extra.pkt" "TEST.ECHO.01,,TEST.ECHO.04" 3 0x7C000000
    pkt list "$W/in/00000002.pkt" "$W/in/00000001.pkt" >"$W/read.txt"
    changing_toss "case \"\$1:\$2\" in */00000001.pkt:1) $change ;; esac"
    run_in "$W" ./changing.cmd
    expect_trouble_rc "a packet changed during its toss ($change)"
    expect_in "$W/tovel.log" "update_pkt: \`$W/in/00000001.pkt' changed by another process while it was tossed"
    # What is left of the packet: what the other process added (nothing, for the cut).
    rest=00000001.pkt
    case $change in *truncate*) rest= ;; esac
    if [ -n "$rest" ]; then
      pkt list "$W/in/00000001.pkt" >"$W/left.txt"
      pkt list "$W/extra.pkt" | cmp -s - "$W/left.txt" ||
        fail "$change: the packet holds $(wc -l <"$W/left.txt") messages, not just the added ones"
    fi
    settled "$W" "$W/in" $rest
    want_from "$W/read.txt"
    each_once "$W"

    { cat "$W/read.txt"; [ -z "$rest" ] || pkt list "$W/extra.pkt"; } >"$W/all.txt"
    run_in "$W" "$TOVEL_SRC/examples/toss.cmd"
    expect_rc 0
    settled "$W" "$W/in"
    want_from "$W/all.txt"
    each_once "$W"
    no_sanitizer_reports
    [ "$case_failed" = 0 ] || echo "  (with $change)" >&2
  done
  W=$base
}

# The run killed in the middle of a packet's toss after an earlier packet of the run had
# been changed by another process: the earlier packet waits in the group for its rewrite,
# whole; the next run still finds the group in the journal and takes it back, so nothing
# of either packet is doubled.
case_kill_after_a_changed_packet_in_the_same_run() {
  write_tool
  setup_home "$W" "$W/in"
  python3 "$TOVEL_SRC/bench/toss_gen.py" "$W/in" 10 1 3 >/dev/null
  pkt make "$W/in/00000002.pkt" ",TEST.ECHO.02,TEST.ECHO.05" 3 0x6B000000
  pkt make "$W/extra.pkt" "TEST.ECHO.01" 1 0x7C000000
  # Killed right after its netmail (written at once, as a message file) was moved.
  changing_toss 'case "$1:$2" in
  */00000001.pkt:1) python3 pkt.py append extra.pkt "$1" ;;
  */00000002.pkt:2) kill -KILL "$(cat tovel.pid)" ;;
esac'
  (cd "$W" && TOVEL="$W" exec "$TOVEL_BIN" -C ./changing.cmd >>"$W/.out" 2>>"$W/.err") &
  echo $! >"$W/tovel.pid"
  wait $! 2>/dev/null
  rc=$?
  expect_rc 137
  [ -e "$W/netmail/1.msg" ] || fail "the netmail of the killed toss was not written: $(ls "$W/netmail")"
  pkt list "$W/in/00000001.pkt" "$W/in/00000002.pkt" >"$W/all.txt"
  [ "$(grep -c . "$W/all.txt")" = 14 ] ||
    fail "the packets of the killed group are not whole: $(wc -l <"$W/all.txt") messages"
  run_in "$W" "$TOVEL_SRC/examples/toss.cmd"
  expect_rc 0
  expect_not_in "$W/tovel.log" "out of place"
  settled "$W" "$W/in"
  want_from "$W/all.txt"
  each_once "$W"
  no_sanitizer_reports
}

# landed_records: the duplicate-base records of what the areas hold ($W/got.*): one for each
# echomail message in an echo area or BAD, as `pkt.py dups` prints them.
landed_records() {
  local a
  for a in $AREAS; do
    case $a in NETMAIL | DUPES) continue ;; esac
    awk -F'|' '{ print tolower($1) ".dup|" substr($2, 1, 39) }' "$W/got.$a"
  done | sort
}

# An inbound bigger than the disk that holds the bases and the home (a tmpfs of 3 MB; as
# good as full when a filler file takes most of it). The run ends with trouble; no
# duplicate-base record is without its message, nothing is doubled; once there is room, the
# next run settles what was cut short and a toss takes in the rest, each message once.
case_full_disk_loses_and_doubles_nothing() {
  local home=$W/home in=$W/in filler base=$W n=0
  for filler in 0 2900; do
    n=$((n + 1))
    W=$base/$n
    home=$W/home in=$W/in
    mkdir -p "$home"
    if ! mount -t tmpfs -o size=3m tmpfs "$home" 2>"$W/mount.err"; then
      echo "  skipped: cannot mount a tmpfs: $(cat "$W/mount.err")"
      W=$base
      return 0
    fi
    trap 'umount "$home"' EXIT
    write_tool
    setup_home "$home" "$in"
    [ "$filler" = 0 ] || head -c "${filler}k" /dev/zero >"$home/filler"
    pkt feed "$in" 8000 24
    pkt list "$in"/*.pkt >"$W/inbound.txt"
    run_in "$home" "$TOVEL_SRC/examples/toss.cmd"
    echo "  filler ${filler}k: exit status $rc on a full disk; $(df -k --output=used,avail "$home" | tail -1 | awk '{print $1 "k used, " $2 "k free"}'); $(ls "$in" | wc -l) packets left"
    [ "$rc" != 0 ] || expect_trouble_rc "a toss on a full disk"
    pkt dups "$home/dupebase" | sort >"$W/full.dups"
    mount -o remount,size=64m "$home" || fail "remount"

    # The next run settles what the full disk cut short before it lists the areas.
    want_from "$W/inbound.txt"
    list_areas "$home"
    local a
    for a in $AREAS; do
      sort "$W/got.$a" | comm -23 - "$W/want.$a" >"$W/extra.$a"
      [ ! -s "$W/extra.$a" ] || fail "filler ${filler}k: $a holds what it should not (doubled?): $(head -c 300 "$W/extra.$a")"
    done
    landed_records >"$W/landed.dups"
    comm -23 "$W/full.dups" "$W/landed.dups" >"$W/orphans"
    [ ! -s "$W/orphans" ] ||
      fail "filler ${filler}k: $(wc -l <"$W/orphans") duplicate records without their message: $(head -c 300 "$W/orphans")"
    pkt dups "$home/dupebase" | sort | diff "$W/landed.dups" - >"$W/diff.settled" ||
      fail "filler ${filler}k: settled duplicate bases differ from what landed: $(head -c 300 "$W/diff.settled")"

    rm -f "$home/filler"
    run_in "$home" "$TOVEL_SRC/examples/toss.cmd"
    expect_rc 0
    settled "$home" "$in"
    each_once "$home"
    no_sanitizer_reports
    if [ "$case_failed" != 0 ]; then
      cp -a "$home" "$W/home.kept"
      echo "  (with filler ${filler}k; the disk's files in $W/home.kept)" >&2
    fi
    umount "$home"
    trap - EXIT
  done
  W=$base
}

run_cases
