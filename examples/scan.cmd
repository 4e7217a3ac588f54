/* scan.cmd: sends the mail written on this node. Run as `tovel scan` after writing mail
   with an editor or a reader (`tovel -1 all scan` looks at every message again, not only
   those written since the last scan). The areas and blocks are those of toss.cmd (see
   examples/tovel.cfg): the echo areas, NETMAIL, OUTPKT (echomail for the links), OUT (the
   mailer's outbound), PACKING (how OUTPKT is packed into OUT), OURS (netmail for this
   node, which stays) and ROUTE (where the rest of the netmail goes).

   Mail written here has the Local attribute (tossed mail never has it). Each such message
   not yet Sent goes out. Echomail goes to every link of its area and is then marked Sent
   (deleted when it has KillSent); the copies get a SEEN-BY line of this node and the links
   of the area and a PATH line of this node, after the origin line (CopyArea's -b option
   writes them), while the message in the base stays as it was written. Netmail is moved
   into the outbound, routed by ROUTE: a *.msg file written moments ago is not written back
   (MSGSETTLE), so a Sent mark could be lost and the message sent twice, while a move
   cannot; copy netmail you want to keep into an area of your own first. A message that could not be sent stays unsent, and the
   log says so. Then the packets are packed and the outbound built, as toss.cmd does. */
netmail  = 'NETMAIL'
bad      = 'BAD'
outpkt   = 'OUTPKT'
outbound = 'OUT'
packing  = 'PACKING'
ours     = 'OURS'
route    = 'ROUTE'
unsent   = '@ATTRIBUTE LOCAL !SENT'

ts = 'scan.ts'                     /* only mail written since the last scan */
if translate(arg(1)) = 'ALL' then ts = ''

echo = 0; net = 0; failed = 0
own = ExpandMacro('system')
call GetAreaList 'areas'
do i = 1 to areas.0
  tag = areas.i
  links = GetEchoLinks(tag)
  if links = '' | tag = bad then iterate     /* not an echo area, or bad mail */
  if \scan_area(tag) then iterate
  trail = '-b @'own links            /* SEEN-BY: this node and the links; PATH: this node */
  do while ReadMsg()
    if \Select(unsent) then iterate
    ok = 1
    do j = 1 to words(links)
      if CopyArea(outpkt, '-u @'word(links, j), trail) = '' then ok = 0
    end
    if \ok then call not_sent about()
    else do
      echo = echo + 1
      if Select('@ATTRIBUTE KILLSENT') then call Kill
      else call SetAttribute '@a SENT'
    end
  end
end

if scan_area(netmail) then
  do while ReadMsg()
    if \Select(unsent) | SelectTo(ours) then iterate
    what = about()                 /* a failed move drops the message from memory */
    if Move(outbound, '-u' route) \= '' then net = net + 1
    else call not_sent what
  end
call Scan

call PackPkt outpkt, outbound, packing
call DoBinkOutbound outbound
call tell echo 'echomail and' net 'netmail message(s) sent'
if failed > 0 then call tell failed 'message(s) could not be sent: see the log'
exit 0

scan_area: procedure expose ts
  if ts = '' then return Scan(arg(1)) > 0
  return Scan(arg(1), ts) > 0

not_sent:
  call Log 'scan: not sent, left as it is:' arg(1)
  failed = failed + 1
  return

about:
  return ExpandMacro('fromname') '('ExpandMacro('from')') to' ExpandMacro('toname'),
         '('ExpandMacro('to')'):' ExpandMacro('subject')

tell:
  say 'scan:' arg(1)
  call Log 'scan:' arg(1)
  return
