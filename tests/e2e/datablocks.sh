# DATA blocks from the configuration and from scripts: DefDataBlock, GetBlockList and
# DefKeyWord through the launcher.
source "$(dirname "$0")/lib.bash"

write_config() {
  cat >"$W/tovel.cfg" <<'CFG'
DEBUG 5
DATA ADDRESS links
2:345/*
#END#
DATA NAME Boss
"Max Power"
#END#
DATA PASSWORDNAME pwd
sekrit1 Max Power
#END#
CFG
}

case_blocks_from_stems_are_listed_newest_first() {
  write_config
  cat >"$W/s.cmd" <<'REXX'
cfg.address.uplinks.0 = 2
cfg.address.uplinks.1 = '2:5020/*'
cfg.address.uplinks.2 = '2:*/*.*'
cfg.name.Friends.0 = 1
cfg.name.Friends.1 = 'Alice'
cfg.unrelated = 'x'
call DefDataBlock 'cfg'
route.0 = 1
route.1 = 'HOLD 2:5020/1 2:*/*'
say '[' || DefDataBlock('routing', 'route.') || ']'
call GetBlockList 'all'
say 'all.0' all.0 'first' all.1 'last' all.6
call GetBlockList 'addr', 'address'
do i = 1 to addr.0; say 'addr' i addr.i; end
call GetBlockList 'none', 'ADDRESSATTR'
say 'none.0' none.0
call GetBlockList 'none', 'FOO'
say 'not reached'
REXX
  tovel s
  expect_rc 1
  expect_in "$W/.out" "[]"
  expect_in "$W/.out" "all.0 6 first ROUTE last LINKS"
  expect_in "$W/.out" "addr 2 LINKS"
  expect_in "$W/.out" "none.0 0"
  expect_not_in "$W/.out" "not reached"
  expect_in "$W/.err" "REXX (GETBLOCKLIST), incorrect block type \`FOO'"
  expect_in "$W/tovel.log" "Tag defined: \`UPLINKS' (ADDRESS)"
  expect_in "$W/tovel.log" "Tag defined: \`FRIENDS' (NAME)"
  expect_in "$W/tovel.log" "DefDataBlock, stem var: \`route.1', value: \`HOLD 2:5020/1 2:*/*'"
}

case_a_config_tag_is_reset_by_a_script() {
  write_config
  cat >"$W/s.cmd" <<'REXX'
boss.0 = 1
boss.1 = '2:5020/1'
call DefDataBlock 'ADDRESS', 'boss'
call GetBlockList 'n', 'name'
call GetBlockList 'a', 'Address'
say 'names' n.0 'addresses' a.0 a.1
bad.0 = 1
bad.1 = '2:345'
call DefDataBlock 'ADDRESS', 'bad'
REXX
  tovel s
  expect_rc 1
  expect_in "$W/.out" "names 0 addresses 2 BOSS"
  expect_in "$W/tovel.log" "REXX (DEFDATABLOCK), tag boss has already been defined, reset"
  expect_in "$W/.err" "REXX (DEFDATABLOCK), incorrect address : \`2:345'"
  expect_in "$W/tovel.log" "program aborted"
}

case_def_key_word_runs_a_configuration_keyword() {
  write_config
  cat >"$W/s.cmd" <<'REXX'
call DefKeyWord ' LOGFILE ', 'second.log'
call Log 'into the second log'
call DefKeyWord 'TIMEZONE', '+3'
say 'not reached'
REXX
  tovel s
  expect_rc 1
  expect_in "$W/second.log" "into the second log"
  expect_in "$W/.err" "REXX (DEFKEYWORD), unknown keyword: \`TIMEZONE'"
  expect_not_in "$W/.out" "not reached"
}

case_passwords_stay_out_of_the_log() {
  write_config
  cat >"$W/s.cmd" <<'REXX'
p.0 = 1
p.1 = 'sekrit2 2:5020/1'
call DefDataBlock 'PASSWORDADDRESS', 'p'
call GetBlockList 'pw', 'passwordaddress'
say pw.1
call ReReadConfig
REXX
  tovel s
  expect_rc 0
  expect_in "$W/.out" "P"
  expect_in "$W/tovel.log" "value: \`******** 2:5020/1'"
  expect_in "$W/tovel.log" "got data in datablock: \`******** Max Power'"
  expect_not_in "$W/tovel.log" "sekrit"
}

run_cases
