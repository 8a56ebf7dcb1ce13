#!/usr/bin/env python3
"""Runs zv commands on a small file system that fills up, and checks what a sysop relies
on when the disk is full.

  full_disk.py SCENARIO ZV

The test mounts a size-limited tmpfs (root only), lays a fixture on it, fills the rest
with a filler file so that only a given number of bytes stay free, runs the command,
and checks its exit code, its messages and the files. It does so for a series of free
sizes, from room for everything down to none. Exit code 77 when it cannot mount.
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "bench"))
sys.path.insert(0, HERE)
import renum_fixture  # noqa: E402
import fido  # noqa: E402
import jam_peer  # noqa: E402

FS_SIZE = 4 * 1024 * 1024
PAGE = 4096


def fail(msg):
    print("FAIL: " + msg)
    sys.exit(1)


def free_bytes(path):
    st = os.statvfs(path)
    return st.f_bavail * st.f_frsize


def leave_free(mnt, want):
    """Fills the file system so that about `want` bytes stay free."""
    filler = os.path.join(mnt, "filler")
    have = free_bytes(mnt)
    if have > want:
        with open(filler, "wb") as f:
            f.truncate(0)
            chunk = b"\0" * (1 << 16)
            left = have - want
            while left > 0:
                n = min(left, len(chunk))
                try:
                    f.write(chunk[:n])
                    f.flush()
                except OSError:
                    break
                left -= n


def origins(directory):
    out = {}
    for name in os.listdir(directory):
        if not name.upper().endswith(".MSG"):
            continue
        with open(os.path.join(directory, name), "rb") as f:
            data = f.read()
        subj = data[72:144].split(b"\0")[0].decode(errors="replace")
        out[int(name.split(".")[0])] = (subj.split()[-1] if subj else "?", data[190:])
    return out


class Renum:
    """RENUM -K -N -O -R with LASTREAD and a user list of 3000 records (kept as USER.BAK)."""

    argv = ["RENUM", "-K", "1", "-N", "1", "12", "1", "-O", "-R", "1"]
    USERS = 3000  # 540,000 bytes: the backup copy needs that much room

    def setup(self, d):
        area = os.path.join(d, "AREA")
        renum_fixture.make_area(area, 30, 3, 5, 100)
        renum_fixture.make_system(os.path.join(d, "SYSTEM1.BBS"), area + "/")
        renum_fixture.make_users(os.path.join(d, "USER.BBS"), self.USERS, 1, 160)
        with open(os.path.join(area, "LASTREAD"), "wb") as f:
            f.write(struct.pack("<hh", 160, 190))

    def free_sizes(self):
        need = self.USERS * 180
        return [need + 16 * PAGE, need + PAGE, need - PAGE, need // 2, 2 * PAGE, 0]

    def check(self, d, rc, out, clean):
        if rc != 0:
            fail("RENUM ended with %d on a full disk" % rc)
        got = origins(os.path.join(d, "AREA"))
        if {k: v[0] for k, v in got.items()} != clean["numbered"]:
            fail("area after RENUM: %s" % sorted((k, v[0]) for k, v in got.items()))
        for k, (_, text) in got.items():
            if text != b"Some text\r":
                fail("message %d damaged" % k)
        with open(os.path.join(d, "USER.BBS"), "rb") as f:
            users = f.read()
        if len(users) != self.USERS * 180:
            fail("USER.BBS is %d bytes, want %d" % (len(users), self.USERS * 180))
        first = struct.unpack_from("<h", users, 74)[0]
        if re.search(r"Cannot write the user list \(.*\), USER.BBS left as it was", out):
            if first != 160:
                fail("USER.BBS changed although RENUM said it was left as it was")
            if os.path.exists(os.path.join(d, "USER.$$$")):
                fail("USER.$$$ left behind")
            return "user list left as it was"
        if first == 160:
            fail("the user list was neither translated nor reported")
        return "done"

    def clean_result(self, d):
        return {"numbered": {k: v[0] for k, v in origins(os.path.join(d, "AREA")).items()}}


class Export:
    """EXPORT of two areas as netmail (41 copies), then, with room again, a re-run."""

    argv = ["EXPORT", "AREAS.BBS"]
    AREAS = fido.EXPORT_AREAS

    def setup(self, d):
        fido.export_node(d)
        self.before = {a: fido.read_dir(os.path.join(d, a)) for a in self.AREAS}

    def free_sizes(self):
        return [300 * 1024, 120 * 1024, 60 * 1024, 20 * 1024, 4 * PAGE, PAGE, 0]

    def clean_result(self, d):
        mail = fido.read_dir(os.path.join(d, "MAIL"), area=False)
        return {"mail": set(mail.values()),
                "copies": {(fido.subject_of(v), fido.dest_of(v)) for v in mail.values()},
                "areas": {a: fido.read_dir(os.path.join(d, a)) for a in self.AREAS}}

    def check_files(self, d, clean, final):
        """Copies written; fails on a damaged stored message or copy. A high water mark
        between the old and the final one must have every message below it exported."""
        marks = {}
        for a in self.AREAS:
            got = fido.read_dir(os.path.join(d, a))
            if set(got) != set(clean["areas"][a]):
                fail("%s holds %s" % (a, sorted(got)))
            for name, data in got.items():
                if data == clean["areas"][a][name]:
                    continue
                if name == "1.MSG" and not final:
                    marks[a] = struct.unpack_from("<h", data, 184)[0]
                    continue
                if final or data != self.before[a].get(name):
                    fail("%s/%s damaged%s: %r, want %r" % (
                        a, name, " after the re-run" if final else "", data[144:],
                        clean["areas"][a][name][144:]))
        copies = set()
        for name, data in fido.read_dir(os.path.join(d, "MAIL"), area=False).items():
            if data not in clean["mail"]:
                fail("MAIL/%s is not a whole copy%s (%d bytes)" % (
                    name, " after the re-run" if final else "", len(data)))
            copies.add((fido.subject_of(data), fido.dest_of(data)))
        for a, mark in marks.items():
            for subject, dest in clean["copies"]:
                area, number = subject.split()
                if area == a and int(number) <= mark and (subject, dest) not in copies:
                    fail("%s's mark is %d but %s never went to %s" % (a, mark, subject, dest))
        return copies

    def check(self, d, rc, out, clean):
        copies = self.check_files(d, clean, final=False)
        if copies == clean["copies"]:
            if rc != 0:
                fail("EXPORT ended with %d although every copy was written" % rc)
            what = "all written"
        else:
            if rc != 2:
                fail("EXPORT ended with %d on a full disk, want 2:\n%s" % (rc, out[-600:]))
            what = "%d of %d copies, exit 2" % (len(copies), len(clean["copies"]))
        os.remove(os.path.join(d, "filler"))
        r = subprocess.run([self.zv] + self.argv, cwd=d, stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=300)
        if r.returncode != 0:
            fail("the re-run with room again ended with %d" % r.returncode)
        missing = clean["copies"] - self.check_files(d, clean, final=True)
        if missing:
            fail("copies missing after the re-run: %s" % sorted(missing))
        return what


class Import:
    """IMPORT of three loose packets (two of echomail, one of netmail and echomail) with
    a duplicate ring of 50 per area; then, with room again, a re-run."""

    argv = ["IMPORT", "AREAS.BBS", "-D", "50"]
    DIRS = ("TECH", "CHAT", "MAIL")
    PACKETS = fido.IMPORT_PACKETS

    def setup(self, d):
        fido.import_node(d)
        # TECH has a duplicate ring already (an empty one); CHAT gets its first.
        with open(os.path.join(d, "TECH", "ZELVDUPS.DAT"), "wb") as f:
            f.write(struct.pack("<HH", 0, 0xABCD) + bytes(50 * 10))

    def free_sizes(self):
        return [200 * 1024, 40 * 1024, 24 * 1024, 12 * 1024, 2 * PAGE, PAGE, 0]

    def clean_result(self, d):
        stored = [data for a in self.DIRS
                  for data in fido.read_dir(os.path.join(d, a), area=False).values()]
        return {"whole": set(stored), "subjects": {fido.subject_of(x) for x in stored}}

    def check_files(self, d, clean):
        subjects = set()
        for a in self.DIRS:
            for name, data in fido.read_dir(os.path.join(d, a), area=False).items():
                if data not in clean["whole"]:
                    fail("%s/%s is not a whole message (%d bytes)" % (a, name, len(data)))
                subjects.add(fido.subject_of(data))
            dups = os.path.join(d, a, "ZELVDUPS.DAT")
            if os.path.exists(dups):
                with open(dups, "rb") as f:
                    ring = f.read()
                # A ring file is whole, or (only where the area had none) empty: the
                # first one could not be written.
                if not ring and a != "TECH":
                    continue
                if len(ring) != 4 + 50 * 10 or ring[2:4] != b"\xcd\xab":
                    fail("%s/ZELVDUPS.DAT is damaged (%d bytes)" % (a, len(ring)))
        return subjects

    def check(self, d, rc, out, clean):
        subjects = self.check_files(d, clean)
        inbound = os.listdir(os.path.join(d, "IN"))
        for pkt, subs in self.PACKETS.items():
            if pkt not in inbound and not set(subs) <= subjects:
                fail("%s deleted, but %s not stored" % (pkt, sorted(set(subs) - subjects)))
        if subjects == clean["subjects"] and not inbound:
            if rc != 1:
                fail("IMPORT ended with %d although everything was stored" % rc)
            what = "all stored"
        else:
            if rc != 2:
                fail("IMPORT ended with %d on a full disk, want 2:\n%s" % (rc, out[-600:]))
            what = "%d of %d stored, %d packets kept, exit 2" % (
                len(subjects), len(clean["subjects"]), len(inbound))
        os.remove(os.path.join(d, "filler"))
        for name in os.listdir(os.path.join(d, "IN")):  # the sysop puts refused packets back
            if name.upper().endswith(".BAD"):
                os.rename(os.path.join(d, "IN", name), os.path.join(d, "IN", name[:-4] + ".PKT"))
        r = subprocess.run([self.zv] + self.argv, cwd=d, stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=300)
        if r.returncode not in (0, 1):
            fail("the re-run with room again ended with %d" % r.returncode)
        missing = clean["subjects"] - self.check_files(d, clean)
        if missing:
            fail("messages never stored after the re-run: %s" % sorted(missing))
        if os.listdir(os.path.join(d, "IN")):
            fail("packets left after the re-run: %s" % os.listdir(os.path.join(d, "IN")))
        return what


class ImportJam(Import):
    """The same with TECHTALK in a JAM base: the base sound (zv CHECK reads it whole) at
    every size, the messages of the packets deleted in it once and none twice; after the
    re-run every message, twice only what the re-run tossed again."""

    DIRS = ("CHAT", "MAIL")

    def setup(self, d):
        fido.import_node(d, jam=True)

    def clean_result(self, d):
        out = Import.clean_result(self, d)
        out["jam"] = jam_peer.checked_subjects(self.zv, d, "jam/tech")
        out["subjects"] |= set(out["jam"])
        return out

    def check_files(self, d, clean):
        subjects = Import.check_files(self, d, clean)
        got = jam_peer.checked_subjects(self.zv, d, "jam/tech")
        twice = sorted(s for s in set(got) if got.count(s) > 1 and s not in self.again)
        if twice:
            fail("messages twice in the JAM base: %s" % twice)
        return subjects | set(got)

    def check(self, d, rc, out, clean):
        self.again = set()
        Import.check_files(self, d, clean)
        # What the re-run tosses again may be stored twice, as in a *.MSG area.
        left = {n[:-4] + ".PKT" for n in os.listdir(os.path.join(d, "IN"))}
        self.again = {s for p, subjects in self.PACKETS.items() if p in left for s in subjects}
        return Import.check(self, d, rc, out, clean)

    again = set()


class ExportArcmail(fido.ExportArcmail):
    """EXPORT into ARCmail, at many fill points: on a full disk the high water mark never
    passes a message whose copies are not all waiting (in an announced archive, in a
    temporary packet or in one left under its final name, which the next run bundles);
    with room again, a re-run sends every copy exactly once, in announced archives, and
    leaves no packet behind."""

    def free_sizes(self):
        return ([300 * 1024, 120 * 1024, 60 * 1024, 40 * 1024, 32 * 1024, 28 * 1024] +
                [k * PAGE for k in range(6, -1, -1)])

    def waiting_copies(self, d):
        """Copies in announced archives or in packets the next run bundles."""
        copies = fido.announced_copies(d)
        out = os.path.join(d, "OUT")
        for name in os.listdir(out):
            if name.upper().endswith((".FS$", ".PKT")):
                with open(os.path.join(out, name), "rb") as f:
                    dest, subjects = fido.read_packet(f.read())
                copies.update((s, dest) for s in subjects)
        return copies

    def check(self, d, rc, out, clean):
        copies = self.waiting_copies(d)
        for a in self.AREAS:
            got = fido.read_dir(os.path.join(d, a))
            mark = struct.unpack_from("<h", got["1.MSG"], 184)[0] if "1.MSG" in got else 0
            for name, data in got.items():
                if name == "1.MSG":
                    continue
                subject = fido.subject_of(data)
                done = data == clean["areas"][a][name]
                below = int(name.split(".")[0]) <= mark
                lost = {c for c in clean["copies"] if c[0] == subject} - set(copies)
                if (done or below) and lost:
                    fail("%s is %s, but %s wait nowhere:\n%s" % (
                        subject, "below the mark %d" % mark if below else "marked exported",
                        sorted(lost), out[-800:]))
        what = "rc %d, %d of %d copies waiting" % (
            rc, len(set(copies) & clean["copies"]), len(clean["copies"]))
        os.remove(os.path.join(d, "filler"))
        r = subprocess.run([self.zv] + self.argv, cwd=d, stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=300)
        if r.returncode != 0:
            fail("the re-run with room again ended with %d" % r.returncode)
        copies = fido.announced_copies(d)
        for c in clean["copies"]:
            if copies[c] != 1:
                fail("after the re-run %s went %d times to %s:\n%s\n%s" % (
                    c[0], copies[c], c[1], out[-1500:], r.stdout.decode(errors="replace")[-1500:]))
        loose = [n for n in os.listdir(os.path.join(d, "OUT")) if n.upper().endswith((".FS$", ".PKT"))]
        if loose:
            fail("packets left after the re-run: %s" % loose)
        return what


class ExportFlo(ExportArcmail):
    """The same with archives announced in FLO files (EXPORT -o -i -a)."""

    argv = ["EXPORT", "AREAS.BBS", "-o", "OUT", "-i", "-a", "arc", "a"]


class ExportArcmailMany(ExportArcmail):
    """ARCmail of 400 messages (1,205 copies): more than one round of gathered copies,
    whose writes fail at the fill points."""

    def setup(self, d):
        fido.export_node(d, tech=400)

    def free_sizes(self):
        return [k * 1024 for k in (600, 400, 300, 240, 200, 160, 120, 96, 80, 64, 48, 32, 24, 16, 8, 0)]


class ExportFloMany(ExportArcmailMany):
    argv = ExportFlo.argv


class ExportPacketsMany(ExportArcmailMany):
    """The same 400 messages as packets for the mailer (EXPORT -o): .OUT packets only."""

    argv = ["EXPORT", "AREAS.BBS", "-o", "OUT"]


class Pack(fido.Pack):
    """PACK on a filling disk: exit code 2 when a packet could not be written, and then
    every message to go out is in a whole packet or still unsent; with room again, a
    re-run sends the rest."""

    def free_sizes(self):
        return [64 * 1024, 8 * 1024, 2 * PAGE, PAGE, 0]

    def check(self, d, rc, out, clean):
        self.check_state(d, clean, fail, final=False)
        complete = not (pack_unsent_to_go(d))
        if complete and rc != 0:
            fail("PACK ended with %d although everything was packed:\n%s" % (rc, out[-600:]))
        if not complete and rc != 2:
            fail("PACK ended with %d on a full disk, want 2:\n%s" % (rc, out[-600:]))
        os.remove(os.path.join(d, "filler"))
        r = subprocess.run([self.zv] + self.argv, cwd=d, stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=300)
        if r.returncode != 0:
            fail("the re-run with room again ended with %d" % r.returncode)
        self.check_state(d, clean, fail, final=True)
        return "all packed" if complete else "exit 2, rest packed by the re-run"


def pack_unsent_to_go(d):
    return fido.pack_unsent(d) - fido.PACK_STAY


SCENARIOS = {"renum": Renum, "export": Export, "import": Import, "import_jam": ImportJam,
             "export_arcmail": ExportArcmail,
             "export_flo": ExportFlo, "export_arcmail_many": ExportArcmailMany,
             "export_flo_many": ExportFloMany, "export_packets_many": ExportPacketsMany,
             "pack": Pack}


def main():
    if len(sys.argv) < 3 or sys.argv[1] not in SCENARIOS:
        sys.exit(__doc__)
    scenario = SCENARIOS[sys.argv[1]]()
    if getattr(scenario, "needs", None) and shutil.which(scenario.needs) is None:
        print("SKIP: %s is not installed" % scenario.needs)
        sys.exit(77)
    zv = os.path.abspath(sys.argv[2])
    scenario.zv = zv
    root = tempfile.mkdtemp(prefix="zvfull.")
    mnt = os.path.join(root, "mnt")
    os.makedirs(mnt)
    try:
        r = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%d" % FS_SIZE, "tmpfs", mnt],
                           stderr=subprocess.PIPE)
        if r.returncode != 0:
            print("SKIP: cannot mount a tmpfs here (needs root): " + r.stderr.decode().strip())
            sys.exit(77)
        try:
            d = os.path.join(root, "clean")
            os.makedirs(d)
            scenario.setup(d)
            r = subprocess.run([zv] + scenario.argv, cwd=d, stdout=subprocess.DEVNULL)
            if r.returncode not in (0, 1):
                fail("the run with room ended with %d" % r.returncode)
            clean = scenario.clean_result(d)
            seen = []
            for want in scenario.free_sizes():
                for name in os.listdir(mnt):
                    p = os.path.join(mnt, name)
                    shutil.rmtree(p) if os.path.isdir(p) else os.remove(p)
                scenario.setup(mnt)
                leave_free(mnt, want)
                r = subprocess.run([zv] + scenario.argv, cwd=mnt, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=300)
                out = r.stdout.decode(errors="replace")
                what = scenario.check(mnt, r.returncode, out, clean)
                seen.append("%d free: %s" % (want, what))
            print("PASS: %s on a full disk: %s" % (sys.argv[1], "; ".join(seen)))
        finally:
            subprocess.run(["umount", mnt])
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
