#!/usr/bin/env python3
"""Runs that overlap on one system: IMPORT twice, EXPORT as netmail, as packets and
twice with ARCmail, MAINT and RENUM, all started at once, round after round, on one
base fed with known messages; then checks that every received message is stored once
and every outgoing copy exists once.

  overlap_runs.py ZV [ROUNDS]

Exit code 77 when arc is missing outside CI.
"""
import collections
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import fido  # noqa: E402

AREAS = ("TECH TECHTALK 100/2 100/3\n"
         "CHAT CHATTER 100/2\n"
         "LOCAL LOCALECHO\n")
OWN, UP, DOWN = (100, 1), (100, 2), (100, 3)

# Each run of a round; IMPORT and ARCmail EXPORT twice, as a cron job and a mailer hook
# would start them.
RUNS = [
    ["IMPORT", "AREAS.BBS"],
    ["IMPORT", "AREAS.BBS"],
    ["EXPORT", "AREAS.BBS"],                                   # netmail copies in MAIL
    ["EXPORT", "AREAS.BBS", "-o", "OUT"],                      # packets OUT/*.OUT
    ["EXPORT", "AREAS.BBS", "-p", "ARC", "-d", "ARC", "-a", "arc", "a"],
    ["EXPORT", "AREAS.BBS", "-p", "ARC", "-d", "ARC", "-a", "arc", "a"],
    ["MAINT", "TECH", "CHAT", "LOCAL"],
    ["RENUM", "-Q", "-R", "LOCAL"],
]


def fail(msg):
    print("FAIL: " + msg)
    sys.exit(1)


def feed(d, r, stored_next):
    """Round r's mail: three packets in the inbound and new local messages in TECH and
    CHAT, written as a board writes them (under the next free numbers). Returns the
    subjects that must be stored once {subject: directory} and the copies that must go
    out once {(subject, (net, node))}."""
    received, copies = {}, set()
    inbound = os.path.join(d, "IN")
    tech = ["in r%d t%d" % (r, i) for i in range(5)]
    local = ["in r%d l%d" % (r, i) for i in range(5)]
    chat = ["in r%d c%d" % (r, i) for i in range(3)]
    fido.echo_packet(os.path.join(inbound, "%08d.PKT" % (3 * r + 1)), "TECHTALK", tech)
    fido.echo_packet(os.path.join(inbound, "%08d.PKT" % (3 * r + 2)), "LOCALECHO", local)
    mail = ["in r%d n%d" % (r, i) for i in range(3)]
    with open(os.path.join(inbound, "%08d.PKT" % (3 * r + 3)), "wb") as f:
        f.write(fido.pkt_header() +
                b"".join(fido.packed(b"For the sysop\r", s, to="Sysop") for s in mail) +
                b"".join(fido.packed(b"AREA:CHATTER\rChat\r--- \r * Origin: Far (100/2)\r"
                                     b"SEEN-BY: 100/2\r", s) for s in chat) + b"\0\0")
    received.update({s: "TECH" for s in tech})
    received.update({s: "LOCAL" for s in local})
    received.update({s: "CHAT" for s in chat})
    received.update({s: "MAIL" for s in mail})
    # Echomail from 100/2 goes on to the area's other link only.
    copies.update((s, DOWN) for s in tech)
    for area, links in (("TECH", (UP, DOWN)), ("CHAT", (UP,))):
        for i in range(4):
            subject = "out r%d %s %d" % (r, area, i)
            number = stored_next(area)
            with open(os.path.join(d, area, "%d.MSG" % number), "xb") as f:
                f.write(fido.header("Ada", "All", subject, attr=0x100, orig=OWN, dest=OWN) +
                        b"Local text %d\r" % i)
            received[subject] = area
            copies.update((subject, link) for link in links)
    return received, copies


def next_free(d):
    def number(area):
        names = [int(n.split(".")[0]) for n in os.listdir(os.path.join(d, area))
                 if n.upper().endswith(".MSG") and n.split(".")[0].isdigit()]
        return max(names + [1]) + 1
    return number


def stored_subjects(d):
    """Counter of (subject, directory) of every stored message but attach messages and
    netmail copies that EXPORT wrote for other systems."""
    seen = collections.Counter()
    for area in ("TECH", "CHAT", "LOCAL", "MAIL"):
        for name, data in fido.read_dir(os.path.join(d, area), area=area != "MAIL").items():
            if name == "1.MSG" and area in ("TECH", "CHAT"):
                continue  # the high water mark (RENUM -R makes LOCAL start at 1.MSG)
            if area == "MAIL" and fido.dest_of(data) != OWN:
                continue
            seen[(fido.subject_of(data), area)] += 1
    return seen


def outgoing_copies(d):
    """Counter of (subject, destination) over the netmail copies, the packets and the
    archives."""
    out = collections.Counter()
    for name, data in fido.read_dir(os.path.join(d, "MAIL"), area=False).items():
        if fido.dest_of(data) != OWN and data[:7] != b"ARCmail":
            out[(fido.subject_of(data), fido.dest_of(data))] += 1
    scratch = os.path.join(d, "x")
    for directory in ("OUT", "ARC", "."):
        full = os.path.join(d, directory)
        for name in sorted(os.listdir(full)):
            path = os.path.join(full, name)
            if not os.path.isfile(path):
                continue
            ext = name.rsplit(".", 1)[-1].upper() if "." in name else ""
            if len(ext) == 3 and ext[:2] in fido.WEEKDAYS:
                shutil.rmtree(scratch, ignore_errors=True)
                os.makedirs(scratch)
                subprocess.run(["arc", "eo", os.path.abspath(path)], cwd=scratch,
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
                inner = [os.path.join(scratch, n) for n in sorted(os.listdir(scratch))]
            elif ext in ("PKT", "OUT", "FS$") and directory != ".":
                inner = [path]
            else:
                continue
            for p in inner:
                with open(p, "rb") as f:
                    dest, subjects = fido.read_packet(f.read())
                for s in subjects:
                    out[(s, dest)] += 1
    shutil.rmtree(scratch, ignore_errors=True)
    return out


def run_round(zv, d, runs, env):
    procs = []
    for i, argv in enumerate(runs):
        log = open(os.path.join(d, "log", "%s-%d.txt" % (argv[0], i)), "ab")
        procs.append((argv, log, subprocess.Popen([zv] + argv, cwd=d, env=env, stdout=log,
                                                  stderr=subprocess.STDOUT,
                                                  stdin=subprocess.DEVNULL)))
    for argv, log, p in procs:
        try:
            code = p.wait(timeout=60)
        except subprocess.TimeoutExpired:
            p.kill()
            fail("%s did not end within 60 seconds" % " ".join(argv))
        log.close()
        if code not in (0, 1):
            with open(log.name, errors="replace") as f:
                print(f.read()[-3000:])
            fail("%s ended with exit code %d" % (" ".join(argv), code))


def main():
    zv = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    if not shutil.which("arc"):
        if os.environ.get("CI") == "true":
            fail("arc is not installed")
        print("arc is not installed: skipped")
        return 77
    env = dict(os.environ, ZV_ARCHIVER_TIMEOUT="60")
    env.pop("SEADOG", None)
    work = tempfile.mkdtemp(prefix="zv-overlap.")
    try:
        d = os.path.join(work, "node")
        fido.node(d, AREAS)
        for sub in ("LOCAL", "ARC", "log"):
            os.makedirs(os.path.join(d, sub), exist_ok=True)
        received, copies = {}, set()
        for r in range(rounds):
            got_received, got_copies = feed(d, r, next_free(d))
            received.update(got_received)
            copies |= got_copies
            run_round(zv, d, RUNS, env)
        # What the last round left waiting: one IMPORT and one EXPORT after it.
        run_round(zv, d, [RUNS[0], RUNS[4]], env)

        stored = stored_subjects(d)
        want = collections.Counter((s, a) for s, a in received.items())
        if stored != want:
            missing = sorted((want - stored).elements())
            extra = sorted((stored - want).elements())
            fail("stored messages differ: missing %s, extra or twice %s" % (missing[:20], extra[:20]))
        out = outgoing_copies(d)
        want_out = collections.Counter(copies)
        if out != want_out:
            missing = sorted((want_out - out).elements())
            extra = sorted((out - want_out).elements())
            fail("outgoing copies differ: %d missing %s, %d extra or twice %s"
                 % (len(missing), missing[:10], len(extra), extra[:10]))
        left = [n for n in os.listdir(d) if n.upper().endswith((".PKT", ".BAD"))]
        left += [n for n in os.listdir(os.path.join(d, "IN"))]
        if left:
            fail("packets left behind: %s" % sorted(left))
        print("%d rounds of %d runs: %d messages stored once, %d copies out once"
              % (rounds, len(RUNS), sum(stored.values()), sum(out.values())))
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
