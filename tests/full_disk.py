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
import shutil
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "bench"))
import renum_fixture  # noqa: E402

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
        if "Cannot write the user list, USER.BBS left as it was" in out:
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


SCENARIOS = {"renum": Renum}


def main():
    if len(sys.argv) < 3 or sys.argv[1] not in SCENARIOS:
        sys.exit(__doc__)
    scenario = SCENARIOS[sys.argv[1]]()
    zv = os.path.abspath(sys.argv[2])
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
            subprocess.run([zv] + scenario.argv, cwd=d, stdout=subprocess.DEVNULL, check=True)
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
