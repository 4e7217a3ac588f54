# Helpers for the end-to-end tests. Each test file sources this, writes its cases as shell
# functions named case_*, and ends with `run_cases`. Every case runs in a fresh scratch
# directory ($W) that is also the home directory (TOVEL).
set -u

: "${TOVEL_BIN:?launcher path}"
: "${TOVEL_LIBDIR:?library directory}"

# Under the sanitizers the plain interpreter needs the runtime preloaded to load our
# library; leaks of the interpreter itself are not ours to report.
regina_env=()
if [ "${TOVEL_SANITIZE:-OFF}" = "ON" ]; then
  asan=$(${CXX:-g++} -print-file-name=libasan.so)
  ubsan=$(${CXX:-g++} -print-file-name=libubsan.so)
  regina_env=(LD_PRELOAD="$asan:$ubsan" ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0)
fi

passed=0
failed=0
current=""

fail() {
  echo "FAIL [$current]: $*" >&2
  case_failed=1
}

# Runs the launcher in $W with TOVEL=$W; output in $W/.out, $W/.err, status in $rc.
tovel() {
  (cd "$W" && TOVEL="$W" "$TOVEL_BIN" "$@" >"$W/.out" 2>"$W/.err")
  rc=$?
}

# Runs a script with the plain interpreter, loading the library itself.
regina_run() {
  (cd "$W" && env "${regina_env[@]}" TOVEL="$W" REGINA_ADDON_DIR="$TOVEL_LIBDIR" \
    regina "$@" >"$W/.out" 2>"$W/.err")
  rc=$?
}

expect_rc() { [ "$rc" = "$1" ] || fail "exit status $rc, expected $1 (stderr: $(head -c 400 "$W/.err"))"; }
# expect_in FILE TEXT: TEXT occurs in FILE (fixed string).
expect_in() { grep -qF -- "$2" "$1" 2>/dev/null || fail "'$2' not in $(basename "$1"): $(head -c 600 "$1" 2>/dev/null)"; }
expect_not_in() { ! grep -qF -- "$2" "$1" 2>/dev/null || fail "'$2' unexpectedly in $(basename "$1")"; }
# expect_stats TEXT: the last line of $W/tovel.log is the run-statistics line and ends with
# TEXT: "Written : N" for a clean run, "Failed : N  Left : N  Set aside : N" for one that
# counted troubles.
expect_stats() {
  local last
  last=$(grep -v '^$' "$W/tovel.log" 2>/dev/null | tail -n 1)
  case $last in
    *"Runtime: "*" Seconds - Messages  "*"$1") ;;
    *) fail "last log line '$last' does not end with '$1'" ;;
  esac
}
# expect_count FILE TEXT N
expect_count() {
  local n
  n=$(grep -cF -- "$2" "$1" 2>/dev/null)
  [ "$n" = "$3" ] || fail "'$2' found $n times in $(basename "$1"), expected $3"
}

# husky_peers: the prebuilt peer tools (hpt, msgdump), extracted once per script into a
# scratch directory removed at exit; false, with a "skipped" line, where they are not at hand
# (the shared folder beside the clone). `peer PROGRAM ARGS...` runs one of them.
husky_peers() {
  [ -n "${HUSKY:-}" ] && return 0
  local tarball=${TOVEL_PEERS:-$TOVEL_SRC/../shared/peers/husky-debian12-amd64.tar.xz}
  if [ ! -f "$tarball" ]; then
    echo "  skipped: no Husky peers at $tarball" >&2
    return 1
  fi
  HUSKY=$(mktemp -d)
  trap 'rm -rf "$HUSKY"' EXIT
  tar -xJf "$tarball" -C "$HUSKY"
}
peer() { LD_LIBRARY_PATH="$HUSKY/husky/lib" "$HUSKY/husky/bin/$1" "${@:2}"; }

# crashmail_prefs LINE...: writes $W/prefs, crashmail's configuration for a node 2:5020/9999
# with its directories below $W, and the lines given (nodes, routes, areas) after it.
crashmail_prefs() {
  mkdir -p "$W"/{in,out,tmp}
  {
    cat <<PREFS
SYSOP "Sysop"
LOGFILE "$W/cm.log"
LOGLEVEL 5
DUPEFILE "$W/dupes" 200
DEFAULTZONE 2
INBOUND "$W/in"
OUTBOUND "$W/out"
TEMPDIR "$W/tmp"
CREATEPKTDIR "$W/tmp"
PACKETDIR "$W/out"
STATSFILE "$W/stats"
AKA 2:5020/9999
DOMAIN "fidonet"
PREFS
    printf '%s\n' "$@"
  } >"$W/prefs"
}

# binkd_usable: true where binkd can run a session on loopback (installed, and a private
# network namespace can be made); else false, with a "skipped" line.
binkd_usable() {
  if ! command -v binkd >/dev/null; then
    echo "  skipped: binkd is not installed" >&2
    return 1
  fi
  if ! command -v unshare >/dev/null || ! unshare --net true 2>/dev/null; then
    echo "  skipped: needs unshare" >&2
    return 1
  fi
}

# binkd_cfg NAME ADDRESS OUTBOUND INBOUND PORT NODE-LINE: $W/NAME.cfg, binkd's
# configuration for one side of a session.
binkd_cfg() {
  mkdir -p "$W/$1_in" "$W/$1_tmp"
  cat >"$W/$1.cfg" <<CFG
log $W/$1.log
loglevel 6
domain fidonet $3 2
address $2@fidonet
sysname "$1"
sysop "Sysop"
location "Test"
nodeinfo 115200,TCP,BINKP
iport $5
oport $5
pid-file $W/$1.pid
inbound $4
inbound-nonsecure $4
temp-inbound $W/$1_tmp
try 1
$6
CFG
}

# binkd_session FAR PORT: inside a private network namespace, binkd answers on 127.0.0.1
# PORT as $W/far.cfg says and binkd of $W/near.cfg polls FAR (an address) once.
binkd_session() {
  cat >"$W/session.sh" <<SESSION
ip link set lo up 2>/dev/null || ifconfig lo up 2>/dev/null
binkd -s -q "$W/far.cfg" &
far=\$!
for i in \$(seq 50); do (exec 3<>/dev/tcp/127.0.0.1/$2) 2>/dev/null && break; sleep 0.1; done
timeout 30 binkd -p -q -P $1@fidonet "$W/near.cfg"
kill \$far 2>/dev/null
wait \$far 2>/dev/null
exit 0
SESSION
  unshare --net bash "$W/session.sh" >"$W/session.out" 2>&1
}

run_cases() {
  local fn
  for fn in $(declare -F | awk '{print $3}' | grep '^case_'); do
    W=$(mktemp -d)
    current=$fn
    case_failed=0
    "$fn"
    if [ "$case_failed" = 0 ]; then
      passed=$((passed + 1))
      rm -rf "$W"
    else
      failed=$((failed + 1))
      echo "  (scratch kept: $W)" >&2
    fi
  done
  echo "$passed passed, $failed failed"
  [ "$failed" = 0 ]
}
