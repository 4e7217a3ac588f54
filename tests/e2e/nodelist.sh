# Nodelists from scripts: GetNodelistRecord, GetUplink, GetNodelistBlock, ActiveNodelists
# and NdlReBuild through the launcher, over a small nodelist and point list; a compiled
# VERSION9 nodelist in Select, routing and the same functions.
source "$(dirname "$0")/lib.bash"

setup() {
  mkdir -p "$W/ndl"
  printf '%s\r\n' \
    ';A FidoNet Nodelist for Friday, January 8, 2021 -- Day number 008 : 12345' \
    'Zone,2,Europe,Somewhere,ZC,-Unpublished-,300,CM' \
    'Region,24,Germany,Germany,RC,-Unpublished-,300' \
    'Host,2448,Net_2448,Essen,NC,-Unpublished-,300' \
    ',1,Net_Node_1,Essen,Sysop,-Unpublished-,300' \
    'Hub,100,Hub_100,Essen,Hub_Op,-Unpublished-,300' \
    ',67,Node_67,Essen_Ost,Ivan_Petrov,-Unpublished-,300,CM,IBN' \
    'Hold,103,Held,Essen,Sysop,-Unpublished-,300' >"$W/ndl/NODELIST.008"
  printf '%s\n' 'Host,5020,Moscow,Moscow,NC,-Unpublished-,300' \
    ',55,Boss_55,Moscow,Sysop,-Unpublished-,300' >"$W/ndl/points.txt"
  cat >"$W/tovel.cfg" <<CFG
LOGFILE tovel.log
DEBUG 3
MAINADDRESS 2:2448/1@fidonet
DATA NODELIST world
ndl 2 $W/ndl nodelist
#END#
DATA NODELIST points
pnt 2 $W/ndl points.txt
#END#
CFG
}

case_records_uplinks_and_blocks() {
  setup
  cat >"$W/s.cmd" <<'REXX'
say 'line [' || GetNodelistRecord('r', 0, '2:2448/67') || ']'
say 'res [' || GetNodelistRecord('r', 3, '2:2448/67') || ']' r.0 '|' r.1 '|' r.2 '|' r.3
call GetNodelistRecord 'f', 10, '2:2448/67.1'
say 'f' f.0 '|' f.3 '|' f.5 '|' f.6
say 'held [' || GetNodelistRecord('h', 0, '2:2448/103') || ']'
say 'other block [' || GetNodelistRecord('h', 0, '2:2448/67', 'points') || ']'
say 'up' GetUplink('2:2448/67') GetUplink('2:2448/100') GetUplink('2:2448/0') GetUplink('2:5020/55')
say 'none [' || GetUplink('2:2448/103') || ']'
call GetNodelistBlock 'b'
say 'blocks' b.0 '|' b.1 '|' b.2
call GetNodelistBlock 'one', 'Points'
say 'one' one.0
call ActiveNodelists 'points'
say 'after [' || GetUplink('2:2448/67') || ']' GetUplink('2:5020/55')
call ActiveNodelists '+world -points'
say 'swapped' GetUplink('2:2448/67') '[' || GetUplink('2:5020/55') || ']'
say '[' || NdlReBuild('WORLD') || ']'
call ActiveNodelists 'world nosuch'
say 'not reached'
REXX
  tovel s
  expect_rc 1
  expect_in "$W/.out" "line [,67,Node_67,Essen_Ost,Ivan_Petrov,-Unpublished-,300,CM,IBN]"
  expect_in "$W/.out" "res [] 3 | 67 | Node_67 | Essen_Ost,Ivan_Petrov,-Unpublished-,300,CM,IBN"
  expect_in "$W/.out" "f 8 | Essen Ost | -Unpublished- | 300"
  expect_in "$W/.out" "held []"
  expect_in "$W/.out" "other block []"
  expect_in "$W/.out" "up 2:2448/100 2:2448/100 2:2448/0 2:5020/0"
  expect_in "$W/.out" "none []"
  expect_in "$W/.out" "blocks 2 | ndl 2 0 $W/ndl/ NODELIST.008 | pnt 2 0 $W/ndl/ points.txt"
  expect_in "$W/.out" "one 1"
  expect_in "$W/.out" "after [] 2:5020/0"
  expect_in "$W/.out" "swapped 2:2448/100 []"
  expect_in "$W/.out" "[]"
  expect_not_in "$W/.out" "not reached"
  expect_in "$W/.err" "REXX (ACTIVENODELISTS), nodelist or v9 block undefined : \`nosuch'"
  expect_count "$W/tovel.log" "rebuilding nodelist indexes" 3
}

case_second_run_finds_indexes_up_to_date() {
  setup
  echo "say GetUplink('2:2448/67')" >"$W/s.cmd"
  tovel s
  expect_rc 0
  : >"$W/tovel.log"
  tovel s
  expect_rc 0
  expect_in "$W/.out" "2:2448/100"
  expect_not_in "$W/tovel.log" "rebuilding"
  expect_in "$W/tovel.log" "ndl: index files are ok and up-to-date"
}

# The sysop keeps the nodelist elsewhere and names it through a link: the run takes the
# file the link leads to, and the index stays current while the link does.
case_nodelist_named_through_a_link() {
  setup
  mkdir -p "$W/lists"
  mv "$W/ndl/NODELIST.008" "$W/lists/nodelist.350"
  ln -s ../lists/nodelist.350 "$W/ndl/NODELIST"
  echo "say 'up' GetUplink('2:2448/67')" >"$W/s.cmd"
  tovel s
  expect_rc 0
  expect_in "$W/.out" "up 2:2448/100"
  expect_in "$W/tovel.log" "rebuilding nodelist indexes"
  [ -L "$W/ndl/NODELIST" ] || fail "the link was replaced"
  : >"$W/tovel.log"
  tovel s
  expect_rc 0
  expect_in "$W/tovel.log" "ndl: index files are ok and up-to-date"
}

case_bad_address_and_argument_count() {
  setup
  echo "say GetUplink('2:2448')" >"$W/s.cmd"
  tovel s
  expect_rc 1
  expect_in "$W/.err" "REXX (GETUPLINK), incorrect address : \`2:2448'"
  echo "say GetNodelistRecord('a', 0)" >"$W/s.cmd"
  tovel s
  expect_rc 1
  expect_in "$W/.err" "REXX (GETNODELISTRECORD), argument count"
}

# The netmail examples (from 2:5020/9999.1, 2:451/12 and 2:5020/9999; to 2:5020/9999 and
# 2:5020/0) against a compiled nodelist: 2:451/12 directly under its region 451, node 9999
# of net 5020 (in region 451) under hub 9000.
case_version9_in_select_routing_and_functions() {
  mkdir -p "$W/net" "$W/ndl"
  cp "$TOVEL_SRC"/examples/netmail/*.msg "$W/net/"
  printf '%s\r\n' ';S' 'Zone,2,Europe,Somewhere,ZC,-Unpublished-,300' \
    'Region,451,North,Somewhere,RC,-Unpublished-,300' ',12,Region_Node,Somewhere,Sysop,-,300' \
    'Host,5020,Moscow,Moscow,NC,-Unpublished-,300' 'Hub,9000,Hub,Moscow,Sysop,-,300' \
    ',9999,Node,Moscow,Sysop,-,300' >"$W/ndl/v9list.txt"
  cat >"$W/tovel.cfg" <<CFG
LOGFILE tovel.log
DEBUG 4
MAINADDRESS 2:5020/9999 fidonet
FIDOAREA net NETMAIL
DATA VERSION9 v9
v9x $W/ndl v9list.txt
#END#
DATA ROUTING hubs
2:5020/# 2:5020/*
#END#
DATA ROUTING region
2:451/12 2:451/#
#END#
CFG
  cat >"$W/s.cmd" <<'REXX'
call Scan 'NETMAIL'
do while ReadMsg()
  call SetRouting 'hubs'
  h = GetRouting()
  call SetRouting 'region'
  say 'msg' translate(ExpandMacro('fromname'), '_', ' '),
    SelectFrom('V9') SelectFrom('@ADDRESS 2:451/#') SelectFrom('@ADDRESS 2:5020/9000.#'),
    SelectFrom('@ADDRESS 2:#/*') h GetRouting()
end
say 'up' GetUplink('2:5020/9999') GetUplink('2:451/12')
call GetNodelistBlock 'b'
say 'blocks' b.0 '|' b.1
call ActiveNodelists '-v9'
say 'off [' || GetUplink('2:5020/9999') || ']'
call NdlReBuild 'v9'
REXX
  tovel s
  expect_rc 0
  expect_in "$W/.out" "msg Ann_Point 1 0 1 0 2:5020/9000 2:451/12"
  expect_in "$W/.out" "msg Bob_Remote 1 1 0 0 2:5020/9000 2:451/12"
  expect_in "$W/.out" "msg Sysop 1 0 1 0 2:5020/0 2:451/12"
  expect_in "$W/.out" "up 2:5020/9000 2:451/0"
  expect_in "$W/.out" "blocks 1 | v9x 65535 65535 $W/ndl/ v9list.txt"
  expect_in "$W/.out" "off []"
  expect_count "$W/tovel.log" "done making v9 nodelist" 2
  [ -s "$W/ndl/ver9idx.v9x" ] && [ -s "$W/ndl/ver9inc.v9x" ] || fail "no compiled files"
  : >"$W/tovel.log"
  echo "say GetUplink('2:5020/9999')" >"$W/s.cmd"
  tovel s
  expect_rc 0
  expect_in "$W/.out" "2:5020/9000"
  expect_in "$W/tovel.log" "v9: index files are ok and up-to-date"
  expect_not_in "$W/tovel.log" "rebuilding"
}

run_cases
