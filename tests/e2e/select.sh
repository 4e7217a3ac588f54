# Select, SelectFrom and SelectTo from a script over the messages of a netmail area: the
# sides, negation, relaxed and direct data, calls before the first message, a syntax error,
# and passwords kept out of a log written at the highest debug level.
source "$(dirname "$0")/lib.bash"

setup_area() {
  mkdir -p "$W/net"
  cp "$TOVEL_SRC"/examples/netmail/*.msg "$W/net/"
  cat >"$W/tovel.cfg" <<'CFG'
DEBUG 9
MAINADDRESS 2:5020/9999 fidonet
FIDOAREA net NETMAIL
DATA ADDRESS links
2:451/*
#END#
DATA PASSWORDNAME pwd
sekrit1 Bob Remote
#END#
CFG
}

case_each_message_is_tested_on_its_sides() {
  setup_area
  cat >"$W/s.cmd" <<'REXX'
say 'before' Select('@NAME x') Select('!@NAME x') Select('@DAYOFWEEK Sun Mon Tue Wed Thu Fri Sat')
call Scan 'NETMAIL'
do while ReadMsg()
  say 'msg' translate(ExpandMacro('fromname'), '_', ' '),
    Select('LINKS') SelectFrom('LINKS') SelectTo('LINKS') Select('!LINKS'),
    Select('~@NAME sysop') SelectFrom('! ~ @SUBJECT routing'),
    Select('~pwd') Select('pwd') Select('@PASSWORDNAME sekrit1 Bob Remote')
end
call Select '!!LINKS'
say 'not reached'
REXX
  tovel s
  expect_rc 1
  expect_in "$W/.out" "before 0 0 1"
  expect_in "$W/.out" "msg Ann_Point 0 0 0 1 1 1 0 0 0"
  expect_in "$W/.out" "msg Bob_Remote 1 1 0 1 1 0 1 0 0"
  expect_in "$W/.out" "msg Sysop 0 0 0 1 1 1 0 0 0"
  expect_not_in "$W/.out" "not reached"
  expect_in "$W/.err" "REXX (SELECT), syntax: \`!!LINKS'"
  expect_in "$W/tovel.log" "select: no active message in memory"
  expect_in "$W/tovel.log" "select address: compare \`2:451/12' in msg and \`2:451/*' in block"
  expect_in "$W/tovel.log" "select: do direct comparing for string:\`PASSWORDNAME ******** Bob Remote'"
  expect_not_in "$W/tovel.log" "sekrit"
}

run_cases
