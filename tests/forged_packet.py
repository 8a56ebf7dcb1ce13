#!/usr/bin/env python3
"""A received ARCmail archive holds a packet that claims to be from this system (1:100/1)
to 1:100/3, beside a genuine one from 1:100/2; a second forged packet lies loose in the
inbound. IMPORT tosses the genuine mail and keeps both forged packets as .BAD; the
EXPORT -a that follows bundles nothing for 1:100/3: the forged packet is never sent on
as this system's own mail. Every genuine message is stored exactly once.

  forged_packet.py ZV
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


def fail(msg):
    print("FAIL: " + msg)
    sys.exit(1)


def main():
    zv = os.path.abspath(sys.argv[1])
    fido.need_program("arc")
    d = tempfile.mkdtemp(prefix="zvforged.")
    try:
        fido.node(d, areas="TECH TECHTALK 100/2 100/3\n")
        staging = os.path.join(d, "staging")
        os.makedirs(staging)
        genuine = ["TECH real %d" % i for i in range(3)]
        fido.echo_packet(os.path.join(staging, "05120000.PKT"), "TECHTALK", genuine)
        forged_body = fido.packed(b"AREA:TECHTALK\rForged words\r", "TECH forged",
                                  orig=(100, 1), dest=(100, 3))
        forged = fido.pkt_header(orig=(100, 1), dest=(100, 3)) + forged_body + b"\0\0"
        with open(os.path.join(staging, "05120001.PKT"), "wb") as f:
            f.write(forged)
        # The bundle from 100/2 to us: 100/1 - 100/2 is 0000ffff.
        subprocess.run(["arc", "a", os.path.join(d, "IN", "0000ffff.MO1"),
                        "05120000.PKT", "05120001.PKT"], cwd=staging, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(os.path.join(d, "IN", "05120002.PKT"), "wb") as f:
            f.write(forged)
        shutil.rmtree(staging)
        run = lambda argv: subprocess.run([zv] + argv, cwd=d, stdin=subprocess.DEVNULL,
                                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                          timeout=120)
        r = run(["IMPORT", "AREAS.BBS", "-A", "arc", "eo"])
        out = r.stdout.decode(errors="replace")
        if r.returncode != 1:
            fail("IMPORT ended with %d:\n%s" % (r.returncode, out))
        import_out = out
        stored = collections.Counter(fido.subject_of(v) for k, v in
                                     fido.read_dir(os.path.join(d, "TECH")).items() if k != "1.MSG")
        if stored != collections.Counter(genuine):
            fail("TECH holds %s" % dict(stored))
        r = run(["EXPORT", "AREAS.BBS", "-a", "arc", "a"])
        out = r.stdout.decode(errors="replace")
        if r.returncode != 0:
            fail("EXPORT ended with %d:\n%s" % (r.returncode, out))
        # 100/1 - 100/3 is 0000fffe: that archive would carry the forged packet.
        if any(n.lower().startswith("0000fffe") for n in os.listdir(d)):
            copies = fido.announced_copies(d, out=".")
            if copies[("TECH forged", (100, 3))]:
                fail("the forged packet was bundled for 100/3:\n%s" % out)
        copies = fido.announced_copies(d, out=".")
        for s in genuine:
            if copies[(s, (100, 3))] != 1:
                fail("%s went %d times to 100/3:\n%s" % (s, copies[(s, (100, 3))], out))
        if import_out.count("claims to be from this system but came with received mail") != 2:
            fail("IMPORT did not refuse both forged packets:\n%s" % import_out)
        print("PASS: forged packets refused, genuine mail stored and forwarded once")
    finally:
        shutil.rmtree(d, ignore_errors=True)


if __name__ == "__main__":
    main()
