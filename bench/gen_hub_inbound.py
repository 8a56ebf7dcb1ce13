#!/usr/bin/env python3
"""Writes a hub's inbound for the IMPORT benchmark: one type-2 packet from each of LINKS
links (1:100/2, 1:100/3, ...) to 1:100/1, in which every echomail message arrives from
FEEDS of the links, chosen at random: the first copy tossed is new, the others are
duplicates of what another link already sent (with FEEDS 4, three in four).

Each message (1 to 3 KB of text, tear and Origin lines, a MSGID) goes to one of AREAS
areas; the messages of the areas are interleaved, in the same order in every packet.
The copies differ only in their PATH line, which ends with the link that sent them.
Their SEEN-BY lines name this system and every link, so that a tosser that forwards
what it tosses (crashmail) has no link left to send them to and does what IMPORT does.

usage: gen_hub_inbound.py [--tag-format=FORMAT] OUTDIR MESSAGES LINKS AREAS FEEDS [SEED]
MESSAGES is the number of messages in all the packets (copies counted), so
MESSAGES / FEEDS are different; FORMAT makes an area's tag (default BENCH.AREA%02d).
"""
import random
import struct
import sys

tag_format = "BENCH.AREA%02d"
for a in list(sys.argv[1:]):
    if a.startswith("--tag-format="):
        tag_format = a.split("=", 1)[1]
        sys.argv.remove(a)
out, total, links, areas, feeds = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
rng = random.Random(int(sys.argv[6]) if len(sys.argv) > 6 else 1)
if not 1 <= feeds <= links:
    sys.exit("FEEDS must be between 1 and LINKS")

MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]
WORDS = ("the quick brown fox jumps over lazy dog echomail packet node net zone sysop "
         "modem baud carrier fidonet tosser area message reply origin seen path").split()


def date_text(s):
    return "%02d %s %02d %02d:%02d:%02d" % (1 + s // 86400 % 28, MONTHS[s // 2419200 % 12],
                                             90 + s // 29030400 % 10, s // 3600 % 24,
                                             s // 60 % 60, s % 60)


def body(size):
    lines, n = [], 0
    while n < size:
        line = " ".join(rng.choice(WORDS) for _ in range(rng.randint(6, 12)))
        lines.append(line)
        n += len(line) + 1
    return "\r".join(lines) + "\r"


def seen_by():
    nodes = [1] + [2 + k for k in range(links)]
    lines, words = [], []
    for n in nodes:
        words.append(str(n))
        if len(words) == 20:
            lines.append(words)
            words = []
    if words:
        lines.append(words)
    text = "".join("SEEN-BY: %s%s\r" % ("100/" if i == 0 else "", " ".join(w)) for i, w in enumerate(lines))
    return text + "SEEN-BY: 300/1 2 3\r"


def packet_header(link):
    h = struct.pack("<12H", link, 1, 126, 11, 22, 3, 0, 0, 0, 2, 100, 100)
    h += bytes([0xFE, 0]) + b"\0" * 8 + struct.pack("<2H", 1, 1) + b"\0" * 16 + b"\0" * 4
    assert len(h) == 58
    return h


SEEN = seen_by()
packets = {2 + k: [packet_header(2 + k)] for k in range(links)}
for serial in range(1, total // feeds + 1):
    tag = tag_format % rng.randrange(areas)
    head = ("AREA:%s\r\x01MSGID: 1:300/1 %08x\r" % (tag, serial) + body(rng.randint(900, 2900)) +
            "--- bench\r * Origin: Far away (1:300/1)\r" + SEEN + "\x01PATH: 300/1 ")
    strings = b"".join(s.encode("latin-1") + b"\0" for s in (date_text(serial), "All", "Writer %d" % (serial % 977),
                                                              "Topic %d" % serial))
    for link in rng.sample(sorted(packets), feeds):
        fixed = struct.pack("<7H", 2, link, 1, 100, 100, 0, 0)
        packets[link].append(fixed + strings + (head + "100/%d\r" % link).encode("latin-1") + b"\0")
for link, data in packets.items():
    data.append(b"\0\0")
    with open("%s/%08X.PKT" % (out, 0xB0000000 + link), "wb") as f:
        f.write(b"".join(data))
