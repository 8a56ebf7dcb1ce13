#!/usr/bin/env python3
"""Closed pipes, signals after the work is done, and special files where mail files lie.

  hostile_files.py SCENARIO ZV

Scenarios:
  closed_pipe  IMPORT with its standard output a pipe nobody reads (with and without a
      log), and with a log FIFO whose reader quits midway: every packet is tossed, each
      message stored once, the exit code is IMPORT's own.
  outbound_specials, log_paths, blocked_read  see their doc strings.
  post_signal  POST with SIGTERM delivered at each file it opens: a run that posted ends
      with exit code 0; one stopped before it read its text posted nothing; after a re-run
      of the stopped ones there is exactly one message.

Exit code 77 when a tool the scenario needs is missing outside CI.
"""
import collections
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import fido  # noqa: E402
from run_guarantees import Skip, fail, first_own_open, need, run, stored  # noqa: E402

IMPORT = ["IMPORT", "AREAS.BBS", "-D", "50"]
IMPORT_DIRS = ("TECH", "CHAT", "MAIL")


def env_of(extra=None):
    e = dict(os.environ, ZV_ARCHIVER_TIMEOUT="60", **(extra or {}))
    e.pop("SEADOG", None)
    e.pop("ZV_LOG", None)
    return e


def import_want(root):
    """What IMPORT of fido.import_node stores, from a run with a plain console."""
    d = os.path.join(root, "clean")
    os.makedirs(d)
    fido.import_node(d)
    r = run(fido_zv, IMPORT, d)
    if r.returncode not in (0, 1):
        fail("the clean run ended with %d:\n%s" % (r.returncode, r.text[-2000:]))
    return r.returncode, stored(d, IMPORT_DIRS)


def check_tossed_once(d, what, want, rc, want_rc):
    if rc != want_rc:
        fail("%s: exit code %d, want %d" % (what, rc, want_rc))
    left = os.listdir(os.path.join(d, "IN"))
    if left:
        fail("%s: the inbound still holds %s" % (what, left))
    got = stored(d, IMPORT_DIRS)
    if got != want:
        fail("%s: stored %s, want %s" % (what, sorted((got - want).elements()),
                                         sorted((want - got).elements())))


def closed_pipe(zv):
    root = tempfile.mkdtemp(prefix="zvpipe.")
    try:
        want_rc, want = import_want(root)
        # Standard output a pipe whose reader is gone before zv writes its first line.
        for log in (None, "zv.log"):
            d = os.path.join(root, "stdout-%s" % log)
            os.makedirs(d)
            fido.import_node(d)
            argv = (["--log", log] if log else []) + IMPORT
            rd, wr = os.pipe()
            os.close(rd)
            p = subprocess.run([zv] + argv, cwd=d, stdin=subprocess.DEVNULL, stdout=wr,
                               stderr=subprocess.DEVNULL, timeout=120, env=env_of())
            os.close(wr)
            what = "stdout closed%s" % (", with a log" if log else "")
            check_tossed_once(d, what, want, p.returncode, want_rc)
            if log and "summary: IMPORT: tossed" not in open(os.path.join(d, log)).read():
                fail("%s: the log has no summary line" % what)
        # A log FIFO whose reader reads the first line and quits. A script holds the run
        # at POST's read of its text until the reader has gone, so that every line of the
        # IMPORT after it meets the closed FIFO.
        d = os.path.join(root, "fifo")
        os.makedirs(d)
        fido.import_node(d)
        with open(os.path.join(d, "RUN.ZV"), "w") as f:
            f.write("POST -s NOTICE CHATTER\nIMPORT AREAS.BBS -D 50\n")
        fifo = os.path.join(d, "zv.fifo")
        os.mkfifo(fifo)
        reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
        p = subprocess.Popen([zv, "--log", fifo, "FILE", "RUN.ZV"], cwd=d,
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, env=env_of())
        first = b""
        for _ in range(2000):  # up to 20 s for the first line
            try:
                first = os.read(reader, 200)
            except BlockingIOError:
                first = b""
            if first:
                break
            time.sleep(0.01)
        os.close(reader)
        out, _ = p.communicate(b"Text of the notice\n", timeout=120)
        text = out.decode(errors="replace")
        what = "log FIFO closed"
        if b"start: zv" not in first:
            fail("%s: the reader got %r first" % (what, first))
        want_fifo = want + collections.Counter({("CHAT", "NOTICE"): 1})
        check_tossed_once(d, what, want_fifo, p.returncode, 0)  # a script ends with 0
        if text.count("Cannot write the log file") != 1 or "zv.fifo" not in text:
            fail("%s: the console does not say once that the log was lost:\n%s" % (what, text))
        print("PASS: a closed standard output or log ends that output, not the toss")
    finally:
        shutil.rmtree(root, ignore_errors=True)


def post_signal(zv):
    need("strace")
    root = tempfile.mkdtemp(prefix="zvpost.")
    try:
        def setup(d):
            fido.node(d)
            with open(os.path.join(d, "text.txt"), "wb") as f:
                f.write(b"The notice\n")

        argv = ["POST", "-s", "Notice", "CHATTER"]

        def post(d, strace=None):
            cmd = [zv] + argv
            if strace:
                cmd = ["strace", "-qq", "-o", os.devnull] + strace + cmd
            with open(os.path.join(d, "text.txt"), "rb") as text:
                r = subprocess.run(cmd, cwd=d, stdin=text, stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT, timeout=60, env=env_of())
            return r.returncode, r.stdout.decode(errors="replace")

        probe = os.path.join(root, "probe")
        os.makedirs(probe)
        setup(probe)
        first, opens = first_own_open(zv, argv, probe)
        posted_runs = stopped_runs = 0
        for n in range(first, opens + 1):
            d = os.path.join(root, "at-%d" % n)
            os.makedirs(d)
            setup(d)
            rc, text = post(d, ["-e", "trace=openat", "-e",
                                "inject=openat:signal=TERM:when=%d" % n])
            what = "SIGTERM at open #%d" % n
            have = sum(stored(d, ("CHAT",)).values())
            if rc == 0 and have == 1 and "Posted" in text:
                posted_runs += 1
            elif rc == 128 + signal.SIGTERM and have == 0 and "Posted" not in text:
                stopped_runs += 1
                rc, text = post(d)
                have = sum(stored(d, ("CHAT",)).values())
                if rc != 0 or have != 1:
                    fail("%s: the re-run ended with %d and left %d messages\n%s" % (
                        what, rc, have, text))
            else:
                fail("%s: exit code %d with %d messages stored\n%s" % (what, rc, have, text))
            shutil.rmtree(d)
        if posted_runs == 0:
            fail("no run posted")
        print("PASS: POST with SIGTERM at each of %d opens: %d posted (exit 0), %d stopped "
              "before posting" % (opens - first + 1, posted_runs, stopped_runs))
    finally:
        shutil.rmtree(root, ignore_errors=True)


def blocked_read(zv):
    """A command script that is a FIFO whose writer sends nothing: SIGTERM ends the wait
    (the run ends with 143 at once instead of waiting for the writer)."""
    root = tempfile.mkdtemp(prefix="zvblk.")
    try:
        fifo = os.path.join(root, "RUN.ZV")
        os.mkfifo(fifo)
        writer = os.open(fifo, os.O_RDWR)  # holds the FIFO open without writing
        p = subprocess.Popen([zv, "FILE", "RUN.ZV"], cwd=root, stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env_of())
        fd_dir = "/proc/%d/fd" % p.pid
        for _ in range(1000):  # up to 10 s for zv to open the FIFO
            try:
                if any(os.path.realpath(os.path.join(fd_dir, f)) == os.path.realpath(fifo)
                       for f in os.listdir(fd_dir)):
                    break
            except OSError:
                pass
            time.sleep(0.01)
        p.send_signal(signal.SIGTERM)
        try:
            out, _ = p.communicate(timeout=10)
        except subprocess.TimeoutExpired:
            p.kill()
            p.communicate()
            fail("SIGTERM did not end a run waiting on a FIFO")
        finally:
            os.close(writer)
        if p.returncode != 128 + signal.SIGTERM:
            fail("exit code %d:\n%s" % (p.returncode, out.decode(errors="replace")))
        print("PASS: SIGTERM ends a run waiting on a FIFO")
    finally:
        shutil.rmtree(root, ignore_errors=True)


def log_paths(zv):
    """A log path that is a symbolic link (dangling or not), a full device, or a FIFO
    without a reader: the run says so on the console, creates or writes nothing through
    the link, does not wait, and tosses as without a log."""
    root = tempfile.mkdtemp(prefix="zvlog.")
    try:
        want_rc, want = import_want(root)
        outside = os.path.join(root, "outside.log")
        cases = [
            # (what, make the log path, what the console says)
            ("dangling link", lambda p: os.symlink(outside, p),
             "Cannot open log file 'zv.log': it is a symbolic link, which is not followed"),
            ("link to a file", lambda p: (open(outside, "w").close(), os.symlink(outside, p)),
             "Cannot open log file 'zv.log': it is a symbolic link, which is not followed"),
            ("full device", lambda p: os.symlink("/dev/full", p), "it is a symbolic link"),
            ("FIFO without a reader", lambda p: os.mkfifo(p),
             "Cannot open log file 'zv.log': No such device or address"),
        ]
        for what, make, said in cases:
            d = os.path.join(root, what.replace(" ", "_"))
            os.makedirs(d)
            fido.import_node(d)
            make(os.path.join(d, "zv.log"))
            rc, text, how = bounded_run(zv, ["--log", "zv.log"] + IMPORT, d)
            if how != "by itself":
                fail("%s: IMPORT ended %s" % (what, how))
            if said not in text:
                fail("%s: the console does not say %r:\n%s" % (what, said, text))
            check_tossed_once(d, what, want, rc, want_rc)
            if os.path.exists(outside) and os.path.getsize(outside):
                fail("%s: the log was written through the link" % what)
        # /dev/full named directly: the first failed line is reported once, the run goes on.
        d = os.path.join(root, "dev_full")
        os.makedirs(d)
        fido.import_node(d)
        rc, text, how = bounded_run(zv, ["--log", "/dev/full"] + IMPORT, d)
        if text.count("Cannot write the log file '/dev/full': No space left on device") != 1:
            fail("/dev/full: the lost log is not reported once:\n%s" % text)
        check_tossed_once(d, "/dev/full", want, rc, want_rc)
        print("PASS: log paths that are links, FIFOs or full devices are reported, the toss "
              "goes on")
    finally:
        shutil.rmtree(root, ignore_errors=True)


PACK = ["PACK", "AREAS.BBS", "-o", "OUT"]


def bounded_run(zv, argv, d, limit=20):
    """Runs zv; when it has not ended after `limit` seconds, sends SIGTERM and waits 10
    more, then kills it. Returns (exit code, console text, how it ended)."""
    p = subprocess.Popen([zv] + argv, cwd=d, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, env=env_of())
    how = "by itself"
    try:
        out, _ = p.communicate(timeout=limit)
    except subprocess.TimeoutExpired:
        p.send_signal(signal.SIGTERM)
        how = "after SIGTERM"
        try:
            out, _ = p.communicate(timeout=10)
        except subprocess.TimeoutExpired:
            p.kill()
            out, _ = p.communicate()
            how = "never (killed)"
    return p.returncode, out.decode(errors="replace"), how


def packed_subjects(d):
    c = collections.Counter()
    for subjects in fido.pack_outbound(d).values():
        c.update(subjects)
    return c


def outbound_specials(zv):
    """A FIFO or a symbolic link with the name of a node's packet or busy flag, and a
    link in the attach directory: PACK refuses each by its type without reading through
    it, is not held by it, and once the sysop has removed it the next run sends every
    netmail exactly once."""
    root = tempfile.mkdtemp(prefix="zvout.")
    try:
        want = collections.Counter(fido.PACK_WAITING)
        want.update(os.path.basename(s) for s, *_ in fido.PACK_NETMAIL if s not in fido.PACK_STAY)
        secret = os.path.join(root, "secret.pkt")
        with open(secret, "wb") as f:
            f.write(fido.pkt_header(orig=(100, 1), dest=(100, 2)) +
                    fido.packed(b"Secret\r", "secret s1", orig=(100, 1), dest=(100, 2)) + b"\0\0")
        waiting = "OUT/00640002.out"
        cases = [
            # (name, path, make it, what the console names, netmail that waits)
            ("FIFO as packet", waiting, lambda p: os.mkfifo(p), "FIFO",
             {"pack n1", "pack n3", "pack n8"}),
            ("FIFO as busy flag", "OUT/00640002.bsy", lambda p: os.mkfifo(p), "FIFO",
             {"pack n1", "pack n3", "pack n4", "pack n8"}),
            ("link as packet", waiting, lambda p: os.symlink(secret, p), "symbolic link",
             {"pack n1", "pack n3", "pack n8"}),
            ("link in the attach directory", "FILES/report.txt",
             lambda p: os.symlink(secret, p), "symbolic link", {"FILES/report.txt"}),
        ]
        for what, rel, make, named, waits in cases:
            d = os.path.join(root, what.replace(" ", "_"))
            os.makedirs(d)
            fido.pack_node(d)
            path = os.path.join(d, rel)
            keep = path + ".keep"
            os.rename(path, keep) if os.path.exists(path) else None
            make(path)
            rc, text, how = bounded_run(zv, PACK, d)
            if how != "by itself" or rc != 0:
                fail("%s: PACK ended %s with exit code %d\n%s" % (what, how, rc, text[-1500:]))
            if os.path.basename(rel) not in text or named not in text:
                fail("%s: the console does not name %s as %s:\n%s" % (what, rel, named, text))
            unsent = fido.pack_unsent(d) - fido.PACK_STAY
            if unsent != waits:
                fail("%s: waiting in MAIL %s, want %s" % (what, sorted(unsent), sorted(waits)))
            # The sysop takes it away (and puts the file back); the next run sends the rest.
            os.remove(path)
            flow = b"".join(fido.Pack.flow(d).values())
            if b"secret" in flow or "secret s1" in packed_subjects(d):
                fail("%s: the link's target went out" % what)
            if os.path.exists(keep):
                os.rename(keep, path)
            rc, text, how = bounded_run(zv, PACK, d)
            got = packed_subjects(d)
            if rc != 0 or got != want or fido.pack_unsent(d) - fido.PACK_STAY:
                fail("%s: after the re-run (exit %d) packed %s, want %s\n%s" % (
                    what, rc, sorted(got.elements()), sorted(want.elements()), text[-1500:]))
            with open(secret, "rb") as f:
                if b"secret s1" not in f.read():
                    fail("%s: the link's target was changed" % what)
        print("PASS: FIFOs and links in the outbound and attach directory refused, "
              "nothing blocked, every netmail sent once after the re-run")
    finally:
        shutil.rmtree(root, ignore_errors=True)


SCENARIOS = {f.__name__: f for f in (closed_pipe, post_signal, outbound_specials, log_paths,
                                     blocked_read)}

if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in SCENARIOS:
        print(__doc__)
        sys.exit(2)
    fido_zv = os.path.abspath(sys.argv[2])
    try:
        SCENARIOS[sys.argv[1]](fido_zv)
    except Skip as e:
        print("%s: skipped (%s)" % (sys.argv[1], e))
        sys.exit(77)
