#!/usr/bin/env python3
"""Builds a system for EXPORT: CONFIG.DOG, AREAS.BBS, area directories with new
messages (alternately written here and in transit with SEEN-BY and PATH lines), and an
empty netmail directory.

    export_fixture.py ROOT AREAS NODES MESSAGES
"""
import os
import struct
import sys


def header(frm, to, subj, attr, onet, onode):
    h = frm.encode().ljust(36, b"\0") + to.encode().ljust(36, b"\0")
    h += subj.encode().ljust(72, b"\0") + b"22 Dec 26 01:45:39".ljust(20, b"\0")
    h += struct.pack("<hhhhhhHHHHhHh", 0, 0, onode, 0, onet, 0, 0, 0, 0, 0, 0, attr, 0)
    assert len(h) == 190
    return h


BODY = (b"This is a line of an ordinary echomail message, long enough to be typical.\r") * 20


def main():
    root, areas, nodes, messages = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    os.makedirs(os.path.join(root, "NETMAIL"), exist_ok=True)
    os.makedirs(os.path.join(root, "OUT"), exist_ok=True)
    with open(os.path.join(root, "CONFIG.DOG"), "wb") as f:
        f.write(b"NET 100\r\nNODE 1:100/1\r\nAKA 1:100/9\r\nMAIL %s\r\n" % os.path.join(root, "NETMAIL").encode())
    lines = [b"Bench Board ! Bench Sysop\r\n"]
    per_area = messages // areas
    for a in range(areas):
        d = os.path.join(root, "AREA%03d" % a)
        os.makedirs(d, exist_ok=True)
        node_words = b" ".join(b"%d/%d" % (100 + (a + k) % 7, 10 + k) for k in range(nodes))
        lines.append(b"%s ECHO%03d %s\r\n" % (d.encode(), a, node_words))
        for i in range(per_area):
            n = i + 2
            if i % 2 == 0:
                data = header("Local User", "All", "Subject %d" % i, 0x100, 100, 1) + BODY
            else:
                data = header("Far User", "All", "Re: Subject %d" % i, 0, 300, 7) + BODY
                data += b"--- Other\r * Origin: Far away (1:300/7)\r"
                data += b"SEEN-BY: 100/10 300/7 8 9\r\x01PATH: 300/7\r"
            with open(os.path.join(d, "%d.MSG" % n), "wb") as f:
                f.write(data)
    with open(os.path.join(root, "AREAS.BBS"), "wb") as f:
        f.write(b"".join(lines))


if __name__ == "__main__":
    main()
