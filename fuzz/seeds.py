#!/usr/bin/env python3
"""Writes the structured seed inputs of the fuzz targets that read their input through
FuzzedDataProvider (maint, renum, export, import, chngbits_run): numbers are taken from
the end of the input, byte strings from the front, so a seed is laid out the same way.

  fuzz/seeds.py            (re)writes fuzz/corpus/<target>/seed-* files
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "corpus")
sys.path.insert(0, os.path.join(HERE, "..", "tests"))
# The end-to-end tests' builders of stored headers and packets.
from fido import header, pkt_header, packed as fido_packed  # noqa: E402


class Provider:
    """Builds an input that FuzzedDataProvider hands back in the same order."""

    def __init__(self):
        self.front = b""
        self.tail = []  # bytes in the order the provider consumes them

    def int_in(self, lo, hi, value):
        rng = hi - lo
        v = value - lo
        nbytes = 0
        while nbytes < 8 and (rng >> (8 * nbytes)) > 0:
            nbytes += 1
        for i in reversed(range(nbytes)):
            self.tail.append((v >> (8 * i)) & 0xFF)
        return self

    def boolean(self, b):
        self.tail.append(1 if b else 0)
        return self

    def bytes_of(self, lo, hi, data):
        self.int_in(lo, hi, len(data))
        self.front += data
        return self

    def rest(self, data):
        self.front += data
        return self

    def build(self):
        return self.front + bytes(reversed(self.tail))


ECHO_TEXT = (b"AREA:TECHTALK\rHello there\r--- \r * Origin: Lakeside (100/2)\r"
             b"SEEN-BY: 100/1 2 3 200/1\r\x01PATH: 100/2\r")
MSGS = [
    header("Ada", "All", "Hello", "05 Jan 88 14:07:09") + b"Some text\r",
    header("Ada", "All", "Hello", "05 Jan 88 14:07:09") + b"Some text\r",
    header("Bob", "Ada", "Re: Hello", "Tue  5 Jan 88 14:07", attr=4, reply=1) + b"Reply\r",
    header("Cy", "All", "Re: Hello", "06 Jan 88 10:00:00", reply=3) + ECHO_TEXT,
]


def write(target, name, data):
    d = os.path.join(ROOT, target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "seed-" + name), "wb") as f:
        f.write(data)


def maint_seeds():
    p = Provider().int_in(0, 12, len(MSGS))
    for i, m in enumerate(MSGS):
        p.int_in(1, 40, 2 + i).bytes_of(0, 220, m)
    p.boolean(False).rest(b"TECH\r\n1\r\nAREA2\r\nTECHALIAS\r\nNOSUCH\r\n")
    write("maint", "four", p.build())


def renum_seeds():
    p = Provider().int_in(0, 16, len(MSGS))
    for i, m in enumerate(MSGS):
        p.int_in(1, 60, 3 + 4 * i).bytes_of(0, 230, m)
    p.bytes_of(0, 6, struct.pack("<hh", 7, 11))
    user = bytearray(360)
    struct.pack_into("<hh", user, 72, 1, 7)
    struct.pack_into("<hh", user, 180 + 76, 1, 11)
    p.bytes_of(0, 400, bytes(user))
    p.int_in(1, 6, 4)
    p.boolean(True).int_in(0, 11, 0)                       # -K 1
    p.boolean(True).int_in(0, 11, 5)                       # -O
    p.boolean(False).int_in(0, 11, 2).int_in(-3, 20, 1).int_in(-3, 20, 2)  # -N 1 2 dir
    p.boolean(True).int_in(0, 11, 3)                       # -R 1
    write("renum", "actions", p.build())


def export_seeds():
    for name, to_packets in (("netmail", False), ("packets", True)):
        p = Provider().int_in(0, 6, 3)
        p.int_in(1, 12, 1).bytes_of(0, 600, bytes(190)).boolean(True)  # the high water mark
        p.int_in(1, 12, 2).bytes_of(0, 600, MSGS[3]).boolean(True)
        p.int_in(1, 12, 3).bytes_of(0, 600, MSGS[0]).boolean(False)
        p.boolean(to_packets).boolean(False).boolean(False).boolean(False).boolean(False)
        write("export", name, p.build())


def packed(text, to="All", dest=(100, 1)):
    return fido_packed(text, "Hello", to=to, dest=dest, date="05 Jan 88 14:07:09")


def import_seeds():
    echo = packed(b"AREA:TECHTALK\r" + ECHO_TEXT.split(b"\r", 1)[1])
    unknown = packed(b"AREA:NOSUCH\rWhere does this go\r")
    passthru = packed(b"AREA:PASSTHRU\rOnward\r")
    netmail = packed(b"For the sysop\r", to="Sysop")
    routed = packed(b"For someone else\r", dest=(200, 7))
    packet = pkt_header() + echo + echo + unknown + passthru + netmail + routed + b"\0\0"
    first = pkt_header() + echo + b"\0\0"
    for name, conv, second in (("plain", 0, False), ("opus-dups", 2, True)):
        p = Provider().int_in(0, 2, conv).boolean(True).int_in(0, 20, 10).boolean(True)
        p.boolean(second)
        if second:
            p.bytes_of(0, 2000, first)
        p.int_in(0, 3, 0)
        p.rest(packet)
        write("import", name, p.build())
    p = Provider().int_in(0, 2, 0).boolean(False).boolean(False).boolean(False).int_in(0, 3, 0)
    write("import", "password", p.rest(pkt_header(orig=(100, 3), password=b"WRONG") + echo + b"\0\0").build())
    # Echomail lying in the netmail directory, beside a netmail message.
    lying = header("Ada", "All", "Lying", "05 Jan 88 14:07:09") + b"AREA:TECHTALK\rHello\r"
    mail = header("Bob", "Sysop", "Netmail", "05 Jan 88 14:07:09", orig=(100, 2)) + b"Hi\r"
    p = Provider().int_in(0, 2, 1).boolean(False).boolean(False).boolean(False).int_in(0, 3, 2)
    p.int_in(1, 9, 1).bytes_of(0, 400, lying).int_in(1, 9, 2).bytes_of(0, 400, mail)
    write("import", "netmail-area", p.rest(packet).build())
    # AreaFix requests of the link 100/2: one tossed from the packet, one lying in the
    # netmail directory.
    request = fido_packed(b"\x01MSGID: 100/2 1\r+CHATTER,R=3\r-TECHTALK\r%PAUSE\r%COMPRESS zip\r"
                          b"%LIST\r%HELP\r%PWD new\r", "Secret", to="AreaFix",
                          date="05 Jan 88 14:07:09")
    lying = header("Bob", "AreaMgr", "secret -L", "05 Jan 88 14:07:09", orig=(100, 2)) + \
        b"%RESUME\r=CHATTER,R=2\r+*\r%QUERY\r"
    p = Provider().int_in(0, 2, 0).boolean(False).boolean(False).boolean(False).int_in(0, 3, 1)
    p.int_in(1, 9, 1).bytes_of(0, 400, lying)
    write("import", "areafix", p.rest(pkt_header() + request + b"\0\0").build())


def chngbits_seeds():
    attach = header("Sysop", "Sysop", "/OUT/00640002.MO1", "22 Dec 26 04:00:00",
                    attr=0x0190, orig=(100, 1), dest=(100, 2))
    other = header("Sysop", "Sysop", "00640003.TU0", "22 Dec 26 04:00:00",
                   attr=0x0190, orig=(100, 1), dest=(100, 3))
    plain = header("Ada", "Bob", "Hi", "22 Dec 26 04:00:00", orig=(100, 1), dest=(100, 2))
    p = Provider().int_in(0, 8, 3)
    for n, m in ((1, attach), (2, other), (3, plain + b"Hello\r")):
        p.int_in(1, 30, n).bytes_of(0, 300, m)
    p.rest(b"100/2 C\r\n100/3 ch\r\n100/4 H\r\nnot a request\r\n")
    write("chngbits_run", "attach", p.build())


def jam_seeds():
    """jam_format: three lengths (.jhr, .jdt, .jdx), their bytes, then .jlr.
    seed-crashmail, kept as it is, holds a base Debian's crashmail 1.7 tossed (the
    JamBase unit tests read it too)."""
    def crc(b):
        import zlib
        return zlib.crc32(b.lower()) ^ 0xFFFFFFFF

    def base(msgs, base_num=1):
        jhr = b"JAM\0" + struct.pack("<5I", 1700000000, len(msgs) + 1, len(msgs), 0xFFFFFFFF,
                                      base_num) + bytes(1000)
        jdt = jdx = b""
        for i, (subs, text, attr) in enumerate(msgs):
            sub = b"".join(struct.pack("<HHI", lo, 0, len(d)) + d for lo, d in subs)
            fixed = b"JAM\0" + struct.pack("<HHI", 1, 0, len(sub)) + struct.pack(
                "<16I", 0, crc(b"2:5020/200 1"), 0xFFFFFFFF, 0, 0, 0, 1700000000, 0, 0,
                base_num + i, attr, 0, len(jdt), len(text), 0xFFFFFFFF, 0)
            jdx += struct.pack("<II", crc(b"All"), len(jhr))
            jhr += fixed + sub
            jdt += text
        return jhr, jdt, jdx

    def seed(name, parts, jlr=b""):
        jhr, jdt, jdx = parts
        write("jam_format", name, struct.pack("<3I", len(jhr), len(jdt), len(jdx)) + jhr + jdt + jdx + jlr)

    echo = [(2, b"Ada"), (3, b"All"), (6, b"Hello"), (0, b"2:5020/200"), (4, b"2:5020/200 1"),
            (2001, b"5020/200 201"), (2002, b"5020/200")]
    seed("empty", base([]))
    seed("two", base([(echo, b"Hello there\r--- \r * Origin: x (2:5020/200)\r", 0x01000010),
                      ([(2, b"Bob"), (2000, b"CHRS: IBMPC 2")], b"Hi\r", 0x01000001)]),
         struct.pack("<4I", crc(b"Sysop"), 1, 1, 2))
    jhr, jdt, jdx = base([(echo, b"Text\r", 0x81000000)], base_num=500)
    seed("packed", (jhr, jdt, jdx + b"\xff" * 8))
    # For the pack: a deleted slot between two messages, one of them without text whose
    # offset points far past .jdt (sound: no text is read), and a user's last-read.
    jhr, jdt, jdx = base([(echo, b"One\r", 0x01000010), (echo, b"Two\r", 0x81000000),
                          ([(2, b"Bob")], b"", 0x01000001)])
    third = struct.unpack("<I", jdx[20:24])[0]
    jhr = jhr[:third + 60] + struct.pack("<I", 0x2B000000) + jhr[third + 64:]
    seed("pack", (jhr, jdt, jdx[:8] + b"\xff" * 8 + jdx[16:]), struct.pack("<4I", crc(b"Ada"), 1, 3, 3))
    # The whole input is also read as a Fido stored message.
    write("jam_format", "fido", header("Ada", "All", "Hello", "05 Jan 88 14:07:09") +
          b"\x01MSGID: 2:5020/200 1\r\x01PID: x\r" + ECHO_TEXT)


if __name__ == "__main__":
    jam_seeds()
    chngbits_seeds()
    import_seeds()
    maint_seeds()
    renum_seeds()
    export_seeds()
