# Unpack with the archivers Debian ships, configured by examples/compress.cfg as it is:
# real arcmail from zip and arj, hostile archives, packets already in the inbound.
source "$(dirname "$0")/lib.bash"

for p in zip unzip arj lha python3; do
  if ! command -v "$p" >/dev/null; then
    echo "  skipped: $p is not installed (tools/setup.sh test)" >&2
    echo "0 passed, 0 failed"
    exit 0
  fi
done

# A home with the example archiver file, inbound directories in/ and in2/, a
# directory work/ and a PATH block naming both inbounds.
setup() {
  mkdir -p "$W/in" "$W/in2" "$W/work"
  cp "$TOVEL_SRC/examples/compress.cfg" "$W/compress.cfg"
  cat >"$W/tovel.cfg" <<CFG
MAINADDRESS 2:5020/9999 fidonet
LOGFILE tovel.log
DEBUG 4
COMPRESSFILE compress.cfg
DATA PATH INBOUNDS
in
$W/in2
#END#
CFG
}

# packet FILE TEXT: a stand-in for a packet (Unpack only moves them).
packet() { printf '%s' "$2" >"$1"; }

# Only the archivers' own output may say more: every file below $W but those listed.
expect_files() {
  local got want
  got=$(cd "$W" && find in in2 work -mindepth 1 | sort | tr '\n' ' ')
  want=$(printf '%s\n' "$@" | sort | tr '\n' ' ')
  [ "$got" = "$want" ] || fail "files: '$got', expected '$want'"
}

case_zip_and_arj_arcmail_become_packets() {
  setup
  mkdir "$W/src"
  packet "$W/src/0000AAAA.PKT" "zip packet"
  packet "$W/src/0000bbbb.pkt" "arj packet"
  packet "$W/src/readme.txt" "not a packet"
  (cd "$W/src" && zip -q -j "$W/in/0012abcd.mo0" 0000AAAA.PKT readme.txt &&
    arj a -e -y "$W/in2/0012abcd.TU1" 0000bbbb.pkt >/dev/null)
  packet "$W/in/0012abcd.we0" ""  # empty: skipped
  printf "call Unpack 'INBOUNDS'\n" >"$W/u.cmd"
  tovel u
  expect_rc 0
  expect_files in/0000AAAA.PKT in/0012abcd.we0 in2/0000bbbb.pkt
  [ "$(cat "$W/in/0000AAAA.PKT")" = "zip packet" ] || fail "zip packet changed"
  expect_in "$W/tovel.log" "Unpacking archive: $W/in/0012abcd.mo0 into workdir: $W/in/ - ok"
  expect_in "$W/tovel.log" "Unpacking archive: $W/in2/0012abcd.TU1 into workdir: $W/in2/ - ok"
  expect_stats "Written : 0"
}

# The second argument sets the work directory, and later calls keep it.
case_work_directory_stays_set() {
  setup
  packet "$W/0000aaaa.pkt" "one"
  packet "$W/0000bbbb.pkt" "two"
  (cd "$W" && zip -q -j in/0012abcd.sa0 0000aaaa.pkt && zip -q -j in/0012abcd.su0 0000bbbb.pkt)
  cat >"$W/v.cmd" <<'REXX'
call Unpack '@path in', '@path work'
call Unpack 'INBOUNDS'
REXX
  mv "$W/in/0012abcd.su0" "$W/in2/"
  tovel v
  expect_rc 0
  expect_files work/0000aaaa.pkt work/0000bbbb.pkt
}

# Members named ../x, absolute paths and links never land outside the target; unzip warns
# of the names it changed and ends with 1, so that archive stays, with nothing taken out.
# An archive holding a link beside a packet: the packet comes out, the link does not.
case_hostile_zips_write_nothing_outside() {
  setup
  echo original >"$W/target"
  python3 - "$W" <<'PY'
import stat, sys, zipfile
w = sys.argv[1]
def link(z, name, to):
    info = zipfile.ZipInfo(name)
    info.create_system = 3
    info.external_attr = (stat.S_IFLNK | 0o777) << 16
    z.writestr(info, to)
with zipfile.ZipFile(w + '/in/0012abcd.fr0', 'w') as z:
    z.writestr('../evil.pkt', 'evil')
    z.writestr(w + '/abs.pkt', 'absolute')
    link(z, 'link.pkt', w + '/target')
    z.writestr('link.pkt', 'through the link')
with zipfile.ZipFile(w + '/in/0012abcd.fr1', 'w') as z:
    link(z, 'link.pkt', w + '/target')
    link(z, 'up', '..')
    z.writestr('up/evil2.pkt', 'evil')
    z.writestr('0000good.pkt', 'good')
PY
  printf "call Unpack '@path in'\n" >"$W/u.cmd"
  tovel u
  expect_rc 3  # an archive left for a later run
  # unzip -j takes up/evil2.pkt for evil2.pkt: a packet of the target like any other.
  expect_files in/0012abcd.fr0 in/0000good.pkt in/evil2.pkt
  [ "$(cat "$W/target")" = original ] || fail "the link's target was written"
  for f in evil.pkt abs.pkt evil2.pkt in/evil.pkt in/abs.pkt; do
    [ ! -e "$W/$f" ] || fail "$f was written"
  done
  expect_in "$W/tovel.log" "0012abcd.fr0 into workdir: $W/in - error: packer reported 1"
  expect_stats "Left : 1  Set aside : 0"
}

# A packet of the archive named like an untossed one in the inbound: both stay.
case_name_collision_keeps_both() {
  setup
  packet "$W/in/0000aaaa.pkt" "untossed"
  packet "$W/0000aaaa.pkt" "from the archive"
  (cd "$W" && zip -q -j in/0012abcd.th0 0000aaaa.pkt)
  printf "call Unpack '@path in'\n" >"$W/u.cmd"
  tovel u
  expect_rc 0
  [ "$(cat "$W/in/0000aaaa.pkt")" = untossed ] || fail "the untossed packet was replaced"
  local other
  other=$(cd "$W/in" && ls | grep -v '^0000aaaa.pkt$')
  case $other in
    [0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f].pkt) ;;
    *) fail "inbound holds '$other'" ;;
  esac
  [ "$(cat "$W/in/$other")" = "from the archive" ] || fail "the archive's packet is not in $other"
  expect_in "$W/tovel.log" "Unpack: \`0000aaaa.pkt' is taken in $W/in, packet saved as \`$other'"
}

# A name from another system reaches the archiver as one word and no shell sees it; a
# read-only archive is left alone.
case_names_run_no_shell() {
  setup
  packet "$W/0000aaaa.pkt" "p"
  (cd "$W" && zip -q -j 'in/0012abcd.mo;' 0000aaaa.pkt && cp 'in/0012abcd.mo;' in/0012abcd.sa9)
  chmod a-w "$W/in/0012abcd.sa9"
  printf "call Unpack '@path in'\n" >"$W/u.cmd"
  tovel u
  expect_rc 0
  expect_files in/0000aaaa.pkt in/0012abcd.sa9
}

case_errors_of_the_arguments_and_configuration() {
  setup
  printf "call Unpack '@path nosuch'\n" >"$W/u.cmd"
  tovel u
  expect_rc 1
  expect_in "$W/.err" "REXX (UNPACK), Path not found : \`$W/nosuch'"
  printf "call Unpack\n" >"$W/u.cmd"
  tovel u
  expect_rc 1
  expect_in "$W/.err" "REXX (UNPACK), argument count"
  grep -v COMPRESSFILE "$W/tovel.cfg" >"$W/plain.cfg"
  printf "call Unpack 'INBOUNDS'\n" >"$W/u.cmd"
  tovel -c plain.cfg u
  expect_rc 1
  expect_in "$W/.err" "REXX (UNPACK), compress configuration not defined"
  sed -i 's/^  Add       zip .*/  Add       zip -9 -j -q %a/' "$W/compress.cfg"
  tovel u
  expect_rc 1
  expect_in "$W/.err" "compress.cfg -- line #24, %a or %f missing for \`Add'"
}

run_cases
