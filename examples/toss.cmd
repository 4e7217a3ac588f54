/* toss.cmd: tosses what the mailer received. Run as `tovel toss` (TOVEL names the home
   directory, whose tovel.cfg is read; a run with another configuration names it to the
   script too: `tovel -c FILE -1 FILE toss`). The areas and blocks it uses come from the
   configuration (see examples/tovel.cfg):

     PKTAREA  /var/spool/ftn/inbound  INBOUND         (the packets the mailer received)
     PKTAREA  /var/spool/ftn/insecure INSECURE        (packets refused, set aside)
     FIDOAREA netmail          NETMAIL                (netmail)
     JAMAREA  msgbase/dupes    DUPES    echomail      (echomail seen before)
     ECHOAREA FIDO.TALK msgbase/fidotalk -j 2:5000/1  (one line per echo area, its links)
     BADAREA  BAD       msgbase/bad      -j 2:5000/1  (echomail of tags not carried here)
     DUPEBASEPATH dupes                               (the duplicate bases)
     DATA PASSWORDADDRESS LINKS                       (the links' packet passwords)

   and, for a node that sends mail on (each step is left out when its area or block is
   not defined, so the same script is the echomail half of a tosser alone):

     DATA PATH ARCMAIL                                (where arcmail arrives: unpacked)
     PKTAREA  outpkt   OUTPKT LINKS                   (echomail for the links)
     BINKAREA outbound OUT LINKS                      (the mailer's outbound)
     DATA ADDRESSPACKER PACKING                       (how OUTPKT is packed into OUT)
     DATA ADDRESS OURS                                (netmail for this node)
     DATA ROUTING ROUTE                               (where the rest of the netmail goes)

   The arcmail of ARCMAIL is unpacked first. A packet is tossed only when it comes from a
   link (an address on an ECHOAREA or BADAREA line, or in the LINKS block) with that link's
   password: the password of its line in the LINKS block, compared without case, or none
   when the link has no line there. Any other packet is set aside whole in INSECURE,
   untouched, and the log says why (never the password); the sysop looks at it and moves it
   back into the inbound if it is good. Echomail from a link that is not a link of the
   message's area goes to BAD, logged. Echomail of an area is filed in its base and a copy
   goes to each other link of the area that its SEEN-BY lines do not name yet; dupes and
   BAD mail go nowhere else. The base keeps the message as it came; the copies sent on carry
   this node and the links they go to in their SEEN-BY lines, and this node at the end of
   their PATH (CopyArea's -b option writes them). Netmail to OURS
   is filed in NETMAIL, the rest routed by ROUTE into OUT. Then the packets for the links
   are packed into OUT and the netmail put into it, and a short report closes the run.

   Each message is moved out of its packet: a packet is deleted once it is empty, and a
   message that could not be filed stays in its packet for the next run, copies to the
   links included. */
inbound   = 'INBOUND'
insecure  = 'INSECURE'
netmail   = 'NETMAIL'
dupes     = 'DUPES'
bad       = 'BAD'
passwords = 'LINKS'    /* the DATA PASSWORDADDRESS block; '' when no link has a password */
arcmail   = 'ARCMAIL'  /* DATA PATH: the inbound directories holding arcmail */
outpkt    = 'OUTPKT'   /* PKTAREA: the packets of echomail for the links */
outbound  = 'OUT'      /* BINKAREA: the mailer's outbound */
packing   = 'PACKING'  /* DATA ADDRESSPACKER: archiver and size per link */
ours      = 'OURS'     /* DATA ADDRESS: netmail for this node */
route     = 'ROUTE'    /* DATA ROUTING: where the rest of the netmail goes */

/* The areas, the links (link.addr) and the links of each echo area (feeds.k, k being the
   tag and the address), looked up once: the AREA line of a message and the packet header
   are outside input and only ever pick one of these. others.k: the links of the area
   that mail from link k gets sent on to; node2d.addr: a link as SEEN-BY names it. */
area. = 0; echo. = 0; link. = 0; feeds. = 0; others. = ''; node2d. = ''
call GetAreaList 'areas'
do i = 1 to areas.0
  tag = areas.i
  area.tag = 1
  call GetEchoLinks tag, 'links'
  if links.0 > 0 then echo.tag = 1
  do j = 1 to links.0
    a = links.j
    link.a = 1
    node2d.a = net_node(a)
    k = tag a; feeds.k = 1
    do m = 1 to links.0
      if m \= j then others.k = others.k links.m
    end
  end
end
block. = 0
call GetBlockList 'blocks'
do i = 1 to blocks.0
  t = translate(blocks.i); block.t = 1
end
sending = area.outpkt & area.outbound      /* echomail sent on to the links */
routing = area.outbound & block.ours & block.route
if \sending then others. = ''

own = ExpandMacro('system')     /* this node: the copies sent on name it in SEEN-BY and PATH */

/* The passwords of the LINKS block, read from the configuration file. */
pw. = ''; reading = 0
config = arg(1)
if config = '' then config = value('TOVEL', , 'ENVIRONMENT')'/tovel.cfg'
if passwords \= '' then
  if \read_passwords(config) then do
    call Log 'toss: cannot read the configuration' config 'for the packet passwords: nothing tossed'
    say 'toss: cannot read the configuration' config 'for the packet passwords: nothing tossed'
    exit 1
  end

if block.arcmail then call Unpack arcmail

/* What the report counts: n.tag messages filed per area (in the order first seen),
   sent.addr copies per link. */
n. = 0; order = ''; sent. = 0; sentto = ''; refusedpkts = 0

packet = ''; skip = ''
call Scan inbound
do while ReadMsg()
  if ExpandMacro('pktfile') \== packet then do   /* the first message of a packet */
    call GetPktHdr 'pkt'
    packet = pkt.10; from = pkt.1
    why = refused(from, pkt.4)
    if why \= '' then do
      call set_aside why
      iterate
    end
  end
  if packet == skip then iterate      /* refused and not set aside: left in the inbound */
  tag = translate(GetEchoName())   /* upper case, as the tags of the area list */
  k = tag from
  select
    when tag = '' then
      if \routing then to = netmail
      else if SelectTo(ours) then to = netmail
      else do
        if Move(outbound, '-u' route) \= '' then call count 'ROUTED'
        iterate
      end
    when echo.tag & \feeds.k then do    /* before IsDupe: it must not record this one */
      call Log 'toss: echomail of' tag 'in' packet 'from' from', not a link of the area:',
               'to' bad '(MSGID' ExpandMacro('msgidfrom')')'
      to = bad
    end
    when IsDupe() then to = dupes
    when others.k \== '' then do       /* filed, and sent on to the area's other links */
      seen = ExpandMacro('seenby')     /* the systems it has reached: net/node ... */
      sendto = ''
      do l = 1 to words(others.k)        /* the links not named there (a point never is) */
        a = word(others.k, l)
        if wordpos(node2d.a, seen) = 0 then sendto = sendto a
      end
      if sendto == '' then to = tag      /* every one of them has it: only filed */
      else do
        if CopyArea(tag) = '' then iterate   /* the base: the message as it came */
        trail = '-b @'own sendto         /* SEEN-BY: + this node and the links; PATH: + this node */
        do l = 1 to words(sendto)
          a = word(sendto, l)
          if CopyArea(outpkt, '-u @'a, trail) \= '' then do
            if sent.a = 0 then sentto = sentto a
            sent.a = sent.a + 1
          end
        end
        call Kill
        call count tag
        iterate
      end
    end
    when echo.tag then to = tag
    otherwise to = bad
  end
  if Move(to) \== '' then do         /* counted for the report */
    if n.to = 0 then order = order to
    n.to = n.to + 1
  end
end
call Scan                          /* leave the inbound: emptied packets are removed */

if sending then call PackPkt outpkt, outbound, packing
if routing then call DoBinkOutbound outbound
call report
exit 0

/* An address as SEEN-BY and PATH lines write it: net/node; '' for a point. */
net_node: procedure
  parse arg a
  if pos(':', a) > 0 then parse var a . ':' a
  parse var a net '/' node '@' .
  parse var node node '.' point
  if point \= '' & point \= 0 then return ''
  return net'/'node

/* One more message filed in area `what` (or routed). */
count:
  parse arg what
  if n.what = 0 then order = order what
  n.what = n.what + 1
  return

/* The run in a few lines, on the screen and in the log. */
report: procedure expose n. order sent. sentto refusedpkts netmail dupes insecure
  echomail = ''; total = 0
  do i = 1 to words(order)
    t = word(order, i)
    if t = netmail | t = dupes | t = 'ROUTED' then iterate
    echomail = echomail',' t n.t; total = total + n.t
  end
  if echomail \= '' then echomail = ':' substr(echomail, 3)
  call tell total 'echomail message(s) tossed' || echomail
  if sentto \= '' then do
    line = ''
    do i = 1 to words(sentto)
      a = word(sentto, i); line = line',' a sent.a
    end
    call tell 'sent on to the links:' substr(line, 3)
  end
  call tell n.dupes 'dupe(s) in' dupes
  call tell 'netmail:' n.netmail 'for this node in' netmail',' n.ROUTED 'routed on'
  if refusedpkts > 0 then call tell refusedpkts 'packet(s) set aside in' insecure
  return

tell:
  say 'toss:' arg(1)
  call Log 'toss:' arg(1)
  return

/* Why a packet from `addr` with password `given` is not tossed; '' when it is. */
refused: procedure expose link. pw.
  parse arg addr, given
  if \link.addr then return 'not from a link'
  want = pw.addr; given = strip(given)
  if translate(given) == translate(want) then return ''
  if want = '' then return 'with a password, and the link has none'
  if given = '' then return 'without the password'
  return 'with a wrong password'

set_aside:
  parse arg why
  if area.insecure then
    if MovePkt(insecure) then do
      call Log 'toss: packet' packet 'from' from why': set aside in' insecure
      refusedpkts = refusedpkts + 1
      return
    end
  call Log 'toss: packet' packet 'from' from why': left in the inbound (not set aside in' insecure')'
  skip = packet
  return

/* Reads the lines of the DATA PASSWORDADDRESS block named by `passwords' from a
   configuration file and the files it includes, as the engine reads them (the comment
   from the first `;' cut off, blanks trimmed; macros are not expanded): pw.addr is the
   password of the link, which also counts as a link. 0 when the file cannot be read. */
read_passwords: procedure expose pw. link. reading passwords
  parse arg file
  home = value('TOVEL', , 'ENVIRONMENT')     /* a relative name: home first, as the engine */
  if left(file, 1) \= '/' & home \= '' & stream(home'/'file, 'c', 'query exists') \= '' then
    file = home'/'file
  if stream(file, 'c', 'query exists') = '' then return 0
  do while lines(file) > 0
    line = translate(linein(file), '  ', '090d'x)
    at = pos(';', line)
    do while at > 1                    /* a ';' right after a backslash is text */
      if substr(line, at - 1, 1) \= '\' then leave
      at = pos(';', line, at + 1)
    end
    if at > 0 then line = left(line, at - 1)
    line = strip(line)
    if length(line) < 2 then iterate
    parse var line word1 word2 word3 .
    select
      when translate(word1) = '$INCLUDE' then call read_passwords word2
      when reading then
        if translate(line) = '#END#' then reading = 0
        else do
          addr = address_of(word2)
          pw.addr = left(word1, min(8, length(word1)))
          link.addr = 1
        end
      when translate(word1) = 'DATA' then
        reading = translate(word2) = 'PASSWORDADDRESS' & translate(word3) = translate(passwords)
      otherwise nop
    end
  end
  call stream file, 'c', 'close'
  return 1

/* An address as GetEchoLinks and GetPktHdr write it: no domain, no point 0. */
address_of: procedure
  parse arg a '@' .
  if right(a, 2) = '.0' then a = left(a, length(a) - 2)
  return a
