"""The slips of a new sysop's first nights and what zv now shows for each; run by
sysop_slips.sh with the path of the zv binary."""
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fido  # noqa: E402

ZV = sys.argv[1]
# Permission slips only show for a user the modes apply to: as root, zv runs as nobody.
AS_USER = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] if os.geteuid() == 0 else []
failures = []


def fail(what, out=""):
    failures.append(what)
    print("FAIL: %s" % what)
    if out:
        print("--- output\n%s---" % out)


def fresh_node(root, name):
    d = os.path.join(root, name)
    fido.node(d)
    return d


def give_away(path):
    """As root, hands the fixture to nobody so that its modes mean what they say."""
    if not AS_USER:
        return
    for dirpath, dirnames, filenames in os.walk(path):
        os.chown(dirpath, 65534, 65534)
        for n in filenames:
            os.chown(os.path.join(dirpath, n), 65534, 65534)


def zv(cwd, *args, env=None, stdin=b""):
    e = dict(os.environ)
    e.pop("SEADOG", None)
    e.pop("ZV_LOG", None)
    e.update(env or {})
    p = subprocess.run(AS_USER + [ZV, *args], cwd=cwd, env=e, input=stdin,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    return p.returncode, p.stdout.decode("latin-1"), p.stderr.decode("latin-1")


def expect(what, got_rc, out, want_rc, present=(), absent=()):
    if got_rc != want_rc:
        fail("%s: exit code %d, want %d" % (what, got_rc, want_rc), out)
        return
    for p in present:
        if not re.search(p, out, re.M):
            fail("%s: no line matching %r" % (what, p), out)
    for p in absent:
        if re.search(p, out, re.M):
            fail("%s: unexpected %r" % (what, p), out)


FUNCTION_LIST = [r"^ +IMPORT, TOSS, FASTTOSS ", r"^ +CHECK ", r"^ +POST ", r"^ +FILE script",
                 r"man zv"]


def help_and_version(root):
    # (arguments, exit code, lines that must be there, lines that must not)
    table = [
        (["--help"], 0, FUNCTION_LIST, [r"unknown function"]),
        (["-h"], 0, FUNCTION_LIST, []),
        (["help"], 0, FUNCTION_LIST, []),
        ([], 4, FUNCTION_LIST, [r"unknown function"]),
        (["--version"], 0, [r"\Azv \(Zelvanor\) 3\.31P\n\Z"], []),
        (["-V"], 0, [r"\Azv \(Zelvanor\) 3\.31P\n\Z"], []),
        (["IMPROT"], 4, [r"^unknown function 'IMPROT'$"] + FUNCTION_LIST, []),
        (["imp\x1b[2Jrot"], 4, [r"^unknown function 'imp\?\[2Jrot'$"], [r"\x1b"]),
    ]
    for args, rc, present, absent in table:
        got, out, _ = zv(root, *args)
        expect("zv %r" % args, got, out, rc, present, absent)


def usage_texts(root):
    d = fresh_node(root, "usage")
    give_away(d)
    table = [
        (["IMPORT", "-X"], [r"^ +-O .*default", r"zv IMPORT .*-A arc eo"],
         [r"PKXARC", r"ARC X", r"no conversion"]),
        (["EXPORT", "-X"], [r"^ +-o dir ", r"^ +-i ", r"-o OUTBOUND -i -a arc a", r"-a arc a"],
         [r"C:\\\\"]),
        (["MAINT"], [r"-n .*Sent"], [r"just to tell what would be done"]),
    ]
    for args, present, absent in table:
        got, out, _ = zv(d, *args)
        expect("usage of %s" % args[0], got, out, 2, present, absent)


def errors_with_reasons(root):
    # The areas file: missing, and one this user may not read.
    d = fresh_node(root, "errors")
    give_away(d)
    got, out, _ = zv(d, "IMPORT", "NOPE.BBS")
    expect("missing areas file", got, out, 2,
           [r"^Could not process AREAS file 'NOPE.BBS': No such file or directory$"])
    os.chmod(os.path.join(d, "AREAS.BBS"), 0o000)
    give_away(d)
    for fn in ("IMPORT", "EXPORT", "MAINT"):
        args = [fn, "AREAS.BBS"] if fn != "MAINT" else [fn, "+AREAS.BBS", "TECHTALK"]
        got, out, _ = zv(d, *args)
        expect("unreadable areas file, %s" % fn, got, out, 2,
               [r"^Could not process AREAS file 'AREAS.BBS': Permission denied$"])
    os.chmod(os.path.join(d, "AREAS.BBS"), 0o644)

    # No mailer configuration: where it was looked for, with and without SEADOG.
    empty = os.path.join(root, "empty")
    os.mkdir(empty)
    give_away(empty)
    got, out, _ = zv(empty, "IMPORT")
    expect("no CONFIG.DOG", got, out, 2,
           [r"^Can't find a SEAdog CONFIG.DOG, or a Fido MAIL.SYS file$",
            r"^Looked for CONFIG.DOG in '%s' \(the current directory\): No such file or directory$"
            % re.escape(empty),
            r"^Looked for MAIL.SYS in '%s' \(the current directory\): No such file or directory$"
            % re.escape(empty)])
    got, out, _ = zv(empty, "EXPORT", env={"SEADOG": "/nonexistent/dog"})
    expect("no CONFIG.DOG in SEADOG", got, out, 2,
           [r"^Looked for CONFIG.DOG in '/nonexistent/dog' \(SEADOG\): No such file or directory$"])

    # An area directory that refuses new messages (read-only) is said once, and its
    # echomail goes where mail that cannot be filed goes: without BAD_MSGS its packet is
    # kept; with one, the message is filed there and the other areas' mail is tossed.
    fido.echo_packet(os.path.join(d, "IN", "00000001.PKT"), "CHATTER", ["Hello", "Again"])
    os.chmod(os.path.join(d, "CHAT"), 0o555)
    give_away(d)
    unwritable = (r"^Area CHATTER: its directory 'CHAT' cannot be written: Permission denied"
                  r" - its echomail goes to BAD_MSGS$")
    got, out, _ = zv(d, "IMPORT", "AREAS.BBS")
    expect("read-only area, no BAD_MSGS", got, out, 0,
           [unwritable, r"^Problem with packet 'IN/00000001.PKT' renamed 'IN/00000001.BAD'$"],
           [r"-=> CHATTER:", r"exiting"])
    if out.count("cannot be written: Permission denied") != 1:
        fail("read-only area said once", out)
    os.replace(os.path.join(d, "IN", "00000001.BAD"), os.path.join(d, "IN", "00000001.PKT"))
    os.makedirs(os.path.join(d, "BAD"), exist_ok=True)
    with open(os.path.join(d, "AREAS.BBS"), "a") as f:
        f.write("BAD BAD_MSGS\n")
    give_away(d)
    got, out, _ = zv(d, "IMPORT", "AREAS.BBS")
    expect("read-only area, BAD_MSGS", got, out, 0,
           [unwritable, r"-=> BAD_MSGS:2\.MSG", r"-=> BAD_MSGS:3\.MSG"])
    if sorted(os.listdir(os.path.join(d, "CHAT"))) != [] or \
            os.path.exists(os.path.join(d, "IN", "00000001.PKT")):
        fail("read-only area: CHAT untouched and the packet tossed", out)
    got, out, _ = zv(d, "EXPORT", "AREAS.BBS")
    expect("read-only area, EXPORT", got, out, 0,
           [r"^Area CHATTER: its directory 'CHAT' cannot be written: Permission denied"
            r" - nothing of it is exported$"],
           [r"High Water Mark for area 'CHATTER'", r"message area 'CHATTER'"])
    os.chmod(os.path.join(d, "CHAT"), 0o755)

    # An area directory this user cannot read is no empty, clean area.
    os.chmod(os.path.join(d, "CHAT"), 0o000)
    give_away(d)
    got, out, _ = zv(d, "MAINT", "CHATTER")
    expect("unreadable area, MAINT", got, out, 2,
           [r"^Cannot read directory '.*CHAT': Permission denied - area skipped$"],
           [r"cleanup completed"])
    os.chmod(os.path.join(d, "CHAT"), 0o755)

    # A script that cannot be opened.
    got, out, _ = zv(d, "FILE", "NOPE.ZV")
    expect("missing script", got, out, 3,
           [r"^Cannot open input file 'NOPE.ZV': No such file or directory - aborting$"])


def script_comments(root):
    d = fresh_node(root, "script")
    fido.local_messages(d, "TECH", 2, 2)
    with open(os.path.join(d, "NIGHTLY.ZV"), "w") as f:
        f.write("; nightly run\n\n   # toss first\nimport AREAS.BBS\n; run maint next\n\n"
                "export AREAS.BBS\n")
    give_away(d)
    got, out, _ = zv(d, "FILE", "NIGHTLY.ZV")
    expect("comment lines in a script", got, out, 0,
           [r"^Importing Messages to Zelvanor System:$",
            r"^Exporting Messages from Zelvanor System:$"],
           [r"^Usage:", r"unknown function"])
    # One blank line between the two commands, none for the skipped lines.
    if "\n\n\nExporting" in out or "\n\nExporting" not in out:
        fail("blank line between the commands", out)


def check_runs(root):
    good = fresh_node(root, "check-good")
    give_away(good)
    got, out, _ = zv(good, "CHECK", "AREAS.BBS", "-o", "OUT")
    expect("CHECK of a good set-up", got, out, 0,
           [r"^Mailer configuration: CONFIG.DOG in ", r"primary address: 1:100/1$",
            r"netmail directory: 'MAIL'.* ok$", r"inbound directory: 'IN'.* ok$",
            r"outbound directory: 'OUT'.* ok$", r"^Area TECHTALK in 'TECH'$",
            r"^  links: 1:100/2 1:100/3 1:200/1$", r"high water mark: 0, highest message 0$",
            r"^  arc: ", r"^No problems found$"],
           [r"PROBLEM"])

    bad = os.path.join(root, "check-bad")
    fido.node(bad, areas="TECH TECHTALK 100/2 fred 1:100/3\nMSGS/GONE GONE 100/2\nCHAT CHATTER 100/2\n")
    fido.local_messages(bad, "TECH", 2, 3, mark=40)
    os.chmod(os.path.join(bad, "CHAT"), 0o555)
    give_away(bad)
    got, out, _ = zv(bad, "CHECK")
    expect("CHECK of a broken set-up", got, out, 1,
           [r"^  line 2 of AREAS.BBS: PROBLEM: .*'fred'.*",
            r"^  line 3 of AREAS.BBS: PROBLEM: .*'MSGS/GONE'",
            r"^  high water mark: PROBLEM: 40, highest message 4: .*HIMARK TECHTALK",
            r"^  directory: PROBLEM: 'CHAT' is not writable by this user: Permission denied$",
            r"^\d+ problems found$"])
    got, out, _ = zv(bad, "CHECK", "NOPE.BBS")
    expect("CHECK without areas file", got, out, 1,
           [r"areas file: PROBLEM: 'NOPE.BBS' cannot be read: No such file or directory$"])


def check_catches_slips(root):
    """The slips of a first set-up, each caught by CHECK with the line it is on; a missing
    area directory is also reported once by IMPORT and EXPORT, and its mail kept."""
    good = "Lakeside ! Ada\nTECH TECHTALK 100/2 100/3\nBAD BAD_MSGS\n-PASSWORD 100/2 SECRET\n"
    # (what, areas file, the problem line)
    table = [
        ("misspelt option", good + "-PASWORD=100/3 CMPKT\n",
         r"^  line 5 of AREAS.BBS: PROBLEM: '-PASWORD=' is no option of the areas file: "
         r"the line is ignored"),
        ("first line deleted", good.split("\n", 1)[1],
         r"^  line 1 of AREAS.BBS: PROBLEM: the first line, 'TECH TECHTALK \.\.\.', is an area "
         r"line, .* the area TECHTALK is left out$"),
        ("password too long", good + "-PASSWORD 100/3 TENLETTERS\n",
         r"^  line 5 of AREAS.BBS: PROBLEM: the packet password of 1:100/3 has 10 characters: "
         r"only the first 8 are used$"),
        ("one tag twice", good + "CHAT TECHTALK 100/2\n",
         r"^  line 5 of AREAS.BBS: PROBLEM: the tag TECHTALK is on line 2 already, for 'TECH': "
         r"its mail goes there, never to 'CHAT'$"),
        ("route via no link", good + "-ROUTE=100/999 *\n",
         r"^  line 5 of AREAS.BBS: PROBLEM: -ROUTE= sends netmail through 1:100/999, which is "
         r"no link of an area and no -DIRECT= system$"),
        ("area directory missing", good + "GONE GONE_ECHO 100/2\n",
         r"^  line 5 of AREAS.BBS: PROBLEM: the directory 'GONE' of GONE_ECHO does not exist: "
         r"its echomail goes to BAD_MSGS until it is made$"),
    ]
    for n, (what, areas, line) in enumerate(table):
        d = os.path.join(root, "slip%d" % n)
        fido.node(d, areas="")
        os.makedirs(os.path.join(d, "BAD"))
        with open(os.path.join(d, "AREAS.BBS"), "w") as f:
            f.write(areas)
        give_away(d)
        got, out, _ = zv(d, "CHECK")
        expect("CHECK: %s" % what, got, out, 1, [line, r"^1 problem found$"], [r"No problems found"])

    # The missing directory from IMPORT and EXPORT: said once, the mail to BAD_MSGS.
    fido.echo_packet(os.path.join(d, "IN", "0000abcd.PKT"), "GONE_ECHO", ["One", "Two"])
    with open(os.path.join(d, "AREAS.BBS"), "w") as f:
        f.write(good.replace("-PASSWORD 100/2 SECRET\n", "") + "GONE GONE_ECHO 100/2 100/3\n")
    give_away(d)
    once = r"^Area GONE_ECHO: its directory 'GONE' does not exist - its echomail goes to BAD_MSGS$"
    got, out, _ = zv(d, "IMPORT", "-S")
    expect("IMPORT with a missing area directory", got, out, 0,
           [once, r"^Area GONE_ECHO has no directory in message 2 in packet ",
            r"-=> BAD_MSGS:3.MSG$"], [r"PASSTHRU"])
    if len(re.findall(once, out, re.M)) != 1:
        fail("the missing directory is not said once", out)
    if sorted(os.listdir(os.path.join(d, "BAD"))) != ["2.MSG", "3.MSG"]:
        fail("BAD_MSGS holds %r" % os.listdir(os.path.join(d, "BAD")))
    got, out, _ = zv(d, "EXPORT", "AREAS.BBS")
    expect("EXPORT with a missing area directory", got, out, 0,
           [r"^Area GONE_ECHO: its directory 'GONE' does not exist - nothing of it is exported$"],
           [r"-=> Node"])


def post_runs(root):
    d = fresh_node(root, "post")
    with open(os.path.join(d, "TEXT"), "wb") as f:
        f.write(b"Ping\r\n")
    give_away(d)
    got, out, _ = zv(d, "POST", "-s", "Test", "-t", "Bob", "-d", "2:250/1.5", "-i", "TEXT")
    expect("POST netmail", got, out, 0, [r"^Posted MAIL:1.MSG from 'Ada' to 'Bob', subject 'Test'$"])
    with open(os.path.join(d, "MAIL", "1.MSG"), "rb") as f:
        data = f.read()
    if fido.dest_of(data) != (250, 1) or b"\x01INTL 2:250/1 1:100/1\r" not in data \
            or b"\x01TOPT 5\r" not in data or not data.endswith(b"Ping\r"):
        fail("POSTed netmail: %r" % data)

    got, out, _ = zv(d, "POST", "-s", "Echo rules", "techtalk", stdin=b"Be nice.\nNo ads.\n")
    expect("POST into an area", got, out, 0,
           [r"^Posted TECHTALK:2.MSG from 'Ada' to 'All', subject 'Echo rules'$"])
    with open(os.path.join(d, "TECH", "2.MSG"), "rb") as f:
        data = f.read()
    if fido.subject_of(data) != "Echo rules" or not data.endswith(b"Be nice.\rNo ads.\r") \
            or data[0:4] != b"Ada\0":
        fail("POSTed area message: %r" % data)
    # Two posts within one second: a peer that dupe-checks by MSGID must see two messages.
    got, out, _ = zv(d, "POST", "-s", "Echo rules", "techtalk", stdin=b"Be nicer.\n")
    expect("POST again at once", got, out, 0, [r"^Posted TECHTALK:3.MSG "])
    msgids = []
    for n in (2, 3):
        with open(os.path.join(d, "TECH", "%d.MSG" % n), "rb") as f:
            found = re.search(rb"\x01MSGID: (\S+ [0-9a-f]{8})\r", f.read())
        msgids.append(found.group(1) if found else None)
    if None in msgids or msgids[0] == msgids[1]:
        fail("POST's MSGIDs are not unique: %r" % msgids)
    got, out, _ = zv(d, "EXPORT", "AREAS.BBS")
    expect("EXPORT sends the posted message", got, out, 0, [r"TECHTALK:0002.MSG -=> Node  100/2"])

    # (arguments, stdin, lines that must be there)
    table = [
        (["POST", "TECHTALK"], b"x", [r"^A subject \(-s\) is needed$", r"^Usage: zv POST"]),
        (["POST", "-s", "x", "NOSUCH"], b"x", [r"^Unknown Area Name 'NOSUCH'$"]),
        (["POST", "-s", "x", "-d", "fred"], b"x", [r"^Cannot use 'fred' as a netmail address"]),
        (["POST", "-s", "x", "TECHTALK"], b"y" * 20000, [r"longer than 14336 bytes - nothing posted$"]),
        (["POST", "-s", "x", "-i", "NOPE", "TECHTALK"], b"",
         [r"^Cannot read the message text from 'NOPE': No such file or directory"]),
    ]
    for args, stdin, present in table:
        got, out, _ = zv(d, *args, stdin=stdin)
        expect("zv %r" % args, got, out, 2, present)
    # (ZELVDUPS.DAT holds the signatures of the messages EXPORT sent from here.)
    if sorted(n for n in os.listdir(os.path.join(d, "TECH")) if n.endswith(".MSG")) != [
            "1.MSG", "2.MSG", "3.MSG"]:
        fail("a refused POST left a message: %r" % os.listdir(os.path.join(d, "TECH")))


STAMP = r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d zv\[\d+\] "


def log_file(root):
    d = fresh_node(root, "log")
    fido.local_messages(d, "TECH", 2, 3)
    log = os.path.join(d, "zv.log")
    give_away(d)
    got, out1, _ = zv(d, "EXPORT", "AREAS.BBS", env={"ZV_LOG": log})
    plain_rc, plain_out, _ = 0, None, None
    got2, out2, _ = zv(d, "--log", log, "IMPORT", "NOPE.BBS")
    with open(log, "rb") as f:
        text = f.read().decode("latin-1")
    lines = text.split("\n")[:-1]
    for ln in lines:
        if not re.match(STAMP, ln) or "\r" in ln:
            fail("log line %r" % ln)
    summaries = [ln for ln in lines if " summary: " in ln]
    if len(summaries) != 2:
        fail("%d summary lines for 2 runs" % len(summaries), text)
    elif not re.search(r"summary: EXPORT: tossed 0, exported 3, duplicates 0, bad packets 0, archives 0, "
                       r"time \d\d:\d\d:\d\d, exit code 0$", summaries[0]) or \
            not summaries[1].endswith("exit code 2"):
        fail("summary lines", text)
    for want in (r"start: zv EXPORT AREAS.BBS \(in .*\)$", r"EXPORT: TECHTALK:0002.MSG -=> Node  100/2 ",
                 r"IMPORT: Could not process AREAS file 'NOPE.BBS': No such file or directory$"):
        if not re.search(want, text, re.M):
            fail("log has no line matching %r" % want, text)
    # The console is as it is without a log.
    shutil.rmtree(d)
    d = fresh_node(root, "log")
    fido.local_messages(d, "TECH", 2, 3)
    give_away(d)
    _, plain_out, _ = zv(d, "EXPORT", "AREAS.BBS")
    if plain_out != out1:
        fail("console output changes with a log", out1 + "--- without\n" + plain_out)
    got, out, err = zv(d, "--log", "/nonexistent/dir/zv.log", "EXPORT", "AREAS.BBS")
    if got != 0 or "Cannot open log file '/nonexistent/dir/zv.log': No such file or directory" not in err:
        fail("unopenable log: rc %d, stderr %r" % (got, err))


def checked_bad_packets(root):
    """A packet refused for its old password is kept as .BAD; IMPORT -B tosses it once,
    trusting its sender, and deletes it; a file that is no packet is left alone."""
    d = fresh_node(root, "checked")
    with open(os.path.join(d, "AREAS.BBS"), "a") as f:
        f.write("-PASSWORD 100/2 NEWPASS\n")
    body = b"".join(fido.packed(b"AREA:TECHTALK\rText %d\r--- \r * Origin: Far (100/2)\r"
                                b"SEEN-BY: 100/2\r" % n, "Old password %d" % n) for n in (1, 2))
    with open(os.path.join(d, "IN", "0000abcd.PKT"), "wb") as f:
        f.write(fido.pkt_header(password=b"OLDPASS") + body + b"\0\0")
    with open(os.path.join(d, "NOTES.TXT"), "w") as f:
        f.write("Not a packet at all, but long enough to hold a packet header of 58 bytes.\n")
    log = os.path.join(d, "zv.log")
    give_away(d)
    got, out, _ = zv(d, "IMPORT", "-S")
    expect("packet with the old password", got, out, 0,
           [r"^Packet 'IN/0000abcd.PKT' does not have proper password for node 100/2$",
            r"renamed 'IN/0000abcd.BAD'$"])
    # (arguments, exit code, lines that must be there, lines that must not)
    table = [
        (["IMPORT", "-S", "-B", "IN/0000abcd.BAD"], 1,
         [r"^Tossing checked packet 'IN/0000abcd.BAD', its password not tested$",
          r"TECHTALK:2.MSG", r"TECHTALK:3.MSG"], [r"proper password", r"Tossing packet"]),
        (["IMPORT", "-B", "IN/0000abcd.BAD"], 2,
         [r"^Could not open packet 'IN/0000abcd.BAD': No such file or directory$"], []),
        (["IMPORT", "-B", "NOTES.TXT"], 2, [r"^'NOTES.TXT' is not a type-2 packet - left as it is$"],
         [r"Tossing"]),
        (["IMPORT", "-B"], 2, [r"^-B needs a packet$", r"^Usage: zv IMPORT"], []),
    ]
    for args, rc, present, absent in table:
        got, out, _ = zv(d, "--log", log, *args)
        expect("zv %r" % args, got, out, rc, present, absent)
    tech = sorted(os.listdir(os.path.join(d, "TECH")))
    if tech != ["2.MSG", "3.MSG", "ZELVDUPS.DAT"] or os.path.exists(os.path.join(d, "IN", "0000abcd.BAD")) \
            or not os.path.exists(os.path.join(d, "NOTES.TXT")):
        fail("after IMPORT -B: TECH holds %r, IN %r" % (tech, os.listdir(os.path.join(d, "IN"))))
    with open(log, "rb") as f:
        text = f.read().decode("latin-1")
    if not re.search(r"IMPORT: Tossing checked packet 'IN/0000abcd.BAD', its password not tested$",
                     text, re.M):
        fail("the log does not say the packet was tossed unchecked", text)


def log_names_what_happened(root):
    """Directories named in lower case on disk (CONFIG.DOG and AREAS.BBS give them in any
    case): every path shown is the one on disk. A packet refused inside an archive is
    kept in the inbound and the archive's line says so; netmail for this system is told
    from netmail in transit; PACK's summary gives its own counts."""
    d = os.path.join(root, "lower")
    for sub in ("mail", "inbound", "tech", "out"):
        os.makedirs(os.path.join(d, sub))
    with open(os.path.join(d, "CONFIG.DOG"), "w") as f:
        f.write("NET 100\nNODE 100/1\nMAIL MAIL\nFILES INBOUND\n")
    with open(os.path.join(d, "AREAS.BBS"), "w") as f:
        f.write("Lakeside ! Ada\nTECH TECHTALK 100/2\n-PASSWORD 100/2 NEWPASS\n-ROUTE=100/2 *\n")
    echo = fido.packed(b"AREA:TECHTALK\rHello\r--- \r * Origin: Far (100/2)\rSEEN-BY: 100/2\r",
                       "Hello")
    refused = fido.pkt_header(password=b"OLDPASS") + echo + b"\0\0"
    import zipfile
    with zipfile.ZipFile(os.path.join(d, "inbound", "00000001.MO1"), "w") as z:
        z.writestr("0000abcd.pkt", refused)
    with open(os.path.join(d, "inbound", "0000abce.PKT"), "wb") as f:
        f.write(refused)
    netmail = (fido.packed(b"For the sysop\r", "Ours", to="Ada", dest=(100, 1)) +
               fido.packed(b"Passing through\r", "Theirs", to="Bob", dest=(100, 3)))
    with open(os.path.join(d, "inbound", "0000abcf.PKT"), "wb") as f:
        f.write(fido.pkt_header(password=b"NEWPASS") + netmail + b"\0\0")
    log = os.path.join(d, "zv.log")
    give_away(d)
    got, out, _ = zv(d, "--log", log, "IMPORT", "-A", "unzip", "-j", "-o")
    expect("paths on disk", got, out, 0,
           [r"^Problem with packet 'inbound/0000abce.PKT' renamed 'inbound/0000abce.BAD'$",
            r"^Problem with packet 'ZVUNPACK.000/0000abcd.pkt' renamed 'inbound/0000abcd.BAD'$",
            r"^0 packets tossed, 1 refused and kept - deleting ARCmail packet "
            r"'inbound/00000001.MO1'$",
            r"^MAIL PKT inbound/0000abcf.PKT:MSG 1 -=> MAIL:1.MSG for this system$",
            r"^MAIL PKT inbound/0000abcf.PKT:MSG 2 -=> MAIL:2.MSG in transit to 1:100/3$"],
           [r"INBOUND/", r"Tossing successful"])
    kept = sorted(os.listdir(os.path.join(d, "inbound")))
    if kept != ["0000abcd.BAD", "0000abce.BAD"] or os.path.exists(os.path.join(d, "0000abcd.BAD")):
        fail("refused packets kept as %r in the inbound" % kept)
    got, out, _ = zv(d, "--log", log, "PACK", "AREAS.BBS", "-o", "out")
    expect("PACK", got, out, 0, [r"^Packed 1 netmail messages into 1 packets$"])
    with open(log, "rb") as f:
        summaries = [ln.split(" summary: ", 1)[1] for ln in f.read().decode("latin-1").split("\n")
                     if " summary: " in ln]
    want = [r"IMPORT: tossed 2, exported 0, duplicates 0, bad packets 2, archives 1, "
            r"time \d\d:\d\d:\d\d, exit code 0$",
            r"PACK: netmail packed 1, packets 1, systems 1, time \d\d:\d\d:\d\d, exit code 0$"]
    if len(summaries) != 2 or not all(re.match(w, ln) for w, ln in zip(want, summaries)):
        fail("summary lines %r" % summaries)


def message_limit(root):
    """ZV_MESSAGE_LIMIT, read when zv starts, bounds the text EXPORT reads; a value that is
    no byte count leaves the default (16 MB)."""
    line = [r"TECH/3\.MSG is too big a message - continuing"]
    for n, (value, refused) in enumerate((("1K", True), ("1G", False), ("", False))):
        d = fresh_node(root, "limit%d" % n)
        fido.local_messages(d, "TECH", 2, 1)
        with open(os.path.join(d, "TECH", "3.MSG"), "wb") as f:
            f.write(fido.header("Ada", "All", "long", attr=0x100, orig=(100, 1)) + b"x" * 2048)
        give_away(d)
        got, out, _ = zv(d, "EXPORT", "AREAS.BBS", env={"ZV_MESSAGE_LIMIT": value})
        expect("EXPORT with ZV_MESSAGE_LIMIT=%r" % value, got, out, 0,
               present=line if refused else (), absent=() if refused else line)


def main():
    root = tempfile.mkdtemp()
    try:
        os.chmod(root, 0o755)
        for step in (help_and_version, usage_texts, errors_with_reasons, script_comments,
                     check_runs, check_catches_slips, post_runs, log_file, checked_bad_packets,
                     log_names_what_happened, message_limit):
            step(root)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    if failures:
        print("%d failure(s)" % len(failures))
        sys.exit(1)
    print("all slips show what they should")


if __name__ == "__main__":
    main()
