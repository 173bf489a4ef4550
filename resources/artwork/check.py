#!/usr/bin/env python3
"""Checks the artwork generator: two runs write the same bytes; every shaped
skin has exact key-colour corners; no pixel beside the key colour is a blend
with it; every bitmap is a 24-bit BMP.

    check.py WORK_DIR [BUILT_DIR]

With BUILT_DIR (the build's own run of the generator) the check runs the
generator once more and compares with it; without, it runs it twice.
"""

import os
import shutil
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
KEY = (255, 0, 255)
SHAPED = {262, 265, 268, 307, 330, 349, 370, 401, 1121, 1122}


def read_bmp(path):
    data = open(path, 'rb').read()
    if data[:2] != b'BM':
        raise ValueError('%s: not a BMP' % path)
    offset = struct.unpack('<I', data[10:14])[0]
    width, height, _, bits = struct.unpack('<iiHH', data[18:30])
    if bits != 24 or height <= 0:
        raise ValueError('%s: expected a bottom-up 24-bit BMP' % path)
    row = (width * 3 + 3) & ~3
    pixels = []
    for y in range(height):
        base = offset + (height - 1 - y) * row
        line = data[base:base + width * 3]
        pixels.append([(line[x * 3 + 2], line[x * 3 + 1], line[x * 3]) for x in range(width)])
    return width, height, pixels


def magenta_tinted(c):
    r, g, b = c
    return r - g > 60 and b - g > 60


def main():
    work = sys.argv[1]
    first, second = os.path.join(work, 'first'), os.path.join(work, 'second')
    runs = [second] if len(sys.argv) > 2 else [first, second]
    if len(sys.argv) > 2:
        first = sys.argv[2]
    for d in runs:
        shutil.rmtree(d, ignore_errors=True)
        subprocess.check_call([sys.executable, os.path.join(HERE, 'generate.py'), d])
    failures = []
    # Every file of this run; the build's folder may keep files of older runs too.
    names = sorted(os.listdir(second))
    missing = [name for name in names if not os.path.isfile(os.path.join(first, name))]
    if missing or (len(runs) == 2 and names != sorted(os.listdir(first))):
        failures.append('the two runs wrote different files')
    for name in names:
        if name in missing:
            continue
        if open(os.path.join(first, name), 'rb').read() != open(os.path.join(second, name), 'rb').read():
            failures.append('%s differs between runs' % name)
        if not name.endswith('.bmp'):
            continue
        rid = int(name[4:-4])
        w, h, px = read_bmp(os.path.join(second, name))
        keys = sum(row.count(KEY) for row in px)
        if rid in SHAPED:
            for x, y in ((0, 0), (w - 1, 0), (0, h - 1), (w - 1, h - 1)):
                if px[y][x] != KEY:
                    failures.append('%s: corner (%d, %d) is not the key colour' % (name, x, y))
        elif keys:
            failures.append('%s: an unshaped bitmap holds %d key-colour pixels' % (name, keys))
        for y in range(h):
            for x in range(w):
                if px[y][x] == KEY:
                    continue
                near = any(0 <= x + dx < w and 0 <= y + dy < h and px[y + dy][x + dx] == KEY
                           for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)))
                if near and magenta_tinted(px[y][x]):
                    failures.append('%s: pixel (%d, %d) %r is blended with the key colour' % (name, x, y, px[y][x]))
    for line in failures[:50]:
        print(line)
    print('artwork check: %d files, %d failures' % (len(names), len(failures)))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
