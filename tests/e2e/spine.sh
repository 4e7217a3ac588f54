# The run spine: command line, scripts, the log, the fatal path, both ways in.
source "$(dirname "$0")/lib.bash"

usage_text() {
  printf '%b' 'Usage: tovel [OPTION]... [SCRIPT]...\n \n\t-b, --ignore-bsy      ignore .bsy semaphore\n\t-C, --chat-off        suppress all output to screen\n\t-c, --config [name]   set alternate config name [name]\n\t-d, --debug  [level]  set debug level [level]\n\t-e, --touch-echomail  always add via to all unseen messages\n\t-h, --help            show this help\n\t-i, --icase           ignore case in regex search\n\t-l, --logfile         set log file name\n\t-r, --regex           turn regex support on\n\t-v, --version         program version\n\n\t-[n] [arg1,arg2,...]  n=1...9\n\t\t\t\t\t\t\t\t\t\t\t\tcomma-separated list of arguments to n-th script\n\t\t\t\t\t\t\t\t\t\t\t\t\n'
}

case_no_arguments_prints_banner_and_usage() {
  tovel
  expect_rc 0
  usage_text >"$W/usage"
  tail -c "$(wc -c <"$W/usage")" "$W/.out" | cmp -s - "$W/usage" || fail "usage text differs"
  expect_in "$W/.out" "tovel 1.46"
  expect_in "$W/.out" "Linux"
  [ ! -e "$W/tovel.log" ] || fail "a log was written"
}

case_help_version_and_unknown_option() {
  tovel -h
  expect_rc 0
  usage_text | cmp -s - "$W/.out" || fail "-h output is not exactly the usage text"
  tovel --version
  expect_rc 0
  expect_in "$W/.out" "tovel 1.46"
  expect_not_in "$W/.out" "Usage:"
  tovel --bogus x
  expect_rc 0
  expect_in "$W/.out" "Usage: tovel"
  expect_in "$W/.err" "bogus"
}

case_script_names_and_missing_scripts() {
  mkdir -p "$W/my.dir"
  echo "say 'daily ran'" >"$W/daily.cmd"
  echo "say 'dotted ran'" >"$W/my.dir/run"
  echo "say 'second ran'" >"$W/second.cmd"
  tovel daily my.dir/run missing second
  expect_rc 2
  expect_in "$W/.out" "daily ran"
  expect_in "$W/.out" "dotted ran"
  expect_in "$W/.out" "second ran"
  expect_in "$W/.err" $'\a'"script not found: $W/missing.cmd"
  expect_in "$W/tovel.log" "script not found: $W/missing.cmd"
  expect_in "$W/tovel.log" "Executing script: $W/daily.cmd"
  expect_in "$W/.out" "Executing script: $W/daily.cmd"
}

# Each failing script: its body, then what the log line says. The next script still runs,
# and the run ends with status 2.
case_failed_scripts_give_status_2_and_the_next_one_runs() {
  local table=(
    "say 'unclosed|REXX error 6"
    "x = 1 +|REXX error 64"
    "say 'before'; x = NoSuchFunc(1); say 'after'|REXX error 43"
    "signal nowhere|REXX error 16"
  )
  local row body want
  for row in "${table[@]}"; do
    body=${row%%|*} want=${row#*|}
    printf '%s\n' "$body" >"$W/bad.cmd"
    echo "say 'next ran'" >"$W/next.cmd"
    rm -f "$W/tovel.log"
    tovel bad next
    expect_rc 2
    expect_in "$W/tovel.log" "script execution failed: \`$W/bad.cmd', $want"
    expect_in "$W/.err" "script execution failed: \`$W/bad.cmd', $want"
    expect_in "$W/.out" "next ran"
    expect_not_in "$W/.out" "after"
    expect_not_in "$W/tovel.log" "program aborted"
  done
  echo "say 'fine'" >"$W/good.cmd"
  echo "exit 5" >"$W/five.cmd"
  rm -f "$W/tovel.log"
  tovel good five
  expect_rc 0
  expect_not_in "$W/tovel.log" "script execution failed"
}

# An unknown function is REXX error 43 at its line, never a shell command; the user's own
# REGINA_OPTIONS decides when it names the option.
case_unknown_function_is_an_error_not_a_command() {
  printf 'say "start"\nx = NoSuchFunc(1)\nsay "after"\n' >"$W/s.cmd"
  REGINA_OPTIONS= tovel s
  expect_rc 2
  expect_in "$W/.err" "Error 43 running"
  expect_in "$W/.err" "line 2"
  expect_not_in "$W/.err" "sh: "
  expect_not_in "$W/.out" "after"
  REGINA_OPTIONS=LINEOUTTRUNC tovel s
  expect_rc 2
  expect_not_in "$W/.out" "after"
  REGINA_OPTIONS=EXT_COMMANDS_AS_FUNCS tovel s
  expect_rc 0
  expect_in "$W/.err" "NOSUCHFUNC: not found"
  expect_in "$W/.out" "after"
}

# The exit status tells how the run ended: 0 clean; 3 every script ran, but the run left
# mail, failed a write or set a file aside (the last log line counts them); 2 a script
# missing or failed, whatever else; 1 the fatal path. The plain interpreter loading the
# library has no exit status of ours: there the last log line tells it.
case_exit_status_tells_how_the_run_ended() {
  mkdir -p "$W/in"
  printf 'MAINADDRESS 2:5020/9999 fidonet\nPKTAREA in INBOUND\n' >"$W/tovel.cfg"
  printf "call Scan 'inbound'\ndo while ReadMsg(); end\n" >"$W/scan.cmd"
  printf "call Scan 'nosuch'\n" >"$W/fatal.cmd"
  local aside="Failed : 0  Left : 0  Set aside : 1"
  # packet | scripts | status | the end of the last log line
  local table=(
    "none|scan|0|Read : 0  Written : 0"
    "bad|scan|3|$aside"
    "bad|scan missing|2|$aside"
    "bad|scan fatal|1|$aside"
  )
  local row packet scripts want stats
  for row in "${table[@]}"; do
    IFS='|' read -r packet scripts want stats <<<"$row"
    rm -f "$W"/in/* "$W/tovel.log"
    # Not a packet: no type 2 header.
    [ "$packet" = bad ] && head -c 100 /dev/zero | tr '\0' x >"$W/in/00000001.pkt"
    # shellcheck disable=SC2086
    tovel -C $scripts
    expect_rc "$want"
    expect_stats "$stats"
  done
  rm -f "$W"/in/* "$W/tovel.log"
  head -c 100 /dev/zero | tr '\0' x >"$W/in/00000001.pkt"
  cat >"$W/t.rexx" <<'REXX'
call RxFuncAdd 'InitTovel', 'tovel', 'InitTovel'
call InitTovel
call Scan 'inbound'
do while ReadMsg(); end
call DeInitTovel
REXX
  regina_run ./t.rexx
  expect_rc 0
  expect_stats "$aside"
}

case_chat_off_keeps_progress_off_stdout() {
  echo "say 'hi'" >"$W/s.cmd"
  tovel -C s
  expect_rc 0
  expect_not_in "$W/.out" "Executing script"
  expect_in "$W/.out" "hi"
}

case_nothing_to_do() {
  tovel -d 3
  expect_rc 0
  expect_in "$W/.err" "nothing to do"
  expect_in "$W/tovel.log" "Runtime:"
}

case_argument_list_goes_to_the_nth_script() {
  printf 'say "one:" arg()\n' >"$W/one.cmd"
  printf 'say "two:" arg() "[" || arg(1) || "][" || arg(2) || "]"\n' >"$W/two.cmd"
  printf 'say "three:" arg()\n' >"$W/three.cmd"
  tovel -2 ',a,,b,' one two three
  expect_rc 0
  expect_in "$W/.out" "one: 0"
  expect_in "$W/.out" "two: 2 [a][b]"
  expect_in "$W/.out" "three: 0"
}

case_wrong_argument_count_ends_the_run() {
  printf 'call Log "a", "b"\nsay "not reached"\n' >"$W/bad.cmd"
  printf 'say "next script"\n' >"$W/next.cmd"
  tovel bad next
  expect_rc 1
  expect_in "$W/.err" $'\a'"REXX (LOG), argument count"
  expect_not_in "$W/.out" "not reached"
  expect_not_in "$W/.out" "next script"
  expect_in "$W/tovel.log" "REXX (LOG), argument count"
  expect_in "$W/tovel.log" "program aborted"
  expect_in "$W/tovel.log" "Runtime:"
}

case_scan_with_three_arguments_ends_the_run() {
  printf "call Scan 'a', 'b', 'c'\n" >"$W/s.cmd"
  tovel s
  expect_rc 1
  expect_in "$W/.err" $'\a'"REXX (SCAN), argument count"
  expect_in "$W/tovel.log" "REXX (SCAN), argument count"
  expect_in "$W/tovel.log" "program aborted"
  expect_in "$W/tovel.log" "Runtime:"
}

case_log_writes_at_debug_level_zero() {
  printf 'call Log "from the script"\n' >"$W/s.cmd"
  tovel s
  expect_rc 0
  expect_in "$W/tovel.log" "  from the script"
  expect_count "$W/tovel.log" "--------  " 1
  # The statistics line is followed by an empty line.
  tail -n 1 "$W/tovel.log" | grep -q '^$' || fail "no empty line after the statistics"
}

case_log_file_from_the_command_line() {
  printf 'call Log "here"\n' >"$W/s.cmd"
  tovel -l "$W/other.log" s
  expect_rc 0
  expect_in "$W/other.log" "here"
  expect_in "$W/other.log" "Runtime:"
  [ ! -e "$W/tovel.log" ] || fail "default log written as well"
}

case_outside_text_cannot_forge_log_lines() {
  printf 'call Log "evil" || "0A"x || "12:00:00  forged"\n' >"$W/s.cmd"
  tovel s
  expect_rc 0
  expect_in "$W/tovel.log" 'evil\x0A12:00:00  forged'
}

case_sigterm_during_a_script_cleans_up() {
  printf 'call Log "started"\ndo forever\n  nop\nend\n' >"$W/loop.cmd"
  (cd "$W" && TOVEL="$W" exec "$TOVEL_BIN" loop >"$W/.out" 2>"$W/.err") &
  local pid=$!
  for _ in $(seq 1 100); do grep -q started "$W/tovel.log" 2>/dev/null && break; sleep 0.1; done
  kill -TERM "$pid"
  wait "$pid"
  rc=$?
  expect_rc 1
  expect_in "$W/tovel.log" "program aborted"
  expect_in "$W/tovel.log" "Runtime:"
  expect_in "$W/tovel.log" "interrupted by signal 15"
  expect_in "$W/.err" "interrupted by signal 15"
}

case_regina_loads_the_library() {
  cat >"$W/t.rexx" <<'REXX'
rc = RxFuncAdd('InitTovel', 'tovel', 'InitTovel')
if rc <> 0 then do; say 'RxFuncAdd failed' rc; exit 2; end
call InitTovel
call InitTovel
call Log 'via regina'
call DeInitTovel
say 'done'
REXX
  regina_run ./t.rexx
  expect_rc 0
  expect_in "$W/.out" "done"
  expect_in "$W/tovel.log" "via regina"
  expect_count "$W/tovel.log" "  Registering REXX functions" 1
  expect_count "$W/tovel.log" "Runtime:" 1
}

case_second_instance_of_a_home_is_refused_until_the_first_dies() {
  cat >"$W/hold.rexx" <<'REXX'
call RxFuncAdd 'InitTovel', 'tovel', 'InitTovel'
call InitTovel
call Log 'holding'
do forever; nop; end
REXX
  cat >"$W/t.rexx" <<'REXX'
call RxFuncAdd 'InitTovel', 'tovel', 'InitTovel'
call InitTovel
call Log 'second run'
call DeInitTovel
say 'second done'
REXX
  (cd "$W" && exec env "${regina_env[@]}" TOVEL="$W" REGINA_ADDON_DIR="$TOVEL_LIBDIR" \
    regina ./hold.rexx >"$W/hold.out" 2>&1) &
  local pid=$!
  for _ in $(seq 1 100); do grep -q holding "$W/tovel.log" 2>/dev/null && break; sleep 0.1; done
  regina_run ./t.rexx
  expect_rc 1
  expect_in "$W/.err" "Another copy of Tovel is running"
  expect_not_in "$W/.out" "Another copy of Tovel is running"
  expect_count "$W/tovel.log" "Another copy of Tovel is running" 1
  expect_in "$W/tovel.log" "program aborted"
  # The lock belongs to the home: a run of another home goes ahead meanwhile.
  local other
  other=$(mktemp -d)
  cp "$W/t.rexx" "$other/"
  (cd "$other" && env "${regina_env[@]}" TOVEL="$other" REGINA_ADDON_DIR="$TOVEL_LIBDIR" \
    regina ./t.rexx >"$other/.out" 2>&1)
  rc=$?
  expect_rc 0
  expect_in "$other/.out" "second done"
  rm -rf "$other"
  kill -KILL "$pid"
  wait "$pid" 2>/dev/null
  regina_run ./t.rexx
  expect_rc 0
  expect_in "$W/.out" "second done"
  [ -f "$W/tovel.bsy" ] || fail "the lock file of the home is gone"
}

run_cases
