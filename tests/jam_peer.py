#!/usr/bin/env python3
"""The JAM side of the end-to-end tests with real readers and tossers: echomail packets
with every kind of kludge, an NNTP client for jamnntpd, and a reader of JAM bases that
knows nothing of zv.

  jam_peer.py inbound DIR [FIRST [LAST]]
                                      writes the messages FIRST..LAST-1 (0..COUNT-1) as
                                      DIR/NNNNNNNN.PKT, NNNNNNNN = FIRST + 1 in hex
  jam_peer.py articles PORT GROUP [sent]
                                      every article of GROUP is one of MESSAGES, as tossed
                                      (sent: after EXPORT added 1:100/3 to its SEEN-BY)
  jam_peer.py post PORT GROUP SUBJECT posts a message with SUBJECT and POSTED_TEXT
  jam_peer.py dump BASE               the messages of a JAM base, one per line, as text
  jam_peer.py same CRASHMAIL_BASE ZV_BASE
                                      crashmail tossed what zv tossed, field by field
  jam_peer.py loopback                brings up the loopback interface (of a new namespace)

Exit code 1 (with what differs) when a check fails.
"""
import fcntl
import os
import socket
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import fido  # noqa: E402

COUNT = 4
POSTED_TEXT = ["Posted through the newsreader.", "", "  An indented line.", "Bye"]


def message(i):
    """Message i of the packet: (from, to, subject, kludges, text lines, seen-by, path)."""
    kludges = ["MSGID: 1:100/2 %08x" % (0x1000 + i)]
    if i:
        kludges.append("REPLY: 1:100/2 00001000")
    kludges += ["PID: Tosser 1.0", "TZUTC: 0100", "CHRS: LATIN-1 2", "X-Custom: value %d" % i]
    text = ["Hello %d," % i, "", "  indented line", "trailing blank ", ">quoted", ".",
            "--- Tosser", " * Origin: Far away (1:100/2)"]
    return ("Ada Lovelace", "All" if i % 2 == 0 else "Bob", "Subject %d" % i, kludges, text,
            ["100/1 2", "200/1"], ["100/2"])


def packed(i):
    frm, to, subj, kludges, text, seen, path = message(i)
    body = b"AREA:TECHTALK\r" + b"".join(b"\x01" + k.encode() + b"\r" for k in kludges)
    body += b"".join(t.encode() + b"\r" for t in text)
    body += b"".join(b"SEEN-BY: " + s.encode() + b"\r" for s in seen)
    body += b"".join(b"\x01PATH: " + p.encode() + b"\r" for p in path)
    return fido.packed(body, subj, frm=frm, to=to)


def inbound(directory, first=0, last=COUNT):
    with open(os.path.join(directory, "%08X.PKT" % (first + 1)), "wb") as f:
        f.write(fido.pkt_header() + b"".join(packed(i) for i in range(first, last)) + b"\0\0")


class Nntp:
    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=20)
        self.f = self.sock.makefile("rwb")
        self.expect(None, "200")

    def expect(self, command, code):
        if command is not None:
            self.f.write(command.encode() + b"\r\n")
            self.f.flush()
        line = self.f.readline().decode(errors="replace").rstrip("\r\n")
        if not line.startswith(code):
            fail("%s answered %r, want %s" % (command, line, code))
        return line

    def lines(self):
        """A multi-line answer, dots unstuffed, without its final dot."""
        out = []
        while True:
            line = self.f.readline()
            if not line:
                fail("the connection ended inside an answer")
            line = line.rstrip(b"\r\n")
            if line == b".":
                return out
            out.append(line[1:] if line.startswith(b"..") else line)


def fail(text):
    print("FAIL: " + text)
    sys.exit(1)


def articles(port, group, sent=False):
    nntp = Nntp(port)
    answer = nntp.expect("GROUP " + group, "211").split()
    count, first, last = int(answer[1]), int(answer[2]), int(answer[3])
    if (count, first, last) != (COUNT, 1, COUNT):
        fail("jamnntpd counts %d articles %d-%d, zv stored %d" % (count, first, last, COUNT))
    for n in range(1, COUNT + 1):
        nntp.expect("ARTICLE %d" % n, "220")
        raw = nntp.lines()
        split = raw.index(b"")
        head, body = raw[:split], raw[split + 1:]
        frm, to, subj, kludges, text, seen, path = message(n - 1)
        if sent:
            seen = [" ".join(seen).replace(" 200/", " 3 200/")]
        want = ["X-JAM-From: %s <1:100/2>" % frm, "X-JAM-To: %s" % to, "Subject: %s" % subj,
                "Date: Mon, 5 Jan 2026 14:07:09 +0100", "X-JAM-MSGID: " + kludges[0].split(": ", 1)[1]]
        if n > 1:
            want.append("X-JAM-REPLYID: 1:100/2 00001000")
        want += ["X-JAM-PID: Tosser 1.0", "X-JAM-TZUTCINFO: 0100",
                 "X-JAM-FTSKLUDGE: CHRS: LATIN-1 2", "X-JAM-FTSKLUDGE: X-Custom: value %d" % (n - 1)]
        want += ["X-JAM-SEENBY2D: " + s for s in seen] + ["X-JAM-PATH2D: " + p for p in path]
        got = [h.decode(errors="replace") for h in head]
        missing = [w for w in want if w not in got]
        jam = [h for h in got if h.startswith("X-JAM-") and h.split(":")[0] != "X-JAM-Attributes"]
        extra = [h for h in jam if h not in want]
        if missing or extra:
            fail("article %d: headers missing %s, not tossed %s; got %s" % (n, missing, extra, got))
        if body != [t.encode() for t in text]:
            fail("article %d: body %r, tossed %r" % (n, body, text))
    nntp.expect("QUIT", "205")


def post(port, group, subject):
    nntp = Nntp(port)
    nntp.expect("POST", "340")
    article = ["From: Grace Hopper <grace@example.invalid>", "Newsgroups: " + group,
               "Subject: " + subject, ""] + POSTED_TEXT
    for line in article:
        nntp.f.write((("." + line) if line.startswith(".") else line).encode() + b"\r\n")
    nntp.expect(".", "240")
    nntp.expect("QUIT", "205")


def subfields(jhr, at, size):
    out, pos = [], at
    while pos < at + size:
        lo, _, length = struct.unpack_from("<HHI", jhr, pos)
        out.append((lo, jhr[pos + 8:pos + 8 + length]))
        pos += 8 + length
    return out


def messages(base):
    """The messages of a JAM base in index order: number, the fixed fields (the name
    CRCs and the dates of reading and processing left out), subfields and text."""
    out = []
    jhr = open(base + ".jhr", "rb").read()
    jdx = open(base + ".jdx", "rb").read()
    jdt = open(base + ".jdt", "rb").read()
    base_num, = struct.unpack_from("<I", jhr, 20)
    for slot in range(len(jdx) // 8):
        crc, at = struct.unpack_from("<II", jdx, slot * 8)
        if crc == at == 0xFFFFFFFF:
            continue
        if jhr[at:at + 4] != b"JAM\0":
            fail("%s: index record %d points at no header" % (base, slot))
        (size, _, _, _, reply_to, reply_1st, reply_next, written, _, _, number, attr, _,
         offset, length) = struct.unpack_from("<IIIIIIIIIIIIIII", jhr, at + 8)
        out.append({"number": base_num + slot, "stored_number": number, "attribute": attr,
                    "written": written, "links": (reply_to, reply_1st, reply_next),
                    "subfields": subfields(jhr, at + 76, size), "text": jdt[offset:offset + length]})
    return out


def dump(base):
    for m in messages(base):
        print(m["number"], m["stored_number"], "attr=%08x" % m["attribute"], "written=%d" % m["written"],
              "links=%d,%d,%d" % m["links"], repr(m["subfields"]), repr(m["text"]))


def checked_subjects(zv, d, base):
    """The subjects of the JAM base `base` (relative to the system d) in index order,
    once zv CHECK has read it whole and found it sound; [] when it was never made."""
    if not os.path.exists(os.path.join(d, base + ".jhr")):
        return []
    check = subprocess.run([zv, "CHECK"], cwd=d, stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
    out = check.stdout.decode(errors="replace")
    if "JAM base: '%s' ok," % base not in out:
        fail("the JAM base %s does not pass CHECK: %s" % (base, out[-600:]))
    return [dict(m["subfields"])[6].decode() for m in messages(os.path.join(d, base))]


def addresses(lines):
    """The 2D addresses of SEEN-BY or PATH values, in order."""
    out, net = [], None
    for line in lines:
        for word in line.split():
            if "/" in word:
                net, word = word.split("/")
            out.append("%s/%s" % (net, word))
    return out


def same(crashmail_base, zv_base):
    """Every field of every message alike, but for what crashmail does its own way:
    it marks what it tossed SENT, keeps TZUTC as a plain kludge, merges the SEEN-BY lines
    into one, adds itself (1:100/1) to PATH, and dates DateWritten 10 hours early (seen
    with its amd64 and i386 builds on a machine on UTC); the name CRCs it writes wrongly
    are not read."""
    cm, zv = messages(crashmail_base), messages(zv_base)
    if len(cm) != len(zv):
        fail("crashmail stored %d messages, zv %d" % (len(cm), len(zv)))
    for a, b in zip(cm, zv):
        a = dict(a, attribute=a["attribute"] & ~0x10, written=None)
        b = dict(b, written=None)
        for m, own_hop in ((a, ["100/1"]), (b, [])):
            plain = []
            for lo, data in m["subfields"]:
                if lo == 2000 and data.startswith(b"TZUTC: "):
                    lo, data = 2004, data[7:]
                plain.append((lo, data))
            seen = [d.decode() for lo, d in plain if lo == 2001]
            path = [d.decode() for lo, d in plain if lo == 2002]
            m["subfields"] = [x for x in plain if x[0] not in (2001, 2002)]
            m["seen_by"] = addresses(seen)
            m["path"] = addresses(path)
            if own_hop and m["path"][-len(own_hop):] == own_hop:
                m["path"] = m["path"][:-len(own_hop)]
        for field in a:
            if a[field] != b[field]:
                fail("message %d: %s is %r in crashmail's base, %r in zv's" % (a["number"], field, a[field], b[field]))


def loopback():
    """Sets IFF_UP on lo, as `ip link set lo up` does."""
    siocgifflags, siocsifflags, iff_up = 0x8913, 0x8914, 0x1
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    flags = struct.unpack_from("16sH", fcntl.ioctl(s, siocgifflags, struct.pack("16sH", b"lo", 0)))[1]
    fcntl.ioctl(s, siocsifflags, struct.pack("16sH", b"lo", flags | iff_up))


if __name__ == "__main__":
    what = sys.argv[1]
    if what == "inbound":
        inbound(sys.argv[2], *(int(a) for a in sys.argv[3:5]))
    elif what == "articles":
        articles(int(sys.argv[2]), sys.argv[3], sys.argv[4:] == ["sent"])
    elif what == "post":
        post(int(sys.argv[2]), sys.argv[3], sys.argv[4])
    elif what == "loopback":
        loopback()
    elif what == "dump":
        dump(sys.argv[2])
    elif what == "same":
        same(sys.argv[2], sys.argv[3])
    else:
        fail("unknown command " + what)
