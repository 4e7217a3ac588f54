# The three tossers of bench/toss and bench/toss-shapes, each given the same packets and
# configured alike: the packets' origin a link of every echo area with the password its
# packets carry (checked), every echo area defined beforehand (its base made by the first
# toss), dupes checked with a history holding every message of the run (moved to a DUPES
# area; crashmail has no such area and moves them to BAD). Each toss is timed alone (the
# packets are copied in first) and its peak memory is the tosser's own (/usr/bin/time on
# the program itself).
#
# Expects: root (the source tree), FORMAT (jam or squish), HUSKY (the extracted peers, for
# hpt), TOVEL_EXE (ours). Each toss_* PKTDIR WORKDIR sets <name>_rate (messages per
# second), <name>_kb (peak resident KB) and <name>_secs.

die() { echo "toss: $*" >&2; exit 1; }

# now_ns: the wall clock in nanoseconds.
now_ns() { date +%s%N; }

# timed VAR_PREFIX TIMEFILE COMMAND...: runs COMMAND under /usr/bin/time; sets
# <prefix>_kb and <prefix>_secs (wall time, measured around it to the microsecond).
timed() {
  local prefix=$1 tf=$2 start end kb
  shift 2
  start=$(now_ns)
  /usr/bin/time -f '%M' -o "$tf" "$@"
  local rc=$?
  end=$(now_ns)
  kb=$(tail -1 "$tf")
  printf -v "${prefix}_kb" '%s' "$kb"
  printf -v "${prefix}_secs" '%s' "$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", (b - a) / 1e9 }')"
  return $rc
}

rate() { awk -v m="$1" -v s="$2" 'BEGIN { printf "%.0f", (s > 0 ? m / s : 0) }'; }

# packet_facts PKTDIR: "ORIG DEST PASSWORD" of the first packet ("-" for no password), then
# the AREA tags of every packet, one a line.
packet_facts() {
  python3 - "$@" <<'PY'
import glob, struct, sys, re
pkts = sorted(glob.glob(sys.argv[1] + '/*.[pP][kK][tT]'))
if not pkts:
    sys.exit('no packets in ' + sys.argv[1])
h = open(pkts[0], 'rb').read(58)
on, dn = struct.unpack_from('<2H', h, 0)
onet, dnet = struct.unpack_from('<2H', h, 20)
pw = h[26:34].split(b'\0')[0].decode('latin-1') or '-'
oz, dz = struct.unpack_from('<2H', h, 34)
print('%d:%d/%d %d:%d/%d %s' % (oz or 2, onet, on, dz or 2, dnet, dn, pw))
tags = set()
for p in pkts:
    for m in re.finditer(rb'\0AREA:([^\r\0]*)\r', open(p, 'rb').read()):
        t = m.group(1).strip().decode('latin-1')
        if t and re.fullmatch(r'[!-~]+', t):
            tags.add(t.upper())
for t in sorted(tags):
    print(t)
PY
}

# facts_of PKTDIR: sets link, me, pw (empty for none) and tags (a newline-separated list).
facts_of() {
  local facts
  facts=$(packet_facts "$1") || die "cannot read the packets of $1"
  read -r link me pw <<<"$(head -1 <<<"$facts")"
  [ "$pw" != - ] || pw=
  tags=$(tail -n +2 <<<"$facts")
  ntags=$(wc -l <<<"$tags")
}

base_name_of() { tr 'A-Z' 'a-z' <<<"$1" | tr -c 'a-z0-9._\n-' '_'; }

# toss_ours PKTDIR OUTDIR: our configuration (bases directly in OUTDIR), examples/toss.cmd.
# Also sets ours_msgs (messages read, from the log).
toss_ours() {
  local pkts=$1 out=$2 tag kind flag
  case $FORMAT in jam) kind=JAMAREA flag=-j ;; squish) kind=SQUISHAREA flag='-$' ;; esac
  mkdir -p "$out"
  out=$(cd "$out" && pwd)
  [ -z "$(ls -A "$out")" ] || die "$out is not empty"
  facts_of "$pkts"
  mkdir -p "$out/inbound" "$out/insecure" "$out/dupebase"
  {
    echo "MAINADDRESS $me fidonet"
    echo "LOGFILE $out/tovel.log"
    echo "DEBUG ${TOSS_DEBUG:-0}"
    if [ -n "$pw" ]; then printf 'DATA PASSWORDADDRESS LINKS\n%s %s\n#END#\n' "$pw" "$link"; fi
    echo "PKTAREA $out/inbound INBOUND"
    echo "PKTAREA $out/insecure INSECURE"
    echo "JAMAREA $out/netmail NETMAIL"
    echo "$kind $out/dupes DUPES echomail"
    echo "DUPEBASEPATH $out/dupebase"
    echo "DUPESMAXOPEN $((ntags + 2))"
    echo "DUPESMAXMSG ${nmsgs:-1000000}"
    while read -r tag; do
      echo "ECHOAREA $tag $out/$(base_name_of "$tag") $flag $link"
    done <<<"$tags"
    echo "BADAREA BAD $out/bad $flag $link"
  } >"$out/tovel.cfg"
  cp "$pkts"/*.[pP][kK][tT] "$out/inbound/"
  TOVEL="$out" timed ours "$out/time" "$TOVEL_EXE" -C "$root/examples/toss.cmd" \
    >"$out/console" 2>&1 || die "toss failed: $(tail -5 "$out/console")"
  ours_msgs=$(sed -n 's/.*Read : \([0-9]*\).*/\1/p' "$out/tovel.log" | tail -1)
  [ -z "$(ls -A "$out/insecure")" ] || die "ours set packets aside: $(grep 'toss:' "$out/tovel.log" | head -3)"
  local left
  left=$(find "$out/inbound" -type f | wc -l)
  [ "$left" = 0 ] || echo "WARNING: $left files left in $out/inbound" >&2
}

# toss_crashmail PKTDIR WORKDIR: JAM areas, the link with its packet password, dupes to BAD.
toss_crashmail() {
  local pkts=$1 w=$2 tag name
  mkdir -p "$w"/{in,out,tmp,mb}
  facts_of "$pkts"
  {
    cat <<PREFS
SYSOP "Sysop"
LOGFILE "$w/cm.log"
LOGLEVEL 1
DUPEFILE "$w/dupes" $(( ${nmsgs:-200000} > 200000 ? nmsgs : 200000 ))
DUPEMODE BAD
DEFAULTZONE 2
INBOUND "$w/in"
OUTBOUND "$w/out"
TEMPDIR "$w/tmp"
CREATEPKTDIR "$w/tmp"
PACKETDIR "$w/out"
STATSFILE "$w/stats"
JAM_MAXOPEN $((ntags + 10))
AKA $me
DOMAIN "fidonet"
NODE $link "" "$pw"
NETMAIL "NETMAIL" $me JAM "$w/mb/netmail"
AREA "BAD" $me JAM "$w/mb/bad"
PREFS
    while read -r tag; do
      printf 'AREA "%s" %s JAM "%s"\nEXPORT %%%s\n' "$tag" "$me" "$w/mb/$(base_name_of "$tag")" "$link"
    done <<<"$tags"
  } >"$w/prefs"
  cp "$pkts"/*.[pP][kK][tT] "$w/in/"
  timed cm "$w/time" crashmail SETTINGS "$w/prefs" TOSS >"$w/console" 2>&1 ||
    die "crashmail failed: $(tail -5 "$w/console")"
}

# toss_hpt PKTDIR WORKDIR: hpt with every echo area defined (JAM or Squish bases), the link
# with its packet password (the packets in the protected inbound: passwords checked),
# dupes moved to the DUPE area, a history of 30 days.
toss_hpt() {
  local pkts=$1 w=$2 tag base
  case $FORMAT in jam) base=Jam ;; squish) base=Squish ;; esac
  mkdir -p "$w"/{in,insec,loc,out,tin,tout,log,dup,mb,seq}
  facts_of "$pkts"
  {
    cat <<CFG
name bench
sysop Bench
address $me
inbound $w/insec
protinbound $w/in
localinbound $w/loc
outbound $w/out
tempinbound $w/tin
tempoutbound $w/tout
logfiledir $w/log
dupehistorydir $w/dup
msgbasedir $w/mb
loglevels 1234
screenloglevels 1
dupebasetype HashDupesWMsgId
disablepid yes
disabletid yes
createdirs yes
seqdir $w/seq
netmailarea NETMAIL $w/mb/netmail -b $base
badarea     BAD     $w/mb/bad     -b $base
dupearea    DUPE    $w/mb/dupes   -b $base

link L$link
aka $link
ouraka $me
CFG
    [ -z "$pw" ] || echo "password $pw"
    echo "echomailflavour direct"
    echo
    while read -r tag; do
      echo "EchoArea $tag $w/mb/$(base_name_of "$tag") -b $base -dupecheck move -dupehistory 30 $link"
    done <<<"$tags"
  } >"$w/config"
  cp "$pkts"/*.[pP][kK][tT] "$w/in/"
  LD_LIBRARY_PATH="$HUSKY/husky/lib" timed hpt "$w/time" "$HUSKY/husky/bin/hpt" -c "$w/config" -q toss \
    >"$w/console" 2>&1 || die "hpt failed: $(tail -5 "$w/console")"
  local left
  left=$(find "$w/in" -type f | wc -l)
  [ "$left" = 0 ] || echo "WARNING: hpt left $left files in $w/in: $(ls "$w/in" | head -3)" >&2
}

# base_counts DIR: "NAME COUNT" for every JAM (.jdx, records not deleted) or Squish (.sqi)
# base directly in DIR, the name in lower case without extension, sorted by name.
base_counts() {
  python3 - "$1" <<'PY'
import os, struct, sys
d = sys.argv[1]
out = {}
for f in os.listdir(d):
    low = f.lower()
    p = os.path.join(d, f)
    if low.endswith('.jdx'):
        data = open(p, 'rb').read()
        n = sum(1 for i in range(0, len(data) - 7, 8)
                if struct.unpack_from('<II', data, i) != (0xFFFFFFFF, 0xFFFFFFFF))
        out[low[:-4]] = n
    elif low.endswith('.sqi'):
        out[low[:-4]] = os.path.getsize(p) // 12
for k in sorted(out):
    print(k, out[k])
PY
}

median() { tr ' ' '\n' | sed '/^$/d' | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

# peers_at_hand: sets have_cm and have_hpt (and HUSKY, the peers extracted below SCRATCH).
peers_at_hand() {
  local scratch=$1 peers
  have_cm=0; [ "$FORMAT" = jam ] && command -v crashmail >/dev/null && have_cm=1
  have_hpt=0
  peers=${TOVEL_PEERS:-$root/../shared/peers/husky-debian12-amd64.tar.xz}
  if [ -f "$peers" ]; then
    HUSKY=$scratch/husky; mkdir -p "$HUSKY"; tar -xJf "$peers" -C "$HUSKY"; have_hpt=1
  fi
}

build_ours() {
  local build=${TOVEL_BENCH_BUILD:-$root/build-bench}
  cmake -S "$root/bench" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" --target bench_tovel -j2 >/dev/null
  TOVEL_EXE=$build/tovel
}
