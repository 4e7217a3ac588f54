# Global variables shared between scripts, rxSearch, SetFboxPath and ClearCaches.
source "$(dirname "$0")/lib.bash"

case_scripts_share_global_variables() {
  cat >"$W/first.cmd" <<'REXX'
call SetGlobalVar 'Counter', '  41 '
call SetGlobalVar 'gone', 'x'
call UnSetGlobalVar 'GONE'
REXX
  cat >"$W/second.cmd" <<'REXX'
say '[' || GetGlobalVar('COUNTER') || ']'
say '[' || GetGlobalVar('gone') || ']'
call SetGlobalVar 'gone', 'back'
say '[' || GetGlobalVar('Gone') || ']'
say '[' || GetGlobalVar('never') || ']'
REXX
  tovel first second
  expect_rc 0
  expect_in "$W/.out" "[  41 ]"
  expect_in "$W/.out" "[]"
  expect_in "$W/.out" "[back]"
  expect_count "$W/.out" "[]" 2
}

case_rx_search_and_case() {
  cat >"$W/s.cmd" <<'REXX'
say rxSearch('Hello World', '~^hello') rxSearch('Hello World', '^hello') rxSearch(' "abc" ', 'b')
call SetFboxPath '/tmp/boxes'
call SetFboxPath
REXX
  tovel s
  expect_rc 0
  expect_in "$W/.out" "1 0 1"
  tovel -i s
  expect_in "$W/.out" "1 1 1"
}

case_bad_pattern_ends_the_run() {
  printf "say rxSearch('x', '(')\nsay 'not reached'\n" >"$W/s.cmd"
  tovel s
  expect_rc 1
  expect_in "$W/.err" "REXX (RXSEARCH), regular expression syntax : \`('"
  expect_in "$W/tovel.log" "program aborted"
  expect_not_in "$W/.out" "not reached"
}

# A pattern whose expansion would take the C library minutes and gigabytes is refused at
# once, as a bad pattern.
case_exploding_pattern_ends_the_run_quickly() {
  printf "say rxSearch('aaa', '(((a{1,100}){1,100}){1,100})')\nsay 'not reached'\n" >"$W/s.cmd"
  SECONDS=0
  (cd "$W" && TOVEL="$W" timeout 60 "$TOVEL_BIN" s >"$W/.out" 2>"$W/.err")
  rc=$?
  ((SECONDS < 10)) || fail "took $SECONDS seconds"
  expect_rc 1
  expect_in "$W/.err" "REXX (RXSEARCH), regular expression syntax : \`(((a{1,100}){1,100}){1,100})' (Regular expression too big)"
  expect_not_in "$W/.out" "not reached"
}

case_clear_caches_is_registered_by_name() {
  cat >"$W/s.cmd" <<'REXX'
call RxFuncAdd 'ClearCaches', 'tovel', 'ClearCaches'
call ClearCaches
say 'cleared'
call ClearCaches 'x'
REXX
  (cd "$W" && TOVEL="$W" REGINA_ADDON_DIR="$TOVEL_LIBDIR" "$TOVEL_BIN" s >"$W/.out" 2>"$W/.err")
  rc=$?
  expect_in "$W/.out" "cleared"
  expect_rc 1
  expect_in "$W/.err" "REXX (CLEARCACHES), argument count"
}

run_cases
