# CheckPath over a Fido netmail area: file-attach subjects from other systems get the paths
# of their files in the configured directories (and never of anything outside them), the
# paths one subject cannot carry go into extra mails of the area; the same through Squish,
# JAM and packet areas; WriteString, KillFile and Createfile from a script.
source "$(dirname "$0")/lib.bash"

setup() {
  mkdir -p "$W/net" "$W/echo" "$W/sq" "$W/jam" "$W/pkt" "$W/a" "$W/b"
  cat >"$W/tovel.cfg" <<CFG
MAINADDRESS 2:5020/9999 fidonet
DEBUG 4
FIDOAREA net NETMAIL
FIDOAREA echo ECHO echomail
SQUISHAREA sq/net SQNET
JAMAREA jam/net JNET
PKTAREA pkt PKTOUT
DATA PATH outfiles
$W/a
$W/b
#END#
CFG
}

field() {
  printf '%s' "$1"
  head -c $(($2 - ${#1})) /dev/zero
}
le16() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $(($1 >> 8)))"; }

# fmsg FILE ATTR SUBJECT: a netmail from 2:5020/9999 to 2:345/6 with that attribute word.
fmsg() {
  {
    field "Sysop" 36
    field "Ivan Petrov" 36
    field "$3" 72
    field "01 Jan 25  10:00:00" 20
    le16 0; le16 6; le16 9999; le16 0; le16 5020; le16 345; le16 2; le16 2; le16 0; le16 0
    le16 0; le16 "$2"; le16 0
    printf '\001INTL 2:345/6 2:5020/9999\rFiles for you.\r\0'
  } >"$1"
  touch -d '1 hour ago' "$1"  # older than MSGSETTLE: written back when changed
}

# subject FILE: the subject field of a *.msg file.
subject() { dd if="$1" bs=1 skip=72 count=72 2>/dev/null | tr -d '\0'; }

# check AREA WHAT: "checked N RESULT" for each message of AREA after CheckPath(WHAT).
check() {
  cat >"$W/c.cmd" <<REXX
call Scan '$1'
do n = 1 while ReadMsg()
  say 'checked' n CheckPath('$2')
end
REXX
  tovel -C c
}

case_fido_attach_paths_found_missing_and_outside() {
  setup
  printf 1 >"$W/a/file1.zip"
  printf 2 >"$W/b/FILE2.ZIP"
  printf 3 >"$W/secret"  # beside the configured directories, not in them
  mkdir "$W/a/sub.zip"   # a directory is no attachment
  fmsg "$W/net/1.msg" 16 'C:\OUT\FILE1.ZIP file2.zip'
  fmsg "$W/net/2.msg" 16 '..\secret ../secret .. sub.zip NOSUCH.ZIP'
  fmsg "$W/net/3.msg" 0 'file1.zip'
  check NETMAIL outfiles
  expect_rc 0
  expect_in "$W/.out" "checked 1 1"
  expect_in "$W/.out" "checked 2 0"
  expect_in "$W/.out" "checked 3 0"
  [ "$(subject "$W/net/1.msg")" = "$W/a/file1.zip $W/b/FILE2.ZIP" ] ||
    fail "subject 1: $(subject "$W/net/1.msg")"
  [ "$(subject "$W/net/2.msg")" = "secret secret .. sub.zip NOSUCH.ZIP" ] ||
    fail "subject 2: $(subject "$W/net/2.msg")"
  [ "$(subject "$W/net/3.msg")" = "file1.zip" ] || fail "subject 3: $(subject "$W/net/3.msg")"
  expect_in "$W/tovel.log" "   CheckPath: subject changed"
  expect_in "$W/tovel.log" "   Old : \`C:\\OUT\\FILE1.ZIP file2.zip'"
  expect_in "$W/tovel.log" "   New : \`$W/a/file1.zip $W/b/FILE2.ZIP'"
  expect_in "$W/tovel.log" "adjust_subj: looking for \`$W/b/secret'... not found"
  expect_in "$W/tovel.log" "msg is not a fileattach, ignored"
  expect_not_in "$W/tovel.log" "$W/secret'"
  [ "$(ls "$W/net" | wc -l)" = 3 ] || fail "extra mails made: $(ls "$W/net")"

  # Checked again, nothing changes: the paths are where they were found.
  check NETMAIL '@path '"$W/a $W/b"
  expect_in "$W/.out" "checked 1 1"
  expect_count "$W/tovel.log" "CheckPath: subject changed" 2
}

case_fido_attach_beyond_one_subject_gets_extra_mails() {
  setup
  local words="" i
  for i in $(seq 10 32); do
    printf x >"$W/b/$i"
    words="$words $i"
  done
  words=${words# }
  fmsg "$W/net/1.msg" 16 "$words"
  check NETMAIL outfiles
  expect_rc 0
  expect_in "$W/.out" "checked 1 1"
  # Every path in exactly one subject of 71 characters at most, in the order given.
  local all="" f s
  for f in $(ls "$W/net" | sort -n); do
    s=$(subject "$W/net/$f")
    [ ${#s} -le 71 ] || fail "subject of $f is ${#s} long"
    all="$all $s"
  done
  [ "$all" = " $(for i in $(seq 10 32); do printf '%s ' "$W/b/$i"; done | sed 's/ $//')" ] ||
    fail "paths across the subjects: $all"
  # As many subjects as paths of this length need, more than ten here.
  local per=$((72 / (${#W} + 6)))
  local extra=$(($(ls "$W/net" | wc -l) - 1))
  [ "$extra" = $(((23 + per - 1) / per - 1)) ] || fail "$extra extra mails, $per paths a subject"
  [ "$extra" -ge 10 ] || fail "only $extra extra mails"
  expect_count "$W/tovel.log" "   Extra mail created by CheckPath in area NETMAIL" "$extra"
  expect_in "$W/tovel.log" "   2 created in NETMAIL"
  expect_in "$W/tovel.log" "Written : $((extra + 1))"  # and the original written back
  # An extra mail is a file attach of its own from us, with its kludges and our Via line.
  tail -c +191 "$W/net/2.msg" | tr '\r\001' '\n@' | tr -d '\0' >"$W/b2"
  expect_in "$W/b2" "@INTL 2:345/6 2:5020/9999"
  expect_in "$W/b2" "@MSGID: 2:5020/9999@fidonet "
  expect_in "$W/b2" "@Via 2:5020/9999@fidonet "
  [ "$(od -An -tu2 -j186 -N2 "$W/net/2.msg" | tr -d ' ')" = 16 ] || fail "extra mail not a file attach"
}

case_extra_mails_in_squish_jam_and_packet_areas() {
  setup
  local i area
  for i in 1 2 3 4 5 6; do printf x >"$W/a/file$i.zip"; done
  for area in SQNET JNET PKTOUT; do
    cat >"$W/s.cmd" <<REXX
call CreateMail '$area', '@2:345/6', '-s @file1.zip file2.zip file3.zip file4.zip file5.zip file6.zip', '-a @FILE'
call Scan '$area'
do while ReadMsg()
  say 'checked' CheckPath('outfiles')
end
call Scan '$area'
do while ReadMsg()
  say 'subject' ExpandMacro('subject')
end
REXX
    tovel -C s
    expect_rc 0
    expect_in "$W/.out" "checked 1"
    expect_count "$W/tovel.log" "   Extra mail created by CheckPath in area $area" 2
    expect_count "$W/.out" "subject " 3
    [ "$area" = PKTOUT ] && continue  # a packet carries file names only
    local got want=""
    got=$(sed -n 's/^subject //p' "$W/.out" | tr ' ' '\n' | sort | tr '\n' ' ')
    want=$(for i in 1 2 3 4 5 6; do echo "$W/a/file$i.zip"; done | sort | tr '\n' ' ')
    [ "$got" = "$want" ] || fail "$area subjects: $got, expected $want"
  done
}

case_checkpath_refusals() {
  setup
  fmsg "$W/net/1.msg" 16 'file1.zip'
  mkdir -p "$W/echo"
  fmsg "$W/echo/1.msg" 16 'file1.zip'
  printf 1 >"$W/a/file1.zip"
  check ECHO outfiles
  expect_rc 0
  expect_in "$W/.out" "checked 1 0"
  expect_in "$W/tovel.log" "no CheckPath possible for echomail area"
  check NETMAIL "@path $W/nosuch $W/a"
  expect_in "$W/.out" "checked 1 1"
  expect_in "$W/tovel.log" "checkpath, path not found: \`$W/nosuch'"
  check NETMAIL nosuchblock
  expect_rc 1
  expect_in "$W/.err" "REXX (CHECKPATH), block undefined : \`nosuchblock'"
}

case_write_create_and_kill_files() {
  setup
  cat >>"$W/tovel.cfg" <<CFG
DATA FILES flags
$W/ready.flg !$W/keep.flg
#END#
CFG
  printf k >"$W/keep.flg"
  cat >"$W/s.cmd" <<REXX
lines.0 = 2
lines.1 = 'first'
lines.2 = 'second'
call WriteString '@files $W/report.txt', 'Report: \'
call WriteString '@files $W/report.txt', ' done '
call WriteString '@files $W/report.txt', 'lines.'
call WriteString '@files $W/report.txt'
say 'create' Createfile('flags') Createfile('flags')
say 'kill' KillFile('flags') KillFile('@files $W/ready.flg')
REXX
  tovel -C s
  expect_rc 0
  printf 'Report: done\r\nfirst\r\nsecond\r\n\r\n' >"$W/want"
  cmp -s "$W/want" "$W/report.txt" || fail "report: $(od -c "$W/report.txt")"
  expect_in "$W/.out" "create 1 0"
  expect_in "$W/.out" "kill 1 0"
  [ -f "$W/keep.flg" ] || fail "excluded flag deleted"
  [ ! -e "$W/ready.flg" ] || fail "flag left"
  expect_in "$W/tovel.log" "CreateFile: error creating  file \`$W/ready.flg'"
  expect_in "$W/tovel.log" "kill_file: error deleting  file \`$W/ready.flg'"
}

run_cases
