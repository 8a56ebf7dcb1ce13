#!/usr/bin/env python3
"""Writes a realistic inbound of type-2 packets for the IMPORT benchmark.

Echomail from 1:100/2 to 1:100/1, texts of 1 to 3 KB with tear, Origin, SEEN-BY and
PATH lines and a MSGID kludge, a share of netmail, and a share of duplicates (exact
copies of a recent message of the same area). By default the areas' messages are
interleaved within each packet, as in a packet from a hub that carries many echoes;
with --order=runs they come in runs of 10 to 50 per area, as a hub that scans area by
area writes them.

usage: gen_inbound.py [--order=interleaved|runs] [--tag-format=FORMAT] [--body=MIN-MAX]
                      [--serial-base=N] OUTDIR MESSAGES PACKETS AREAS [NETMAIL_PCT DUP_PCT SEED [TAG]]
       gen_inbound.py --feeds=FEEDS [--tag-format=FORMAT] OUTDIR MESSAGES LINKS AREAS [SEED]
FORMAT makes an area's tag from its number (default BENCH.AREA%02d); --body gives the
bytes of an echomail message's words (default 900-2900).
--serial-base=N numbers the messages (MSGID, date, subject) from N + 1: inbounds made
with different N hold different messages (for a base grown over several runs).
With TAG every message goes to that one area (no netmail, no duplicates).

With --feeds it writes a hub's inbound instead: one packet from each of LINKS links
(1:100/2, 1:100/3, ...), in which every echomail message arrives from FEEDS of the
links chosen at random, so that the first copy tossed is new and the others are
duplicates of what another link already sent (with FEEDS 4, three in four). MESSAGES
counts the copies (MESSAGES / FEEDS are different); the areas' messages are
interleaved, in the same order in every packet, and the copies differ only in their
PATH line, which ends with the link that sent them. Their SEEN-BY lines name this
system and every link, so that a tosser that forwards what it tosses (crashmail) has no
link left to send them to and does what IMPORT does.
"""
import random
import struct
import sys

order = "interleaved"
tag_format = "BENCH.AREA%02d"
feeds = 0
serial_base = 0
body_min, body_max = 900, 2900
for a in list(sys.argv[1:]):
    if a.startswith("--feeds="):
        feeds = int(a.split("=", 1)[1])
        sys.argv.remove(a)
    elif a.startswith("--order="):
        order = a.split("=", 1)[1]
        sys.argv.remove(a)
    elif a.startswith("--serial-base="):
        serial_base = int(a.split("=", 1)[1])
        sys.argv.remove(a)
    elif a.startswith("--tag-format="):
        tag_format = a.split("=", 1)[1]
        sys.argv.remove(a)
    elif a.startswith("--body="):
        body_min, body_max = (int(v) for v in a.split("=", 1)[1].split("-"))
        sys.argv.remove(a)
if order not in ("interleaved", "runs"):
    sys.exit("--order must be interleaved or runs")

out, total, packets, areas = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
if feeds:
    rng = random.Random(int(sys.argv[5]) if len(sys.argv) > 5 else 1)
    if not 1 <= feeds <= packets:
        sys.exit("--feeds must be between 1 and LINKS")
else:
    net_pct = float(sys.argv[5]) if len(sys.argv) > 5 else 5.0
    dup_pct = float(sys.argv[6]) if len(sys.argv) > 6 else 2.0
    rng = random.Random(int(sys.argv[7]) if len(sys.argv) > 7 else 1)
    only_tag = sys.argv[8] if len(sys.argv) > 8 else None

MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]
WORDS = ("the quick brown fox jumps over lazy dog echomail packet node net zone sysop "
         "modem baud carrier fidonet tosser area message reply origin seen path").split()


def date_text(serial):
    s = serial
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


def packed(orig_net, orig_node, dest_net, dest_node, date, to, frm, subj, text):
    fixed = struct.pack("<7H", 2, orig_node, dest_node, orig_net, dest_net, 0, 0)
    strings = b"".join(s.encode("latin-1") + b"\0" for s in (date, to, frm, subj, text))
    return fixed + strings


def header(link=2):
    h = struct.pack("<12H", link, 1, 126, 11, 22, 3, 0, 0, 0, 2, 100, 100)
    h += bytes([0xFE, 0]) + b"\0" * 8 + struct.pack("<2H", 1, 1) + b"\0" * 16 + b"\0" * 4
    assert len(h) == 58
    return h


def hub_seen_by(links):
    """SEEN-BY lines naming 100/1 and the links 100/2 .. 100/links+1, 20 to a line."""
    nodes = [str(n) for n in range(1, links + 2)]
    lines = [" ".join(nodes[i:i + 20]) for i in range(0, len(nodes), 20)]
    return "SEEN-BY: 100/" + "\rSEEN-BY: 100/".join(lines) + "\rSEEN-BY: 300/1 2 3\r"


def hub_inbound(links):
    seen = hub_seen_by(links)
    hub_packets = {2 + k: [header(2 + k)] for k in range(links)}
    for serial in range(1, total // feeds + 1):
        tag = tag_format % rng.randrange(areas)
        text = ("AREA:%s\r\x01MSGID: 1:300/1 %08x\r" % (tag, serial) + body(rng.randint(900, 2900)) +
                "--- bench\r * Origin: Far away (1:300/1)\r" + seen + "\x01PATH: 300/1 ")
        for link in rng.sample(sorted(hub_packets), feeds):
            hub_packets[link].append(packed(100, link, 100, 1, date_text(serial), "All",
                                            "Writer %d" % (serial % 977), "Topic %d" % serial,
                                            text + "100/%d\r" % link))
    for link, data in hub_packets.items():
        data.append(b"\0\0")
        with open("%s/%08X.PKT" % (out, 0xB0000000 + link), "wb") as f:
            f.write(b"".join(data))


if feeds:
    hub_inbound(packets)
    sys.exit(0)

serial = serial_base
recent = {}  # area -> recent packed messages, for duplicates
per_packet = max(1, total // packets)
written = 0
for p in range(packets):
    count = per_packet if p < packets - 1 else total - written
    data = [header()]
    area = 0
    run_left = 0
    for _ in range(count):
        if run_left == 0:
            area = rng.randrange(areas)
            run_left = rng.randint(10, 50) if order == "runs" else 1
        run_left -= 1
        tag = only_tag or tag_format % area
        r = rng.random() * 100
        if not only_tag and r < net_pct:
            serial += 1
            text = "\x01MSGID: 1:100/2 %08x\r" % serial + body(rng.randint(1024, 3072))
            data.append(packed(100, 2, 100, 1, date_text(serial), "Sysop", "Netmail Writer %d" % serial,
                               "Netmail %d" % serial, text))
            continue
        if not only_tag and r < net_pct + dup_pct and recent.get(tag):
            data.append(rng.choice(recent[tag]))
            continue
        serial += 1
        text = ("AREA:%s\r\x01MSGID: 1:100/2 %08x\r" % (tag, serial) + body(rng.randint(body_min, body_max)) +
                "--- bench\r * Origin: Benchmark hub (1:100/2)\r"
                "SEEN-BY: 100/1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20\r"
                "SEEN-BY: 200/1 2 3 4 5 300/1 2 3\r\x01PATH: 300/1 200/1 100/2\r")
        m = packed(100, 2, 100, 1, date_text(serial), "All", "Writer %d" % (serial % 977),
                   "Topic %d" % serial, text)
        lst = recent.setdefault(tag, [])
        lst.append(m)
        if len(lst) > 50:
            lst.pop(0)
        data.append(m)
    data.append(b"\0\0")
    written += count
    with open("%s/%08X.PKT" % (out, 0xB0000000 + p), "wb") as f:
        f.write(b"".join(data))
