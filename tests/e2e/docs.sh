# The examples of the sysop reference (docs/*.md) as they are written there: every fenced
# block is either marked `<!-- example: NAME -->` on the line before it, and then a case
# below takes its text with `example NAME` and runs it (as the configuration, or as a
# script, with what it needs around it) and checks what its text and comments say, or it is
# marked `<!-- syntax -->` (a grammar, nothing to run). A new block without a mark, a mark
# that no case takes, or an example that no longer does what it says fails here.
source "$(dirname "$0")/lib.bash"

DOCS="$TOVEL_SRC/docs"

# example NAME: the text of the block marked NAME, paths under /var/spool/ moved into $W
# (the examples name a real system's directories).
example() {
  local text
  text=$(awk -v mark="<!-- example: $1 -->" '
    found && /^```/ { if (inb) exit; inb = 1; next }
    inb { print; next }
    $0 == mark { found = 1 }' "$DOCS"/*.md)
  [ -n "$text" ] || fail "no example $1 in the docs"
  printf '%s\n' "$text" | sed "s|/var/spool/|$W/var/spool/|g"
}

# field TEXT SIZE: TEXT padded with NULs to SIZE bytes.
field() {
  printf '%s' "$1"
  head -c $(($2 - ${#1})) /dev/zero
}
le16() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $(($1 >> 8)))"; }

# fmsg FILE FROM ORIG TO DEST SUBJECT BODY: a stored message (*.msg) from FROM at ORIG
# (zone:net/node[.point]) to TO at DEST; BODY with \r line ends, as printf reads it.
# Netmail gets INTL, FMPT and TOPT. ATTR (a number) and DATE ("01 Jan 25  10:00:00") may
# be set for the one call.
fmsg() {
  local o d
  IFS=':/.' read -r -a o <<<"$3"
  IFS=':/.' read -r -a d <<<"$5"
  {
    field "$2" 36
    field "$4" 36
    field "$6" 72
    field "${DATE:-01 Jan 25  10:00:00}" 20
    le16 0; le16 "${d[2]}"; le16 "${o[2]}"; le16 0; le16 "${o[1]}"; le16 "${d[1]}"
    le16 "${d[0]}"; le16 "${o[0]}"; le16 "${d[3]:-0}"; le16 "${o[3]:-0}"; le16 0
    le16 "${ATTR:-0}"; le16 0
    case $7 in
      AREA:*) ;;
      *)
        printf '\001INTL %s:%s/%s %s:%s/%s\r' "${d[0]}" "${d[1]}" "${d[2]}" "${o[0]}" "${o[1]}" "${o[2]}"
        [ -z "${o[3]:-}" ] || printf '\001FMPT %s\r' "${o[3]}"
        [ -z "${d[3]:-}" ] || printf '\001TOPT %s\r' "${d[3]}"
        ;;
    esac
    printf "$7"
  } >"$1"
  # Older than MSGSETTLE: a message just written is not written back.
  touch -d '1 hour ago' "$1"
}

# home [LINE...]: a home whose configuration is the lines below and then LINEs, with empty
# areas: netmail NETMAIL (net/), OUTBOX, BAD and the echomail area INBOUND (in/).
home() {
  mkdir -p "$W/net" "$W/out" "$W/bad" "$W/in" "$W/tpl" "$W/flags"
  {
    printf '%s\n' "MAINADDRESS 2:5020/9999 fidonet" "DEBUG 4" "TEMPLATEPATH tpl" \
      "FLAGDIR flags" "FIDOAREA net NETMAIL" "FIDOAREA out OUTBOX" "FIDOAREA bad BAD" \
      "FIDOAREA in INBOUND echomail"
    [ $# = 0 ] || printf '%s\n' "$@"
  } >"$W/tovel.cfg"
}

# Two netmail messages, the first with a MSGID, and one echomail message in INBOUND.
MSGID1='\001MSGID: 2:5020/100 12345678\r'
std_msgs() {
  fmsg "$W/net/1.msg" "Max Power" 2:5020/100 "Sysop" 2:5020/9999 "Weekly statistics" \
    "${MSGID1}Numbers of the week.\r"
  fmsg "$W/net/2.msg" "Ivan Petrov" 2:345/6 "Sysop" 2:5020/9999 "Hello" "Hi there.\r"
  fmsg "$W/in/1.msg" "Max Power" 2:5020/100 "All" 2:5020/9999 "Echo test" \
    "AREA:FIDO.TALK\r${MSGID1}Talk.\r--- \r * Origin: Power (2:5020/100)\r"
}

# run_example NAME [PRELUDE]: runs the script example NAME through the launcher, after the
# REXX lines PRELUDE (what the example takes as given). Output in $W/.out, status in $rc.
run_example() {
  { [ -z "${2:-}" ] || printf '%s\n' "$2"; example "$1"; } >"$W/ex.cmd"
  tovel -C ex
}

# answers FUNCTION EXPR: "msg N ANSWER" in $W/.out for each message N of NETMAIL.
answers() {
  printf '%s\n' "call Scan 'NETMAIL'" \
    "do n = 1 while ReadMsg(); say 'msg' n $1('$2'); end" >"$W/s.cmd"
  tovel -C s
  expect_rc 0
}

# data_home NAME [LINE...]: a home (above) whose configuration ends with the DATA example
# NAME, after the LINEs.
data_home() {
  local name=$1
  shift
  home "$@" "$(example "$name")"
}

case_every_block_of_the_docs_is_marked() {
  local unmarked names name
  unmarked=$(awk 'FNR == 1 { inb = 0; prev = "" }
    /^```/ {
      if (!inb && prev !~ /^<!-- (example: [a-z0-9-]+|syntax) -->$/) print FILENAME ":" FNR
      inb = !inb
    }
    { prev = $0 }' "$DOCS"/*.md)
  [ -z "$unmarked" ] || fail "blocks without a mark: $unmarked"
  names=$(sed -n 's/^<!-- example: \([a-z0-9-]*\) -->$/\1/p' "$DOCS"/*.md | sort)
  [ -z "$(uniq -d <<<"$names")" ] || fail "examples marked twice: $(uniq -d <<<"$names")"
  for name in $names; do
    grep -qE "(example|data_home) $name([^a-z0-9-]|\$)" "$0" || fail "no case runs example $name"
  done
}

# --- docs/README.md -------------------------------------------------------------------------

case_example_readme_report_twice() {
  example readme-config >"$W/tovel.cfg"
  mkdir -p "$W/netmail" "$W/ts"
  fmsg "$W/netmail/1.msg" "Max Power" 2:5020/100 "Sysop" 2:5020/9999 "Weekly statistics" "Numbers.\r"
  fmsg "$W/netmail/2.msg" "Ivan Petrov" 2:345/6 "Sysop" 2:5020/9999 "Hello" "Hi there.\r"
  example readme-report >"$W/report.cmd"
  tovel -C -1 verbose report
  expect_rc 0
  expect_in "$W/.out" '  1 Max Power            2:5020/100 -> 2:5020/9999 "Weekly statistics"'
  expect_in "$W/.out" '  2 Ivan Petrov          2:345/6 -> 2:5020/9999 "Hello"'
  expect_in "$W/.out" "2 message(s) read; areas defined:"
  expect_in "$W/.out" "   NETMAIL"
  expect_in "$W/tovel.log" "report: NETMAIL has 2 new message(s)"
  expect_in "$W/tovel.log" "report: statistics from Max Power (2:5020/100)"
  expect_in "$W/tovel.log" "Scanning NETMAIL"
  expect_in "$W/tovel.log" "1 Max Power (2:5020/100) -> Sysop (2:5020/9999)"
  expect_in "$W/tovel.log" "   1 updated in NETMAIL"
  tovel -C -1 verbose report
  expect_rc 0
  expect_in "$W/.out" "0 message(s) read"
}

# --- docs/config.md -------------------------------------------------------------------------

case_example_config_small() {
  example config-small >"$W/tovel.cfg"
  mkdir -p "$W/netmail" "$W/bad" "$W/ts"
  fmsg "$W/netmail/1.msg" "Max Power" 2:5020/100 "Sysop" 2:5020/9999 "Hello" "Hi.\r"
  fmsg "$W/netmail/2.msg" "Ivan Petrov" 2:345/6 "Sysop" 2:5020/9999 "Hello" "Hi.\r"
  printf '%s\n' "call GetAreaList 'a'" "say a.0 a.1 a.2" "call Scan 'NETMAIL'" \
    "do while ReadMsg(); say 'from' SelectFrom('MYLINKS'); end" >"$W/s.cmd"
  tovel -C s
  expect_rc 0
  expect_in "$W/.out" "2 BADMAIL NETMAIL"
  expect_in "$W/.out" "from 1"
  expect_in "$W/.out" "from 0"
  expect_in "$W/tovel.log" "Configuration read"
}

case_example_config_areas() {
  mkdir -p "$W/netmail" "$W/sq" "$W/jam" "$W/logs" "$W/var/spool/binkd/outbound" \
    "$W/var/spool/binkd/inbound"
  {
    printf '%s\n' "MAINADDRESS 2:5020/9999 fidonet" "DATA SYSTEM MAIN" "2:5020/9999 fidonet 2" \
      "#END#" "DATA PASSWORDADDRESS pwd" "secret 2:5020/1" "#END#" "DATA PKTLENGTH pktmax" \
      "256k 2:*/*" "#END#"
    example config-areas
  } >"$W/tovel.cfg"
  printf '%s\n' "call GetAreaList 'a'" "do i = 1 to a.0; say 'area' a.i; end" >"$W/s.cmd"
  tovel -C s
  expect_rc 0
  local tag
  for tag in NETMAIL HOMEMAIL LOCAL CHAT OUT INBOUND; do expect_in "$W/.out" "area $tag"; done
  expect_not_in "$W/.out" "area REPORT"
}

case_example_config_echoareas() {
  mkdir -p "$W/echo/r50sysop" "$W/jam" "$W/sq"
  { echo "MAINADDRESS 2:5020/9999 fidonet"; example config-echoareas; } >"$W/tovel.cfg"
  printf '%s\n' "say GetEchoLinks('R50.SYSOP') '|' GetEchoLinks('PASS.THRU')" \
    "call GetAreaList 'a'" "do i = 1 to a.0; say 'area' a.i; end" >"$W/s.cmd"
  tovel -C s
  expect_rc 0
  expect_in "$W/.out" "2:5020/2 2:5020/1 | 1:2/3"
  expect_in "$W/.out" "area FIDO.TALK"
  expect_in "$W/.out" "area BAD"
  expect_not_in "$W/.out" "area PASS.THRU"
}

# --- DATA blocks (docs/config.md) -------------------------------------------------------------

case_example_data_address() {
  data_home data-address
  fmsg "$W/net/1.msg" "A" 2:5020/100 "Sysop" 2:5020/9999 "s" "x\r"
  fmsg "$W/net/2.msg" "B" 2:345/6.1 "Sysop" 2:5020/9999 "s" "x\r"
  fmsg "$W/net/3.msg" "C" 1:2/3 "Sysop" 2:5020/9999 "s" "x\r"
  answers SelectFrom MYLINKS
  expect_in "$W/.out" "msg 1 1"
  expect_in "$W/.out" "msg 2 1"
  expect_in "$W/.out" "msg 3 0"
}

case_example_data_addressname() {
  data_home data-addressname
  fmsg "$W/net/1.msg" "Max Power" 2:5020/1 "Sysop" 2:5020/9999 "s" "x\r"
  fmsg "$W/net/2.msg" "Max Power" 2:5020/2 "Sysop" 2:5020/9999 "s" "x\r"
  answers SelectFrom BOSSES
  expect_in "$W/.out" "msg 1 1"
  expect_in "$W/.out" "msg 2 0"
}

# Blocks whose users are not built yet, or that only name things: read and listed.
case_example_data_blocks_that_are_read_and_listed() {
  data_home data-addresspacker "$(example data-pktlength)" "$(example data-path)"
  mkdir -p "$W/var/spool/binkd/inbound"
  printf '%s\n' "do t = 1 to 3" "  type = word('ADDRESSPACKER PKTLENGTH PATH', t)" \
    "  call GetBlockList 'b', type" "  say type b.0 b.1" "end" >"$W/s.cmd"
  tovel -C s
  expect_rc 0
  expect_in "$W/.out" "ADDRESSPACKER 1 PACKING"
  expect_in "$W/.out" "PKTLENGTH 1 PKTMAX"
  expect_in "$W/.out" "PATH 1 INBOUND"
  expect_not_in "$W/tovel.log" "path doesn't exist"
}

case_example_data_attribute() {
  data_home data-attribute
  ATTR=2 fmsg "$W/net/1.msg" "A" 2:5020/1 "Sysop" 2:5020/9999 "s" "x\r"          # CRASH
  ATTR=$((2 | 512)) fmsg "$W/net/2.msg" "A" 2:5020/1 "Sysop" 2:5020/9999 "s" "x\r" # CRASH HOLD
  ATTR=1 fmsg "$W/net/3.msg" "A" 2:5020/1 "Sysop" 2:5020/9999 "s" \
    "\001FLAGS K/S\rx\r"                                                           # PRIVATE K/S
  ATTR=1 fmsg "$W/net/4.msg" "A" 2:5020/1 "Sysop" 2:5020/9999 "s" "x\r"          # PRIVATE
  answers Select CRASHONLY
  expect_in "$W/.out" "msg 1 1"
  expect_in "$W/.out" "msg 2 0"
  expect_in "$W/.out" "msg 3 1"
  expect_in "$W/.out" "msg 4 0"
}

# Today decides: the answers are worked out here from the clock.
case_example_data_date_and_dayofweek() {
  data_home data-date "$(example data-dayofweek)"
  fmsg "$W/net/1.msg" "A" 2:5020/1 "Sysop" 2:5020/9999 "s" "x\r"
  local day newyear=0 weekend=0
  day=$(date +%a)
  { [ "$(date +%-d.%-m)" = 1.1 ] && { [ "$day" = Mon ] || [ "$day" = Tue ]; }; } && newyear=1
  [ "$(date +%-d.%-m.%Y)" = 31.12.2025 ] && newyear=1
  { [ "$day" = Sat ] || [ "$day" = Sun ]; } && weekend=1
  printf '%s\n' "say 'answers' Select('NEWYEAR') Select('WEEKEND')" >"$W/s.cmd"
  tovel -C s
  expect_rc 0
  expect_in "$W/.out" "answers $newyear $weekend"
}

case_example_data_fileage() {
  mkdir -p "$W/var/spool/fido/flags"
  data_home data-fileage
  printf '%s\n' "say 'stale' Select('STALE')" >"$W/s.cmd"
  touch -d '8 days ago' "$W/flags/poll.flg"
  tovel -C s
  expect_in "$W/.out" "stale 1"
  touch "$W/flags/poll.flg" "$W/var/spool/fido/flags/a.flg"
  tovel -C s
  expect_in "$W/.out" "stale 0"
  touch -d '2 days ago' "$W/var/spool/fido/flags/b.flg"  # older than a day and a half hour
  tovel -C s
  expect_in "$W/.out" "stale 1"
}

case_example_data_files() {
  mkdir -p "$W/var/spool/fido/flags"
  data_home data-files
  printf '%s\n' "say 'poll' Select('POLLFLAGS')" >"$W/s.cmd"
  tovel -C s
  expect_in "$W/.out" "poll 0"
  touch "$W/flags/poll.flg"
  tovel -C s
  expect_in "$W/.out" "poll 1"
  touch "$W/flags/stop.flg"
  tovel -C s
  expect_in "$W/.out" "poll 0"
  touch "$W/var/spool/fido/flags/urgent.flg"
  tovel -C s
  expect_in "$W/.out" "poll 1"
}

case_example_data_messageage() {
  data_home data-messageage
  local three_days
  three_days=$(LC_ALL=C date -d '3 days ago' '+%d %b %y  %H:%M:%S')
  fmsg "$W/net/1.msg" "A" 2:345/6 "Sysop" 2:5020/9999 "s" "x\r"
  DATE=$three_days fmsg "$W/net/2.msg" "A" 2:5020/100 "Sysop" 2:5020/9999 "s" "x\r"
  DATE=$three_days fmsg "$W/net/3.msg" "A" 2:345/6 "Sysop" 2:5020/9999 "s" "x\r"
  answers SelectFrom OLD
  expect_in "$W/.out" "msg 1 1"
  expect_in "$W/.out" "msg 2 1"
  expect_in "$W/.out" "msg 3 0"
}

case_example_data_messagelength() {
  data_home data-messagelength
  fmsg "$W/net/1.msg" "A" 2:5020/1 "Sysop" 2:5020/9999 "s" "$(head -c 17000 /dev/zero | tr '\0' x)\r"
  fmsg "$W/net/2.msg" "A" 2:5020/1 "Sysop" 2:5020/9999 "s" "short\r"
  answers Select LONG
  expect_in "$W/.out" "msg 1 1"
  expect_in "$W/.out" "msg 2 0"
}

case_example_data_text() {
  data_home data-text
  fmsg "$W/net/1.msg" "Max Power" 2:5020/1 "Sysop" 2:5020/9999 "Weekly statistics" \
    "AREA:R50.SYSOP\rx\r"
  fmsg "$W/net/2.msg" "Max Payne" 2:5020/1 "Sysop" 2:5020/9999 "Weekly" "AREA:R50.TALK\rx\r"
  printf '%s\n' "call Scan 'NETMAIL'" \
    "do n = 1 while ReadMsg(); say 'msg' n Select('BOSS') Select('STAT') Select('LOCALS'); end" \
    >"$W/s.cmd"
  tovel -C s
  expect_rc 0
  expect_in "$W/.out" "msg 1 1 1 1"
  expect_in "$W/.out" "msg 2 0 0 0"
}

# A nodelist of net 2:2448: the host, and hub 100 with the nodes 101 and 67.
nodelist_2448() {
  mkdir -p "$1"
  printf '%s\r\n' \
    ';A FidoNet Nodelist for Friday, January 8, 2021 -- Day number 008 : 12345' \
    'Zone,2,Europe,Somewhere,ZC,-Unpublished-,300,CM' \
    'Region,24,Germany,Somewhere,RC,-Unpublished-,300' \
    'Host,2448,Essen,Essen,NC,-Unpublished-,300' \
    'Hub,100,Hub_100,Essen,Hub_Op,-Unpublished-,300' \
    ',101,Neighbour,Essen,Nick_Near,-Unpublished-,300' \
    ',67,Node_67,Essen_Ost,Ivan_Petrov,49-201-555,9600,CM' >"$1/NODELIST.008"
}

case_example_data_nodelist() {
  nodelist_2448 "$W/var/spool/fido/nodelist"
  data_home data-nodelist
  printf '%s\n' "say 'uplink' GetUplink('2:2448/67')" >"$W/s.cmd"
  tovel -C s
  expect_rc 0
  expect_in "$W/.out" "uplink 2:2448/100"
  [ -f "$W/var/spool/fido/nodelist/nodeidx.ndx" ] || fail "no index beside the nodelist"
  [ -f "$W/var/spool/fido/nodelist/ver9idx.v9x" ] || fail "no compiled nodelist beside it"
}

case_example_data_passwordaddress_and_passwordname() {
  data_home data-passwordaddress "$(example data-passwordname)"
  fmsg "$W/net/1.msg" "Max Power" 2:5020/1 "Sysop" 2:5020/9999 "secret" "x\r"
  fmsg "$W/net/2.msg" "Max Power" 2:5020/1 "Sysop" 2:5020/9999 "wrong" "x\r"
  fmsg "$W/net/3.msg" "Max Payne" 2:5020/2 "Sysop" 2:5020/9999 "SECRET" "x\r"
  printf '%s\n' "call Scan 'NETMAIL'" \
    "do n = 1 while ReadMsg(); say 'msg' n SelectFrom('PWD') SelectFrom('PWN'); end" >"$W/s.cmd"
  tovel -C s
  expect_rc 0
  expect_in "$W/.out" "msg 1 1 1"
  expect_in "$W/.out" "msg 2 0 0"
  expect_in "$W/.out" "msg 3 0 0"
  expect_not_in "$W/tovel.log" "secret"
}

case_example_data_readdresslist() {
  data_home data-readdresslist
  fmsg "$W/net/1.msg" "A" 2:5020/100 "Sysop" 2:5020/9999 "s" "x\r"
  fmsg "$W/net/2.msg" "A" 2:5020/200 "Sysop" 2:5020/9999 "s" "x\r"
  answers SelectFrom MOVED
  expect_in "$W/.out" "msg 1 1"
  expect_in "$W/.out" "msg 2 0"
}

# route_each TAG DEST...: one netmail message to each DEST; "DEST -> ROUTE BOX" in $W/.out
# after SetRouting TAG, BOX the file box of a packet area that its copy routed by TAG goes
# to: fidonet.ZONE.NET.NODE.POINT.FLAVOUR.
route_each() {
  local tag=$1 n=0 dest
  shift
  mkdir -p "$W/box"
  echo "PKTAREA box BOX b-box" >>"$W/tovel.cfg"
  for dest in "$@"; do
    n=$((n + 1))
    fmsg "$W/net/$n.msg" "A" 2:5020/9999 "B" "$dest" "s" "x\r"
  done
  cat >"$W/s.cmd" <<REXX
call Scan 'NETMAIL'
do while ReadMsg()
  call SetRouting '$tag'
  p = CopyArea('BOX', '-u $tag')
  p = left(p, lastpos('/', p) - 1)
  say ExpandMacro('to') '->' GetRouting() substr(p, lastpos('/', p) + 1)
end
REXX
  tovel -C s
  expect_rc 0
}

case_example_data_routing() {
  data_home data-routing
  route_each ROUTE 2:5020/1.5 2:5020/77 2:345/6.1 1:2/3
  expect_in "$W/.out" "2:5020/1.5 -> 2:5020/1 fidonet.2.5020.1.0.Crash"
  expect_in "$W/.out" "2:5020/77 -> 2:5020/77 fidonet.2.5020.77.0.Hold"
  expect_in "$W/.out" "2:345/6.1 -> 2:5020/1 fidonet.2.5020.1.0.Normal"
  expect_in "$W/.out" "1:2/3 -> 1:2/3 fidonet.1.2.3.0.Normal"
}

case_example_data_routing_netmail_does_what_its_comments_say() {
  nodelist_2448 "$W/ndl"
  data_home data-routing-netmail "DATA NODELIST world" "ndl 2 $W/ndl nodelist" "#END#"
  ATTR=2 route_each NETMAIL 2:2448/101.3 2:2448/67 2:2448/67.1 2:5020/1 1:234/5 3:712/1.4
  expect_in "$W/.out" "2:2448/101.3 -> 2:2448/101 fidonet.2.2448.101.0.Crash"
  expect_in "$W/.out" "2:2448/67 -> 2:2448/100 fidonet.2.2448.100.0.Crash"
  expect_in "$W/.out" "2:2448/67.1 -> 2:2448/100 fidonet.2.2448.100.0.Crash"
  expect_in "$W/.out" "2:5020/1 -> 2:2448/0 fidonet.2.2448.0.0.Hold"
  expect_in "$W/.out" "1:234/5 -> 1:1/0 fidonet.1.1.0.0.Crash"
  expect_in "$W/.out" "3:712/1.4 -> 3:712/1 fidonet.3.712.1.0.Crash"
}

case_example_data_system() {
  home "$(example data-system)" "FIDOAREA sysnet SYSNET MAIN"
  mkdir -p "$W/sysnet"
  fmsg "$W/sysnet/1.msg" "A" 21:1/5 "B" 21:1/7 "s" "x\r"
  fmsg "$W/sysnet/2.msg" "A" 2:345/6 "B" 2:5020/9999 "s" "x\r"
  printf '%s\n' "call Scan 'SYSNET'" "do while ReadMsg(); say 'own' ExpandMacro('system'); end" \
    >"$W/s.cmd"
  tovel -C s
  expect_rc 0
  expect_in "$W/.out" "own 21:1/100"
  expect_in "$W/.out" "own 2:5020/9999"
}

case_example_data_kludge() {
  data_home data-kludge
  fmsg "$W/net/1.msg" "A" 2:5020/1 "B" 2:5020/9999 "s" "${MSGID1}x\r"
  fmsg "$W/net/2.msg" "A" 2:5020/1 "B" 2:5020/9999 "s" "${MSGID1}\001PID: X 1\rx\r"
  fmsg "$W/net/3.msg" "A" 2:5020/1 "B" 2:5020/9999 "s" "x\r"
  answers Select NOPID
  expect_in "$W/.out" "msg 1 1"
  expect_in "$W/.out" "msg 2 0"
  expect_in "$W/.out" "msg 3 0"
}

# --- docs/functions.md ----------------------------------------------------------------------

case_example_fn_nightly_under_regina() {
  home
  cp "$W/tovel.cfg" "$W/nightly.cfg"
  example fn-nightly >"$W/nightly.rexx"
  regina_run ./nightly.rexx
  expect_rc 0
  expect_in "$W/tovel.log" "nightly run started"
  expect_stats "Written : 0"
}

# A REXX line that leaves the first message of NETMAIL in memory.
READ_FIRST="call Scan 'NETMAIL'; call ReadMsg"

case_example_fn_rereadconfig_log_and_clearcaches() {
  home
  std_msgs
  cat >"$W/s.cmd" <<REXX
call lineout 'tovel.cfg', 'FIDOAREA bad LATER'
call lineout 'tovel.cfg'
$(example fn-rereadconfig)
call GetAreaList 'a'
say 'areas' a.0
$(example fn-clearcaches)
n = 2
$READ_FIRST
$(example fn-log)
REXX
  tovel -C s
  expect_rc 0
  expect_in "$W/.out" "areas 5"
  expect_in "$W/tovel.log" "processed 2 messages from Max Power"
}

case_example_fn_dobinkoutbound_and_isbusy() {
  mkdir -p "$W/bink"
  home "BINKAREA bink OUT"
  std_msgs
  run_example fn-dobinkoutbound
  expect_rc 0
  [ -f "$W/bink/139c270f.out" ] || fail "no packet in the outbound: $(ls "$W/bink")"
  expect_in "$W/tovel.log" "Making Binkley Outbound"
  # DoBrakeOutbound on an area without BrakeOutbound builds the Binkley layout.
  printf '%s\n' "call CreateMail 'OUT', '@2:345/67'" "call DoBrakeOutbound 'OUT'" >"$W/b.cmd"
  tovel -C b
  expect_rc 0
  expect_in "$W/tovel.log" "Making BrakeOutbound"
  [ -f "$W/bink/01590043.out" ] || fail "no Binkley packet: $(ls "$W/bink")"
  run_example fn-isbusy
  expect_not_in "$W/.out" "the mailer is talking"
  : >"$W/bink/01590043.bsy"
  run_example fn-isbusy
  expect_in "$W/.out" "the mailer is talking to 2:345/67"
}

# Only what waits for 2:5020/1 moves; the flow line of another system stays where it is.
case_example_fn_reroute_outbound() {
  mkdir -p "$W/bink"
  home "BINKAREA bink OUT"
  printf '/files/a.zip\n' >"$W/bink/139c0001.flo"
  printf '/files/b.zip\n' >"$W/bink/139c0003.flo"
  run_example fn-reroute-outbound
  expect_rc 0
  [ ! -s "$W/bink/139c0001.flo" ] || fail "left for 2:5020/1: $(cat "$W/bink/139c0001.flo")"
  expect_in "$W/bink/139c0002.flo" "/files/a.zip"
  expect_in "$W/bink/139c0003.flo" "/files/b.zip"
  expect_not_in "$W/bink/139c0002.flo" "/files/b.zip"
}

case_example_fn_scan_twice() {
  home
  std_msgs
  run_example fn-scan
  expect_rc 0
  expect_in "$W/.out" "2 new message(s)"
  run_example fn-scan
  expect_in "$W/.out" "0 new message(s)"
}

case_example_fn_readmsg() {
  home
  std_msgs
  run_example fn-readmsg
  expect_rc 0
  expect_in "$W/.out" "Max Power wrote: Weekly statistics"
  expect_in "$W/.out" "Ivan Petrov wrote: Hello"
}

case_example_fn_renumber() {
  home
  fmsg "$W/net/3.msg" "A" 2:5020/1 "B" 2:5020/9999 "s" "x\r"
  fmsg "$W/net/7.msg" "A" 2:5020/1 "B" 2:5020/9999 "s" "x\r"
  run_example fn-renumber "$READ_FIRST"
  expect_rc 0
  [ "$(cd "$W/net" && echo *.msg)" = "1.msg 2.msg" ] || fail "renumbered: $(ls "$W/net")"
}

case_example_fn_getarealist_getblocklist() {
  home "DATA ADDRESS LINKS" "2:5020/*" "#END#" "DATA ADDRESS UPLINKS" "2:5020/1" "#END#"
  { example fn-getarealist; example fn-getblocklist; } >"$W/s.cmd"
  tovel -C s
  expect_rc 0
  local tag
  for tag in NETMAIL OUTBOX BAD INBOUND; do expect_in "$W/.out" "area $tag"; done
  expect_in "$W/.out" "ADDRESS block LINKS"
  expect_in "$W/.out" "ADDRESS block UPLINKS"
}

case_example_fn_getechoname_and_getecholinks() {
  # The configuration line the example names in its comment.
  mkdir -p "$W/jam"
  home "$(example fn-getecholinks | sed -n 's|^/\* \(ECHOAREA .*\) \*/$|\1|p')"
  std_msgs
  { echo "call Scan 'INBOUND'; call ReadMsg"; example fn-getechoname; example fn-getecholinks; } \
    >"$W/s.cmd"
  tovel -C s
  expect_rc 0
  expect_in "$W/tovel.log" "echomail in FIDO.TALK"
  expect_in "$W/.out" "2:5000/2.7 2:5000/1"
  expect_in "$W/.out" "$(printf '2:5000/2.7\n2:5000/1')"
}

case_example_fn_defdatablock() {
  home
  std_msgs
  { example fn-defdatablock
    echo "call GetBlockList 'b', 'ADDRESS'; say 'address' b.1"
    echo "call GetBlockList 'b', 'NAME'; say 'name' b.1"
    echo "$READ_FIRST; say 'links' SelectFrom('LINKS') Select('FRIENDS')"; } >"$W/s.cmd"
  tovel -C s
  expect_rc 0
  expect_in "$W/.out" "address LINKS"
  expect_in "$W/.out" "name FRIENDS"
  expect_in "$W/.out" "links 1 0"
}

case_example_fn_defkeyword() {
  mkdir -p "$W/var/spool/fido/outbox"
  printf '%s\n' "MAINADDRESS 2:5020/9999 fidonet" >"$W/tovel.cfg"
  { example fn-defkeyword; echo "call GetAreaList 'a'; say 'areas' a.1"; } >"$W/s.cmd"
  tovel -C s
  expect_rc 0
  expect_in "$W/.out" "areas OUTBOX"
  expect_in "$W/second.log" "DeRegistering REXX functions"
  expect_not_in "$W/tovel.log" "DeRegistering REXX functions"
}

case_example_fn_global_variables() {
  home
  { echo "n = 5"; example fn-setglobalvar; echo "n = 'gone'"; example fn-getglobalvar
    echo "say 'counter' n"; echo "call UnSetGlobalVar 'counter'"; example fn-getglobalvar
    echo "say 'unset' n"; } >"$W/s.cmd"
  tovel -C s
  expect_rc 0
  expect_in "$W/.out" "counter 5"
  expect_in "$W/.out" "unset 0"
}

case_example_fn_rxsearch() {
  home
  fmsg "$W/net/1.msg" "A" 2:5020/1 "B" 2:5020/9999 "Re: statistics of the week" "x\r"
  run_example fn-rxsearch "$READ_FIRST"
  expect_rc 0
  [ "$(tail -n 2 "$W/.out" | tr '\n' ' ')" = "1 0 " ] || fail "answers: $(tail -n 2 "$W/.out")"
  expect_in "$W/tovel.log" "  statistics"
  tovel -C -i ex
  [ "$(tail -n 2 "$W/.out" | tr '\n' ' ')" = "1 1 " ] || fail "with -i: $(tail -n 2 "$W/.out")"
}

case_example_fn_unpack() {
  command -v zip >/dev/null && command -v unzip >/dev/null || {
    echo "  skipped: zip/unzip not installed" >&2
    return
  }
  local spool=$W/var/spool/fido
  mkdir -p "$spool/inbound" "$spool/inbound2" "$spool/unpacked"
  cp "$TOVEL_SRC/examples/compress.cfg" "$W/"
  home "COMPRESSFILE compress.cfg" "DATA PATH INBOUNDS" "$spool/inbound2" "#END#"
  printf 'one' >"$W/0000aaaa.pkt"
  printf 'two' >"$W/0000bbbb.pkt"
  (cd "$W" && zip -q -j "$spool/inbound/0012abcd.mo0" 0000aaaa.pkt &&
    zip -q -j "$spool/inbound2/0012abcd.tu0" 0000bbbb.pkt)
  run_example fn-unpack
  expect_rc 0
  [ "$(cat "$spool/inbound/0000aaaa.pkt")" = one ] || fail "inbound not unpacked into itself"
  [ "$(cat "$spool/unpacked/0000bbbb.pkt")" = two ] || fail "INBOUNDS not unpacked into the work directory"
  [ -z "$(ls "$spool/inbound2")" ] || fail "inbound2 holds $(ls "$spool/inbound2")"
}

case_example_fn_packpkt() {
  command -v zip >/dev/null && command -v unzip >/dev/null || {
    echo "  skipped: zip/unzip not installed" >&2
    return
  }
  mkdir -p "$W/pkt" "$W/outbound"
  cp "$TOVEL_SRC/examples/compress.cfg" "$W/"
  home "COMPRESSFILE compress.cfg" "PKTAREA pkt OUTPKT" "BINKAREA outbound OUTBOUND" \
    "DATA ADDRESSPACKER PACKING" "2:5020/1 ZIP 512k" "#END#"
  run_example fn-packpkt "call CreateMail 'OUTPKT', '@2:5020/1 Sysop', '-s @Hello', '-l @Hi.'"
  expect_rc 0
  [ -z "$(ls "$W/pkt")" ] || fail "packets left: $(ls "$W/pkt")"
  local arc
  arc=$(sed -n 's/^#//p' "$W/outbound/139c0001.flo")
  [ -f "$arc" ] && unzip -Z1 "$arc" | grep -q '\.pkt$' || fail "flow: $(cat "$W/outbound/139c0001.flo")"
}

case_example_fn_isdupe() {
  home
  std_msgs
  cp -p "$W/in/1.msg" "$W/in/2.msg"
  run_example fn-isdupe
  expect_rc 0
  expect_count "$W/tovel.log" "duplicate: 2:5020/100 12345678" 1
}

case_example_fn_nodelist_functions() {
  nodelist_2448 "$W/var/spool/fido/nodelist"
  nodelist_2448 "$W/points"
  home "DATA NODELIST world" "ndx 2 $W/var/spool/fido/nodelist nodelist" "#END#" \
    "DATA NODELIST points" "pts 2 $W/points nodelist" "#END#" \
    "DATA NODELIST other" "oth 2 $W/points nodelist" "#END#"
  { example fn-getnodelistrecord; echo "say 'stem' n.0 '|' n.1 '|' n.2 '|' n.3"
    example fn-getnodelistblock
    example fn-activenodelists; echo "call GetNodelistBlock 'b'"
    echo "say 'uplink' GetUplink('2:2448/67') GetNodelistRecord('n', 0, '2:2448/67', 'points')"
  } >"$W/s.cmd"
  tovel -C s
  expect_rc 0
  expect_in "$W/.out" ",67,Node_67,Essen_Ost,Ivan_Petrov,49-201-555,9600,CM"
  expect_in "$W/.out" "stem 3 | 67 | Node_67 | Essen_Ost,Ivan_Petrov,49-201-555,9600,CM"
  expect_in "$W/.out" "ndx 2 0 $W/var/spool/fido/nodelist/ NODELIST.008"
  # World on, the others off: the look-up still answers, the points block no more.
  expect_in "$W/.out" "uplink 2:2448/100"
  expect_not_in "$W/.out" "uplink 2:2448/100 ,67"
}

case_example_fn_routing() {
  nodelist_2448 "$W/ndl"
  home "DATA NODELIST world" "ndl 2 $W/ndl nodelist" "#END#" \
    "DATA ROUTING route" "2:2448/# 2:2448/*" "#END#" "DATA ADDRESS uplinks" "2:5020/1" "#END#"
  fmsg "$W/net/1.msg" "A" 2:5020/9999 "B" 2:2448/101 "s" "x\r"
  { echo "$READ_FIRST"; example fn-routing; echo "say 'then' GetRouting()"; } >"$W/s.cmd"
  tovel -C s
  expect_rc 0
  expect_in "$W/.out" "2:2448/100"
  expect_in "$W/.out" "then 2:5020/1"
}

# show_msgs DIR: "N|from|to|subject|attributes" in $W/.show for every message N of the
# FIDO area whose directory is DIR (the area SHOWN, defined for this).
show_msgs() {
  echo "FIDOAREA $1 SHOWN" >>"$W/tovel.cfg"
  printf '%s\n' "call Scan 'SHOWN'" "do n = 1 while ReadMsg()" \
    "  say n'|'ExpandMacro('fromname') ExpandMacro('from')'|'ExpandMacro('toname'),"  \
    "    ExpandMacro('to')'|'ExpandMacro('subject')'|'ExpandMacro('attributes')" "end" >"$W/show.cmd"
  (cd "$W" && TOVEL="$W" "$TOVEL_BIN" -C show >"$W/.show" 2>&1)
}

case_example_fn_copyarea_and_kill() {
  home "DATA ADDRESS FORUPLINK" "2:345/*" "#END#" "DATA SUBJECT SPAM" "Hello" "#END#"
  std_msgs
  run_example fn-copyarea
  expect_rc 0
  [ "$(ls "$W/out")" = "1.msg" ] || fail "copies: $(ls "$W/out")"
  expect_in "$W/tovel.log" "   Copied to area OUTBOX"
  run_example fn-kill
  expect_rc 0
  [ "$(ls "$W/net")" = "1.msg" ] || fail "left after the kill: $(ls "$W/net")"
}

case_example_fn_move_out_of_a_packet() {
  home "PKTAREA pkt INPKT" "FIDOAREA gone GONE"
  mkdir -p "$W/pkt" "$W/gone"
  echo "call CreateMail 'INPKT', '@2:5020/9999 Sysop', '-s @in a packet'" >"$W/a.cmd"
  tovel -C a
  touch -d '1 hour ago' "$W"/pkt/*.pkt
  # The copy to GONE fails: its directory is gone.
  run_example fn-move "address system 'rmdir gone'; call Scan 'INPKT'; call ReadMsg; tag = 'GONE'"
  expect_rc 3
  expect_in "$W/tovel.log" "REXX (MOVE), move failed"
  expect_in "$W/tovel.log" "   Moved to area BAD"
  [ -f "$W/bad/1.msg" ] || fail "not moved to BAD"
  [ -z "$(ls "$W/pkt")" ] || fail "left in the packet area: $(ls "$W/pkt")"
}

case_example_fn_createmail() {
  home
  run_example fn-createmail "report.0 = 2; report.1 = 'Tossed: 12'; report.2 = 'Dupes: 1'"
  expect_rc 0
  show_msgs net
  expect_in "$W/.show" "1|tovel 2:5020/9999|Uplink 2:5020/1|Daily report|"
  grep -q "Tossed: 12" "$W/net/1.msg" && grep -q "Dupes: 1" "$W/net/1.msg" ||
    fail "the report lines are not in the text"
}

case_example_fn_bounce() {
  home
  std_msgs
  printf '%s\r\n' "Hello %%FROMNAME%%, nobody of that name lives here." >"$W/tpl/nouser.tpl"
  run_example fn-bounce "$READ_FIRST; knownuser = 0"
  expect_rc 0
  expect_in "$W/tovel.log" "   Bounced"
  show_msgs net
  expect_in "$W/.show" "1|tovel 1.46 2:5020/9999|Max Power 2:5020/100|Undeliverable: Weekly statistics|"
  grep -q "Hello Max Power, nobody of that name lives here." "$W"/net/*.msg ||
    fail "the template is not in the bounce"
}

case_example_fn_changemail() {
  home
  ATTR=1 fmsg "$W/net/1.msg" "Max Power" 2:5020/100 "Sysop" 2:5020/9999 "s" "x\r"
  run_example fn-changemail "$READ_FIRST"
  expect_rc 0
  expect_in "$W/tovel.log" "   Message Changed"
  show_msgs net
  expect_in "$W/.show" "1|Max Power 2:5020/100|Point Seven 2:5020/1.7|s|CRASH"
  expect_not_in "$W/.show" "PRIVATE"
}

case_example_fn_header() {
  home
  std_msgs
  run_example fn-header "$READ_FIRST"
  expect_rc 0
  grep -qx "CRASH CHANGED INTL" "$W/.out" || fail "attributes: $(cat "$W/.out")"
  expect_in "$W/tovel.log" "   Changed Flavour to CRASH"
  expect_in "$W/tovel.log" "   SetMessageTime: 01 Feb 25  10:20:30"
  show_msgs net
  expect_in "$W/.show" "1|Max Power 2:5020/100|Sysop 2:345/6|Weekly statistics|CRASH"
}

case_example_fn_text_operations() {
  home
  fmsg "$W/net/1.msg" "Max Power" 2:5020/100 "Sysop" 2:5020/9999 "Access" \
    "${MSGID1}\001PID: Ed 1\rMy password is secret.\r--- \r * Origin: Power (2:5020/100)\r"
  {
    echo "$READ_FIRST"
    example fn-addline
    example fn-substtext
    example fn-killkludge
    example fn-getmsg
  } >"$W/ex.cmd"
  tovel -C ex
  expect_rc 0
  tail -c +191 "$W/net/1.msg" | tr '\r\001' '\n@' | tr -d '\0' >"$W/b"
  expect_in "$W/b" "My ******** is secret."
  expect_in "$W/b" "@MSGID: 2:5020/100 12345678"
  expect_in "$W/b" "@INTL 2:5020/9999 2:5020/100"
  expect_not_in "$W/b" "@PID"
  grep -A1 -x ' \* Origin: Power (2:5020/100)' "$W/b" | grep -qx 'Forwarded to Sysop by the robot' ||
    fail "the added line is not after the origin line: $(cat "$W/b")"
  # GetRawMsg read the text as changed so far, kludges as stored.
  expect_in "$W/tovel.log" "My ******** is secret."
  expect_in "$W/tovel.log" "\\x01MSGID: 2:5020/100 12345678"
}

case_example_fn_mail_options() {
  home
  std_msgs
  run_example fn-options "$READ_FIRST"
  expect_rc 0
  show_msgs net
  expect_in "$W/.show" "3|Max Power 2:5020/100|Ivan Petrov 2:345/6|Re: your question|KILLSENT"
}

# trails AREA: the SEEN-BY and PATH lines of the messages of AREA, one "n|line" each.
trails() {
  printf '%s\n' "call Scan '$1'" "do n = 1 while ReadMsg()" "  call GetKludges 'k.'" \
    "  do i = 1 to k.0" "    if wordpos(word(k.i, 1), 'SEEN-BY: PATH:') > 0 then say n'|'k.i" \
    "  end" "end" >"$W/trails.cmd"
  (cd "$W" && TOVEL="$W" "$TOVEL_BIN" -C trails 2>&1) | grep "^[0-9]*[|]" >"$W/.trails"
}

# The copy for the link gets this node and the link in SEEN-BY and this node in PATH; the
# base copy, and the message it was made from, keep the lines they came with. Netmail is
# not changed.
case_example_fn_options_trail() {
  home "FIDOAREA talk FIDO.TALK echomail" "PKTAREA outpkt OUTPKT"
  mkdir -p "$W/talk" "$W/outpkt"
  fmsg "$W/in/1.msg" "Max Power" 2:5020/100 "All" 2:5020/9999 "Echo test" \
    "AREA:FIDO.TALK\r${MSGID1}Talk.\r * Origin: Power (2:5020/100)\rSEEN-BY: 5020/100 5021/7\r\001PATH: 5020/100\r"
  run_example fn-options-trail "call Scan 'INBOUND'; call ReadMsg; tag = 'FIDO.TALK'"
  expect_rc 0
  trails OUTPKT
  [ "$(tr '\n' '#' <"$W/.trails")" = "1|SEEN-BY: 5020/2 100 9999 5021/7#1|PATH: 5020/100 9999#" ] ||
    fail "sent on: $(cat "$W/.trails")"
  for a in FIDO.TALK INBOUND; do
    trails $a
    [ "$(tr '\n' '#' <"$W/.trails")" = "1|SEEN-BY: 5020/100 5021/7#1|PATH: 5020/100#" ] ||
      fail "$a: $(cat "$W/.trails")"
  done
  std_msgs
  printf '%s\n' "$READ_FIRST" "call CopyArea 'OUTBOX', '-b @2:5020/9999'" >"$W/s.cmd"
  tovel -C s
  expect_rc 0
  expect_in "$W/tovel.log" "new mail: netmail, SEEN-BY and PATH (-b) left alone"
  trails OUTBOX
  [ ! -s "$W/.trails" ] || fail "netmail got: $(cat "$W/.trails")"
}

case_example_fn_select() {
  mkdir -p "$W/links"
  home "$(example data-address)" "FIDOAREA links LINKS"
  std_msgs
  { echo "call Scan 'NETMAIL'; do while ReadMsg()"; example fn-select; echo "end"; } >"$W/s.cmd"
  tovel -C s
  expect_rc 0
  [ "$(ls "$W/links")" = "$(printf '1.msg\n2.msg')" ] || fail "copies to LINKS: $(ls "$W/links")"
  expect_count "$W/.out" "from our net, not a test" 1
  local weekend=0
  case $(date +%a) in Sat | Sun) weekend=2 ;; esac
  expect_count "$W/.out" "weekend" "$weekend"
}

case_example_fn_writestring() {
  home
  mkdir -p "$W/var/spool/fido"
  run_example fn-writestring
  expect_rc 0
  [ "$(tr '\r' '|' <"$W/var/spool/fido/report.txt")" = "$(printf 'Tossed: 12 messages|\nfirst|\nsecond|\n')" ] ||
    fail "report: $(od -c "$W/var/spool/fido/report.txt")"
}

case_example_fn_killfile_and_createfile() {
  home
  mkdir -p "$W/var/spool/fido/flags"
  run_example fn-killfile
  expect_rc 0
  [ ! -e "$W/var/spool/fido/flags/pack.now" ] || fail "pack.now made without toss.now"
  touch "$W/var/spool/fido/flags/toss.now"
  run_example fn-killfile
  [ ! -e "$W/var/spool/fido/flags/toss.now" ] || fail "toss.now left"
  [ -f "$W/var/spool/fido/flags/pack.now" ] || fail "pack.now not made"
}

case_example_fn_checkpath() {
  home
  mkdir -p "$W/var/spool/fido/files" "$W/var/spool/fido/outfiles"
  touch "$W/var/spool/fido/outfiles/nodelist.zip"
  ATTR=16 fmsg "$W/net/1.msg" "Sysop" 2:5020/9999 "Max Power" 2:5020/100 'C:\OUT\NODELIST.ZIP' "x\r"
  ATTR=16 fmsg "$W/net/2.msg" "Sysop" 2:5020/9999 "Max Power" 2:5020/100 'NOSUCH.ZIP' "x\r"
  run_example fn-checkpath
  expect_rc 0
  expect_in "$W/tovel.log" "   New : \`$W/var/spool/fido/outfiles/nodelist.zip'"
  expect_in "$W/tovel.log" "attached files missing: NOSUCH.ZIP"
  expect_count "$W/tovel.log" "attached files missing:" 1
}

# --- docs/macros.md -------------------------------------------------------------------------

case_example_macros() {
  home
  std_msgs
  run_example macros-expand "$READ_FIRST"
  expect_rc 0
  expect_in "$W/tovel.log" "from Max Power (2:5020/100) to Sysop: Weekly statistics"
  [ "$(tail -n 3 "$W/.out" | tr '\n' '|')" = "Weekly statistics|TOVEL 1.46|tovel 1.46|" ] ||
    fail "expanded: $(tail -n 3 "$W/.out")"
  run_example macros-globals
  expect_in "$W/tovel.log" "uplink is 2:5020/1"
}

case_example_macros_in_the_configuration() {
  mkdir -p "$W/fido/netmail" "$W/fido/log"
  { echo "MAINADDRESS 2:5020/9999 fidonet"; example macros-config; } >"$W/tovel.cfg"
  echo "call GetAreaList 'a'; say 'areas' a.0 a.1" >"$W/s.cmd"
  (cd "$W" && FIDOHOME="$W/fido" TOVEL="$W" "$TOVEL_BIN" -C s >"$W/.out" 2>"$W/.err")
  expect_in "$W/.out" "areas 1 NETMAIL"
  expect_in "$W/fido/log/tovel.log" "Executing script"
}

run_cases
