#!/usr/bin/env bash
# Usage: tools/demo_mail.sh TOVEL HOME
#
# Writes into HOME/inbound what the two links of the example node (examples/tovel.cfg)
# would send it: one arcmail archive (zip) from each, holding packets that tovel itself
# (the launcher TOVEL) writes on each link's side, with the link's packet password.
#
#   from the uplink 2:5020/1: three messages of FIDO.TALK, two of R50.SYSOP, one of an
#     echo the node does not carry (NO.SUCH.ECHO), netmail for the node's sysop, netmail
#     for 2:5020/2 (routed there directly);
#   from 2:5020/2: one message of FIDO.TALK, a copy of the uplink's first FIDO.TALK
#     message (a dupe: the same message over both links), netmail for 1:229/426 (routed
#     through the uplink).
#
# Echomail carries SEEN-BY and PATH lines as the link's tosser writes them: the uplink's
# own and its other links (463/68), the node; "Nodelist day" has reached 2:5020/2 already
# (its SEEN-BY names 5020/2), and "New points" came a long way (two SEEN-BY lines, and a
# PATH line too long to take another entry).
set -euo pipefail
tovel=$1 home=$2
[ -x "$tovel" ] && [ -d "$home/inbound" ] || { echo "usage: demo_mail.sh TOVEL HOME (with HOME/inbound)" >&2; exit 2; }
links=$(mktemp -d)
trap 'rm -rf "$links"' EXIT

# side NAME ADDRESS PASSWORD [LINE...]: a home for one link, writing packets to the node.
side() {
  mkdir -p "$links/$1/out"
  {
    echo "MAINADDRESS $2 fidonet"
    echo "TOUCHECHOMAIL NO"
    printf 'DATA PASSWORDADDRESS PW\n%s 2:5020/9999\n#END#\n' "$3"
    echo "PKTAREA out OUT PW"
    [ $# -le 3 ] || printf '%s\n' "${@:4}"
  } >"$links/$1/tovel.cfg"
}
run() { (cd "$links/$1" && TOVEL="$links/$1" "$tovel" -C "$links/$1/mail.cmd" >"$links/$1/.out" 2>&1) ||
  { echo "demo_mail: writing the mail of $1 failed: $(tail -5 "$links/$1/.out")" >&2; exit 1; }; }

side up 2:5020/1 secret
cat >"$links/up/mail.cmd" <<'REXX'
ours = 'SEEN-BY: 463/68 5020/1 9999' || '0d'x || '01'x'PATH: 5020/1'
call echo 'FIDO.TALK', 'Welcome to the echo', 'Hello all, this is the first message.', ours
call echo 'FIDO.TALK', 'Binkp over IPv6', 'Does anyone run binkd on IPv6 only?', ours
call echo 'FIDO.TALK', 'Nodelist day', 'The new nodelist is out.',,
  'SEEN-BY: 463/68 5020/1 2 9999' || '0d'x || '01'x'PATH: 5020/1'
call echo 'R50.SYSOP', 'Net 5020 meeting', 'Saturday at noon, as always.', ours
call echo 'R50.SYSOP', 'New points', 'Two new points in the segment.',,
  'SEEN-BY: 450/1 463/68 5000/1 5001/1 5010/1 5020/1 3 4 5 6 7 8 9 10 11 12 13 14' ||,
  '0d'x'SEEN-BY: 5020/15 16 17 9999' || '0d'x || '01'x'PATH: 450/1' || '0d'x ||,
  '01'x'PATH: 463/68 5000/1 5001/1 5002/2 5003/3 5004/400 5005/500 5006/600 5020/1'
call echo 'NO.SUCH.ECHO', 'Lost message', 'Nobody here carries this echo.', ours
call CreateMail 'OUT', '@2:5020/9999 Sysop', '-f @2:5020/1 Ivan Uplink', '-a @!LOCAL',,
  '-s @Your node is listed', '-l @Welcome to the nodelist.'
call CreateMail 'OUT', '@2:5020/2 Sysop Two', '-f @2:5020/1 Ivan Uplink', '-a @!LOCAL',,
  '-s @Routed through 9999', '-l @This reaches you through your feed.', '-u @2:5020/9999'
/* The SEEN-BY and PATH lines, after the origin line of each. */
call Scan 'OUT'
do while ReadMsg()
  s = ExpandMacro('subject')
  if symbol('trail.s') \== 'VAR' then iterate
  do n = 1 while trail.s \== ''
    parse var trail.s line '0d'x trail.s
    lines.n = line; lines.0 = n
  end
  call AddLine 'lines.', -1
end
call Scan
exit 0

/* echo TAG SUBJECT TEXT TRAIL: one echomail message from the uplink's sysop to All, its
   SEEN-BY and PATH lines TRAIL (a carriage return between two). */
echo: procedure expose trail.
  parse arg tag, subject, text, trail.subject
  call CreateMail 'OUT', '@2:5020/9999 All', '-f @2:5020/1 Ivan Uplink', '-e @'tag,,
    '-s @'subject, '-l @'text, '-a @!LOCAL', '-r @tovel', '-o @Uplink of the demo'
  return
REXX
run up

side two 2:5020/2 nodetwo "PKTAREA $links/up/out UPLINK"
cat >"$links/two/mail.cmd" <<'REXX'
call CreateMail 'OUT', '@2:5020/9999 All', '-f @2:5020/2 Olga Two', '-e @FIDO.TALK',,
  '-s @Hello from 5020/2', '-l @A message from the node fed by 9999.', '-a @!LOCAL',,
  '-r @tovel', '-o @Node two'
call CreateMail 'OUT', '@1:229/426 Far Sysop', '-f @2:5020/2 Olga Two', '-a @!LOCAL',,
  '-s @Across the zones', '-l @Routed through the uplink.', '-u @2:5020/9999'
trail.0 = 2; trail.1 = 'SEEN-BY: 5020/2 9999'; trail.2 = '01'x'PATH: 5020/2'
call Scan 'OUT'
do while ReadMsg()
  if GetEchoName() \== '' then call AddLine 'trail.', -1
end
/* The uplink's first message, as it reaches 2:5020/2 too: the same message again. */
call Scan 'UPLINK'
do while ReadMsg()
  if ExpandMacro('subject') == 'Welcome to the echo' then call CopyArea 'OUT'
end
call Scan
REXX
run two

# One arcmail archive per link, named as mailers name them (8 hex digits, the weekday, a
# counter).
day=$(LC_ALL=C date +%a | cut -c1-2 | tr 'A-Z' 'a-z')
n=0
for l in up two; do
  n=$((n + 1))
  arc=$home/inbound/$(printf '%08x' $((0x5e1f0000 + n))).${day}0
  (cd "$links/$l/out" && zip -q -j "$arc" ./*.pkt)
done
