#!/usr/bin/env python3
"""Builds a system for EXPORT: CONFIG.DOG, AREAS.BBS, area directories with new
messages (alternately written here and in transit with SEEN-BY and PATH lines), an
empty netmail directory, and crashmail.prefs for Debian's crashmail scanning the same
areas (with --arc, packing its bundles with arc).

    export_fixture.py [--layout=real|old] [--arc] [--lower-names] [--shared-links] ROOT AREAS NODES MESSAGES

--lower-names builds crashmail's copy: N.msg names, and the Local attribute on the
messages in transit as well (crashmail sends no message without it, zv sends them by
their SEEN-BY lines), so that both send the same messages.

The real layout (the default) puts the areas in ROOT/srv/ftn/msgs/echoNNN and names
them so, lower-case and absolute, in AREAS.BBS, the netmail directory likewise; the
old layout names relative upper-case directories AREANNN and NETMAIL.

Each area has NODES links; by default they differ from area to area (seven sets of
them, 7 x NODES systems in all), with --shared-links every area goes to the same NODES
systems, as a hub's downlinks take most of its echoes.
"""
import os
import struct
import subprocess
import sys
import tempfile


def header(frm, to, subj, attr, onet, onode):
    h = frm.encode().ljust(36, b"\0") + to.encode().ljust(36, b"\0")
    h += subj.encode().ljust(72, b"\0") + b"22 Dec 26 01:45:39".ljust(20, b"\0")
    h += struct.pack("<hhhhhhHHHHhHh", 0, 0, onode, 0, onet, 0, 0, 0, 0, 0, 0, attr, 0)
    assert len(h) == 190
    return h


BODY = (b"This is a line of an ordinary echomail message, long enough to be typical.\r") * 20


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    real = "--layout=old" not in sys.argv
    arc = "--arc" in sys.argv
    lower = "--lower-names" in sys.argv  # N.msg, the names crashmail reads and writes
    shared = "--shared-links" in sys.argv
    root, areas, nodes, messages = args[0], int(args[1]), int(args[2]), int(args[3])
    root = os.path.abspath(root)
    netmail = os.path.join(root, "srv/ftn/netmail") if real else os.path.join(root, "NETMAIL")
    os.makedirs(netmail, exist_ok=True)
    os.makedirs(os.path.join(root, "OUT"), exist_ok=True)
    with open(os.path.join(root, "CONFIG.DOG"), "wb") as f:
        f.write(b"NET 100\r\nNODE 1:100/1\r\nAKA 1:100/9\r\nMAIL %s\r\n" %
                (netmail if real else "NETMAIL").encode())
    lines = [b"Bench Board ! Bench Sysop\r\n"]
    per_area = messages // areas
    linked = set()
    cm_areas = []
    for a in range(areas):
        d = os.path.join(root, "srv/ftn/msgs/echo%03d" % a) if real else os.path.join(root, "AREA%03d" % a)
        name = d if real else "AREA%03d" % a
        os.makedirs(d, exist_ok=True)
        links = [(100 + ((0 if shared else a) + k) % 7, 10 + k) for k in range(nodes)]
        linked.update(links)
        cm_areas.append((a, d, links))
        node_words = b" ".join(b"%d/%d" % n for n in links)
        lines.append(b"%s ECHO%03d %s\r\n" % (name.encode(), a, node_words))
        for i in range(per_area):
            n = i + 2
            if i % 2 == 0:
                data = header("Local User", "All", "Subject %d" % i, 0x100, 100, 1) + BODY
            else:
                # crashmail sends only messages marked Local; its copy of the tree has
                # the attribute on these too, so that it sends what zv sends.
                attr = 0x100 if lower else 0
                data = header("Far User", "All", "Re: Subject %d" % i, attr, 300, 7) + BODY
                data += b"--- Other\r * Origin: Far away (1:300/7)\r"
                data += b"SEEN-BY: 100/10 300/7 8 9\r\x01PATH: 300/7\r"
            with open(os.path.join(d, ("%d.msg" if lower else "%d.MSG") % n), "wb") as f:
                f.write(data)
    with open(os.path.join(root, "AREAS.BBS"), "wb") as f:
        f.write(b"".join(lines))
    write_crashmail_prefs(root, netmail, sorted(linked), cm_areas, arc)


def write_crashmail_prefs(root, netmail, linked, areas, arc):
    cm = os.path.join(root, "cm")
    for d in ("inb", "outb", "tmp", "bad"):
        os.makedirs(os.path.join(cm, d), exist_ok=True)
    p = ['SYSOP "Bench Sysop"', 'LOGFILE "%s/crashmail.log"' % cm, "LOGLEVEL 1",
         'DUPEFILE "%s/crashmail.dupes" 200' % cm, "DUPEMODE IGNORE", "DEFAULTZONE 1",
         'INBOUND "%s/inb"' % cm, 'OUTBOUND "%s/outb"' % cm, 'TEMPDIR "%s/tmp"' % cm,
         'CREATEPKTDIR "%s/tmp"' % cm, 'PACKETDIR "%s/outb"' % cm,
         'STATSFILE "%s/crashmail.stats"' % cm, "MAXPKTSIZE 0", "MAXBUNDLESIZE 0"]
    if arc:
        p.append('PACKER "ARC" "arc a %a %f" "arc x %a" "$1a"')
    p += ["AKA 1:100/1", 'DOMAIN "FidoNet"', "AKA 1:100/9", 'DOMAIN "FidoNet"']
    for net, node in linked:
        p.append('NODE 1:%d/%d "%s" ""' % (net, node, "ARC" if arc else ""))
    p.append('NETMAIL "NETMAIL" 1:100/1 MSG "%s"' % netmail)
    p.append('AREA "BAD" 1:100/1 MSG "%s/bad"' % cm)
    for a, d, links in areas:
        p.append('AREA "ECHO%03d" 1:100/1 MSG "%s"' % (a, d))
        p.append("EXPORT " + " ".join("1:%d/%d" % n for n in links))
    with open(os.path.join(cm, "crashmail.prefs"), "w") as f:
        f.write("\n".join(p) + "\n")


def packed_messages(data):
    """The number of packed messages of a type 2 packet."""
    i, n = 58, 0
    while i + 2 <= len(data) and data[i:i + 2] == b"\2\0":
        i += 14
        for _ in range(5):  # date, to, from, subject, text
            i = data.index(b"\0", i) + 1
        n += 1
    return n


def count(tree, outbound):
    tree, outbound = os.path.abspath(tree), os.path.abspath(outbound)
    sent = 0
    for dirpath, _, names in os.walk(tree):
        if os.path.relpath(dirpath, tree).split(os.sep)[0] in ("cm", "OUT"):
            continue
        for name in names:
            if name.lower().endswith(".msg"):
                with open(os.path.join(dirpath, name), "rb") as f:
                    h = f.read(190)
                if len(h) == 190 and struct.unpack_from("<H", h, 186)[0] & 0x08:
                    sent += 1
    copies = packets = 0
    with tempfile.TemporaryDirectory() as unpacked:
        for dirpath, _, names in os.walk(outbound):
            for name in sorted(names):
                path = os.path.join(dirpath, name)
                with open(path, "rb") as f:
                    data = f.read()
                if data[:2] == b"\x1a\x08":  # an arc archive: its packets
                    subprocess.run(["arc", "x", path], cwd=unpacked, check=True,
                                   stdout=subprocess.DEVNULL)
                    continue
                if len(data) >= 60 and data[18:20] == b"\2\0":
                    packets += 1
                    copies += packed_messages(data)
        for name in os.listdir(unpacked):
            with open(os.path.join(unpacked, name), "rb") as f:
                data = f.read()
            if len(data) >= 60 and data[18:20] == b"\2\0":
                packets += 1
                copies += packed_messages(data)
            os.remove(os.path.join(unpacked, name))
    print("%d messages marked sent, %d copies in %d packets" % (sent, copies, packets))


if __name__ == "__main__":
    if sys.argv[1:2] == ["--count"]:
        count(sys.argv[2], sys.argv[3])
    else:
        main()
