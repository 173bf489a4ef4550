"""A small deterministic raster library for the artwork generator.

Images are 24-bit RGB. Shapes are painted with coverage-based anti-aliasing,
except where a shape meets the key colour: `cut_to_shape` decides every pixel
of a shaped skin as either fully inside or fully key colour, so no edge pixel
is ever blended with magenta.

Text is drawn from a TrueType font read by `TrueTypeFont` (quadratic outlines,
non-zero winding, 5 sub-rows with exact horizontal coverage per pixel).
"""

import math
import struct
import zlib

KEY = (255, 0, 255)


def clamp(v, lo=0.0, hi=1.0):
    return lo if v < lo else hi if v > hi else v


def mix(a, b, t):
    return (int(round(a[0] + (b[0] - a[0]) * t)),
            int(round(a[1] + (b[1] - a[1]) * t)),
            int(round(a[2] + (b[2] - a[2]) * t)))


def hexrgb(text):
    text = text.lstrip('#')
    return (int(text[0:2], 16), int(text[2:4], 16), int(text[4:6], 16))


class Image:
    def __init__(self, width, height, color=(255, 255, 255)):
        self.w = width
        self.h = height
        self.px = bytearray(bytes(color) * (width * height))

    def copy(self):
        other = Image(1, 1)
        other.w, other.h, other.px = self.w, self.h, bytearray(self.px)
        return other

    def get(self, x, y):
        i = (y * self.w + x) * 3
        return (self.px[i], self.px[i + 1], self.px[i + 2])

    def set(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            i = (y * self.w + x) * 3
            self.px[i:i + 3] = bytes(c)

    def blend(self, x, y, c, a):
        if a <= 0.0 or not (0 <= x < self.w and 0 <= y < self.h):
            return
        i = (y * self.w + x) * 3
        if a >= 1.0:
            self.px[i:i + 3] = bytes(c)
            return
        p = self.px
        p[i] = int(round(p[i] + (c[0] - p[i]) * a))
        p[i + 1] = int(round(p[i + 1] + (c[1] - p[i + 1]) * a))
        p[i + 2] = int(round(p[i + 2] + (c[2] - p[i + 2]) * a))

    def hline(self, x0, x1, y, c):
        x0, x1 = max(0, x0), min(self.w, x1)
        if 0 <= y < self.h and x1 > x0:
            i = (y * self.w + x0) * 3
            self.px[i:i + (x1 - x0) * 3] = bytes(c) * (x1 - x0)

    def fill_rect(self, x0, y0, x1, y1, c):
        for y in range(max(0, y0), min(self.h, y1)):
            self.hline(x0, x1, y, c)

    def vgradient(self, x0, y0, x1, y1, color_at_y):
        """Fills the rectangle row by row with color_at_y(y)."""
        for y in range(max(0, y0), min(self.h, y1)):
            self.hline(x0, x1, y, color_at_y(y))

    def blit(self, other, x, y):
        for row in range(other.h):
            ty = y + row
            if not 0 <= ty < self.h:
                continue
            sx0 = max(0, -x)
            sx1 = min(other.w, self.w - x)
            if sx1 <= sx0:
                continue
            s = (row * other.w + sx0) * 3
            d = (ty * self.w + x + sx0) * 3
            self.px[d:d + (sx1 - sx0) * 3] = other.px[s:s + (sx1 - sx0) * 3]

    def crop(self, x, y, w, h):
        out = Image(w, h)
        for row in range(h):
            s = ((y + row) * self.w + x) * 3
            out.px[row * w * 3:(row + 1) * w * 3] = self.px[s:s + w * 3]
        return out

    # --- anti-aliased shapes from signed distance functions ---
    def paint_sdf(self, sdf, box, paint, opacity=1.0):
        """sdf(x, y) < 0 inside; paint is a colour or a function (x, y) -> colour."""
        x0, y0, x1, y1 = box
        x0, y0 = max(0, int(math.floor(x0)) - 1), max(0, int(math.floor(y0)) - 1)
        x1, y1 = min(self.w, int(math.ceil(x1)) + 1), min(self.h, int(math.ceil(y1)) + 1)
        fn = paint if callable(paint) else None
        for y in range(y0, y1):
            cy = y + 0.5
            for x in range(x0, x1):
                a = clamp(0.5 - sdf(x + 0.5, cy))
                if a > 0.0:
                    self.blend(x, y, fn(x, y) if fn else paint, a * opacity)

    def round_rect(self, x0, y0, x1, y1, r, paint, opacity=1.0):
        self.paint_sdf(sdf_round_rect(x0, y0, x1, y1, r), (x0, y0, x1, y1), paint, opacity)

    def round_rect_outline(self, x0, y0, x1, y1, r, width, paint, opacity=1.0):
        outer = sdf_round_rect(x0, y0, x1, y1, r)
        inner = sdf_round_rect(x0 + width, y0 + width, x1 - width, y1 - width, max(0.0, r - width))
        self.paint_sdf(lambda x, y: max(outer(x, y), -inner(x, y)), (x0, y0, x1, y1), paint, opacity)

    def circle(self, cx, cy, r, paint, opacity=1.0):
        self.paint_sdf(lambda x, y: math.hypot(x - cx, y - cy) - r, (cx - r, cy - r, cx + r, cy + r), paint, opacity)

    def ring(self, cx, cy, r, width, paint, opacity=1.0):
        self.paint_sdf(lambda x, y: abs(math.hypot(x - cx, y - cy) - r) - width / 2.0,
                       (cx - r - width, cy - r - width, cx + r + width, cy + r + width), paint, opacity)

    def line(self, ax, ay, bx, by, width, paint, opacity=1.0):
        """A segment with round caps."""
        r = width / 2.0
        self.paint_sdf(lambda x, y: sdf_segment(x, y, ax, ay, bx, by) - r,
                       (min(ax, bx) - r, min(ay, by) - r, max(ax, bx) + r, max(ay, by) + r), paint, opacity)

    def polyline(self, points, width, paint, opacity=1.0):
        r = width / 2.0
        segs = list(zip(points, points[1:]))
        xs = [p[0] for p in points]
        ys = [p[1] for p in points]
        self.paint_sdf(lambda x, y: min(sdf_segment(x, y, a[0], a[1], b[0], b[1]) for a, b in segs) - r,
                       (min(xs) - r, min(ys) - r, max(xs) + r, max(ys) + r), paint, opacity)

    def polygon(self, points, paint, opacity=1.0):
        mask = coverage_polygon([points], self.w, self.h)
        fn = paint if callable(paint) else None
        for (x, y), a in mask.items():
            self.blend(x, y, fn(x, y) if fn else paint, a * opacity)

    def text(self, font, size, x, y, string, paint, opacity=1.0):
        """Draws `string` with its baseline at y; returns the advance width."""
        mask, advance = font.render(string, size, x, y)
        fn = paint if callable(paint) else None
        for (px, py), a in mask.items():
            if 0 <= px < self.w and 0 <= py < self.h:
                self.blend(px, py, fn(px, py) if fn else paint, a * opacity)
        return advance

    def text_centered(self, font, size, cx, baseline, string, paint, opacity=1.0):
        width = font.measure(string, size)
        return self.text(font, size, cx - width / 2.0, baseline, string, paint, opacity)

    # --- key colour ---
    def cut_to_shape(self, inside):
        """Every pixel whose centre is outside inside(x, y) becomes exactly KEY."""
        key = bytes(KEY)
        for y in range(self.h):
            for x in range(self.w):
                if not inside(x + 0.5, y + 0.5):
                    i = (y * self.w + x) * 3
                    self.px[i:i + 3] = key

    # --- files ---
    def bmp(self):
        row = (self.w * 3 + 3) & ~3
        data = bytearray()
        for y in range(self.h - 1, -1, -1):
            line = bytearray(row)
            s = y * self.w * 3
            for x in range(self.w):
                r, g, b = self.px[s + x * 3:s + x * 3 + 3]
                line[x * 3:x * 3 + 3] = bytes((b, g, r))
            data += line
        header = struct.pack('<2sIHHI', b'BM', 54 + len(data), 0, 0, 54)
        info = struct.pack('<IiiHHIIiiII', 40, self.w, self.h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
        return header + info + bytes(data)

    def png(self):
        raw = bytearray()
        for y in range(self.h):
            raw.append(0)
            raw += self.px[y * self.w * 3:(y + 1) * self.w * 3]

        def chunk(kind, body):
            return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body))
        return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', self.w, self.h, 8, 2, 0, 0, 0)) +
                chunk(b'IDAT', zlib.compress(bytes(raw), 9)) + chunk(b'IEND', b''))


def sdf_round_rect(x0, y0, x1, y1, r):
    cx, cy = (x0 + x1) / 2.0, (y0 + y1) / 2.0
    hx, hy = (x1 - x0) / 2.0 - r, (y1 - y0) / 2.0 - r

    def sdf(x, y):
        qx, qy = abs(x - cx) - hx, abs(y - cy) - hy
        return math.hypot(max(qx, 0.0), max(qy, 0.0)) + min(max(qx, qy), 0.0) - r
    return sdf


def sdf_segment(x, y, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy
    t = 0.0 if length2 == 0 else clamp(((x - ax) * dx + (y - ay) * dy) / length2)
    return math.hypot(x - (ax + t * dx), y - (ay + t * dy))


SUBROWS = 5


def coverage_polygon(contours, width, height):
    """Coverage of the non-zero-winding fill of closed contours: {(x, y): alpha}."""
    edges = []
    for pts in contours:
        n = len(pts)
        for i in range(n):
            (xa, ya), (xb, yb) = pts[i], pts[(i + 1) % n]
            if ya != yb:
                edges.append((xa, ya, xb, yb, 1 if yb > ya else -1))
    if not edges:
        return {}
    ymin = max(0, int(math.floor(min(min(e[1], e[3]) for e in edges))))
    ymax = min(height, int(math.ceil(max(max(e[1], e[3]) for e in edges))))
    cover = {}
    for py in range(ymin, ymax):
        for s in range(SUBROWS):
            sy = py + (s + 0.5) / SUBROWS
            xs = []
            for xa, ya, xb, yb, d in edges:
                lo, hi = (ya, yb) if ya < yb else (yb, ya)
                if lo <= sy < hi:
                    xs.append((xa + (sy - ya) * (xb - xa) / (yb - ya), d))
            if not xs:
                continue
            xs.sort()
            wind = 0
            for i in range(len(xs) - 1):
                wind += xs[i][1]
                if wind != 0:
                    _span(cover, xs[i][0], xs[i + 1][0], py, width)
    return {k: min(1.0, v / SUBROWS) for k, v in cover.items()}


def _span(cover, xa, xb, py, width):
    xa, xb = max(0.0, xa), min(float(width), xb)
    if xb <= xa:
        return
    first, last = int(math.floor(xa)), int(math.floor(xb))
    if first == last:
        cover[(first, py)] = cover.get((first, py), 0.0) + (xb - xa)
        return
    cover[(first, py)] = cover.get((first, py), 0.0) + (first + 1 - xa)
    for x in range(first + 1, last):
        cover[(x, py)] = cover.get((x, py), 0.0) + 1.0
    if last < width:
        cover[(last, py)] = cover.get((last, py), 0.0) + (xb - last)


class TrueTypeFont:
    """Reads the outlines of a TrueType font (glyf/loca, cmap format 4)."""

    def __init__(self, path):
        with open(path, 'rb') as f:
            self.data = f.read()
        d = self.data
        count = struct.unpack('>H', d[4:6])[0]
        self.tables = {}
        for i in range(count):
            tag, _, offset, length = struct.unpack('>4sIII', d[12 + 16 * i:28 + 16 * i])
            self.tables[tag.decode('latin-1')] = (offset, length)
        head = self.tables['head'][0]
        self.units = struct.unpack('>H', d[head + 18:head + 20])[0]
        self.long_loca = struct.unpack('>h', d[head + 50:head + 52])[0] == 1
        hhea = self.tables['hhea'][0]
        self.metrics_count = struct.unpack('>H', d[hhea + 34:hhea + 36])[0]
        self.glyph_count = struct.unpack('>H', d[self.tables['maxp'][0] + 4:self.tables['maxp'][0] + 6])[0]
        self.cmap = self._read_cmap()
        self.cache = {}

    def _read_cmap(self):
        d = self.data
        base = self.tables['cmap'][0]
        count = struct.unpack('>H', d[base + 2:base + 4])[0]
        for i in range(count):
            platform, encoding, offset = struct.unpack('>HHI', d[base + 4 + 8 * i:base + 12 + 8 * i])
            sub = base + offset
            if platform == 3 and encoding == 1 and struct.unpack('>H', d[sub:sub + 2])[0] == 4:
                return self._read_format4(sub)
        raise ValueError('no Unicode BMP cmap')

    def _read_format4(self, sub):
        d = self.data
        segs = struct.unpack('>H', d[sub + 6:sub + 8])[0] // 2
        ends = struct.unpack('>%dH' % segs, d[sub + 14:sub + 14 + 2 * segs])
        p = sub + 16 + 2 * segs
        starts = struct.unpack('>%dH' % segs, d[p:p + 2 * segs])
        deltas = struct.unpack('>%dh' % segs, d[p + 2 * segs:p + 4 * segs])
        range_base = p + 4 * segs
        ranges = struct.unpack('>%dH' % segs, d[range_base:range_base + 2 * segs])
        table = {}
        for i in range(segs):
            for c in range(starts[i], min(ends[i], 0x24F) + 1):
                if ranges[i] == 0:
                    g = (c + deltas[i]) & 0xFFFF
                else:
                    at = range_base + 2 * i + ranges[i] + 2 * (c - starts[i])
                    g = struct.unpack('>H', d[at:at + 2])[0]
                    if g:
                        g = (g + deltas[i]) & 0xFFFF
                table[c] = g
        return table

    def advance(self, glyph):
        hmtx = self.tables['hmtx'][0]
        i = min(glyph, self.metrics_count - 1)
        return struct.unpack('>H', self.data[hmtx + 4 * i:hmtx + 4 * i + 2])[0]

    def _glyph_range(self, glyph):
        loca = self.tables['loca'][0]
        if self.long_loca:
            a, b = struct.unpack('>II', self.data[loca + 4 * glyph:loca + 4 * glyph + 8])
        else:
            a, b = struct.unpack('>HH', self.data[loca + 2 * glyph:loca + 2 * glyph + 4])
            a, b = a * 2, b * 2
        return self.tables['glyf'][0] + a, b - a

    def contours(self, glyph, depth=0):
        """The glyph's outline as closed polylines in font units (y up)."""
        if glyph in self.cache:
            return self.cache[glyph]
        d = self.data
        at, length = self._glyph_range(glyph)
        result = []
        if length > 0 and depth < 8:
            n = struct.unpack('>h', d[at:at + 2])[0]
            if n >= 0:
                result = self._simple(at, n)
            else:
                result = self._composite(at + 10, depth)
        self.cache[glyph] = result
        return result

    def _simple(self, at, n):
        d = self.data
        p = at + 10
        ends = struct.unpack('>%dH' % n, d[p:p + 2 * n])
        p += 2 * n
        p += 2 + struct.unpack('>H', d[p:p + 2])[0]
        total = ends[-1] + 1 if n else 0
        flags = []
        while len(flags) < total:
            f = d[p]
            p += 1
            flags.append(f)
            if f & 8:
                flags.extend([f] * d[p])
                p += 1
        coords = []
        for short_bit, same_bit in ((2, 16), (4, 32)):
            value, out = 0, []
            for f in flags:
                if f & short_bit:
                    delta = d[p]
                    p += 1
                    value += delta if f & same_bit else -delta
                elif not f & same_bit:
                    value += struct.unpack('>h', d[p:p + 2])[0]
                    p += 2
                out.append(value)
            coords.append(out)
        points = [(coords[0][i], coords[1][i], flags[i] & 1) for i in range(total)]
        result, start = [], 0
        for end in ends:
            result.append(_flatten(points[start:end + 1]))
            start = end + 1
        return result

    def _composite(self, p, depth):
        d = self.data
        result = []
        while True:
            flags, glyph = struct.unpack('>HH', d[p:p + 4])
            p += 4
            if flags & 1:
                dx, dy = struct.unpack('>hh', d[p:p + 4])
                p += 4
            else:
                dx, dy = struct.unpack('>bb', d[p:p + 2])
                p += 2
            sx = sy = 1.0
            if flags & 8:
                sx = sy = struct.unpack('>h', d[p:p + 2])[0] / 16384.0
                p += 2
            elif flags & 0x40:
                sx, sy = [v / 16384.0 for v in struct.unpack('>hh', d[p:p + 4])]
                p += 4
            elif flags & 0x80:
                sx, _, _, sy = [v / 16384.0 for v in struct.unpack('>hhhh', d[p:p + 8])]
                p += 8
            if not flags & 2:
                dx = dy = 0
            for contour in self.contours(glyph, depth + 1):
                result.append([(x * sx + dx, y * sy + dy) for x, y in contour])
            if not flags & 0x20:
                return result

    def glyph(self, ch):
        return self.cmap.get(ord(ch), 0)

    def measure(self, string, size):
        return sum(self.advance(self.glyph(c)) for c in string) * size / self.units

    def render(self, string, size, x, baseline):
        scale = size / self.units
        contours = []
        pen = x
        for c in string:
            g = self.glyph(c)
            for contour in self.contours(g):
                contours.append([(pen + px * scale, baseline - py * scale) for px, py in contour])
            pen += self.advance(g) * scale
        return coverage_polygon(contours, 1 << 20, 1 << 20), pen - x


def _flatten(points):
    """Quadratic outline (x, y, on-curve) to a closed polyline."""
    if not points:
        return []
    n = len(points)
    start = next((i for i in range(n) if points[i][2]), None)
    if start is None:  # all off-curve: start at the midpoint of the first two
        a, b = points[0], points[1 % n]
        points = [((a[0] + b[0]) / 2.0, (a[1] + b[1]) / 2.0, 1)] + points
        start, n = 0, len(points)
    seq = points[start:] + points[:start] + [points[start]]
    out = [(float(seq[0][0]), float(seq[0][1]))]
    control = None
    for px, py, on in seq[1:]:
        if on:
            if control is None:
                out.append((float(px), float(py)))
            else:
                _quad(out, control, (px, py))
                control = None
        else:
            if control is not None:
                mid = ((control[0] + px) / 2.0, (control[1] + py) / 2.0)
                _quad(out, control, mid)
            control = (px, py)
    return out[:-1] if len(out) > 1 and out[-1] == out[0] else out


def _quad(out, control, end):
    sx, sy = out[-1]
    steps = 6
    for i in range(1, steps + 1):
        t = i / steps
        u = 1 - t
        out.append((u * u * sx + 2 * u * t * control[0] + t * t * end[0],
                    u * u * sy + 2 * u * t * control[1] + t * t * end[1]))
