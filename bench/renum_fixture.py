#!/usr/bin/env python3
"""Builds RENUM fixtures (message areas, SYSTEM*.BBS, USER.BBS) and checks areas.

  renum_fixture.py area DIR COUNT [GAP] [RECEIVED_EVERY] [OFFSET]
      COUNT messages numbered OFFSET+GAP, OFFSET+2*GAP, ... (GAP defaults to
      2, OFFSET to 0); every RECEIVED_EVERY-th carries the Received bit (0:
      none). Each subject is "orig N" with the message's first number;
      message k replies to k-1.
  renum_fixture.py date DIR N DAYS_AGO [packed]
      dates message N DAYS_AGO days back, as text or (packed) as the DOS
      arrival stamp that an import writes, with an old text date
  renum_fixture.py system FILE PATH     a 206-byte area record naming PATH
  renum_fixture.py users FILE COUNT AREA LASTREAD
      COUNT 180-byte user records whose first slot is (AREA, LASTREAD)
  renum_fixture.py origins DIR          prints "name orig" for every *.MSG
"""
import os
import struct
import sys


def header(subject, attr, reply_to, next_reply):
    h = bytearray(190)
    h[0:5] = b"Alice"
    h[36:39] = b"Bob"
    s = subject.encode()
    h[72:72 + len(s)] = s
    d = b"05 Jan 26 14:07:09"
    h[144:144 + len(d)] = d
    struct.pack_into("<hHh", h, 184, reply_to, attr, next_reply)
    return bytes(h)


def make_area(directory, count, gap=2, received_every=0, offset=0):
    os.makedirs(directory, exist_ok=True)
    for k in range(1, count + 1):
        n = offset + k * gap
        attr = 0x0004 if received_every and k % received_every == 0 else 0
        reply = offset + (k - 1) * gap if k > 1 else 0
        nxt = offset + (k + 1) * gap if k < count else 0
        # Links are 16-bit: numbers beyond 32767 cannot be named by one.
        reply = reply if reply <= 32767 else 0
        nxt = nxt if nxt <= 32767 else 0
        with open(os.path.join(directory, "%d.MSG" % n), "wb") as f:
            f.write(header("orig %d" % n, attr, reply, nxt) + b"Some text\r")


def set_date(directory, number, days_ago, packed):
    import datetime
    when = datetime.datetime.now() - datetime.timedelta(days=days_ago)
    path = os.path.join(directory, "%d.MSG" % number)
    with open(path, "r+b") as f:
        h = bytearray(f.read(190))
        h[144:164] = bytes(20)
        if packed:
            h[144:162] = b"01 Jan 99 00:00:00"
            h[163] = 0xFF
            word = (when.year - 1980) << 9 | when.month << 5 | when.day
            struct.pack_into("<HH", h, 180, word, 0)
        else:
            h[144:162] = when.strftime("%d %b %y %H:%M:%S").encode()
        f.seek(0)
        f.write(h)


def make_system(path, area_path):
    rec = bytearray(206)
    p = area_path.encode()
    rec[4:4 + len(p)] = p
    with open(path, "wb") as f:
        f.write(rec)


def make_users(path, count, area, lastread):
    with open(path, "wb") as f:
        for u in range(count):
            rec = bytearray(180)
            rec[0:10] = b"User %05d" % (u % 100000)
            struct.pack_into("<hh", rec, 72, area, lastread)
            f.write(rec)


def origins(directory):
    for name in sorted(os.listdir(directory)):
        if not name.upper().endswith(".MSG"):
            continue
        with open(os.path.join(directory, name), "rb") as f:
            h = f.read(190)
        subj = h[72:144].split(b"\0")[0].decode()
        print(name, subj.split()[-1])


def main(argv):
    cmd = argv[1]
    if cmd == "area":
        make_area(argv[2], int(argv[3]), int(argv[4]) if len(argv) > 4 else 2,
                  int(argv[5]) if len(argv) > 5 else 0, int(argv[6]) if len(argv) > 6 else 0)
    elif cmd == "date":
        set_date(argv[2], int(argv[3]), int(argv[4]), len(argv) > 5 and argv[5] == "packed")
    elif cmd == "system":
        make_system(argv[2], argv[3])
    elif cmd == "users":
        make_users(argv[2], int(argv[3]), int(argv[4]), int(argv[5]))
    elif cmd == "origins":
        origins(argv[2])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
