# Duplicate bases end to end: IsDupe over echomail read from a Fido area, the .dup file
# written at the end of the run and read again by the next one, tags that try to leave the
# duplicate directory.
source "$(dirname "$0")/lib.bash"

# Writes n.msg in $W/echo: the header of the fixture message, then an echomail text.
echo_msg() {
  local n=$1 tag=$2 msgid=$3
  head -c 190 "$TOVEL_SRC/tests/fixtures/fido/outgoing.msg" >"$W/echo/$n.msg"
  printf 'AREA:%s\r\001MSGID: %s\rHello\r--- \r\0' "$tag" "$msgid" >>"$W/echo/$n.msg"
}

setup() {
  mkdir -p "$W/echo" "$W/dupes"
  cat >"$W/tovel.cfg" <<'CFG'
MAINADDRESS 2:5020/9999 fidonet
FIDOAREA echo ECHO
DUPEBASEPATH dupes
CFG
  cat >"$W/s.cmd" <<'REXX'
call Scan 'ECHO'
do while ReadMsg()
  say 'dupe' IsDupe()
end
REXX
}

case_second_copy_is_a_dupe_and_the_base_survives_the_run() {
  setup
  echo_msg 1 FIDO.TEST "2:5020/1 00000001"
  echo_msg 2 Fido.Test "2:5020/1 00000001"
  echo_msg 3 FIDO.TEST "2:5020/1 00000002"
  tovel -C s
  expect_rc 0
  [ "$(grep '^dupe' "$W/.out" | tr '\n' ' ')" = "dupe 0 dupe 1 dupe 0 " ] ||
    fail "answers: $(cat "$W/.out")"
  [ "$(stat -c %s "$W/dupes/fido.test.dup" 2>/dev/null)" = 96 ] ||
    fail "base: $(ls -l "$W/dupes")"
  head -c 25 "$W/dupes/fido.test.dup" | tail -c 17 | grep -qa '2:5020/1 00000001' ||
    fail "MSGID text not at offset 8: $(od -c "$W/dupes/fido.test.dup" | head -5)"
  tovel -C s
  expect_rc 0
  [ "$(grep -c '^dupe 1' "$W/.out")" = 3 ] || fail "second run: $(cat "$W/.out")"
}

case_hostile_tags_stay_in_the_duplicate_directory() {
  setup
  echo_msg 1 "../../evil" "2:5020/1 1"
  echo_msg 2 ".hidden" "2:5020/1 2"
  tovel -C s
  expect_rc 0
  [ -f "$W/dupes/%2e.%2f..%2fevil.dup" ] || fail "base: $(ls -la "$W/dupes")"
  [ -f "$W/dupes/%2ehidden.dup" ] || fail "base: $(ls -la "$W/dupes")"
  [ "$(find "$W" -name '*.dup' | wc -l)" = 2 ] || fail "bases: $(find "$W" -name '*.dup')"
  [ ! -e "$W/../evil.dup" ] || fail "wrote outside"
}

run_cases
