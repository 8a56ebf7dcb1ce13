#!/usr/bin/env python3
"""Kills a zv command with SIGKILL at every point where it changes the disk, then runs
it again, and checks what a sysop relies on after a crash.

  crash_points.py SCENARIO ZV [MAX_POINTS]

The points are the command's write, rename and unlink system calls: strace stops the
process with SIGKILL on entry to the N-th call of one of them, so that call never
happens (each call of each kind is one point). A scenario
builds a fresh fixture for each point, names the command, and checks the state right
after the kill and after the re-run. Exit code 77 when strace cannot trace here.
"""
import os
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

POINT_CALLS = "write,pwrite64,writev,rename,renameat,renameat2,unlink,unlinkat,ftruncate"


current_point = None


def fail(msg):
    if current_point:
        msg += " (killed at %s #%d)" % current_point
    print("FAIL: " + msg)
    sys.exit(1)


def origins(directory):
    """{number: origin} of every N.MSG, from the subjects "orig N"."""
    out = {}
    for name in os.listdir(directory):
        if not name.upper().endswith(".MSG"):
            continue
        with open(os.path.join(directory, name), "rb") as f:
            h = f.read(190)
        subj = h[72:144].split(b"\0")[0].decode(errors="replace")
        out[int(name.split(".")[0])] = subj.split()[-1] if subj else "?"
    return out


class Renum:
    """RENUM -K, -N, -O and -R on one area with LASTREAD and a user list (with backup)."""

    argv = ["RENUM", "-K", "1", "-N", "1", "12", "1", "-O", "-R", "1"]
    USERS = 300

    def setup(self, d):
        area = os.path.join(d, "AREA")
        renum_fixture.make_area(area, 30, 3, 5, 100)  # 103 .. 190, every 5th received
        renum_fixture.make_system(os.path.join(d, "SYSTEM1.BBS"), area + "/")
        renum_fixture.make_users(os.path.join(d, "USER.BBS"), self.USERS, 1, 160)
        with open(os.path.join(area, "LASTREAD"), "wb") as f:
            f.write(struct.pack("<hh", 160, 190))

    def users_whole(self, path):
        with open(path, "rb") as f:
            data = f.read()
        if len(data) != self.USERS * 180:
            return False
        return all(data[u * 180:u * 180 + 10] == b"User %05d" % u for u in range(self.USERS))

    def check_crashed(self, d, clean):
        got = origins(os.path.join(d, "AREA"))
        vals = list(got.values())
        if len(vals) != len(set(vals)):
            fail("a message exists under two names: %s" % sorted(vals))
        lost = set(clean["origins"]) - set(vals)
        if lost:
            fail("messages lost: %s" % sorted(lost))
        bbs = os.path.join(d, "USER.BBS")
        if os.path.exists(bbs):
            if not self.users_whole(bbs):
                fail("USER.BBS is not a whole user list")
        elif not (self.users_whole(os.path.join(d, "USER.$$$")) and
                  self.users_whole(os.path.join(d, "USER.BAK"))):
            fail("USER.BBS is missing and no whole list waits to replace it")

    def check_rerun(self, d, clean):
        got = origins(os.path.join(d, "AREA"))
        if got != clean["numbered"]:
            fail("after the re-run the area is %s, want %s" % (sorted(got.items()),
                                                                sorted(clean["numbered"].items())))
        if not self.users_whole(os.path.join(d, "USER.BBS")):
            fail("USER.BBS is not whole after the re-run")
        if os.path.exists(os.path.join(d, "USER.$$$")):
            fail("USER.$$$ left behind after the re-run")

    def clean_result(self, d):
        got = origins(os.path.join(d, "AREA"))
        return {"origins": list(got.values()), "numbered": got}


class Export:
    """EXPORT of two areas as netmail: TECH (3 links) and CHAT (1 link), mark 0."""

    argv = ["EXPORT", "AREAS.BBS"]

    def setup(self, d):
        fido.export_node(d)

    def clean_result(self, d):
        mail = fido.read_dir(os.path.join(d, "MAIL"), area=False)
        copies = {(fido.subject_of(v), fido.dest_of(v)) for v in mail.values()}
        return {"mail": set(mail.values()), "copies": copies,
                "areas": {a: fido.read_dir(os.path.join(d, a)) for a in ("TECH", "CHAT")}}

    def check_stored(self, d, clean, final):
        for a in ("TECH", "CHAT"):
            got = fido.read_dir(os.path.join(d, a))
            if set(got) != set(clean["areas"][a]):
                fail("%s holds %s, want %s" % (a, sorted(got), sorted(clean["areas"][a])))
            for name, data in got.items():
                want = clean["areas"][a][name]
                if data == want:
                    continue
                if final:
                    fail("%s/%s differs from a clean run's after the re-run" % (a, name))
                if name not in self.before[a] or data != self.before[a][name]:
                    fail("%s/%s is neither as it was nor as EXPORT leaves it" % (a, name))

    def check_outbound(self, d, clean):
        """Every netmail copy is whole (or an empty file from a create the kill cut off)."""
        copies = set()
        for name, data in fido.read_dir(os.path.join(d, "MAIL"), area=False).items():
            if not data:
                continue
            if data not in clean["mail"]:
                fail("MAIL/%s is not a whole copy" % name)
            copies.add((fido.subject_of(data), fido.dest_of(data)))
        return copies

    def check_crashed(self, d, clean):
        if not hasattr(self, "before"):
            b = os.path.join(os.path.dirname(d), "before")
            os.makedirs(b, exist_ok=True)
            self.setup(b)
            self.before = {a: fido.read_dir(os.path.join(b, a)) for a in ("TECH", "CHAT")}
        self.check_stored(d, clean, final=False)
        self.check_outbound(d, clean)

    def check_rerun(self, d, clean):
        self.check_stored(d, clean, final=True)
        missing = clean["copies"] - self.check_outbound(d, clean)
        if missing:
            fail("copies never written: %s" % sorted(missing))
        for a in ("TECH", "CHAT"):
            left = [n for n in os.listdir(os.path.join(d, a))
                    if not n.upper().endswith(".MSG") and n != "ZELVDUPS.DAT"]
            if left:
                fail("files left in %s: %s" % (a, left))


def stored_messages(d, dirs):
    """[(directory, name, bytes)] of every message file in the given directories."""
    out = []
    for a in dirs:
        for name, data in fido.read_dir(os.path.join(d, a), area=False).items():
            out.append((a, name, data))
    return out


class Import:
    """IMPORT of three loose packets (echomail for two areas, netmail) with a duplicate
    ring of 50 per area."""

    argv = ["IMPORT", "AREAS.BBS", "-D", "50"]
    DIRS = ("TECH", "CHAT", "MAIL")

    def setup(self, d):
        fido.import_node(d)

    def clean_result(self, d):
        stored = stored_messages(d, self.DIRS)
        return {"whole": {data for _, _, data in stored},
                "subjects": {fido.subject_of(data) for _, _, data in stored},
                "inbound": sorted(os.listdir(os.path.join(d, "IN")))}

    def check_stored(self, d, clean, count_empty=False):
        subjects = []
        for a, name, data in stored_messages(d, self.DIRS):
            if not data:
                self.empty += count_empty  # created, killed before its one write
                continue
            if data not in clean["whole"]:
                fail("%s/%s is damaged (%d bytes)" % (a, name, len(data)))
            subjects.append(fido.subject_of(data))
        return subjects

    def check_crashed(self, d, clean):
        self.check_stored(d, clean, count_empty=True)

    def check_rerun(self, d, clean):
        missing = clean["subjects"] - set(self.check_stored(d, clean))
        if missing:
            fail("messages of the inbound never stored: %s" % sorted(missing))
        left = sorted(os.listdir(os.path.join(d, "IN")))
        if left != clean["inbound"]:
            fail("inbound after the re-run holds %s, want %s" % (left, clean["inbound"]))

    empty = 0


class ImportJam(Import):
    """IMPORT of the same packets with TECHTALK in a JAM base. After a kill the base is
    sound (zv CHECK reads it whole) and holds every message of the packets already
    deleted exactly once, and no message twice; after the re-run every message of the
    inbound, and twice only what the re-run tossed again."""

    DIRS = ("CHAT", "MAIL")

    def setup(self, d):
        fido.import_node(d, jam=True)

    def jam_subjects(self, d):
        return jam_peer.checked_subjects(self.zv, d, "jam/tech")

    def clean_result(self, d):
        out = Import.clean_result(self, d)
        out["jam"] = self.jam_subjects(d)
        return out

    def check_jam(self, d, clean, final):
        got = self.jam_subjects(d)
        # The re-run tosses again the packet the kill interrupted, as into a *.MSG area:
        # what of it was stored already is stored twice (MAINT removes the copies).
        again = [s for p in (self.left if final else ()) for s in fido.IMPORT_PACKETS[p]]
        twice = sorted(s for s in set(got) if got.count(s) > 1 and s not in again)
        if twice:
            fail("messages twice in the JAM base: %s" % twice)
        inbound = set(os.listdir(os.path.join(d, "IN")))
        if not final:
            self.left = inbound & set(fido.IMPORT_PACKETS)
        gone = [] if final else [s for p, subjects in fido.IMPORT_PACKETS.items() if p not in inbound
                                 for s in subjects]
        missing = sorted((set(clean["jam"]) if final else set(gone) & set(clean["jam"])) - set(got))
        if missing:
            fail("messages of %s missing from the JAM base: %s" % ("the inbound" if final else "deleted packets", missing))

    def check_crashed(self, d, clean):
        Import.check_crashed(self, d, clean)
        self.check_jam(d, clean, False)

    def check_rerun(self, d, clean):
        subjects = clean["subjects"]
        clean["subjects"] = subjects - set(clean["jam"])
        Import.check_rerun(self, d, clean)
        clean["subjects"] = subjects
        self.check_jam(d, clean, True)


class ImportArcmail(Import):
    """IMPORT of an ARCmail archive of two packets, unpacked with `arc`."""

    needs = "arc"

    argv = ["IMPORT", "AREAS.BBS", "-D", "50", "-A", "arc", "eo"]

    def setup(self, d):
        fido.node(d)
        fido.echo_packet(os.path.join(d, "22010101.PKT"), "TECHTALK", fido.IMPORT_PACKETS["00000001.PKT"])
        fido.echo_packet(os.path.join(d, "22010102.PKT"), "CHATTER", fido.IMPORT_PACKETS["00000002.PKT"])
        subprocess.run(["arc", "a", os.path.join("IN", "00000001.MO1"), "22010101.PKT",
                        "22010102.PKT"], cwd=d, stdout=subprocess.DEVNULL, check=True)
        for name in ("22010101.PKT", "22010102.PKT"):
            os.remove(os.path.join(d, name))

    def check_rerun(self, d, clean):
        Import.check_rerun(self, d, clean)
        left = [n for n in os.listdir(d) if n.upper().endswith(".PKT")]
        if left:
            fail("unpacked packets left after the re-run: %s" % left)


class Maint:
    """MAINT on an area with duplicates (each of 8 messages stored one to three times)
    and reply chains to link."""

    argv = ["MAINT", "+AREAS.BBS", "TECHTALK"]

    def setup(self, d):
        fido.node(d)
        n = 2
        for k in range(8):
            subj = ("Re: " if k % 2 else "") + "topic %d" % (k // 2)
            data = fido.header("User %d" % k, "All", subj, "0%d Jan 26 10:00:00" % (k + 1)) + b"Text %d\r" % k
            for _ in range(1 + k % 3):
                with open(os.path.join(d, "TECH", "%d.MSG" % n), "wb") as f:
                    f.write(data)
                n += 1

    def distinct(self, d):
        """{(from, subject, text)} of the area's messages; fails on a damaged one."""
        out = set()
        for name, data in fido.read_dir(os.path.join(d, "TECH"), area=False).items():
            if len(data) < 190 or not data[190:].startswith(b"Text "):
                fail("TECH/%s damaged" % name)
            out.add((data[:36], data[72:144], data[190:]))
        return out

    def clean_result(self, d):
        return {"distinct": self.distinct(d), "area": fido.read_dir(os.path.join(d, "TECH"), area=False)}

    def check_crashed(self, d, clean):
        lost = clean["distinct"] - self.distinct(d)
        if lost:
            fail("messages lost: %s" % sorted(lost))

    @staticmethod
    def unlinked(area):
        # A duplicate deleted by the killed run no longer stands between two messages of
        # a subject, so the re-run may link them where a clean run does not: links apart.
        return {n: data[:184] + b"\0\0" + data[186:188] + b"\0\0" + data[190:]
                for n, data in area.items()}

    def check_rerun(self, d, clean):
        self.check_crashed(d, clean)
        got = fido.read_dir(os.path.join(d, "TECH"), area=False)
        if self.unlinked(got) != self.unlinked(clean["area"]):
            fail("after the re-run the area is %s, want %s" % (sorted(got), sorted(clean["area"])))


class ExportArcmail(fido.ExportArcmail):
    """EXPORT of the same two areas into ARCmail. After a kill, every message whose
    stored copy is already brought up to date has gone out in a packet (loose or in an
    archive); after the re-run every copy has, and every archive with mail is announced."""

    def sent(self, d, clean):
        """Subjects of the stored messages that EXPORT has already brought up to date."""
        done = set()
        for a in self.AREAS:
            for name, data in fido.read_dir(os.path.join(d, a)).items():
                if name != "1.MSG" and data == clean["areas"][a][name]:
                    done.add(fido.subject_of(data))
        return done

    def below_marks(self, d):
        """Subjects of the messages below their area's stored high water mark."""
        below = set()
        for a in self.AREAS:
            got = fido.read_dir(os.path.join(d, a))
            mark = struct.unpack_from("<h", got["1.MSG"], 184)[0] if "1.MSG" in got else 0
            below.update(fido.subject_of(v) for k, v in got.items()
                         if k != "1.MSG" and int(k.split(".")[0]) <= mark)
        return below

    def check_crashed(self, d, clean):
        copies = fido.outbound_copies(os.path.join(d, "OUT"), os.path.join(d, "x"))
        for subject in self.sent(d, clean) | self.below_marks(d):
            want = {c for c in clean["copies"] if c[0] == subject}
            if not want <= copies:
                fail("%s is marked exported or below the mark, but %s are in no packet" % (
                    subject, sorted(want - copies)))

    def check_rerun(self, d, clean):
        """Every copy sits in an archive that an attach message announces: what the
        mailer will send. A packet left loose, or an archive nobody announces, is mail
        that never leaves."""
        for a in self.AREAS:
            if fido.read_dir(os.path.join(d, a)) != clean["areas"][a]:
                fail("%s differs from a clean run's after the re-run" % a)
        announced = self.announced(d)
        out = os.path.join(d, "OUT")
        sendable = os.path.join(d, "sendable")
        os.makedirs(sendable)
        for name in os.listdir(out):
            if name.upper() in announced:
                shutil.copy(os.path.join(out, name), sendable)
        missing = clean["copies"] - fido.outbound_copies(sendable, os.path.join(d, "x"))
        if missing:
            fail("copies in no announced archive after the re-run: %s (outbound: %s)" % (
                sorted(missing), sorted(os.listdir(out))))


class ExportFlo(ExportArcmail):
    """The same with the archives announced in FLO files (EXPORT -o -i -a); after the
    re-run every copy is in an archive a FLO line names."""

    argv = ["EXPORT", "AREAS.BBS", "-o", "OUT", "-i", "-a", "arc", "a"]

    def check_rerun(self, d, clean):
        for a in self.AREAS:
            if fido.read_dir(os.path.join(d, a)) != clean["areas"][a]:
                fail("%s differs from a clean run's after the re-run" % a)
        missing = clean["copies"] - set(fido.announced_copies(d))
        if missing:
            fail("copies in no announced archive after the re-run: %s (outbound: %s)" % (
                sorted(missing), sorted(os.listdir(os.path.join(d, "OUT")))))


class ExportPackets(ExportFlo):
    """The same as .OUT packets for the mailer (EXPORT -o)."""

    argv = ["EXPORT", "AREAS.BBS", "-o", "OUT"]


class ExportFloMany(ExportFlo):
    """EXPORT -o -i -a of 300 messages: more than one round of gathered copies, killed at
    60 points spread over the run."""

    max_points = 60

    def setup(self, d):
        fido.export_node(d, tech=300)


class Pack(fido.Pack):
    """PACK killed anywhere: every message to go out is in a whole packet or still
    unsent in MAIL, the packet that was waiting keeps its messages; the re-run sends
    the rest and leaves no temporary file or busy flag behind."""

    def check_crashed(self, d, clean):
        self.check_state(d, clean, fail, final=False)

    def check_rerun(self, d, clean):
        self.check_state(d, clean, fail, final=True)


class Areafix:
    """IMPORT of a packet with two AreaFix requests of the link 100/2: the first links
    CHATTER and pauses the link, the second asks for a rescan and unlinks TECHTALK."""

    argv = ["IMPORT", "AREAS.BBS"]
    REQUESTS = (b"+CHATTER\r%PAUSE\r", b"=TECHTALK,R=5\r-TECHTALK\r")

    AREAS = b"TECH TECHTALK 100/2 100/3\nCHAT CHATTER 100/3\n-AREAFIX=100/2 Secret\n"
    # The file after the first request alone.
    MIDDLE = (b"Lakeside ! Ada\nTECH TECHTALK 100/2 100/3\nCHAT CHATTER 100/3 1:100/2\n"
              b"-AREAFIX=100/2 Secret\n-PAUSED=1:100/2\n")

    def setup(self, d):
        fido.node(d, self.AREAS.decode())
        self.areas_before = self.areas(d)
        with open(os.path.join(d, "IN", "00000001.PKT"), "wb") as f:
            f.write(fido.pkt_header() +
                    b"".join(fido.packed(b"\x01MSGID: 100/2 %d\r" % n + text, "Secret",
                                         to="AreaFix")
                             for n, text in enumerate(self.REQUESTS)) + b"\0\0")

    @staticmethod
    def areas(d):
        with open(os.path.join(d, "AREAS.BBS"), "rb") as f:
            return f.read()

    @staticmethod
    def queue(d):
        path = os.path.join(d, "AREAS.BBS.rescan")
        return open(path, "rb").read() if os.path.exists(path) else b""

    @staticmethod
    def answers(d):
        mail = fido.read_dir(os.path.join(d, "MAIL"), area=False).values()
        return [m for m in mail if m[:36].split(b"\0")[0] == b"AreaFix"]

    def clean_result(self, d):
        return {"areas": self.areas(d), "queue": self.queue(d)}

    def check_crashed(self, d, clean):
        # The first request's file, or the second's: never one written halfway.
        now = self.areas(d)
        if now not in (self.areas_before, self.MIDDLE, clean["areas"]):
            fail("the areas file is a mixture:\n%r" % now)
        if os.path.exists(os.path.join(d, "AREAS.BBS.zvnew")) and now == clean["areas"]:
            fail("the temporary areas file stayed after the rename")

    def check_rerun(self, d, clean):
        if self.areas(d) != clean["areas"]:
            fail("after the re-run the areas file is\n%r\nnot\n%r" % (self.areas(d), clean["areas"]))
        if self.queue(d) != clean["queue"]:
            fail("the rescan queue is %r, not %r" % (self.queue(d), clean["queue"]))
        replies = sorted(m.split(b"\x01REPLY: ")[1].split(b"\r")[0] for m in self.answers(d))
        if replies != [b"100/2 0", b"100/2 1"]:
            fail("the answers reply to %s, want one to each request" % replies)


SCENARIOS = {"areafix": Areafix, "renum": Renum, "export": Export, "import": Import, "import_jam": ImportJam,
             "export_arcmail": ExportArcmail,
             "export_flo": ExportFlo, "export_packets": ExportPackets,
             "export_flo_many": ExportFloMany,
             "import_arcmail": ImportArcmail, "maint": Maint, "pack": Pack}


def run(zv, argv, cwd, inject_at=None, trace=None):
    """Runs zv; inject_at = (system call, n) kills it on entry to that call's n-th use."""
    cmd = [zv] + argv
    if inject_at is not None or trace is not None:
        st = ["strace", "-qq", "-o", trace or os.devnull, "-e", "trace=" + POINT_CALLS]
        if inject_at is not None:
            st += ["-e", "inject=%s:signal=KILL:when=%d" % inject_at]
        cmd = st + cmd
    return subprocess.run(cmd, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, timeout=120)


def main():
    global current_point
    if len(sys.argv) < 3 or sys.argv[1] not in SCENARIOS:
        sys.exit(__doc__)
    scenario = SCENARIOS[sys.argv[1]]()
    scenario.zv = os.path.abspath(sys.argv[2])
    if getattr(scenario, "needs", None) and shutil.which(scenario.needs) is None:
        print("SKIP: %s is not installed" % scenario.needs)
        sys.exit(77)
    zv = os.path.abspath(sys.argv[2])
    max_points = int(sys.argv[3]) if len(sys.argv) > 3 else getattr(scenario, "max_points", 400)
    if shutil.which("strace") is None:
        print("SKIP: strace is not installed")
        sys.exit(77)
    if subprocess.run(["strace", "-qq", "-o", os.devnull, "true"]).returncode != 0:
        print("SKIP: strace cannot trace processes here (ptrace not permitted)")
        sys.exit(77)

    root = tempfile.mkdtemp(prefix="zvcrash.")
    try:
        d = os.path.join(root, "clean")
        os.makedirs(d)
        scenario.setup(d)
        trace = os.path.join(root, "trace.txt")
        r = run(zv, scenario.argv, d, trace=trace)
        if r.returncode not in (0, 1):
            fail("the clean run ended with %d: %s" % (r.returncode, r.stderr.decode()[-500:]))
        clean = scenario.clean_result(d)
        counts = {}
        with open(trace) as f:
            for line in f:
                name = line.split("(", 1)[0]
                if name in POINT_CALLS.split(","):
                    counts[name] = counts.get(name, 0) + 1
        points = [(name, n) for name in sorted(counts) for n in range(1, counts[name] + 1)]
        total = len(points)
        if len(points) > max_points:  # spread the points over the whole run
            step = len(points) / max_points
            points = [points[int(i * step)] for i in range(max_points)]
        killed = 0
        for n in points:
            d = os.path.join(root, "p%s%d" % n)
            os.makedirs(d)
            scenario.setup(d)
            r = run(zv, scenario.argv, d, inject_at=n)
            if r.returncode in (0, 1):
                continue  # the run took another path and ended before point n
            killed += 1
            current_point = n
            scenario.check_crashed(d, clean)
            r = run(zv, scenario.argv, d)
            if r.returncode not in (0, 1):
                fail("re-run after a kill at %s #%d ended with %d" % (n + (r.returncode,)))
            scenario.check_rerun(d, clean)
            shutil.rmtree(d)
        current_point = None
        if killed < len(points) // 2:
            fail("only %d of %d points killed the command" % (killed, len(points)))
        note = ""
        if getattr(scenario, "empty", 0):
            note = " (%d empty message files left by kills between a create and its write)" % scenario.empty
        print("PASS: %s killed at %d of %d points%s" % (sys.argv[1], killed, total, note))
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
