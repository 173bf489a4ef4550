"""GIF89a writer for the generator's animations.

Every frame carries a graphic control extension with delay 0 and disposal 1
(the player shows such frames 100 ms each) and is a full-size image that
uses the one global colour table. Colours beyond 256 are merged
deterministically: channels lose low bits until the colours fit, and each
merged group is shown as the mean of its members.
"""

import struct


def palette_for(frames):
    colours = set()
    for im in frames:
        px = im.px
        for i in range(0, len(px), 3):
            colours.add((px[i], px[i + 1], px[i + 2]))
    shift = 0
    while True:
        groups = {}
        for c in colours:
            groups.setdefault(tuple(v >> shift for v in c), []).append(c)
        if len(groups) <= 256:
            break
        shift += 1
    keys = sorted(groups)
    table, index = [], {}
    for n, k in enumerate(keys):
        members = sorted(groups[k])
        mean = tuple(int(round(sum(m[i] for m in members) / float(len(members)))) for i in range(3))
        table.append(mean)
        for m in members:
            index[m] = n
    while len(table) < 256:
        table.append((0, 0, 0))
    return table, index


def lzw(indices, min_size=8):
    clear, end = 1 << min_size, (1 << min_size) + 1
    out = bytearray()
    bits = [0, 0]  # accumulator, count

    def emit(code, size):
        bits[0] |= code << bits[1]
        bits[1] += size
        while bits[1] >= 8:
            out.append(bits[0] & 0xFF)
            bits[0] >>= 8
            bits[1] -= 8

    table = {(i,): i for i in range(clear)}
    next_code, size = end + 1, min_size + 1
    emit(clear, size)
    current = ()
    for value in indices:
        candidate = current + (value,)
        if candidate in table:
            current = candidate
            continue
        emit(table[current], size)
        if next_code < 4096:
            table[candidate] = next_code
            next_code += 1
            if next_code > (1 << size) and size < 12:
                size += 1
        else:
            emit(clear, size)
            table = {(i,): i for i in range(clear)}
            next_code, size = end + 1, min_size + 1
        current = (value,)
    if current:
        emit(table[current], size)
    emit(end, size)
    if bits[1]:
        out.append(bits[0] & 0xFF)
    return bytes(out)


def encode(frames):
    w, h = frames[0].w, frames[0].h
    table, index = palette_for(frames)
    data = bytearray(b'GIF89a')
    data += struct.pack('<HHBBB', w, h, 0xF7, 0, 0)
    for c in table:
        data += bytes(c)
    if len(frames) > 1:
        data += b'\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00'
    for im in frames:
        data += b'\x21\xF9\x04' + bytes([1 << 2]) + struct.pack('<H', 0) + b'\x00\x00'
        data += b'\x2C' + struct.pack('<HHHHB', 0, 0, w, h, 0)
        px = im.px
        indices = [index[(px[i], px[i + 1], px[i + 2])] for i in range(0, len(px), 3)]
        data.append(8)
        stream = lzw(indices)
        for i in range(0, len(stream), 255):
            chunk = stream[i:i + 255]
            data.append(len(chunk))
            data += chunk
        data.append(0)
    data.append(0x3B)
    return bytes(data)
