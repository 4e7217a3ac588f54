# Area and echo-area lines through the launcher: the definitions scripts list, the links of
# echo areas, the new bases made for missing ones, and the errors that end the run.
source "$(dirname "$0")/lib.bash"

write_areas_config() {
  mkdir -p "$W/mail/net" "$W/mail/bad" "$W/sq" "$W/jam" "$W/out" "$W/in" "$W/logs"
  cat >"$W/tovel.cfg" <<'CFG'
FIDOAREA mail/net NETMAIL
FIDOAREA mail/bad Bad.Mail echomail
SQUISHAREA sq/local LOCAL
JAMAREA jam/chat chat
BINKAREA out OUT NoMainZone
PKTAREA in INBOUND echomail b-box
TEXTAREA logs/report.txt REPORT
ECHOAREA Fido.Talk jam/fidotalk -j 2:5000/1 2:5000/2.7
ECHOAREA Pass.Thru -0 1:2/3
BADAREA BadMail sq/bad -$ 2:5000/1
CFG
}

case_scripts_list_areas_and_echo_links() {
  write_areas_config
  cat >"$W/s.cmd" <<'REXX'
r = GetAreaList('areas')
say 'result [' || r || '] count' areas.0
line = ''
do i = 1 to areas.0; line = line areas.i; end
say 'areas:' || line
say 'links [' || GetEchoLinks('fido.talk') || ']'
say 'none [' || GetEchoLinks('No.Such.Echo') || ']'
r = GetEchoLinks('Pass.Thru', 'pt')
say 'stem [' || r || ']' pt.0 pt.1
call GetEchoLinks 'nope', 'empty'
say 'empty' empty.0
say 'echo name [' || GetEchoName() || ']'
REXX
  tovel s
  expect_rc 0
  expect_in "$W/.out" "result [] count 8"
  expect_in "$W/.out" "areas: FIDO.TALK CHAT BADMAIL LOCAL INBOUND OUT BAD.MAIL NETMAIL"
  expect_in "$W/.out" "links [2:5000/2.7 2:5000/1]"
  expect_in "$W/.out" "none []"
  expect_in "$W/.out" "stem [] 1 1:2/3"
  expect_in "$W/.out" "empty 0"
  expect_in "$W/.out" "echo name []"
}

# A stem name the interpreter refuses ends the run: its message once on standard error and
# once in the log, then the abort path.
case_refused_stem_name_ends_the_run() {
  printf 'LOGFILE run.log\nECHOAREA Pass.Thru -0 1:2/3\n' >"$W/tovel.cfg"
  printf "call GetEchoLinks 'Pass.Thru', 'a b'\nsay 'not reached'\n" >"$W/s.cmd"
  tovel s
  expect_rc 1
  expect_not_in "$W/.out" "not reached"
  expect_count "$W/.err" "could register stem var" 1
  expect_in "$W/.err" "could register stem var: \`A B.1'"
  expect_count "$W/run.log" "could register stem var: \`A B.1'" 1
  expect_in "$W/run.log" "program aborted"
}

case_missing_bases_are_created_for_other_software() {
  write_areas_config
  printf 'say "ran"\n' >"$W/s.cmd"
  tovel s
  expect_rc 0
  for f in sq/local.sqd sq/local.sqi sq/bad.sqd sq/bad.sqi jam/chat.jhr jam/chat.jdt \
    jam/chat.jdx jam/chat.jlr jam/fidotalk.jhr jam/fidotalk.jlr; do
    [ -f "$W/$f" ] || fail "$f not created"
  done
  [ "$(stat -c %s "$W/sq/local.sqd")" = 256 ] || fail "sqd is not one header long"
  [ "$(stat -c %s "$W/jam/chat.jhr")" = 1024 ] || fail "jhr is not one block long"
  [ "$(head -c 3 "$W/jam/chat.jhr")" = JAM ] || fail "jhr has no signature"
  # A second run finds the bases and leaves them as they are.
  echo x >>"$W/sq/local.sqi"
  tovel s
  expect_rc 0
  [ "$(cat "$W/sq/local.sqi")" = x ] || fail "an existing base was rewritten"
}

case_area_errors_end_the_run() {
  mkdir -p "$W/sq"
  : >"$W/sq/half.sqd"
  printf 'say "not reached"\n' >"$W/s.cmd"
  printf 'LOGFILE run.log\nSQUISHAREA sq/half HALF\n' >"$W/tovel.cfg"
  tovel s
  expect_rc 1
  expect_not_in "$W/.out" "not reached"
  expect_in "$W/.err" "squish area file not found:\`$W/sq/half.sqi'"
  expect_in "$W/run.log" "squish area file not found:\`$W/sq/half.sqi'"
  expect_in "$W/run.log" "program aborted"

  printf 'ECHOAREA Lonely sq/lonely -$\n' >"$W/tovel.cfg"
  tovel s
  expect_rc 1
  expect_in "$W/.err" "$W/tovel.cfg -- line #1, error defining echoarea"
  [ ! -e "$W/sq/lonely.sqd" ] || fail "a refused echo area made a base"

  # A base in a directory that is not there is named with its line; nothing is made for
  # the lines before it, nor for those before an error in an included file.
  mkdir -p "$W/jam"
  printf 'JAMAREA jam/first FIRST\nECHOAREA Typo.Echo jma/typo -j 2:5000/1\n' >"$W/tovel.cfg"
  tovel s
  expect_rc 1
  expect_in "$W/.err" "$W/tovel.cfg -- line #2, path not found: \`$W/jma/'"
  expect_not_in "$W/.err" "create_new_jambase"
  printf 'JAMAREA jam/first FIRST\n$include more.cfg\n' >"$W/tovel.cfg"
  printf 'ECHOAREA Ok.Echo jam/ok -j 2:5000/1\nCHAT NO\n' >"$W/more.cfg"
  tovel s
  expect_rc 1
  expect_in "$W/.err" "$W/more.cfg -- line #2, syntax: \`NO'"
  [ -z "$(ls "$W/jam")" ] || fail "bases made before the error: $(ls "$W/jam")"
}

# Echo tags longer than 19 characters, two of them alike in their first 19: both are
# defined, and each keeps its own timestamp in a timestamp file that the sysop made a link
# to a file elsewhere (the link stays, the file it leads to is replaced).
case_long_echo_tags_keep_their_own_timestamps() {
  mkdir -p "$W/ann1" "$W/ann2" "$W/store"
  cp "$TOVEL_SRC"/examples/netmail/*.msg "$W/ann1/"
  cp "$TOVEL_SRC"/examples/netmail/*.msg "$W/ann2/"
  touch -d '1 hour ago' "$W"/ann1/*.msg "$W"/ann2/*.msg
  ln -s store/echo.ts "$W/echo.ts"
  cat >"$W/tovel.cfg" <<'CFG'
TOUCHECHOMAIL NO
ECHOAREA FIDONET.SYSOPS.ANNOUNCE1 ann1 -f 2:5000/1
ECHOAREA FIDONET.SYSOPS.ANNOUNCE2 ann2 -f 2:5000/1
CFG
  cat >"$W/s.cmd" <<'REXX'
a = Scan('FIDONET.SYSOPS.ANNOUNCE1', 'echo.ts')
do while ReadMsg(); end
b = Scan('FIDONET.SYSOPS.ANNOUNCE2', 'echo.ts')
call Scan
say 'first' a b
REXX
  printf "%s\n" "a = Scan('FIDONET.SYSOPS.ANNOUNCE1', 'echo.ts')" \
    "say 'again' a Scan('FIDONET.SYSOPS.ANNOUNCE2', 'echo.ts')" >"$W/again.cmd"
  tovel -C s
  expect_rc 0
  expect_in "$W/.out" "first 3 3"
  tovel -C again
  expect_rc 0
  expect_in "$W/.out" "again 0 3"
  [ -L "$W/echo.ts" ] || fail "the timestamp file's link was replaced"
  expect_in "$W/store/echo.ts" "FIDONET.SYSOPS.ANNOUNCE"
  [ $(($(stat -c %s "$W/store/echo.ts") % 24)) = 0 ] || fail "not in 24-byte units"
}

case_plain_interpreter_lists_areas() {
  write_areas_config
  cat >"$W/t.rexx" <<'REXX'
call RxFuncAdd 'InitTovel', 'tovel', 'InitTovel'
call InitTovel
call GetAreaList 'list.'
say 'first' list.1 'last' list.8
call DeInitTovel
REXX
  regina_run ./t.rexx
  expect_rc 0
  expect_in "$W/.out" "first FIDO.TALK last NETMAIL"
}

run_cases
