#!/usr/bin/env python3
"""Scripts for bench/jam_floor.cc and fixtures of the JAM benchmark, read from the bases
zv wrote.

  jam_fixture.py import-script OUT FROM TO BASE...
                                             the headers and texts of the bases, in the
                                             order tossed (by their MSGID serial), for
                                             bases of the same names in TO where they
                                             lie in FROM
  jam_fixture.py export-script OUT BEFORE AFTER BASE...
                                             the writes a scan made to each base, message
                                             by message: BASE's files in directory AFTER
                                             against their copies in BEFORE (same names)
  jam_fixture.py set-local BASE...           marks every message written here (LOCAL), not
                                             sent, as a reader or jamnntpd posts it
BASE is a path without extension.
"""
import os
import struct
import sys


def index_of(base):
    with open(base + ".jdx", "rb") as f:
        jdx = f.read()
    return [struct.unpack_from("<II", jdx, i) for i in range(0, len(jdx), 8)]


def import_script(out, old, new, bases):
    records = []
    heads = []
    for k, base in enumerate(bases):
        with open(base + ".jhr", "rb") as f:
            jhr = f.read()
        with open(base + ".jdt", "rb") as f:
            jdt = f.read()
        there = new + base[len(old):]
        heads.append(struct.pack("<I", len(there)) + there.encode() + jhr[:1024])
        for crc, at in index_of(base):
            if crc == at == 0xFFFFFFFF:
                continue
            size, = struct.unpack_from("<I", jhr, at + 8)
            offset, length = struct.unpack_from("<II", jhr, at + 60)
            header = jhr[at:at + 76 + size]
            serial, pos = 0, at + 76
            while pos < at + 76 + size:
                lo, _, n = struct.unpack_from("<HHI", jhr, pos)
                if lo == 4:  # MSGID "1:100/2 serial"
                    serial = int(jhr[pos + 8:pos + 8 + n].split()[-1], 16)
                pos += 8 + n
            records.append((serial, k, crc, jdt[offset:offset + length], header))
    records.sort()
    with open(out, "wb") as f:
        f.write(b"JFI1" + struct.pack("<I", len(bases)) + b"".join(heads))
        for _, k, crc, text, header in records:
            f.write(struct.pack("<IIII", k, len(text), len(header), crc) + text + header)


def export_script(out, before, after, bases):
    """Per message the writes a scan that changed it must make, in zv's order: its new
    text and header appended, its index record, the old header's attribute and text
    fields (or, for a header changed where it stands, that header)."""
    writes = []
    for k, base in enumerate(bases):
        name = os.path.basename(base)
        files = {}
        for side, d in (("old", before), ("new", after)):
            for ext in (".jdt", ".jhr", ".jdx"):
                with open(os.path.join(d, name + ext), "rb") as f:
                    files[side + ext] = f.read()
        old_jdx, new_jdx = files["old.jdx"], files["new.jdx"]
        old_jdt, new_jhr, new_jdt = files["old.jdt"], files["new.jhr"], files["new.jdt"]
        for slot in range(0, len(new_jdx), 8):
            new_at, = struct.unpack_from("<I", new_jdx, slot + 4)
            old_at, = struct.unpack_from("<I", old_jdx, slot + 4) if slot < len(old_jdx) else (None,)
            if new_at == old_at:
                if files["old.jhr"][new_at:new_at + 76] != new_jhr[new_at:new_at + 76]:
                    writes.append((k, 1, new_at, new_jhr[new_at:new_at + 76]))
                continue
            size, = struct.unpack_from("<I", new_jhr, new_at + 8)
            offset, length = struct.unpack_from("<II", new_jhr, new_at + 60)
            if offset >= len(old_jdt):
                writes.append((k, 0, offset, new_jdt[offset:offset + length]))
            writes.append((k, 1, new_at, new_jhr[new_at:new_at + 76 + size]))
            writes.append((k, 2, slot, new_jdx[slot:slot + 8]))
            if old_at is not None:
                writes.append((k, 1, old_at + 52, new_jhr[old_at + 52:old_at + 68]))
    with open(out, "wb") as f:
        f.write(b"JFE2" + struct.pack("<I", len(bases)))
        for base in bases:
            f.write(struct.pack("<I", len(base)) + base.encode())
        for k, kind, at, data in writes:
            f.write(struct.pack("<IIII", k, kind, at, len(data)) + data)


def set_local(bases):
    for base in bases:
        with open(base + ".jhr", "r+b") as f:
            for crc, at in index_of(base):
                if crc == at == 0xFFFFFFFF:
                    continue
                f.seek(at + 52)
                attr, = struct.unpack("<I", f.read(4))
                f.seek(at + 52)
                f.write(struct.pack("<I", (attr | 0x1) & ~0x10))


if __name__ == "__main__":
    what = sys.argv[1]
    if what == "import-script":
        import_script(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5:])
    elif what == "export-script":
        export_script(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5:])
    elif what == "set-local":
        set_local(sys.argv[2:])
    else:
        sys.exit(__doc__)
