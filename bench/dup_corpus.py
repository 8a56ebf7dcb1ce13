"""The duplicate-check corpus of bench/false_dups.sh.

  dup_corpus.py make [--layout=real|old] DIR [AREAS [PER_AREA [COPY_PERCENT [SEED]]]]
  dup_corpus.py count DIR import.txt [maint.txt]

`make` writes a node (CONFIG.DOG 1:100/1, AREAS.BBS with AREAS echo areas) with packets in
its inbound: PER_AREA distinct messages per area, as busy echo traffic looks: four authors
writing to All or to each other, a handful of topics with their "Re:" replies, fifty
messages a minute, most with a MSGID line and some without (older software, their texts
differ). About COPY_PERCENT in a hundred of them arrive a second time, from another hub
(another SEEN-BY and PATH). The manifest
DIR/manifest.txt names the message behind every packed message, and DIR/AREAS.LST
lists the area directories as AREAS.BBS names them.

The layout (default real) is the one of bench_lib.sh: with `real`, AREAS.BBS names the
areas by absolute lower-case directories (DIR/srv/ftn/msgs/echo007) and each hub's
packets carry the messages of all areas interleaved, 5,000 to a packet; with `old`, the
areas are relative upper-case directories (ECHO007) and each area has its own packets.

`count` reads IMPORT's console output (and MAINT's, for a node whose IMPORT stored every
copy) and prints how many distinct messages were taken for duplicates and how many
re-sent copies were caught; it exits 1 unless the first is 0 and the second is all.
"""
import os
import random
import re
import struct
import sys

AUTHORS = ["Ada Lovelace", "Charles Babbage", "Grace Hopper", "Alan Turing"]
TOPICS = ["Engines", "Packets", "Nodelist", "Modems", "Echo rules", "Points",
          "Archivers", "Mailers", "Weather", "Meeting"]
MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]
PER_MINUTE = 50
NO_MSGID_PERCENT = 8


def packet_header(orig, dest):
    b = bytearray(58)
    struct.pack_into("<hhhhhhhhhhhh", b, 0, orig[1], dest[1], 126, 11, 22, 1, 45, 39, 0, 2,
                     orig[0], dest[0])
    return bytes(b)


def packed(m, hub):
    """One packed message as it leaves `hub` (the net/node it came through)."""
    text = b"AREA:" + m["tag"].encode() + b"\r"
    if m["msgid"]:
        text += b"\x01MSGID: " + m["msgid"].encode() + b"\r"
        if m["reply"]:
            text += b"\x01REPLY: " + m["reply"].encode() + b"\r"
    text += m["body"].encode()
    text += b"--- \r * Origin: Somewhere (1:%d/%d)\r" % m["origin"]
    text += b"SEEN-BY: %d/%d 100/1 %d/%d\r\x01PATH: %d/%d %d/%d\r" % (
        hub + m["origin"] + m["origin"] + hub)
    return (struct.pack("<Hhhhhhh", 2, hub[1], 1, hub[0], 100, 0, 0) +
            m["date"].encode() + b"\0" + m["to"].encode() + b"\0" + m["from"].encode() + b"\0" +
            m["subject"].encode() + b"\0" + text + b"\0")


PACKET_MESSAGES = 5000  # messages per packet in the real layout


def area_dir(d, a, layout):
    """The directory of area a as AREAS.BBS names it."""
    if layout == "real":
        return os.path.join(os.path.abspath(d), "srv/ftn/msgs/echo%03d" % a)
    return "ECHO%03d" % a


def write_packet(inbound, name, batch, manifest):
    with open(os.path.join(inbound, name), "wb") as f:
        f.write(packet_header(batch[0][1], (100, 1)))
        for m, hub in batch:
            f.write(packed(m, hub))
        f.write(b"\0\0")
    for n, (m, hub) in enumerate(batch, 1):
        manifest.append("%s %d %s" % (name, n, m["key"]))


def interleaved(runs):
    """The items of the lists in runs taken in turn, each list's order kept."""
    out = []
    for i in range(max((len(r) for r in runs), default=0)):
        out.extend(r[i] for r in runs if i < len(r))
    return out


def make(d, areas, per_area, copy_percent, seed, layout="real"):
    rng = random.Random(seed)
    inbound = os.path.join(d, "IN")
    os.makedirs(inbound, exist_ok=True)
    mail = os.path.join(os.path.abspath(d), "srv/ftn/netmail") if layout == "real" else "MAIL"
    os.makedirs(os.path.join(d, mail), exist_ok=True)
    with open(os.path.join(d, "CONFIG.DOG"), "w") as f:
        f.write("NET 100\nNODE 1:100/1\nMAIL %s\nFILES IN\n" % mail)
    manifest = []
    serial = 0x5f000000
    with open(os.path.join(d, "AREAS.BBS"), "w") as f, \
            open(os.path.join(d, "AREAS.LST"), "w") as lst:
        f.write("Bench ! Sysop\n")
        for a in range(areas):
            where = area_dir(d, a, layout)
            f.write("%s ECHO%03d 100/2 100/3\n" % (where, a))
            lst.write(where + "\n")
            os.makedirs(os.path.join(d, where), exist_ok=True)
    first_runs, second_runs = [], []
    first_hub, second_hub = (100, 2), (100, 3)
    distinct = copies = without_msgid = 0
    for a in range(areas):
        tag = "ECHO%03d" % a
        start = rng.randrange(0, 200000)  # minutes after 1 Jan 26 00:00
        msgs = []
        seen_ids = {}
        for i in range(per_area):
            minute = start + i // PER_MINUTE
            day, mod = divmod(minute, 1440)
            month = min(day // 28, 11)
            date = "%02d %s 26 %02d:%02d:%02d" % (day % 28 + 1, MONTHS[month], mod // 60,
                                                  mod % 60, rng.randrange(60))
            author = rng.randrange(len(AUTHORS))
            topic = rng.choice(TOPICS)
            replying = rng.random() < 0.7 and topic in seen_ids
            to = rng.choice(AUTHORS + ["All"] * 4) if replying else "All"
            node = 10 + author
            serial += 1
            has_id = rng.randrange(100) >= NO_MSGID_PERCENT
            without_msgid += not has_id
            m = {
                "tag": tag, "date": date, "from": AUTHORS[author], "to": to,
                "subject": ("Re: " if replying else "") + topic,
                "msgid": "1:200/%d %08x" % (node, serial) if has_id else "",
                "reply": rng.choice(seen_ids[topic]) if replying and has_id else "",
                "origin": (200, node),
                "body": "Message %d of %s about %s.\rSome more words, %d of them.\r\r" % (
                    i, tag, topic, rng.randrange(1000)),
                "key": "%s:%d" % (tag, i),
            }
            if has_id:
                seen_ids.setdefault(topic, []).append(m["msgid"])
            msgs.append(m)
        distinct += len(msgs)
        # The first hub's packet carries them all; the second hub's carries the re-sent
        # copies, with their own SEEN-BY and PATH. Each area's ring holds more than its
        # messages, so the order in which the packets are tossed does not matter.
        resent = sorted(rng.sample(range(per_area), per_area * copy_percent // 100))
        copies += len(resent)
        first_runs.append([(m, first_hub) for m in msgs])
        second_runs.append([(msgs[i], second_hub) for i in resent])
    if layout == "real":
        for hub, runs in ((1, first_runs), (2, second_runs)):
            batch = interleaved(runs)
            for k in range(0, len(batch), PACKET_MESSAGES):
                write_packet(inbound, "%06d%02d.PKT" % (k // PACKET_MESSAGES, hub),
                             batch[k:k + PACKET_MESSAGES], manifest)
    else:
        for a in range(areas):
            for name, batch in (("%06d01.PKT" % a, first_runs[a]), ("%06d02.PKT" % a, second_runs[a])):
                if batch:
                    write_packet(inbound, name, batch, manifest)
    with open(os.path.join(d, "manifest.txt"), "w") as f:
        f.write("\n".join(manifest) + "\n")
    with open(os.path.join(d, "corpus.txt"), "w") as f:
        f.write("%d %d %d %d\n" % (distinct, copies, without_msgid, areas))
    print("corpus: %d distinct messages in %d areas (%d without MSGID), %d re-sent copies"
          % (distinct, areas, without_msgid, copies))
    header_only = header_collisions(d)
    print("        %d of the distinct messages share date minute, sender, addressee and "
          "subject with an earlier one" % header_only)


def header_collisions(d):
    """Distinct messages that a signature of the header alone would take for duplicates."""
    seen, n = set(), 0
    for name in sorted(os.listdir(os.path.join(d, "IN"))):
        if not name.endswith("01.PKT"):
            continue
        data = open(os.path.join(d, "IN", name), "rb").read()
        pos = 58
        while struct.unpack_from("<H", data, pos)[0] == 2:
            pos += 14
            fields = []
            for _ in range(5):
                end = data.index(b"\0", pos)
                fields.append(data[pos:end])
                pos = end + 1
            date, to, frm, subj, text = fields
            tag = text.split(b"\r", 1)[0]
            subj = subj[4:] if subj[:4].upper() == b"RE: " else subj
            k = (tag, date[:15], frm.upper(), to.upper(), subj.upper())
            n += k in seen
            seen.add(k)
    return n


def area_key(path):
    """An area directory as IMPORT or MAINT prints it, reduced to its last name."""
    return os.path.basename(path.rstrip("/\\")).upper()


def count(d, import_out, maint_out=None):
    where = {}
    for line in open(os.path.join(d, "manifest.txt")):
        name, number, key = line.split()
        where[(name.upper(), int(number))] = key
    distinct, copies, _, _ = (int(x) for x in open(os.path.join(d, "corpus.txt")).read().split())
    stored = {}      # key -> times stored
    stored_as = {}   # (area dir, message number) -> key
    filed = re.compile(r"MAIL PKT (\S+):MSG (\d+) -=> (\S+):(\d+)\.MSG")
    for line in open(import_out, errors="replace"):
        m = filed.search(line)
        if m:
            key = where[(os.path.basename(m.group(1)).upper(), int(m.group(2)))]
            stored[key] = stored.get(key, 0) + 1
            stored_as[(area_key(m.group(3)), int(m.group(4)))] = key
    lost = distinct - len(stored)         # distinct messages never stored: taken for dups
    missed = sum(n - 1 for n in stored.values())  # copies stored beside their first copy
    if maint_out is None:
        print("IMPORT: false duplicates %d; re-sent copies caught %d of %d" %
              (lost, copies - missed, copies))
        return lost == 0 and missed == 0
    # MAINT over a node that stored everything: each deletion names the copy it keeps.
    deleted = re.compile(r"Deleted #(\d+) - Keeping #(\d+)")
    area = None
    false_dups = caught = 0
    for line in open(maint_out, errors="replace"):
        m = re.search(r"Loading messages for directory (\S+)", line)
        if m:
            area = area_key(m.group(1))
            continue
        m = deleted.search(line)
        if m:
            gone = stored_as[(area, int(m.group(1)))]
            kept = stored_as[(area, int(m.group(2)))]
            if gone == kept:
                caught += 1
            else:
                false_dups += 1
    print("MAINT:  false duplicates %d; re-sent copies caught %d of %d" %
          (false_dups, caught, missed))
    return false_dups == 0 and caught == missed


if __name__ == "__main__":
    words = sys.argv[1:]
    layout = "real"
    for w in list(words):
        if w.startswith("--layout="):
            layout = w.split("=", 1)[1]
            words.remove(w)
    if layout not in ("real", "old"):
        sys.exit("the layout is real or old, not '%s'" % layout)
    cmd, d = words[0], words[1]
    if cmd == "make":
        args = [int(x) for x in words[2:]]
        defaults = [200, 500, 10, 1]
        args += defaults[len(args):]
        make(d, *args, layout=layout)
    else:
        sys.exit(0 if count(d, *words[2:]) else 1)
