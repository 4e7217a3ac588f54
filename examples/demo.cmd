/* The tovel demo: run as `tovel demo` with TOVEL naming this directory.
   It scans the netmail area and reports every message through the log and the screen. */
call Log 'demo started'
count = Scan('NETMAIL', 'demo.ts')
say 'netmail area: ' || count || ' new message(s)'
n = 0
do while ReadMsg()
  n = n + 1
  line = '#' || n || ' from' ExpandMacro('fromname') '(' || ExpandMacro('from') || ')',
         'to' ExpandMacro('toname') '(' || ExpandMacro('to') || '):' ExpandMacro('subject')
  say '  ' || line
  call Log line
end
call Scan
say 'a second scan with the same timestamp file sees' Scan('NETMAIL', 'demo.ts') 'new message(s)'
call Log 'demo finished'
