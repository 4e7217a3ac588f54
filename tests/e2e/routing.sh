# Routing from scripts: SetRouting over a ROUTING block and a nodelist, RouteTo with an
# address and with an ADDRESS block, GetRouting, through the launcher on the netmail
# examples (two messages to 2:5020/9999, one to 2:5020/0).
source "$(dirname "$0")/lib.bash"

setup() {
  mkdir -p "$W/net" "$W/ndl"
  cp "$TOVEL_SRC"/examples/netmail/*.msg "$W/net/"
  printf '%s\r\n' \
    ';A FidoNet Nodelist for Friday, January 8, 2021 -- Day number 008 : 12345' \
    'Zone,2,Europe,Somewhere,ZC,-Unpublished-,300,CM' \
    'Region,50,Russia,Moscow,RC,-Unpublished-,300' \
    'Host,5020,Moscow,Moscow,NC,-Unpublished-,300' \
    'Hub,9000,Hub_9000,Moscow,Hub_Op,-Unpublished-,300' \
    ',9999,Our_Node,Moscow,Sysop,-Unpublished-,300' >"$W/ndl/NODELIST.008"
  cat >"$W/tovel.cfg" <<CFG
LOGFILE tovel.log
DEBUG 3
MAINADDRESS 2:5020/1 fidonet
FIDOAREA net NETMAIL
DATA NODELIST world
ndl 2 $W/ndl nodelist
#END#
DATA ROUTING viahub
CRASH 2:5020/# 2:5020/*
#END#
DATA ROUTING byregion
2:5020/1 2:50/#
#END#
DATA ADDRESS uplinks
2:5020/9000
2:5020/1
#END#
DATA ADDRESS anyone
2:5020/*
#END#
CFG
}

case_set_route_and_read_it() {
  setup
  cat >"$W/s.cmd" <<'REXX'
say '[' || GetRouting() || ']'
call Scan 'netmail'
do while ReadMsg()
  before = GetRouting()
  call SetRouting 'ViaHub'
  hub = GetRouting()
  call SetRouting 'byregion'
  say 'msg' before hub GetRouting()
end
REXX
  tovel s
  expect_rc 0
  expect_in "$W/.out" "[]"
  expect_count "$W/.out" "msg 2:5020/9999 2:5020/9000 2:5020/1" 2
  expect_in "$W/.out" "msg 2:5020/0 2:5020/0 2:5020/1"
  expect_in "$W/tovel.log" "getRouting: no active message in memory"
  expect_in "$W/tovel.log" "setrouting: rule 1 of \`VIAHUB' (to 2:5020/65534, target 2:5020/*) chose 2:5020/9000 for 2:5020/9999"
  expect_in "$W/tovel.log" "setrouting: message to 2:5020/9999 routed to 2:5020/9000"
}

case_route_to_address_block_and_errors() {
  setup
  cat >"$W/s.cmd" <<'REXX'
call Scan 'netmail'
call ReadMsg
call RouteTo ' 2:5020/77.1@fidonet '
say 'addr' GetRouting()
call RouteTo 'UPLINKS'
say 'block' GetRouting()
call RouteTo 'anyone'
say 'pattern' GetRouting()
call RouteTo 'nowhere'
say 'not reached'
REXX
  tovel s
  expect_rc 1
  expect_in "$W/.out" "addr 2:5020/77.1"
  expect_in "$W/.out" "block 2:5020/9000"
  expect_in "$W/.out" "pattern 2:5020/*"
  expect_not_in "$W/.out" "not reached"
  expect_in "$W/.err" "REXX (ROUTETO), no such <Data Address> : \`nowhere'"
}

case_unknown_block_is_fatal() {
  setup
  printf '%s\n' "call Scan 'netmail'" "call ReadMsg" "call SetRouting 'nosuch'" "say 'not reached'" >"$W/s.cmd"
  tovel s
  expect_rc 1
  expect_not_in "$W/.out" "not reached"
  expect_in "$W/.err" "block not defined: \`nosuch'"
  expect_in "$W/tovel.log" "block not defined: \`nosuch'"
}

run_cases
