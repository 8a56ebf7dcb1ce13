#!/usr/bin/env python3
"""EXPORT -a (attach messages) and EXPORT -o -i -a (FLO files) killed after a packet got
its final name and before the archiver ran (the archiver kills its parent), then run
again with new mail for the same nodes: every message goes to each node exactly once,
in an archive that is announced, and no packet is left behind.

  export_leftover.py ZV
"""
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import fido  # noqa: E402

FORMS = {
    "attach": ["EXPORT", "AREAS.BBS", "-p", "OUT", "-d", "OUT", "-a"],
    "flo": ["EXPORT", "AREAS.BBS", "-o", "OUT", "-i", "-a"],
}
NODES = [(100, 2), (100, 3)]


def fail(msg):
    print("FAIL: " + msg)
    sys.exit(1)


def new_messages(d, first, count):
    for n in range(first, first + count):
        with open(os.path.join(d, "TECH", "%d.MSG" % n), "wb") as f:
            f.write(fido.header("User %d" % n, "All", "TECH %d" % n, attr=0x100, orig=(100, 1)) +
                    b"New words %d\r" % n)


def main():
    zv = os.path.abspath(sys.argv[1])
    fido.need_program("arc")
    root = tempfile.mkdtemp(prefix="zvleft.")
    try:
        killer = os.path.join(root, "killer.sh")
        with open(killer, "w") as f:
            f.write("#!/bin/sh\nkill -KILL $PPID\nexit 1\n")
        os.chmod(killer, 0o755)
        for form, argv in FORMS.items():
            d = os.path.join(root, form)
            fido.node(d, areas="TECH TECHTALK 100/2 100/3\n")
            fido.local_messages(d, "TECH", 2, 6)
            run = lambda arc: subprocess.run([zv] + argv + arc, cwd=d, stdin=subprocess.DEVNULL,
                                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                             timeout=120)
            r = run([killer, "a"])
            if r.returncode != -9:
                fail("%s: the first run was not killed by its archiver (%d)" % (form, r.returncode))
            left = [n for n in os.listdir(os.path.join(d, "OUT")) if n.upper().endswith(".PKT")]
            if not left:
                fail("%s: no packet under its final name after the kill: %s" % (
                    form, os.listdir(os.path.join(d, "OUT"))))
            new_messages(d, 8, 3)
            for attempt in (1, 2):
                r = run(["arc", "a"])
                if r.returncode != 0:
                    fail("%s: run %d ended with %d:\n%s" % (form, attempt, r.returncode,
                                                             r.stdout.decode(errors="replace")))
                copies = fido.announced_copies(d)
                for n in range(2, 11):
                    for dest in NODES:
                        got = copies[("TECH %d" % n, dest)]
                        if got != 1:
                            fail("%s: TECH %d went %d times to %d/%d after run %d:\n%s" % (
                                form, n, got, dest[0], dest[1], attempt,
                                r.stdout.decode(errors="replace")))
                loose = [n for n in os.listdir(os.path.join(d, "OUT"))
                         if n.upper().endswith((".PKT", ".FS$"))]
                if loose:
                    fail("%s: packets left after run %d: %s" % (form, attempt, loose))
        print("PASS: a packet left by a run killed before its archiver goes out once, "
              "with the next run's mail, in both forms")
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
