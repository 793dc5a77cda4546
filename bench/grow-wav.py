#!/usr/bin/env python3
# SPDX-FileCopyrightText: the mumblecrates authors
# SPDX-License-Identifier: MIT
"""Grows a PCM .wav file to SIZE bytes with a sparse tail of digital silence.

usage: grow-wav.py FILE SIZE

The file keeps what sox wrote (its header and sound); the tail is a hole in
the file, so a 1 GiB clip takes a few megabytes of disk. The RIFF and data
chunk sizes are set to match, the data rounded down to whole frames.
"""
import os
import struct
import sys


def main() -> int:
    path, size = sys.argv[1], int(sys.argv[2])
    with open(path, "r+b") as f:
        head = f.read(4096)
        if head[:4] != b"RIFF" or head[8:12] != b"WAVE":
            sys.exit(f"grow-wav: {path} is not a RIFF/WAVE file")
        pos, block = 12, 0
        while pos + 8 <= len(head):
            cid, clen = head[pos:pos + 4], struct.unpack("<I", head[pos + 4:pos + 8])[0]
            if cid == b"fmt ":
                block = struct.unpack("<H", head[pos + 20:pos + 22])[0]
            if cid == b"data":
                break
            pos += 8 + clen + (clen & 1)
        else:
            sys.exit(f"grow-wav: no data chunk near the start of {path}")
        data = (size - (pos + 8)) // block * block
        f.seek(4)
        f.write(struct.pack("<I", pos + 8 + data - 8))
        f.seek(pos + 4)
        f.write(struct.pack("<I", data))
    os.truncate(path, pos + 8 + data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
