# Damaged input of every kind read through Scan and ReadMsg. Three messages are written by
# the engine itself, the second is damaged, and the area is read: a Squish or JAM base ends
# the run with its read error (exit status 1, the log naming the area and the file), an
# unreadable *.msg is skipped (left), a bad packet is set aside whole: exit status 3, the
# last log line counting it. Either way what came before the damage is read first, and
# nothing is written to the damaged files.
source "$(dirname "$0")/lib.bash"

# put32 FILE OFFSET VALUE: a little-endian 32-bit value over FILE at OFFSET.
put32() {
  local v=$3
  printf "$(printf '\\%03o\\%03o\\%03o\\%03o' $((v & 255)) $((v >> 8 & 255)) \
    $((v >> 16 & 255)) $((v >> 24 & 255)))" | dd of="$1" bs=1 seek="$2" conv=notrunc 2>/dev/null
}
# get32 FILE OFFSET: the little-endian 32-bit value at OFFSET.
get32() { od -An -tu4 -j "$2" -N4 "$1" | tr -d ' '; }
# The header of the second JAM message, as its index record gives it.
jam_hdr2() { get32 "$W/jam/base.jdx" 12; }

# Squish: the index record of the second message links to no frame.
damage_sq_link_past_the_file() { put32 "$W/sq/base.sqi" 12 4000000000; }
damage_sq_link_into_a_frame() { put32 "$W/sq/base.sqi" 12 $(($(get32 "$W/sq/base.sqi" 0) + 4)); }
# JAM: the second message's header and its index record.
damage_jam_huge_subfieldlen() { put32 "$W/jam/base.jhr" $(($(jam_hdr2) + 8)) 4294967040; }
damage_jam_huge_txtlen() { put32 "$W/jam/base.jhr" $(($(jam_hdr2) + 64)) 4294967040; }
damage_jam_hdroffset_outside() { put32 "$W/jam/base.jdx" 12 4000000000; }
damage_jam_bad_signature() {
  printf 'XAM' | dd of="$W/jam/base.jhr" bs=1 seek="$(jam_hdr2)" conv=notrunc 2>/dev/null
}
# Fido: the second message cut inside its header.
damage_fido_cut_header() { head -c 100 "$W/net/2.msg" >"$W/net/2.tmp" && mv "$W/net/2.tmp" "$W/net/2.msg"; }
# Packets: three copies of one packet of three messages; the second cut inside a message.
damage_pkt_cut_message() {
  local made
  made=$(ls "$W"/in/*.pkt)
  cp "$made" "$W/in/00000001.pkt"
  head -c 200 "$made" >"$W/in/00000002.pkt"
  touch -d '2 minutes ago' "$W/in/00000002.pkt"  # long past PKTSETTLE: no writer at work
  mv "$made" "$W/in/00000003.pkt"
}

# AREA | damage | the files that must not change | what reading gives
#   fatal:CODE:FILE  the run ends with the read error CODE, naming FILE
#   skip::FILE       FILE is skipped, the scan goes on
#   aside::FILE      FILE is set aside whole as .bad, the scan goes on
rows=(
  "SQ|sq_link_past_the_file|sq/base.sqd sq/base.sqi|fatal:4:sq/base.sqd"
  "SQ|sq_link_into_a_frame|sq/base.sqd sq/base.sqi|fatal:7:sq/base.sqd"
  "JM|jam_huge_subfieldlen|jam/base.jhr jam/base.jdt jam/base.jdx|fatal:9:jam/base.jhr"
  "JM|jam_huge_txtlen|jam/base.jhr jam/base.jdt jam/base.jdx|fatal:9:jam/base.jdt"
  "JM|jam_hdroffset_outside|jam/base.jhr jam/base.jdt jam/base.jdx|fatal:7:jam/base.jhr"
  "JM|jam_bad_signature|jam/base.jhr jam/base.jdt jam/base.jdx|fatal:19:jam/base.jhr"
  "NET|fido_cut_header|net/2.msg|skip::net/2.msg"
  "IN|pkt_cut_message|in/00000002.pkt|aside::in/00000002.pkt"
)

# Three messages in the area `tag', written by the engine: Subject 1 .. Subject 3.
make_area() {
  mkdir -p "$W"/{sq,jam,net,in}
  cat >"$W/tovel.cfg" <<'CFG'
MAINADDRESS 2:5020/9999 fidonet
SQUISHAREA sq/base SQ
JAMAREA jam/base JM
FIDOAREA net NET
PKTAREA in IN
CFG
  printf "do i = 1 to 3\n  call CreateMail '%s', '@2:5020/1 Sysop', '-s @Subject' i, '-l @Body' i\nend\n" \
    "$1" >"$W/make.cmd"
  tovel -C make
  expect_rc 0
}

sums() { (cd "$W" && md5sum "$@" 2>&1); }

check_row() {
  local tag damage files want
  IFS='|' read -r tag damage files want <<<"$1"
  make_area "$tag"
  "damage_$damage"
  local before
  before=$(sums $files)
  printf "call Scan '%s'\ndo while ReadMsg()\n  say 'msg' ExpandMacro('subject')\nend\nsay 'end'\n" \
    "$tag" >"$W/read.cmd"
  tovel -C read
  local outcome code file
  IFS=':' read -r outcome code file <<<"$want"
  case $outcome in
    fatal)
      local kind=squish
      [ "$tag" = JM ] && kind=JAM
      expect_rc 1
      expect_in "$W/.out" "msg Subject 1"
      expect_not_in "$W/.out" "msg Subject 2"
      expect_not_in "$W/.out" "end"
      expect_in "$W/tovel.log" "read_msg error: $kind area read failed with errno: $code"
      expect_in "$W/tovel.log" "REXX (READMSG), error reading $kind area \`$tag': corrupt: \`$W/$file'"
      expect_in "$W/.err" "error reading $kind area \`$tag'"
      expect_in "$W/tovel.log" "program aborted"
      expect_not_in "$W/tovel.log" ",:"
      ;;
    skip)
      expect_rc 3
      expect_stats "Failed : 0  Left : 1  Set aside : 0"
      expect_in "$W/.out" "msg Subject 1"
      expect_in "$W/.out" "msg Subject 3"
      expect_count "$W/.out" "msg " 2
      expect_in "$W/tovel.log" "REXX (READMSG), error reading fido msg file : \`$W/$file'"
      ;;
    aside)
      expect_rc 3
      expect_stats "Failed : 0  Left : 0  Set aside : 1"
      # Every message of the packets before and after it; none of the bad one.
      expect_count "$W/.out" "msg Subject 1" 2
      expect_count "$W/.out" "msg Subject 3" 2
      expect_count "$W/.out" "msg " 6
      [ ! -e "$W/$file" ] || fail "$file not set aside: $(ls "$W/in")"
      expect_in "$W/tovel.log" "rename_bad: bad file \`$W/$file' set aside as \`$W/${file%.pkt}.bad'"
      mv "$W/${file%.pkt}.bad" "$W/$file"  # for the comparison below
      ;;
  esac
  [ "$(sums $files)" = "$before" ] || fail "written to: $(diff <(echo "$before") <(sums $files))"
}

for row in "${rows[@]}"; do
  IFS='|' read -r _ damage _ <<<"$row"
  eval "case_$damage() { check_row '$row'; }"
done

run_cases
