/* toss.cmd: the echomail half of a tosser. Run as `tovel toss` after the mailer has
   received packets. The areas it uses come from tovel.cfg:

     PKTAREA  /var/spool/ftn/inbound  INBOUND         (the packets the mailer received)
     JAMAREA  msgbase/netmail  NETMAIL                (netmail)
     JAMAREA  msgbase/dupes    DUPES    echomail      (echomail seen before)
     ECHOAREA FIDO.TALK msgbase/fidotalk -j 2:5000/1  (one line per echo area)
     BADAREA  BAD       msgbase/bad      -j 2:5000/1  (echomail of tags not defined)
     DUPEBASEPATH dupes                               (the duplicate bases)

   Each message is moved out of its packet: a packet is deleted once it is empty, and a
   message that could not be filed stays in its packet for the next run. */
inbound = 'INBOUND'
netmail = 'NETMAIL'
dupes   = 'DUPES'
bad     = 'BAD'

/* The tags of the echo areas (those with links), looked up once: the AREA line of a
   message is outside input and only ever picks one of these. */
echo. = 0
call GetAreaList 'areas'
do i = 1 to areas.0
  tag = areas.i
  if GetEchoLinks(tag) \= '' then echo.tag = 1
end

call Scan inbound
do while ReadMsg()
  tag = translate(GetEchoName())   /* upper case, as the tags of the area list */
  select
    when tag = '' then call Move netmail
    when IsDupe() then call Move dupes
    when echo.tag then call Move tag
    otherwise call Move bad
  end
end
call Scan                          /* leave the inbound: emptied packets are removed */
