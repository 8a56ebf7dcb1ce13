"""Small builders of FidoNet files for the crash and full-disk tests and the fuzz seeds
(fuzz/seeds.py): stored message headers, a node with an echomail area, and type-2
packets; and the fixtures the crash and full-disk scenarios of IMPORT and EXPORT share."""
import os
import struct


def header(frm, to, subj, date="05 Jan 26 14:07:09", reply=0, attr=0, nxt=0,
           orig=(100, 2), dest=(100, 1)):
    b = bytearray(190)
    for off, s, n in ((0, frm, 36), (36, to, 36), (72, subj, 72), (144, date, 20)):
        e = s.encode()[:n]
        b[off:off + len(e)] = e
    struct.pack_into("<hhhhhhh", b, 164, 0, dest[1], orig[1], 0, orig[0], dest[0], 0)
    struct.pack_into("<hHh", b, 184, reply, attr, nxt)
    return bytes(b)


def subject_of(data):
    return data[72:144].split(b"\0")[0].decode(errors="replace")


def dest_of(data):
    node, = struct.unpack_from("<h", data, 166)
    net, = struct.unpack_from("<h", data, 174)
    return net, node


def echo_text(n, foreign):
    text = b"Message %d\rline two\r" % n
    if foreign:
        text += (b"--- \r * Origin: Elsewhere (100/5)\rSEEN-BY: 100/1 5\r\x01PATH: 100/5\r")
    return text


def node(d, areas="TECH TECHTALK 100/2 100/3 200/1\nCHAT CHATTER 100/2\n"):
    """CONFIG.DOG (100/1, netmail in MAIL, inbound IN), AREAS.BBS and the directories."""
    for sub in ("MAIL", "IN", "TECH", "CHAT", "OUT"):
        os.makedirs(os.path.join(d, sub), exist_ok=True)
    with open(os.path.join(d, "CONFIG.DOG"), "w") as f:
        f.write("NET 100\nNODE 100/1\nMAIL MAIL\nFILES IN\n")
    with open(os.path.join(d, "AREAS.BBS"), "w") as f:
        f.write("Lakeside ! Ada\n" + areas)


def local_messages(d, area, first, count, mark=0):
    """1.MSG with high water mark `mark`, then messages first..first+count-1; every third
    one came from 100/5 with its Origin, SEEN-BY and PATH."""
    hw = bytearray(190)
    struct.pack_into("<h", hw, 184, mark)
    with open(os.path.join(d, area, "1.MSG"), "wb") as f:
        f.write(bytes(hw))
    for n in range(first, first + count):
        foreign = n % 3 == 0
        h = header("User %d" % n, "All", "%s %d" % (area, n), attr=0 if foreign else 0x100,
                   orig=(100, 5) if foreign else (100, 1))
        with open(os.path.join(d, area, "%d.MSG" % n), "wb") as f:
            f.write(h + echo_text(n, foreign))


def pkt_header(orig=(100, 2), dest=(100, 1), password=b""):
    b = bytearray(58)
    struct.pack_into("<hhhhhhhhhhhh", b, 0, orig[1], dest[1], 2026, 11, 22, 1, 45, 39, 0, 2,
                     orig[0], dest[0])
    b[26:26 + len(password)] = password
    return bytes(b)


def packed(text, subj, frm="Ada", to="All", orig=(100, 2), dest=(100, 1), attr=0,
           date="05 Jan 26 14:07:09"):
    return (struct.pack("<Hhhhhhh", 2, orig[1], dest[1], orig[0], dest[0], attr, 0) +
            date.encode() + b"\0" + to.encode() + b"\0" + frm.encode() + b"\0" +
            subj.encode() + b"\0" + text + b"\0")


def echo_packet(path, tag, subjects, orig=(100, 2)):
    """A packet of echomail for `tag`, one message per subject."""
    body = b"".join(
        packed(b"AREA:%s\rText of %s\r--- \r * Origin: Far (%d/%d)\rSEEN-BY: %d/%d\r"
               % (tag.encode(), s.encode(), orig[0], orig[1], orig[0], orig[1]), s, orig=orig)
        for s in subjects)
    with open(path, "wb") as f:
        f.write(pkt_header(orig=orig) + body + b"\0\0")


EXPORT_AREAS = ("TECH", "CHAT")


def export_node(d, tech=12):
    """A node with local messages to export: TECH (3 links) 2..13 (or `tech` of them),
    CHAT (1 link) 2..6, high water marks 0."""
    node(d)
    local_messages(d, "TECH", 2, tech)
    local_messages(d, "CHAT", 2, 5)


IMPORT_PACKETS = {
    "00000001.PKT": ["TECH a%d" % i for i in range(6)],
    "00000002.PKT": ["CHAT b%d" % i for i in range(4)],
    "00000003.PKT": ["MAIL c0", "TECH a6", "MAIL c1"],
}


def import_node(d, jam=False):
    """A node with IMPORT_PACKETS in its inbound: echomail for TECHTALK and CHATTER, and
    a packet of netmail for the sysop, one late echomail message and netmail to route.
    With `jam`, TECHTALK is the JAM base jam/tech."""
    if jam:
        os.makedirs(os.path.join(d, "jam"), exist_ok=True)
        node(d, areas="!jam/tech TECHTALK 100/2 100/3 200/1\nCHAT CHATTER 100/2\n")
    else:
        node(d)
    inbound = os.path.join(d, "IN")
    echo_packet(os.path.join(inbound, "00000001.PKT"), "TECHTALK", IMPORT_PACKETS["00000001.PKT"])
    echo_packet(os.path.join(inbound, "00000002.PKT"), "CHATTER", IMPORT_PACKETS["00000002.PKT"])
    with open(os.path.join(inbound, "00000003.PKT"), "wb") as f:
        f.write(pkt_header() +
                packed(b"For the sysop\r", "MAIL c0", to="Sysop") +
                packed(b"AREA:TECHTALK\rLate\r", "TECH a6") +
                packed(b"Passing through\r", "MAIL c1", dest=(200, 7)) + b"\0\0")


class ExportArcmail:
    """EXPORT of export_node's areas into packets bundled into ARCmail by `arc`, each
    archive announced by an attach message in MAIL."""

    argv = ["EXPORT", "AREAS.BBS", "-p", "OUT", "-d", "OUT", "-a", "arc", "a"]
    needs = "arc"
    AREAS = EXPORT_AREAS

    def setup(self, d):
        export_node(d)

    def clean_result(self, d):
        return {"copies": outbound_copies(os.path.join(d, "OUT"), os.path.join(d, "x")),
                "areas": {a: read_dir(os.path.join(d, a)) for a in self.AREAS}}

    @staticmethod
    def announced(d):
        """The upper-cased names of the archives that attach messages in MAIL announce."""
        return {os.path.basename(subject_of(m)).upper()
                for m in read_dir(os.path.join(d, "MAIL"), area=False).values()}


def read_packet(data):
    """(destination (net, node), [subject, ...]) of a type-2 packet's whole messages;
    messages after a cut are not returned."""
    if len(data) < 58:
        return None, []
    dest = (struct.unpack_from("<h", data, 22)[0], struct.unpack_from("<h", data, 2)[0])
    pos, subjects = 58, []
    while pos + 2 <= len(data):
        kind, = struct.unpack_from("<H", data, pos)
        if kind != 2 or pos + 14 > len(data):
            break
        pos += 14
        strings = []
        for _ in range(5):
            end = data.find(b"\0", pos)
            if end < 0:
                return dest, subjects
            strings.append(data[pos:end])
            pos = end + 1
        subjects.append(strings[3].decode(errors="replace"))
    return dest, subjects


WEEKDAYS = ("SU", "MO", "TU", "WE", "TH", "FR", "SA")


def unpacked(archive, scratch):
    """The paths of the files of an archive, unpacked with arc into the emptied `scratch`."""
    import subprocess
    os.makedirs(scratch, exist_ok=True)
    for old in os.listdir(scratch):
        os.remove(os.path.join(scratch, old))
    subprocess.run(["arc", "eo", os.path.abspath(archive)], cwd=scratch,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return [os.path.join(scratch, n) for n in sorted(os.listdir(scratch))]


def outbound_copies(directory, scratch):
    """{(subject, destination)} of every message in the packets of an outbound directory,
    loose or inside ARCmail archives (unpacked with arc into `scratch`)."""
    def kind(name):
        ext = name.rsplit(".", 1)[-1].upper() if "." in name else ""
        if len(ext) == 3 and ext[:2] in WEEKDAYS:
            return "archive"
        return "packet" if ext in ("PKT", "OUT", "FS$") else None
    return set(packet_copies(directory, scratch, kind))


def packet_copies(directory, scratch, kind):
    """(subject, destination) of every message in the files of `directory` that
    kind(name) calls a "packet" or an "archive" (unpacked with arc into `scratch`), in
    name order; other files are passed over."""
    for name in sorted(os.listdir(directory)):
        path = os.path.join(directory, name)
        what = kind(name)
        if what == "archive":
            inner = unpacked(path, scratch)
        elif what == "packet":
            inner = [path]
        else:
            continue
        for p in inner:
            with open(p, "rb") as f:
                dest, subjects = read_packet(f.read())
            yield from ((s, dest) for s in subjects)


def read_dir(directory, suffix=".MSG", area=True):
    """{name: bytes} of the directory's messages; the date that marks 1.MSG's high water
    mark in an area (the time of the run) is blanked."""
    out = {}
    for name in os.listdir(directory):
        if name.upper().endswith(suffix):
            with open(os.path.join(directory, name), "rb") as f:
                data = f.read()
            if area and name == "1.MSG" and len(data) >= 164:
                data = data[:144] + bytes(20) + data[164:]
            out[name] = data
    return out


# PACK: netmail of MAIL for the links 100/2 and 100/3, a routed one, one for this
# system, one already sent, a file attach, and a packet for 100/2 already waiting.
PACK_AREAS = ("TECH TECHTALK 100/2 100/3 200/1\n-ROUTE=100/2 *\n-ATTACHDIR=FILES\n")
PACK_NETMAIL = [
    # (subject, dest (net, node), attribute, extra text before the body)
    ("pack n1", (100, 2), 0x0100, b""),
    ("pack n2", (100, 3), 0x0102, b""),                     # Crash
    ("pack n3", (300, 7), 0x0180, b""),                     # routed, Kill/sent
    ("pack n4", (100, 2), 0x0300, b""),                     # Hold
    ("pack n5", (100, 1), 0x0100, b""),                     # for us: stays
    ("FILES/report.txt", (100, 3), 0x0110, b"\x01FLAGS KFS\r"),  # file attach
    ("pack n7", (100, 2), 0x0108, b""),                     # already Sent: stays
    ("pack n8", (1, 2), 0x0100, b"\x01INTL 2:250/7 1:100/1\r"),  # zone 2, routed
]
PACK_STAY = {"pack n5", "pack n7"}
PACK_WAITING = ["old w1"]


def pack_node(d):
    node(d, PACK_AREAS)
    os.makedirs(os.path.join(d, "FILES"), exist_ok=True)
    with open(os.path.join(d, "FILES", "report.txt"), "wb") as f:
        f.write(b"the report\n")
    for n, (subj, dest, attr, extra) in enumerate(PACK_NETMAIL, start=1):
        with open(os.path.join(d, "MAIL", "%d.MSG" % n), "wb") as f:
            f.write(header("Ada", "Bob", subj, attr=attr, orig=(100, 1), dest=dest) +
                    extra + b"Netmail text of " + subj.encode() + b"\r")
    with open(os.path.join(d, "OUT", "00640002.out"), "wb") as f:
        f.write(pkt_header(orig=(100, 1), dest=(100, 2)) +
                b"".join(packed(b"Waiting\r", s, orig=(100, 1), dest=(100, 2)) for s in PACK_WAITING) +
                b"\0\0")


def packet_is_whole(data):
    """Whether a packet's messages run whole up to its terminator."""
    if len(data) < 60:
        return False
    pos = 58
    while True:
        if pos + 2 > len(data):
            return False
        kind, = struct.unpack_from("<H", data, pos)
        if kind != 2:
            return kind == 0 and pos + 2 == len(data)
        pos += 14
        for _ in range(5):
            end = data.find(b"\0", pos)
            if end < 0:
                return False
            pos = end + 1


def pack_outbound(d):
    """{file name: [subject, ...]} of the packets in OUT; fails on a damaged one."""
    out = {}
    for name in sorted(os.listdir(os.path.join(d, "OUT"))):
        if name.rsplit(".", 1)[-1] not in ("out", "cut", "hut", "dut"):
            continue
        with open(os.path.join(d, "OUT", name), "rb") as f:
            data = f.read()
        if not packet_is_whole(data):
            raise ValueError("OUT/%s is not a whole packet" % name)
        out[name] = read_packet(data)[1]
    return out


def pack_unsent(d):
    """Subjects of the messages in MAIL without the Sent bit."""
    out = set()
    for data in read_dir(os.path.join(d, "MAIL"), area=False).values():
        if len(data) >= 190 and not struct.unpack_from("<H", data, 186)[0] & 0x0008:
            out.add(subject_of(data))
    return out


class Pack:
    """PACK of pack_node's netmail into the outbound OUT."""

    argv = ["PACK", "AREAS.BBS", "-o", "OUT"]

    def setup(self, d):
        pack_node(d)

    def clean_result(self, d):
        return {"packets": pack_outbound(d), "flow": self.flow(d)}

    @staticmethod
    def flow(d):
        out = {}
        for name in os.listdir(os.path.join(d, "OUT")):
            if name.endswith(("lo",)):
                with open(os.path.join(d, "OUT", name), "rb") as f:
                    out[name] = f.read().replace(os.path.realpath(d).encode(), b"<node>")
        return out

    @staticmethod
    def sent(packets):
        return {s for subjects in packets.values() for s in subjects}

    def check_state(self, d, clean, fail, final):
        try:
            packets = pack_outbound(d)
        except ValueError as e:
            fail(str(e))
        got = self.sent(packets)
        for s in PACK_WAITING:
            if s not in packets.get("00640002.out", []):
                fail("the waiting packet lost %s: %s" % (s, packets))
        unsent = pack_unsent(d)
        for subj, *_ in PACK_NETMAIL:
            if subj in PACK_STAY:
                if subj not in unsent and subj != "pack n7":
                    fail("%s is for this system but was marked" % subj)
                if subj in got:
                    fail("%s went into a packet" % subj)
                continue
            # A file attach travels with the bare file name as its subject.
            if os.path.basename(subj) not in got and subj not in unsent:
                fail("%s is neither in a packet nor waiting in MAIL" % subj)
            if final and subj in unsent:
                fail("%s still waits after the re-run" % subj)
        if final:
            for name, subjects in clean["packets"].items():
                if not set(subjects) <= set(packets.get(name, [])):
                    fail("OUT/%s lacks %s" % (name, sorted(set(subjects) - set(packets.get(name, [])))))
            for name, data in clean["flow"].items():
                if self.flow(d).get(name) != data:
                    fail("OUT/%s is %r, want %r" % (name, self.flow(d).get(name), data))
            left = [n for n in os.listdir(os.path.join(d, "OUT"))
                    if n.endswith(("$", ".bsy"))]
            if left:
                fail("left in the outbound after the re-run: %s" % left)


def binkd_netmail_nodes(work):
    """Three systems for the netmail test over binkd: 1:100/1 (echo area TECH with
    100/2, netmail link 100/3), 1:100/2 and 1:100/3 (whose only way out is 100/1).
    On 100/1: a crash netmail of the sysop to 100/2, a private reply to a message from
    100/2 and a new echomail message; on 100/3: a netmail for 100/2."""
    def system(n, areas):
        d = os.path.join(work, "node%d" % n)
        for sub in ("MAIL", "INBOUND", "OUTBOUND", "TECH"):
            os.makedirs(os.path.join(d, sub), exist_ok=True)
        with open(os.path.join(d, "CONFIG.DOG"), "w") as f:
            f.write("NET 100\nNODE 1:100/%d\nMAIL MAIL\nFILES INBOUND\n" % n)
        with open(os.path.join(d, "AREAS.BBS"), "w") as f:
            f.write(areas)
        return d

    def store(path, data):
        with open(path, "wb") as f:
            f.write(data)

    d1 = system(1, "Lakeside ! Ada\n-PASSWORD=100/2 PKTPW\n-DIRECT=100/3\nTECH TECHTALK 100/2\n")
    system(2, "Hilltop ! Bob\n-PASSWORD=100/1 PKTPW\nTECH TECHTALK 100/1\n")
    d3 = system(3, "Meadow ! Cy\n-ROUTE=100/1 *\n")
    hw = bytearray(190)
    struct.pack_into("<h", hw, 184, 2)
    store(os.path.join(d1, "TECH", "1.MSG"), bytes(hw))
    store(os.path.join(d1, "TECH", "2.MSG"),
          header("Bob", "All", "Question", orig=(100, 2), dest=(0, 0)) +
          b"Who knows?\r--- \r * Origin: Hilltop (1:100/2)\rSEEN-BY: 100/1 2\r\x01PATH: 100/2\r")
    store(os.path.join(d1, "TECH", "3.MSG"),
          header("Ada", "Bob", "Re: Question", reply=2, attr=0x0101, orig=(100, 1), dest=(0, 0)) +
          b"Only between us: I do.\r")
    store(os.path.join(d1, "TECH", "4.MSG"),
          header("Ada", "All", "Hello echo", attr=0x0100, orig=(100, 1), dest=(0, 0)) +
          b"Hello, everyone.\r")
    store(os.path.join(d1, "MAIL", "1.MSG"),
          header("Ada", "Bob", "Crash from Ada", attr=0x0103, orig=(100, 1), dest=(100, 2)) +
          b"Sent crash by the sysop.\r")
    store(os.path.join(d3, "MAIL", "1.MSG"),
          header("Cy", "Bob", "Transit from Cy", attr=0x0100, orig=(100, 3), dest=(100, 2)) +
          b"Through Lakeside, please.\r")


def need_program(name):
    """Ends a test that needs `name` on PATH with exit code 77 (skipped) without it."""
    import shutil
    import sys
    if shutil.which(name) is None:
        print("SKIP: %s is not installed" % name)
        sys.exit(77)


def announced_copies(d, out="OUT", mail="MAIL"):
    """Counter of (subject, destination) over the packets that will leave: those in the
    archives that an attach message in `mail` or a line of a FLO file in `out` names,
    and loose .OUT packets. Archives are unpacked with arc."""
    import collections
    import shutil
    import tempfile
    outbound = os.path.join(d, out)
    names = {os.path.basename(subject_of(m)).upper()
             for m in read_dir(os.path.join(d, mail), area=False).values()}
    for flo in os.listdir(outbound):
        if flo.lower().endswith(".flo"):
            with open(os.path.join(outbound, flo), errors="replace") as f:
                names.update(os.path.basename(line.strip().lstrip("#^-~")).upper() for line in f)
    def kind(name):
        if name.upper() in names:
            return "archive"
        return "packet" if name.upper().endswith(".OUT") else None
    scratch = tempfile.mkdtemp()
    try:
        return collections.Counter(packet_copies(outbound, scratch, kind))
    finally:
        shutil.rmtree(scratch)
