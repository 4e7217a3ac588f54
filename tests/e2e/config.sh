# The main configuration file through the launcher: log switching, errors that end the run,
# and re-reading from a script.
source "$(dirname "$0")/lib.bash"

case_logfile_switches_from_the_command_line_log() {
  printf 'DEBUG 1\r\n; the log of this system\r\nLOGFILE cfg.log ; not the -l one\r\n' >"$W/tovel.cfg"
  printf 'call Log "script ran"\n' >"$W/s.cmd"
  tovel -l "$W/first.log" s
  expect_rc 0
  expect_count "$W/first.log" "--------  " 1
  expect_in "$W/first.log" "Runtime:"
  expect_not_in "$W/first.log" "script ran"
  expect_count "$W/cfg.log" "--------  " 1
  expect_in "$W/cfg.log" "Configuration read"
  expect_in "$W/cfg.log" "script ran"
  expect_in "$W/cfg.log" "Runtime:"
}

case_configuration_error_ends_the_run() {
  printf 'LOGFILE run.log\nDATA ADDRESS LINKS\n$include rest.cfg\n' >"$W/tovel.cfg"
  printf 'CHAT NO\n' >"$W/rest.cfg"
  printf 'say "not reached"\n' >"$W/s.cmd"
  tovel s
  expect_rc 1
  expect_not_in "$W/.out" "not reached"
  # Inside the block the line is a DATA line, whose type nothing knows yet or whose block
  # never ends: either way the run stops with the included file's line named.
  expect_in "$W/.err" "$W/rest.cfg -- line #1,"
  expect_before "$W/run.log" "$W/rest.cfg -- line #1," "program aborted"
  expect_in "$W/run.log" "Runtime:"
}

# expect_before FILE FIRST SECOND: both occur in FILE, FIRST on an earlier line.
expect_before() {
  local a b
  a=$(grep -nF -- "$2" "$1" 2>/dev/null | head -1 | cut -d: -f1)
  b=$(grep -nF -- "$3" "$1" 2>/dev/null | head -1 | cut -d: -f1)
  [ -n "$a" ] && [ -n "$b" ] && [ "$a" -lt "$b" ] ||
    fail "'$2' not before '$3' in $(basename "$1"): $(head -c 600 "$1" 2>/dev/null)"
}

# A configuration that fails leaves its reason in a log: the configured one when a LOGFILE
# line came first, else the default (tovel.log, or the name given by -l).
case_configuration_error_reaches_a_log() {
  printf 'say "not reached"\n' >"$W/s.cmd"
  local table=(
    "NOSUCH 1|tovel.log|"
    "NOSUCH 1|given.log|-l given.log"
    "LOGFILE run.log\nNOSUCH 1|run.log|"
    "LOGFILE run.log\nLOGFILE again.log\nNOSUCH 1|again.log|-l given.log"
  )
  local row cfg log opts
  for row in "${table[@]}"; do
    IFS='|' read -r cfg log opts <<<"$row"
    rm -f "$W"/*.log
    printf "$cfg\n" >"$W/tovel.cfg"
    # shellcheck disable=SC2086
    tovel $opts s
    expect_rc 1
    expect_in "$W/.err" "unknown keyword: \`NOSUCH 1'"
    expect_before "$W/$log" "unknown keyword: \`NOSUCH 1'" "program aborted"
    expect_not_in "$W/.out" "not reached"
  done

  printf 'NOSUCH 1\n' >"$W/tovel.cfg"
  rm -f "$W"/*.log
  printf "call RxFuncAdd 'InitTovel', 'tovel', 'InitTovel'\ncall InitTovel\nsay 'not reached'\n" \
    >"$W/t.rexx"
  regina_run ./t.rexx
  expect_rc 1
  expect_before "$W/tovel.log" "unknown keyword: \`NOSUCH 1'" "program aborted"
}

case_rereadconfig_starts_from_the_defaults() {
  printf 'LOGINCLUDE Reading\n' >"$W/tovel.cfg"
  printf 'DEBUG 1\nLOGFILE other.log\n' >"$W/other.cfg"
  printf 'call ReReadConfig "other.cfg"\ncall Log "after reread"\n' >"$W/a.cmd"
  printf 'say "b ran"\n' >"$W/b.cmd"
  tovel -C a b
  expect_rc 0
  # -C is not applied again: the defaults turn console output back on.
  expect_in "$W/.out" "Executing script: $W/b.cmd"
  expect_in "$W/tovel.log" "Runtime:"
  expect_in "$W/other.log" "after reread"
  expect_in "$W/other.log" "Executing script: $W/b.cmd"
}

# File names are used whole: a long one is looked for as it is, one the system cannot take
# is refused, and neither is ever cut to name another file.
case_long_configuration_names_are_never_cut() {
  long=$(printf 'c%.0s' {1..255})
  printf 'NOSUCH 1\n' >"$W/$long"
  printf "call ReReadConfig copies('c', 300)\nsay 'reread'\n" >"$W/a.cmd"
  printf "call ReReadConfig copies('c', 5000)\nsay 'not reached'\n" >"$W/b.cmd"
  tovel a
  expect_rc 0
  expect_in "$W/.out" "reread"
  tovel b
  expect_rc 1
  expect_in "$W/.err" "REXX (REREADCONFIG), argument invalid"
  expect_not_in "$W/.out" "not reached"

  printf "call RxFuncAdd 'InitTovel', 'tovel', 'InitTovel'\ncall InitTovel copies('c', 5000)\n" \
    >"$W/t.rexx"
  regina_run ./t.rexx
  expect_in "$W/.err" "REXX (INITTOVEL), argument invalid"

  printf "say 'not reached'\n" >"$W/s.cmd"
  tovel -c "$(printf 'c%.0s' {1..5000})" s
  expect_rc 1
  expect_in "$W/.err" "config file name too long"
  expect_not_in "$W/.out" "not reached"

  mkdir "$W/net"
  printf 'FIDOAREA net NETMAIL\n' >"$W/tovel.cfg"
  printf "call Scan 'NETMAIL', copies('t', 5000)\nsay 'not reached'\n" >"$W/s.cmd"
  tovel s
  expect_rc 1
  expect_in "$W/.err" "REXX (SCAN), argument invalid"
}

# What is logged while the configuration is read (includes, the nodelist check with its
# counts, a base whose making was cut short completed) reaches the default log, after its
# header, although neither LOGFILE nor DEBUG came first.
case_lines_logged_while_reading_reach_the_log() {
  mkdir -p "$W/ndl" "$W/sq"
  printf 'Zone,2,Europe,Somewhere,ZC,-Unpublished-,300\r\nHost,2448,Net,Essen,NC,-U-,300\r\n' \
    >"$W/ndl/nodelist.008"
  : >"$W/sq/half.sqi"
  printf 'SQUISHAREA sq/half HALF\n' >"$W/areas.cfg"
  printf '$include areas.cfg\nDATA NODELIST world\nndl 2 %s nodelist\n#END#\nDEBUG 1\n' \
    "$W/ndl" >"$W/tovel.cfg"
  printf 'say "ran"\n' >"$W/s.cmd"
  tovel s
  expect_rc 0
  head -n 1 "$W/tovel.log" | grep -q '^--------  ' || fail "the log does not begin with its header"
  expect_count "$W/tovel.log" "--------  " 1
  expect_in "$W/tovel.log" "including cfg file \`areas.cfg'"
  expect_in "$W/tovel.log" "rebuilding nodelist indexes"
  expect_in "$W/tovel.log" "found 1 zones, 0 regions, 1 hosts"
  expect_in "$W/tovel.log" "create_new_sqbase: base \`$W/sq/half' was left half made (.sqd missing): completed"
  expect_before "$W/tovel.log" "including cfg file" "Configuration read"
  expect_before "$W/tovel.log" "create_new_sqbase" "Configuration read"
  [ -f "$W/sq/half.sqd" ] || fail "the half-made base was not completed"
}

# A main configuration that is not there is said on standard error (a typo in -c or TOVEL
# would otherwise leave the run on the defaults unseen); the run goes on.
case_missing_configuration_is_said_on_standard_error() {
  printf 'say "ran"\n' >"$W/s.cmd"
  tovel -c tovle.cfg s
  expect_rc 0
  expect_in "$W/.err" "config file \`tovle.cfg' not found, rely on defaults"
  expect_in "$W/.out" "ran"
  printf '$include nothere.cfg\n' >"$W/tovel.cfg"
  tovel s
  expect_rc 0
  expect_not_in "$W/.err" "not found"
}

# $include without a name, and a file that includes itself through another, are errors
# naming the include line; the cycle stops at once.
case_include_errors_name_the_line() {
  printf 'say "not reached"\n' >"$W/s.cmd"
  printf 'LOGFILE run.log\n$include\n' >"$W/tovel.cfg"
  tovel s
  expect_rc 1
  expect_in "$W/.err" "$W/tovel.cfg -- line #2, \$include without a file name"
  expect_before "$W/run.log" "\$include without a file name" "program aborted"
  printf 'LOGFILE run.log\n$include part.cfg\n' >"$W/tovel.cfg"
  printf 'DEBUG 1\n$include tovel.cfg\n' >"$W/part.cfg"
  tovel s
  expect_rc 1
  expect_in "$W/.err" "$W/part.cfg -- line #2, include cycle: \`$W/tovel.cfg' is being read already"
  expect_count "$W/.out" "reading configuration file" 2
  expect_not_in "$W/.out" "Stack overflow"
  expect_not_in "$W/.out" "not reached"
}

run_cases
