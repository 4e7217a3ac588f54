#!/usr/bin/env python3
"""Writes an inbound of type-2+ packets of generated echomail, as a day's feed from one link.

    toss_gen.py DIR MESSAGES PACKETS AREAS [options]

DIR gets PACKETS files 00000001.pkt ... from 2:5020/1 to 2:5020/9999 with the packet
password TOSSGEN, MESSAGES echomail messages spread over AREAS echo tags (TEST.ECHO.01 ...,
the n-th message in the area n modulo AREAS), each with MSGID, PID, TZUTC, 250-450 bytes of
text, tear and origin lines, SEEN-BY and PATH. The content is fixed by the arguments
(seeded), so two runs write the same bytes. Prints the tags, one a line.

    --extras          appends to the last packet a copy of the first message (a dupe), one
                      message of an unknown tag (NO.SUCH.ECHO) and one netmail to the sysop
    --password=PW     the packet password (at most 8 characters; empty for none)
    --origin=Z:N/F    the packet origin (another origin also gives other messages)
    --size=MIN-MAX    bytes of text of each message (default 250-450)
    --netmail=N:Z:N/F N netmail messages to Z:N/F (INTL, MSGID) spread over the feed
    --dupes=F[:GAP]   of the MESSAGES, the fraction F are copies sent again of earlier ones
                      (byte for byte), each at least GAP (default 1000) messages of its own
                      area after the message it copies; so AREAS*GAP*2 messages at least
"""
import os
import random
import struct
import sys

ORIG = (2, 5020, 1)
DEST = (2, 5020, 9999)
PASSWORD = b"TOSSGEN"
WORDS = ("the quick brown fox jumps over lazy dog fidonet echomail node point hub net zone "
         "region sysop moderator rules message reply quote origin tosser mailer packet "
         "nodelist outbound inbound poll session crash hold direct route area link feed "
         "today yesterday tomorrow modem binkp ifcico squish jam base reader editor").split()
NAMES = ("Ann Point", "Bob Remote", "Carl Hub", "Dora Node", "Erik Sysop", "Fay Reader",
         "Gus Modem", "Hal Binkp", "Ida Tosser", "Jon Mailer")


def pkt_header(password=None):
    password = PASSWORD if password is None else password
    oz, on, of = ORIG
    dz, dn, df = DEST
    h = struct.pack("<12H", of, df, 2025, 0, 15, 12, 30, 0, 0, 2, on, dn)
    h += bytes([0xFE, 1]) + password.ljust(8, b"\0")[:8]
    h += struct.pack("<4H", oz, dz, 0, 0x0100)
    h += bytes([0, 0]) + struct.pack("<5H", 0x0001, oz, dz, 0, 0) + b"\0\0\0\0"
    assert len(h) == 58
    return h


def packed(frm, to, subj, date, text, onode=ORIG, dnode=DEST, attr=0):
    m = struct.pack("<7H", 2, onode[2], dnode[2], onode[1], dnode[1], attr, 0)
    m += date.encode().ljust(20, b"\0")[:19] + b"\0"
    m += to.encode() + b"\0" + frm.encode() + b"\0" + subj.encode() + b"\0"
    return m + text.encode("latin-1") + b"\0"


def echo_msg(rng, n, tag, size=(250, 450)):
    frm = NAMES[rng.randrange(len(NAMES))]
    to = "All" if rng.random() < 0.6 else NAMES[rng.randrange(len(NAMES))]
    subj = " ".join(rng.choice(WORDS) for _ in range(rng.randint(2, 6))).capitalize()
    node = rng.randint(3, 400)  # SEEN-BY names neither link of the node (2:5020/1, /2)
    day = 1 + n % 28
    date = "%02d Jan 25  %02d:%02d:%02d" % (day, n % 24, n % 60, (n * 7) % 60)
    lines = ["AREA:" + tag,
             "\x01MSGID: 2:5020/%d %08x" % (node, 0x5A000000 + ((ORIG[2] - 1) << 20) + n),
             "\x01PID: GoldED+/LNX 1.1.5",
             "\x01TZUTC: 0300",
             "Hello %s," % to.split()[0], ""]
    size = rng.randint(*size)
    body = []
    while sum(len(l) + 1 for l in body) < size:
        body.append(" ".join(rng.choice(WORDS) for _ in range(rng.randint(6, 12))))
    lines += body
    lines += ["", "--- GoldED+/LNX 1.1.5",
              " * Origin: Generated point of view (2:5020/%d)" % node,
              "SEEN-BY: %d/%d %d 9999" % (ORIG[1], ORIG[2], node),
              "SEEN-BY: 5020/100 200 300 400 500 600 700 800",
              "\x01PATH: 5020/%d 1" % node]
    return packed(frm, to, subj, date, "\r".join(lines) + "\r")


def option(name, default):
    for a in sys.argv[1:]:
        if a.startswith("--" + name + "="):
            return a.split("=", 1)[1]
    return default


def with_dupes(rng, msgs, ndupes, gap, nareas):
    """msgs with ndupes copies put in, each gap*nareas or more places after its original."""
    spread = gap * nareas
    if ndupes and len(msgs) - 2 * spread < ndupes:
        sys.exit("too few messages for %d copies %d messages of their area apart" % (ndupes, gap))
    sources = sorted(rng.sample(range(len(msgs) - 2 * spread), ndupes)) if ndupes else []
    after = {}
    for s in sources:
        after.setdefault(s + spread + rng.randrange(spread), []).append(s)
    out = []
    for j, m in enumerate(msgs):
        out.append(m)
        out.extend(msgs[s] for s in after.get(j, []))
    return out


def main():
    global ORIG, PASSWORD
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    extras = "--extras" in sys.argv[1:]
    if len(args) != 4:
        sys.exit(__doc__)
    out, nmsgs, npkts, nareas = args[0], int(args[1]), int(args[2]), int(args[3])
    PASSWORD = option("password", PASSWORD.decode()).encode("latin-1")[:8]
    seed = nmsgs * 1000003 + npkts * 101 + nareas
    origin = option("origin", None)
    if origin:
        z, rest = origin.split(":")
        net, node = rest.split("/")
        ORIG = (int(z), int(net), int(node))
        seed += (ORIG[0] * 65536 + ORIG[1]) * 65536 + ORIG[2]
    size = tuple(int(x) for x in option("size", "250-450").split("-"))
    dupes, _, gap = option("dupes", "0").partition(":")
    ndupes = round(nmsgs * float(dupes))
    os.makedirs(out, exist_ok=True)
    rng = random.Random(seed)
    tags = ["TEST.ECHO.%02d" % (i + 1) for i in range(nareas)]
    msgs = [echo_msg(rng, n, tags[n % nareas], size) for n in range(nmsgs - ndupes)]
    msgs = with_dupes(rng, msgs, ndupes, int(gap or 1000), nareas)
    if extras:
        msgs.append(msgs[0])
        msgs.append(echo_msg(rng, nmsgs, "NO.SUCH.ECHO"))
        text = ("\x01INTL 2:5020/9999 2:5020/1\r\x01MSGID: 2:5020/1 1234abcd\r"
                "Hi Sysop,\r\rthis one is for you.\r\r--- \r")
        msgs.append(packed("Bob Remote", "Sysop", "Netmail for you", "15 Jan 25  12:00:00",
                           text, attr=1))
    netmail, _, to = option("netmail", "0").partition(":")
    if int(netmail):
        z, rest = to.split(":")
        net, node = rest.split("/")
        dest, step = (int(z), int(net), int(node)), max(1, len(msgs) // int(netmail))
        for i in range(int(netmail)):
            text = ("\x01INTL %s %d:%d/%d\r\x01MSGID: %d:%d/%d %08x\r"
                    "Hello,\r\rnetmail number %d on its way.\r\r--- \r"
                    % (to, ORIG[0], ORIG[1], ORIG[2], ORIG[0], ORIG[1], ORIG[2], 0x4E000000 + i, i))
            msgs.insert(i * step + i, packed(NAMES[i % len(NAMES)], "Far Sysop", "Netmail %d" % i,
                                             "16 Jan 25  12:00:00", text, onode=ORIG, dnode=dest,
                                             attr=1))
    per = -(-len(msgs) // npkts)
    for p in range(npkts):
        chunk = msgs[p * per:(p + 1) * per] if p < npkts - 1 else msgs[p * per:]
        with open(os.path.join(out, "%08x.pkt" % (p + 1)), "wb") as f:
            f.write(pkt_header() + b"".join(chunk) + b"\0\0")
    for t in tags:
        print(t)


main()
