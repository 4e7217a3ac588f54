# The example node as the demo runs it: examples/ as shipped, arcmail from its two links
# (tools/demo_mail.sh: echomail of two echoes, a dupe over the second link, an echo the node
# does not carry, netmail for the node and netmail to route), tossed by examples/toss.cmd.
# Each message is looked for where it must land: the bases, the arcmail queued for each
# link and the netmail packets of the outbound; jamnntpd reads the echo base, and binkd
# carries what is queued for 2:5020/2 to a node where crashmail tosses it. scan.cmd sends
# mail written on the node.
source "$(dirname "$0")/lib.bash"

for p in zip unzip python3; do
  command -v "$p" >/dev/null || { echo "$p is not installed (tools/setup.sh test installs it)" >&2; exit 1; }
done

# node: the example node in $W with the demo's arcmail in its inbound, tossed.
node() {
  cp -r "$TOVEL_SRC/examples/." "$W/"
  bash "$TOVEL_SRC/tools/demo_mail.sh" "$TOVEL_BIN" "$W" || fail "demo_mail.sh failed"
  [ "$(ls "$W/inbound" | wc -l)" = 2 ] || fail "inbound: $(ls "$W/inbound")"
  tovel -C toss
  expect_rc 0
  expect_stats "Written : 20"
  cp "$W/.out" "$W/toss.out"
  [ -z "$(ls "$W/inbound")" ] || fail "inbound not emptied: $(ls "$W/inbound")"
  [ -z "$(ls "$W/outpkt")" ] || fail "packets not packed: $(ls "$W/outpkt")"
  [ -z "$(ls -A "$W/outbound.itx" 2>/dev/null)" ] || fail "intermediate files left: $(ls "$W/outbound.itx")"
}

# list TAG: the messages of area TAG, one "echo | from | to | subject" line each.
list() {
  cat >"$W/list.cmd" <<'REXX'
call Scan arg(1)
do while ReadMsg()
  say GetEchoName() '|' ExpandMacro('fromname') '('ExpandMacro('from')') |',
      ExpandMacro('toname') '('ExpandMacro('to')') |' ExpandMacro('subject')
end
REXX
  tovel -C -1 "$1" list
  grep -F ' | ' "$W/.out"
}

# packed [-t] FILE...: the messages of packets (FILE.pkt) and of zip archives of packets, one
# "ORIG>DEST PASSWORD | AREA | from | to | subject" line each, the packet header's; with -t
# their SEEN-BY and PATH lines instead, one "subject | line" each (^A written as ^A; "in the
# body: " before one that has body lines after it).
packed() {
  python3 - "$@" <<'PY'
import io, struct, sys, zipfile
def packets(name):
    data = open(name, 'rb').read()
    if data[:4] == b'PK\3\4':
        z = zipfile.ZipFile(io.BytesIO(data))
        return [z.read(n) for n in z.namelist()]
    return [data]
trails = sys.argv[1] == '-t'
for name in sys.argv[1 + trails:]:
    for p in packets(name):
        on, dn = struct.unpack_from('<2H', p, 0)
        onet, dnet = struct.unpack_from('<2H', p, 20)
        oz, dz = struct.unpack_from('<2H', p, 34)
        pw = p[26:34].split(b'\0')[0].decode()
        head = '%d:%d/%d>%d:%d/%d %s' % (oz, onet, on, dz, dnet, dn, pw)
        at = 58
        while at + 2 < len(p) and struct.unpack_from('<H', p, at)[0] == 2:
            at += 34
            f = []
            for _ in range(4):  # to, from, subject, text
                end = p.index(b'\0', at)
                f.append(p[at:end].decode('latin-1'))
                at = end + 1
            area = f[3].split('\r')[0][5:] if f[3].startswith('AREA:') else ''
            if not trails:
                print(' | '.join([head, area, f[1], f[0], f[2]]))
            lines = f[3].rstrip('\r').split('\r') if trails else []
            end = len(lines)  # the lines after the body: SEEN-BY and kludge lines
            while end > 0 and lines[end - 1].startswith(('SEEN-BY:', '\1')):
                end -= 1
            for i, line in enumerate(lines):
                if line.startswith(('SEEN-BY:', '\1PATH:')):
                    where = '' if i >= end else 'in the body: '
                    print(f[2] + ' | ' + where + line.replace('\1', '^A'))
PY
}

# queued FLOW [-t]: the messages of the arcmail a flow file of the outbound lists (as packed).
queued() {
  local f
  [ -s "$W/outbound/$1" ] || { fail "no $1 in the outbound: $(ls "$W/outbound")"; return; }
  sed 's/^[#^]//' "$W/outbound/$1" | while read -r f; do packed ${2:-} "$f"; done
}

# trails TAG: the SEEN-BY and PATH lines of the messages of area TAG, "subject | line" each.
trails() {
  cat >"$W/trails.cmd" <<'REXX'
call Scan arg(1)
do while ReadMsg()
  call GetKludges 'k.'
  do i = 1 to k.0
    if word(k.i, 1) == 'SEEN-BY:' | word(k.i, 1) == 'PATH:' then
      say ExpandMacro('subject') '|' k.i
  end
end
REXX
  tovel -C -1 "$1" trails
  grep -F ' | ' "$W/.out"
}

# expect_lines FILE WANT: FILE holds exactly the lines WANT (newline-separated), in any order.
expect_lines() {
  diff <(sort "$1") <(sort <<<"$2") >"$W/lines.diff" || fail "$(basename "$1"): $(cat "$W/lines.diff")"
}

UP='Ivan Uplink (2:5020/1)'
TWO='Olga Two (2:5020/2)'

case_each_message_lands_where_it_should() {
  node
  # Echomail in its base, the dupe and the echo not carried here apart.
  list FIDO.TALK >"$W/got"
  expect_lines "$W/got" "FIDO.TALK | $UP | All (2:5020/9999) | Welcome to the echo
FIDO.TALK | $UP | All (2:5020/9999) | Binkp over IPv6
FIDO.TALK | $UP | All (2:5020/9999) | Nodelist day
FIDO.TALK | $TWO | All (2:5020/9999) | Hello from 5020/2"
  list R50.SYSOP >"$W/got"
  expect_lines "$W/got" "R50.SYSOP | $UP | All (2:5020/9999) | Net 5020 meeting
R50.SYSOP | $UP | All (2:5020/9999) | New points"
  list DUPES >"$W/got"
  expect_lines "$W/got" "FIDO.TALK | $UP | All (2:5020/9999) | Welcome to the echo"
  list BAD >"$W/got"
  expect_lines "$W/got" "NO.SUCH.ECHO | $UP | All (2:5020/9999) | Lost message"
  list NETMAIL >"$W/got"
  expect_count "$W/got" " | " 4 # the three of the example node, and one tossed
  expect_in "$W/got" " | $UP | Sysop (2:5020/9999) | Your node is listed"

  # Echomail sent on to the area's other links, each in one arcmail archive with the
  # link's password; nothing of the dupe, the bad echo or the netmail, nor of "Nodelist
  # day", whose SEEN-BY names 2:5020/2.
  queued 139c0002.flo >"$W/got"
  expect_lines "$W/got" "2:5020/9999>2:5020/2 nodetwo | FIDO.TALK | Ivan Uplink | All | Welcome to the echo
2:5020/9999>2:5020/2 nodetwo | FIDO.TALK | Ivan Uplink | All | Binkp over IPv6
2:5020/9999>2:5020/2 nodetwo | R50.SYSOP | Ivan Uplink | All | Net 5020 meeting
2:5020/9999>2:5020/2 nodetwo | R50.SYSOP | Ivan Uplink | All | New points"
  queued 139c0001.flo >"$W/got"
  expect_lines "$W/got" "2:5020/9999>2:5020/1 secret | FIDO.TALK | Olga Two | All | Hello from 5020/2"
  # Netmail routed: to 2:5020/2 directly, to zone 1 through the uplink.
  packed "$W/outbound/139c0002.out" >"$W/got"
  expect_lines "$W/got" "2:5020/9999>2:5020/2 nodetwo |  | Ivan Uplink | Sysop Two | Routed through 9999"
  packed "$W/outbound/139c0001.out" >"$W/got"
  expect_lines "$W/got" "2:5020/9999>2:5020/1 secret |  | Olga Two | Far Sysop | Across the zones"

  expect_in "$W/toss.out" "toss: 7 echomail message(s) tossed: FIDO.TALK 4, R50.SYSOP 2, BAD 1"
  expect_in "$W/toss.out" "toss: sent on to the links: 2:5020/2 4, 2:5020/1 1"
  expect_in "$W/toss.out" "toss: 1 dupe(s) in DUPES"
  expect_in "$W/toss.out" "toss: netmail: 1 for this node in NETMAIL, 2 routed on"
}

# The copies sent on carry this node and the links in their SEEN-BY lines (sorted, the net
# once per run, lines under 80 characters) and this node at the end of their PATH (a line of
# its own when the last one is full); the bases keep the lines the mail came with.
case_copies_sent_on_carry_seen_by_and_path() {
  node
  queued 139c0002.flo -t >"$W/got"
  expect_lines "$W/got" "Welcome to the echo | SEEN-BY: 463/68 5020/1 2 9999
Welcome to the echo | ^APATH: 5020/1 9999
Binkp over IPv6 | SEEN-BY: 463/68 5020/1 2 9999
Binkp over IPv6 | ^APATH: 5020/1 9999
Net 5020 meeting | SEEN-BY: 463/68 5020/1 2 9999
Net 5020 meeting | ^APATH: 5020/1 9999
New points | SEEN-BY: 450/1 463/68 5000/1 5001/1 5010/1 5020/1 2 3 4 5 6 7 8 9 10 11 12 13
New points | SEEN-BY: 5020/14 15 16 17 9999
New points | ^APATH: 450/1
New points | ^APATH: 463/68 5000/1 5001/1 5002/2 5003/3 5004/400 5005/500 5006/600 5020/1
New points | ^APATH: 5020/9999"
  awk -F' [|] ' 'length($2) > 79 + ($2 ~ /^\^A/) { print "too long: " $0 }' "$W/got" >"$W/long"
  [ ! -s "$W/long" ] || fail "$(cat "$W/long")"
  queued 139c0001.flo -t >"$W/got"
  expect_lines "$W/got" "Hello from 5020/2 | SEEN-BY: 5020/1 2 9999
Hello from 5020/2 | ^APATH: 5020/2 9999"

  trails FIDO.TALK >"$W/got"
  expect_lines "$W/got" "Welcome to the echo | SEEN-BY: 463/68 5020/1 9999
Welcome to the echo | PATH: 5020/1
Binkp over IPv6 | SEEN-BY: 463/68 5020/1 9999
Binkp over IPv6 | PATH: 5020/1
Nodelist day | SEEN-BY: 463/68 5020/1 2 9999
Nodelist day | PATH: 5020/1
Hello from 5020/2 | SEEN-BY: 5020/2 9999
Hello from 5020/2 | PATH: 5020/2"
  trails R50.SYSOP >"$W/got"
  expect_lines "$W/got" "Net 5020 meeting | SEEN-BY: 463/68 5020/1 9999
Net 5020 meeting | PATH: 5020/1
New points | SEEN-BY: 450/1 463/68 5000/1 5001/1 5010/1 5020/1 3 4 5 6 7 8 9 10 11 12 13 14
New points | SEEN-BY: 5020/15 16 17 9999
New points | PATH: 450/1
New points | PATH: 463/68 5000/1 5001/1 5002/2 5003/3 5004/400 5005/500 5006/600 5020/1"
}

# SEEN-BY lines as a careless tosser writes them (out of order, a zone, a point, a word that
# is no address, a repeated entry) come out in order, each entry once; no PATH gets one.
case_odd_seen_by_lines_come_out_in_order() {
  cp -r "$TOVEL_SRC/examples/." "$W/"
  mkdir -p "$W/up"
  printf '%s\n' "MAINADDRESS 2:5020/1 fidonet" "DATA PASSWORDADDRESS PW" "secret 2:5020/9999" \
    "#END#" "PKTAREA $W/inbound OUT PW" >"$W/up/tovel.cfg"
  cat >"$W/up/mail.cmd" <<'REXX'
call CreateMail 'OUT', '@2:5020/9999 All', '-f @2:5020/1 Ivan Uplink', '-e @FIDO.TALK',,
  '-s @Odd lines', '-l @Text.', '-a @!LOCAL', '-o @Somewhere'
t.0 = 2; t.1 = 'SEEN-BY: 5020/9999 463/70 2:5020/1 5020/1.5 x 463/68'; t.2 = 'SEEN-BY: 100/1 463/70'
call Scan 'OUT'
if ReadMsg() then call AddLine 't.', -1
call Scan
REXX
  (cd "$W/up" && TOVEL="$W/up" "$TOVEL_BIN" -C mail >"$W/up/.out" 2>&1) || fail "uplink: $(cat "$W/up/.out")"
  tovel -C toss
  expect_rc 0
  queued 139c0002.flo -t >"$W/got"
  expect_lines "$W/got" "Odd lines | SEEN-BY: 100/1 463/68 70 5020/1 2 9999
Odd lines | ^APATH: 5020/9999"
}

# Mail written on the node (Local, not Sent) goes out with scan.cmd: echomail to both links
# of its area, netmail routed (the example node's own 3.msg too), netmail for the node's
# point stays; once only.
case_scan_sends_what_was_written_here() {
  node
  cat >"$W/write.cmd" <<'REXX'
call CreateMail 'FIDO.TALK', '@2:5020/1 All', '-f @2:5020/9999 Sysop', '-s @Written here',,
  '-l @A reply from the node.'
call CreateMail 'NETMAIL', '@1:229/426 Far Sysop', '-f @2:5020/9999 Sysop', '-s @Local netmail'
call CreateMail 'NETMAIL', '@2:5020/9999.1 Point', '-f @2:5020/9999 Sysop', '-s @For our point'
REXX
  tovel -C write
  expect_rc 0
  rm -f "$W"/outbound/*
  tovel -C scan
  expect_rc 0
  expect_in "$W/.out" "scan: 1 echomail and 2 netmail message(s) sent"
  queued 139c0001.flo >"$W/got"
  expect_lines "$W/got" "2:5020/9999>2:5020/1 secret | FIDO.TALK | Sysop | All | Written here"
  queued 139c0002.flo >"$W/got"
  expect_lines "$W/got" "2:5020/9999>2:5020/2 nodetwo | FIDO.TALK | Sysop | All | Written here"
  for f in 139c0001.flo 139c0002.flo; do
    queued $f -t >"$W/got"
    expect_lines "$W/got" "Written here | SEEN-BY: 5020/1 2 9999
Written here | ^APATH: 5020/9999"
  done
  trails FIDO.TALK >"$W/got"
  expect_not_in "$W/got" "Written here"
  packed "$W/outbound/139c0001.out" >"$W/got"
  expect_lines "$W/got" "2:5020/9999>2:5020/1 secret |  | Sysop | Far Sysop | Local netmail
2:5020/9999>2:5020/1 secret |  | Sysop | All | Weekly statistics"
  [ ! -e "$W/outbound/139c0002.out" ] || fail "netmail for 2:5020/2: $(packed "$W/outbound/139c0002.out")"
  tovel -C -1 all scan
  expect_rc 0
  expect_in "$W/.out" "scan: 0 echomail and 0 netmail message(s) sent"
  list NETMAIL >"$W/got"
  expect_in "$W/got" " | Sysop (2:5020/9999) | Point (2:5020/9999.1) | For our point"
  expect_not_in "$W/got" "Local netmail"
}

# The bases as other programs see them: jamnntpd serves the echo base, and what is queued
# for 2:5020/2 reaches it through a binkd session, where crashmail unpacks and tosses it.
case_peers_read_the_bases_and_toss_what_is_queued() {
  node
  local rc
  bash "$TOVEL_SRC/tests/peers/jam_nntp.sh" "$W/msgbase/fidotalk" "$W/nntp" 4 >"$W/nntp.out" 2>"$W/nntp.err"
  rc=$?
  if [ "$rc" = 77 ]; then
    echo "  skipped: $(cat "$W/nntp.err")" >&2
  else
    [ "$rc" = 0 ] || fail "jam_nntp.sh: $(cat "$W/nntp.err")"
    expect_count "$W/nntp.out" "220 " 4
    for s in "Welcome to the echo" "Binkp over IPv6" "Nodelist day" "Hello from 5020/2"; do
      expect_in "$W/nntp.out" "Subject: $s"
    done
  fi

  binkd_usable || return 0
  command -v crashmail >/dev/null || { fail "crashmail is not installed"; return; }
  mkdir -p "$W/far_out" "$W/cm"/{tmp,out,net,bad}
  binkd_cfg near 2:5020/9999 "$W/outbound" "$W/near_in" 24558 \
    "node 2:5020/2@fidonet 127.0.0.1:24559 -"
  binkd_cfg far 2:5020/2 "$W/far_out" "$W/far_in" 24559 "node 2:5020/9999@fidonet - -"
  binkd_session 2:5020/2 24559
  [ -z "$(find "$W/outbound" -name '139c0002.*' -size +0 ! -name '*.try')" ] ||
    fail "left in the outbound: $(ls "$W/outbound") $(tail -n 20 "$W/near.log")"
  cat >"$W/cm/prefs" <<PREFS
SYSOP "Sysop Two"
LOGFILE "$W/cm/cm.log"
LOGLEVEL 5
DUPEFILE "$W/cm/dupes" 200
DEFAULTZONE 2
INBOUND "$W/far_in"
OUTBOUND "$W/cm/out"
TEMPDIR "$W/cm/tmp"
CREATEPKTDIR "$W/cm/tmp"
PACKETDIR "$W/cm/out"
STATSFILE "$W/cm/stats"
AKA 2:5020/2
DOMAIN "fidonet"
PACKER "ZIP" "/usr/bin/zip -j %a %f" "/usr/bin/unzip -j %a" "PK"
NODE 2:5020/9999 "" "nodetwo"
NETMAIL "NETMAIL" 2:5020/2 MSG "$W/cm/net"
AREA "BAD" 2:5020/2 MSG "$W/cm/bad"
AREA "FIDO.TALK" 2:5020/2 JAM "$W/cm/fidotalk"
EXPORT 2:5020/9999
AREA "R50.SYSOP" 2:5020/2 JAM "$W/cm/r50sysop"
EXPORT 2:5020/9999
PREFS
  crashmail SETTINGS "$W/cm/prefs" TOSS >"$W/cm/console" 2>&1 || fail "crashmail: $(tail -5 "$W/cm/console")"
  [ -z "$(ls "$W/far_in")" ] || fail "crashmail left in its inbound: $(ls "$W/far_in") $(tail -5 "$W/cm/cm.log")"
  [ -z "$(ls "$W/cm/bad")" ] || fail "crashmail filed bad mail: $(grep -i bad "$W/cm/cm.log" | head -5)"
  # The far side's bases, read here.
  printf '%s\n' "MAINADDRESS 2:5020/2 fidonet" "JAMAREA cm/fidotalk FT echomail" \
    "JAMAREA cm/r50sysop RS echomail" "FIDOAREA cm/net FARNET" >"$W/far.cfg.tovel"
  mv "$W/tovel.cfg" "$W/node.cfg" && mv "$W/far.cfg.tovel" "$W/tovel.cfg"
  for t in FT:2 RS:2 FARNET:1; do
    list "${t%%:*}" >"$W/got"
    expect_count "$W/got" " | " "${t#*:}"
  done
  list FARNET >"$W/got"
  expect_in "$W/got" " | Ivan Uplink (2:5020/1) | Sysop Two (2:5020/2) | Routed through 9999"
  list FT >"$W/got"
  expect_in "$W/got" "| Welcome to the echo"
}

run_cases
