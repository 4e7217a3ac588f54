# Echomail in echo areas, beside the tosser of the Husky tools (hpt): the same packets tossed
# by hpt and by examples/toss.cmd into Squish, JAM and *.msg echo areas give bases its
# reader (msgdump) prints alike and jamnntpd serves alike, with no AREA line in the text and
# the kludges where the base keeps them; what a script reads from either base and copies
# into a packet is the message as the packet had it; and mail a script writes into an echo
# base is exported by hpt's scan with one AREA line.
source "$(dirname "$0")/lib.bash"

husky_peers || exit 0
command -v python3 >/dev/null || { echo "python3 is needed to write the packets" >&2; exit 1; }

FORMATS="squish jam msg"
TAG=TEST.ECHO.01

flag_of() { case $1 in squish) echo '-$' ;; jam) echo -j ;; msg) echo -f ;; esac; }

# The inbound: generated echomail for TEST.ECHO.01 and TEST.ECHO.02 (MSGID, PID, TZUTC, tear
# and origin lines, SEEN-BY, PATH), in two packets from 2:5020/1.
make_packets() {
  python3 "$TOVEL_SRC/bench/toss_gen.py" "$W/pk" 8 2 2 >/dev/null
}

# hpt_toss FORMAT: hpt tosses the packets into $W/h.FORMAT (its bases in mb/).
hpt_toss() {
  FORMAT=$1 DUPECHECK=off peer husky-toss.sh "$W/pk" "$W/h.$1" >"$W/h.$1.out" 2>&1 ||
    fail "hpt toss ($1) failed: $(tail -3 "$W/h.$1.out")"
}

# our_toss FORMAT: examples/toss.cmd tosses the packets into $W/o.FORMAT.
our_toss() {
  local d=$W/o.$1 f path=mb/test.echo.01
  f=$(flag_of "$1")
  mkdir -p "$d/in" "$d/mb" "$d/dupebase"
  [ "$1" = msg ] && { path=$path/; mkdir -p "$d/$path" "$d/mb/e2" "$d/mb/bad"; }
  cp "$W"/pk/*.pkt "$d/in/"
  cat >"$d/tovel.cfg" <<CFG
MAINADDRESS 2:5020/9999 fidonet
TOUCHECHOMAIL NO
DATA PASSWORDADDRESS LINKS
tossgen 2:5020/1
#END#
PKTAREA in INBOUND
SQUISHAREA mb/netmail NETMAIL
SQUISHAREA mb/dupes DUPES echomail
DUPEBASEPATH dupebase
ECHOAREA $TAG $path $f 2:5020/1
ECHOAREA TEST.ECHO.02 mb/e2$([ "$1" = msg ] && echo /) $f 2:5020/1
BADAREA BAD mb/bad$([ "$1" = msg ] && echo /) $f 2:5020/1
CFG
  (cd "$d" && TOVEL="$d" "$TOVEL_BIN" -C "$TOVEL_SRC/examples/toss.cmd" >"$d/.out" 2>&1) ||
    fail "toss.cmd ($1) failed: $(tail -3 "$d/.out")"
}

# dump BASE: msgdump's lines for an echo base, without what differs by writer and not by
# message (numbers, umsgid, arrival, attributes, addresses of the header) and the summary.
dump() {
  peer msgdump -e -x "$1" | grep -v '^#' |
    sed -E 's/^n=[0-9]+ uid=[0-9]+ //; s/ orig=[^ ]* dest=[^ ]*//; s/ arrived=[^ ]* [^ ]*//; s/ attr=[^ ]*//'
}

# pkt_texts FILE...: one line per packed message of the packets: from|to|subject|text.
pkt_texts() {
  python3 - "$@" <<'PY'
import struct, sys
def esc(b):
    return ''.join(chr(c) if 0x20 <= c < 0x7f and c != 0x5c else '\\x%02x' % c for c in b)
for f in sys.argv[1:]:
    d = open(f, 'rb').read()
    i = 58
    while i + 2 <= len(d) and struct.unpack_from('<H', d, i)[0] == 2:
        i += 34
        fields = []
        for _ in range(4):
            j = d.index(b'\0', i)
            fields.append(d[i:j])
            i = j + 1
        print('%s|%s|%s|%s' % (esc(fields[1]), esc(fields[0]), esc(fields[2]), esc(fields[3])))
PY
}

# base_of DIR FORMAT: the echo base of TEST.ECHO.01 that toss wrote in DIR.
base_of() { [ "$2" = msg ] && echo "$1/mb/test.echo.01/" || echo "$1/mb/test.echo.01"; }

case_both_tossers_store_echomail_alike() {
  local f n
  make_packets
  for f in $FORMATS; do
    hpt_toss "$f"
    our_toss "$f"
    dump "$(base_of "$W/h.$f" "$f")" >"$W/dump.h.$f"
    dump "$(base_of "$W/o.$f" "$f")" >"$W/dump.o.$f"
    n=$(wc -l <"$W/dump.o.$f")
    [ "$n" = 4 ] || fail "$f: $n messages in our base"
    diff "$W/dump.h.$f" "$W/dump.o.$f" >"$W/diff.$f" || fail "$f bases differ: $(head -c 1500 "$W/diff.$f")"
    expect_not_in "$W/dump.o.$f" 'AREA:'
    expect_in "$W/dump.o.$f" 'ctrl="\x01MSGID: 2:5020/'
    expect_in "$W/dump.o.$f" '\x01TZUTC: 0300" textlen='
    expect_in "$W/dump.o.$f" '\x0dSEEN-BY: 5020/1 '
  done
}

# What a script reads from a base, copied into a packet: the message as its packet had it,
# one AREA line first, whichever tosser wrote the base.
case_copies_into_packets_are_the_messages_the_packets_had() {
  local f who d base
  make_packets
  pkt_texts "$W"/pk/*.pkt | grep -F "|AREA:$TAG"$'\\x0d' >"$W/want"
  [ "$(wc -l <"$W/want")" = 4 ] || fail "fixture: $(wc -l <"$W/want") messages for $TAG"
  for f in $FORMATS; do
    hpt_toss "$f"
    our_toss "$f"
    for who in h o; do
      d=$W/copy.$who.$f
      base=$(base_of "$W/$who.$f" "$f")
      mkdir -p "$d/out"
      printf 'MAINADDRESS 2:5020/9999 fidonet\nTOUCHECHOMAIL NO\nPKTAREA out OUT\nECHOAREA %s %s %s 2:5020/1\n' \
        "$TAG" "$base" "$(flag_of "$f")" >"$d/tovel.cfg"
      printf "call Scan '%s'\ndo while ReadMsg()\n  say GetEchoName()\n  call CopyArea 'OUT'\nend\n" \
        "$TAG" >"$d/copy.cmd"
      (cd "$d" && TOVEL="$d" "$TOVEL_BIN" -C copy >"$d/.out" 2>&1) || fail "copy $who.$f failed"
      [ "$(grep -c "^$TAG\$" "$d/.out")" = 4 ] || fail "$who.$f: GetEchoName: $(cat "$d/.out")"
      pkt_texts "$d"/out/*.pkt >"$W/got.$who.$f"
      diff "$W/want" "$W/got.$who.$f" >"$W/diff.$who.$f" ||
        fail "$who.$f copies differ: $(head -c 1500 "$W/diff.$who.$f")"
    done
  done
}

# jamnntpd (JAMLIB) serves hpt's JAM base and ours with the same kludges and bodies; only
# the addresses (we store them, hpt does not) and which subfield holds TZUTC differ.
case_jamnntpd_serves_both_jam_bases_alike() {
  local who out rc
  make_packets
  hpt_toss jam
  our_toss jam
  for who in h o; do
    out=$W/nntp.$who
    bash "$TOVEL_SRC/tests/peers/jam_nntp.sh" "$W/$who.jam/mb/test.echo.01" "$W/nntp-work.$who" 4 \
      >"$out" 2>"$out.err"
    rc=$?
    if [ "$rc" = 77 ]; then
      echo "  skipped: $(cat "$out.err")" >&2
      return 0
    fi
    [ "$rc" = 0 ] || { fail "jam_nntp.sh failed: $(cat "$out.err")"; return; }
    # The kludges and the bodies of the articles, TZUTC in one form.
    awk '/^220 /{body=0; print; next} /^\r?$/{body=1} body || /^X-JAM-(MSGID|PID|SEENBY2D|PATH2D|TZUTCINFO|FTSKLUDGE)/' \
      "$out" | sed 's/^X-JAM-FTSKLUDGE: TZUTC: /X-JAM-TZUTCINFO: /' >"$out.cmp"
  done
  [ "$(grep -c '^220 ' "$W/nntp.o.cmp")" = 4 ] || fail "articles served: $(head -c 600 "$W/nntp.o")"
  diff "$W/nntp.h.cmp" "$W/nntp.o.cmp" >"$W/nntp.diff" || fail "articles differ: $(head -c 1500 "$W/nntp.diff")"
  expect_not_in "$W/nntp.o" 'AREA:'
}

# Mail a script writes into an echo base that hpt shares, with an AREA line of its own (-e)
# or without: hpt's scan exports it to the link with the one AREA line it puts in front.
case_mail_written_here_is_exported_by_hpt_with_one_area_line() {
  local f d texts
  make_packets
  for f in $FORMATS; do
    hpt_toss "$f"
    d=$W/h.$f
    mkdir -p "$W/w.$f"
    printf 'MAINADDRESS 2:5020/9999 fidonet\nECHOAREA %s %s %s 2:5020/1\n' \
      "$TAG" "$(base_of "$d" "$f")" "$(flag_of "$f")" >"$W/w.$f/tovel.cfg"
    printf "call CreateMail '%s', '@2:5020/1 All', '-s @Written here', '-l @Hello from a script.'%s\n" \
      "$TAG" "" "$TAG" ", '-e @$TAG'" >"$W/w.$f/write.cmd"
    (cd "$W/w.$f" && TOVEL="$W/w.$f" "$TOVEL_BIN" -C write >"$W/w.$f/.out" 2>&1) ||
      fail "$f: CreateMail failed: $(tail -3 "$W/w.$f/.out")"
    peer hpt -c "$d/config" scan -a "$TAG" >"$d/scan.out" 2>&1 || fail "$f: hpt scan failed"
    texts=$(find "$d/out" -name '*.pkt' | sort)
    [ -n "$texts" ] || { fail "$f: hpt exported nothing: $(tail -5 "$d/log/hpt.log")"; continue; }
    pkt_texts $texts >"$W/exported.$f"
    [ "$(wc -l <"$W/exported.$f")" = 2 ] || fail "$f: exported $(wc -l <"$W/exported.$f") messages"
    expect_count "$W/exported.$f" "tovel|All|Written here|AREA:$TAG"'\x0d\x01MSGID: 2:5020/9999' 2
    expect_count "$W/exported.$f" 'Hello from a script.' 2
    [ "$(grep -o 'AREA:' "$W/exported.$f" | wc -l)" = 2 ] ||
      fail "$f: AREA lines exported: $(cat "$W/exported.$f")"
  done
}

run_cases
