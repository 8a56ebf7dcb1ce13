#!/usr/bin/env python3
"""What a run promises when it is stopped, fed hostile volumes, or meets a busy node.

  run_guarantees.py SCENARIO ZV

Scenarios:
  signals_import, signals_export  SIGTERM, SIGINT and SIGHUP at every file a run opens
      (strace delivers the signal on return from the N-th open): the run ends with the
      signal's exit code, leaves no empty or partial message and no temporary file, and
      a plain re-run finishes the job with every message stored (or sent) exactly once.
  kill_after_arc  EXPORT -a arc a with its packets in the current directory, killed at
      each of its writes, renames and deletions; then IMPORT and EXPORT again: no outgoing
      packet is tossed here, and every copy is in an announced archive.
  busy_node  a node whose binkd busy flag is up: its FLO file, archive and packet are
      left alone; once the flag is gone the next run sends its mail.
  full_area  an area at 32767: its echomail goes to BAD_MSGS (or its packet is kept as
      .BAD), the sysop is told once per area, the other packets are tossed.
  oversized_archive  a 522 KB zip holding a 512 MB packet: the packet, over ZV_BAD_LIMIT,
      is deleted and the zip kept as .BAD with the notice, the run goes on, peak memory
      stays small.

Exit code 77 when a tool the scenario needs is missing outside CI.
"""
import collections
import os
import resource
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import fido  # noqa: E402

STOP_SIGNALS = (signal.SIGTERM, signal.SIGINT, signal.SIGHUP)
KILL_CALLS = "write,rename,renameat,renameat2,unlink,unlinkat"
# Files a stopped run may leave besides the base itself; anything else is a temporary
# file it failed to remove.
TEMPORARY = (".$$$", ".AT$", ".TMP")


class Skip(Exception):
    pass


def fail(msg):
    print("FAIL: " + msg)
    sys.exit(1)


def need(tool):
    if shutil.which(tool) is None:
        if os.environ.get("CI") == "true":
            fail("%s is not installed" % tool)
        raise Skip("%s is not installed" % tool)


def run(zv, argv, cwd, strace=None, env=None):
    cmd = [zv] + argv
    if strace:
        cmd = ["strace", "-qq", "-o", os.devnull] + strace + cmd
    e = dict(os.environ, ZV_ARCHIVER_TIMEOUT="60", **(env or {}))
    e.pop("SEADOG", None)
    r = subprocess.run(cmd, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, timeout=120, env=e)
    r.text = r.stdout.decode(errors="replace")
    return r


def all_files(d):
    for root, _, names in os.walk(d):
        for n in names:
            yield os.path.join(root, n)


def stored(d, dirs):
    """Counter of (directory, subject) of every message but 1.MSG and attach messages."""
    c = collections.Counter()
    for a in dirs:
        for name, data in fido.read_dir(os.path.join(d, a), area=False).items():
            if name == "1.MSG" and a != "MAIL":
                continue
            if data[:7] == b"ARCmail":
                continue
            c[(a, fido.subject_of(data))] += 1
    return c


def check_left_clean(d, what):
    for p in all_files(d):
        name = os.path.basename(p).upper()
        if name.endswith(".MSG") and os.path.getsize(p) == 0:
            fail("%s: empty message %s" % (what, os.path.relpath(p, d)))
        if name.endswith(TEMPORARY):
            fail("%s: temporary file %s left" % (what, os.path.relpath(p, d)))


def first_own_open(zv, argv, d):
    """The number of the first openat of a file of the node (the ones before it open
    the program's libraries, before any handler exists)."""
    trace = os.path.join(os.path.dirname(d), "trace.txt")
    subprocess.run(["strace", "-qq", "-o", trace, "-e", "trace=openat", zv] + argv, cwd=d,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, check=False)
    with open(trace) as f:
        lines = [l for l in f if l.startswith("openat(")]
    os.remove(trace)
    for i, line in enumerate(lines, 1):
        if '"/' not in line.split(",")[1]:
            return i, len(lines)
    fail("no relative open in the trace")


def signal_scenario(zv, argv, setup, dirs, needs=()):
    need("strace")
    for t in needs:
        need(t)
    root = tempfile.mkdtemp(prefix="zvsig.")
    try:
        clean = os.path.join(root, "clean")
        os.makedirs(clean)
        setup(clean)
        r = run(zv, argv, clean)
        if r.returncode not in (0, 1):
            fail("the clean run ended with %d:\n%s" % (r.returncode, r.text[-2000:]))
        want = stored(clean, dirs)
        want_out = outgoing(clean)
        d0 = os.path.join(root, "probe")
        os.makedirs(d0)
        setup(d0)
        first, total = first_own_open(zv, argv, d0)
        stopped = 0
        for sig in STOP_SIGNALS:
            for n in range(first, total + 1):
                d = os.path.join(root, "%s-%d" % (sig.name, n))
                os.makedirs(d)
                setup(d)
                r = run(zv, argv, d, ["-e", "trace=openat", "-e",
                                      "inject=openat:signal=%d:when=%d" % (sig, n)])
                what = "%s at open #%d" % (sig.name, n)
                if r.returncode != 128 + sig:
                    fail("%s: exit code %d, want %d\n%s" % (what, r.returncode, 128 + sig,
                                                            r.text[-1500:]))
                if sig.name not in r.text:
                    fail("%s: the run did not say that it was stopped\n%s" % (what, r.text[-800:]))
                stopped += 1
                check_left_clean(d, what)
                r = run(zv, argv, d)
                if r.returncode not in (0, 1):
                    fail("%s: the re-run ended with %d\n%s" % (what, r.returncode, r.text[-1500:]))
                got = stored(d, dirs)
                if got != want:
                    fail("%s: after the re-run stored %s, want %s" % (
                        what, sorted((got - want).elements()), sorted((want - got).elements())))
                got_out = outgoing(d)
                if got_out != want_out:
                    fail("%s: after the re-run the copies differ: extra %s, missing %s" % (
                        what, sorted((got_out - want_out).elements())[:10],
                        sorted((want_out - got_out).elements())[:10]))
                shutil.rmtree(d)
        print("PASS: stopped by each signal at each of %d opens (%d runs)" % (total - first + 1, stopped))
    finally:
        shutil.rmtree(root, ignore_errors=True)


def outgoing(d):
    """Counter of (subject, destination) of the netmail copies, packets and archives."""
    out = collections.Counter()
    mail = os.path.join(d, "MAIL")
    for name, data in fido.read_dir(mail, area=False).items():
        if data[:7] != b"ARCmail" and fido.dest_of(data) != (100, 1):
            out[(fido.subject_of(data), fido.dest_of(data))] += 1
    for sub in ("OUT", "."):
        directory = os.path.join(d, sub)
        if os.path.isdir(directory):
            copies = fido.outbound_copies(directory, os.path.join(d, "x-" + sub))
            shutil.rmtree(os.path.join(d, "x-" + sub), ignore_errors=True)
            for c in copies:
                out[c] += 1
    return out


def signals_import(zv):
    signal_scenario(zv, ["IMPORT", "AREAS.BBS", "-D", "50"], fido.import_node,
                    ("TECH", "CHAT", "MAIL"))


def signals_export(zv):
    signal_scenario(zv, ["EXPORT", "AREAS.BBS", "-p", "OUT", "-d", "OUT", "-a", "arc", "a"],
                    fido.export_node, ("TECH", "CHAT"), needs=("arc",))


def kill_after_arc(zv):
    """EXPORT -a arc a with the packet directory the current one, which IMPORT sweeps."""
    need("strace")
    need("arc")
    export = ["EXPORT", "AREAS.BBS", "-a", "arc", "a"]
    root = tempfile.mkdtemp(prefix="zvarc.")
    try:
        clean = os.path.join(root, "clean")
        os.makedirs(clean)
        fido.export_node(clean)
        trace = os.path.join(root, "trace.txt")
        subprocess.run(["strace", "-qq", "-o", trace, "-e", "trace=" + KILL_CALLS, zv] + export,
                       cwd=clean, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        want = set(fido.outbound_copies(clean, os.path.join(root, "x")))
        if not want:
            fail("the clean run sent nothing")
        counts = collections.Counter(l.split("(", 1)[0] for l in open(trace))
        killed = 0
        for call in KILL_CALLS.split(","):
            for n in range(1, counts.get(call, 0) + 1):
                d = os.path.join(root, "%s%d" % (call, n))
                os.makedirs(d)
                fido.export_node(d)
                r = run(zv, export, d, ["-e", "trace=" + KILL_CALLS, "-e",
                                        "inject=%s:signal=KILL:when=%d" % (call, n)])
                if r.returncode in (0, 1):
                    continue
                killed += 1
                what = "killed at %s #%d" % (call, n)
                r = run(zv, ["IMPORT", "AREAS.BBS", "-A", "arc", "eo"], d)
                if r.returncode not in (0, 1):
                    fail("%s: IMPORT ended with %d\n%s" % (what, r.returncode, r.text[-1500:]))
                tossed = [m for m in fido.read_dir(os.path.join(d, "MAIL"), area=False).values()
                          if m[:7] != b"ARCmail"]
                if tossed:
                    fail("%s: IMPORT tossed outgoing mail here: %s"
                         % (what, sorted(fido.subject_of(m) for m in tossed)[:5]))
                r = run(zv, export, d)
                if r.returncode not in (0, 1):
                    fail("%s: the next EXPORT ended with %d\n%s" % (what, r.returncode, r.text[-1500:]))
                announced = {os.path.basename(fido.subject_of(m)).upper()
                             for m in fido.read_dir(os.path.join(d, "MAIL"), area=False).values()}
                for name in os.listdir(d):
                    if name.upper() not in announced and name.upper()[-3:-1] in fido.WEEKDAYS \
                            and os.path.getsize(os.path.join(d, name)) > 0:
                        fail("%s: archive %s is not announced" % (what, name))
                got = set(fido.outbound_copies(d, os.path.join(d, "x")))
                if want - got:
                    fail("%s: copies lost: %s" % (what, sorted(want - got)[:10]))
                shutil.rmtree(d)
        if killed < 10:
            fail("only %d kills" % killed)
        print("PASS: EXPORT killed at %d points, IMPORT and EXPORT after each" % killed)
    finally:
        shutil.rmtree(root, ignore_errors=True)


def busy_node(zv):
    """EXPORT -o OUT -i -a arc a for 100/2 (busy) and 100/3 (free)."""
    need("arc")
    root = tempfile.mkdtemp(prefix="zvbsy.")
    try:
        d = os.path.join(root, "node")
        fido.node(d, "TECH TECHTALK 100/2 100/3\n")
        fido.local_messages(d, "TECH", 2, 3)
        out = os.path.join(d, "OUT")
        argv = ["EXPORT", "AREAS.BBS", "-o", "OUT", "-i", "-a", "arc", "a"]
        # 100/2 already has mail waiting: an archive and its FLO line, as binkd sends them.
        r = run(zv, argv, d)
        if r.returncode != 0:
            fail("first EXPORT ended with %d\n%s" % (r.returncode, r.text))
        before = {n: open(os.path.join(out, n), "rb").read() for n in os.listdir(out)}
        with open(os.path.join(out, "00640002.bsy"), "w") as f:
            f.write("4242\n")
        fido.local_messages(d, "TECH", 5, 3, mark=4)
        r = run(zv, argv, d)
        if r.returncode != 0:
            fail("EXPORT with the flag up ended with %d\n%s" % (r.returncode, r.text))
        if "busy" not in r.text:
            fail("EXPORT did not say that 100/2 is busy\n" + r.text)
        for name, data in before.items():
            if name.upper().startswith("0000FFFF") or name.upper() == "00640002.FLO":
                if open(os.path.join(out, name), "rb").read() != data:
                    fail("%s of the busy node changed" % name)
        copies = fido.outbound_copies(out, os.path.join(root, "x"))
        want3 = {("TECH %d" % n, (100, 3)) for n in range(2, 8)}
        if want3 - copies:
            fail("the free node did not get %s" % sorted(want3 - copies))
        os.remove(os.path.join(out, "00640002.bsy"))
        r = run(zv, argv, d)
        if r.returncode != 0:
            fail("EXPORT after the flag ended with %d\n%s" % (r.returncode, r.text))
        copies = fido.outbound_copies(out, os.path.join(root, "x"))
        want2 = {("TECH %d" % n, (100, 2)) for n in range(2, 8)}
        if want2 - copies:
            fail("after the flag went down 100/2 still misses %s" % sorted(want2 - copies))
        # Packets for the mailer as they are (-o alone): a busy node's copies wait in .OU$.
        d = os.path.join(root, "packets")
        fido.node(d, "TECH TECHTALK 100/2 100/3\n")
        fido.local_messages(d, "TECH", 2, 3)
        out = os.path.join(d, "OUT")
        with open(os.path.join(out, "00640002.bsy"), "w") as f:
            f.write("4242\n")
        argv = ["EXPORT", "AREAS.BBS", "-o", "OUT"]
        r = run(zv, argv, d)
        names = sorted(n.upper() for n in os.listdir(out))
        if r.returncode != 0 or "00640002.OUT" in names or "00640002.OU$" not in names:
            fail("-o with the flag up left %s\n%s" % (names, r.text))
        os.remove(os.path.join(out, "00640002.bsy"))
        r = run(zv, argv, d)
        names = sorted(n.upper() for n in os.listdir(out))
        if r.returncode != 0 or "00640002.OU$" in names:
            fail("-o after the flag left %s\n%s" % (names, r.text))
        copies = fido.outbound_copies(out, os.path.join(root, "x"))
        want = {("TECH %d" % n, node) for n in range(2, 5) for node in ((100, 2), (100, 3))}
        if copies != want:
            fail("-o copies %s, want %s" % (sorted(copies), sorted(want)))
        print("PASS: busy node left alone, served by the next run")
    finally:
        shutil.rmtree(root, ignore_errors=True)


def full_area(zv):
    for with_bad in (True, False):
        root = tempfile.mkdtemp(prefix="zvfull.")
        try:
            d = os.path.join(root, "node")
            areas = "TECH TECHTALK 100/2\nCHAT CHATTER 100/2\n"
            if with_bad:
                areas += "BAD BAD_MSGS\n"
                os.makedirs(os.path.join(d, "BAD"))
            fido.node(d, areas)
            with open(os.path.join(d, "TECH", "32767.MSG"), "wb") as f:
                f.write(fido.header("Old", "All", "the last one") + b"text\r")
            inbound = os.path.join(d, "IN")
            fido.echo_packet(os.path.join(inbound, "00000001.PKT"), "TECHTALK", ["t1", "t2"])
            fido.echo_packet(os.path.join(inbound, "00000002.PKT"), "CHATTER", ["c1"])
            fido.echo_packet(os.path.join(inbound, "00000003.PKT"), "TECHTALK", ["t3"])
            r = run(zv, ["IMPORT", "AREAS.BBS"], d)
            what = "with BAD_MSGS" if with_bad else "without BAD_MSGS"
            if r.returncode != 1:
                fail("%s: IMPORT ended with %d\n%s" % (what, r.returncode, r.text))
            told = r.text.count("TECHTALK has no message number left")
            if told != 1:
                fail("%s: the full area was reported %d times\n%s" % (what, told, r.text))
            got = stored(d, ("TECH", "CHAT") + (("BAD",) if with_bad else ()))
            want = collections.Counter({("TECH", "the last one"): 1, ("CHAT", "c1"): 1})
            left = sorted(os.listdir(inbound))
            if with_bad:
                want.update({("BAD", "t1"): 1, ("BAD", "t2"): 1, ("BAD", "t3"): 1})
                want_left = []
            else:
                want_left = ["00000001.BAD", "00000003.BAD"]
            if got != want:
                fail("%s: stored %s, want %s" % (what, sorted(got), sorted(want)))
            if left != want_left:
                fail("%s: inbound holds %s, want %s" % (what, left, want_left))
        finally:
            shutil.rmtree(root, ignore_errors=True)
    print("PASS: a full area, with and without BAD_MSGS")


def oversized_archive(zv):
    need("unzip")
    root = tempfile.mkdtemp(prefix="zvbig.")
    try:
        d = os.path.join(root, "node")
        fido.node(d)
        inbound = os.path.join(d, "IN")
        # One message whose text is 512 MB of one letter: a 522 KB zip.
        big = os.path.join(inbound, "00000002.MO1")
        with zipfile.ZipFile(big, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
            with z.open("0badc0de.pkt", "w", force_zip64=True) as m:
                m.write(fido.pkt_header() + fido.packed(b"AREA:TECHTALK\r", "huge")[:-1])
                block = b"A" * (1 << 20)
                for _ in range(512):
                    m.write(block)
                m.write(b"\0\0\0")
        fido.echo_packet(os.path.join(inbound, "00000001.PKT"), "CHATTER", ["small"])
        zip_kb = os.path.getsize(big) // 1024
        argv = [zv, "IMPORT", "AREAS.BBS", "-A", "unzip", "-o", "-j", "-C", "-q"]
        env = dict(os.environ)
        env.pop("SEADOG", None)
        p = subprocess.Popen(argv, cwd=d, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, env=env)
        text = p.stdout.read().decode(errors="replace")
        _, status, usage = os.wait4(p.pid, 0)
        code = os.waitstatus_to_exitcode(status)
        peak_mb = usage.ru_maxrss / 1024
        if code not in (0, 1):
            fail("IMPORT ended with %d\n%s" % (code, text[-2000:]))
        bad = [p for p in all_files(d) if p.upper().endswith(".BAD")]
        # The 512 MB packet is over ZV_BAD_LIMIT (64 MB): the zip is kept instead of it.
        if len(bad) != 1 or not bad[0].endswith("IN/00000002.MO1.BAD"):
            fail("want the zip kept as the one .BAD, found %s\n%s" % (bad, text[-2000:]))
        if os.path.getsize(bad[0]) // 1024 != zip_kb:
            fail("%s is not the zip" % bad[0])
        if ("CHAT", "small") not in stored(d, ("CHAT",)):
            fail("the small packet was not tossed\n" + text[-2000:])
        notices = [m for m in fido.read_dir(os.path.join(d, "MAIL"), area=False).values()
                   if fido.subject_of(m) == "Bad Packet(s) Encountered"]
        if len(notices) != 1:
            fail("no notice to the sysop\n" + text[-2000:])
        # About twice the 16 MB message limit, more under the sanitizers; before the
        # limit the whole 512 MB message was held twice.
        if peak_mb > 128:
            fail("peak memory %.1f MB" % peak_mb)
        print("PASS: %d KB zip of a 512 MB packet: the zip kept as .BAD, peak memory %.1f MB"
              % (zip_kb, peak_mb))
    finally:
        shutil.rmtree(root, ignore_errors=True)


SCENARIOS = {f.__name__: f for f in (signals_import, signals_export, kill_after_arc, busy_node,
                                     full_area, oversized_archive)}

if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in SCENARIOS:
        sys.exit(__doc__)
    try:
        SCENARIOS[sys.argv[1]](os.path.abspath(sys.argv[2]))
    except Skip as s:
        print("SKIP: %s" % s)
        sys.exit(77)
