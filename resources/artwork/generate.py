#!/usr/bin/env python3
"""Draws the program's artwork: window skins, skinned buttons, glyphs, icons and
animations, and writes the resource script that names them.

    generate.py OUT_DIR [--preview PNG_DIR]

Every file is a function of this script alone (and of the two DejaVu Sans fonts
of the build machine), so two runs write the same bytes. Shaped skins use the
key colour 0xFF00FF: `Image.cut_to_shape` turns every pixel outside the shape
into exactly that colour, and nothing is blended with it.

One visual language holds everything together: a deep navy title band whose
colour depends only on the distance from the top edge (so a button cut from
one skin fits every other), white surfaces, teal as the action colour, amber
and red for findings, DejaVu Sans for text.
"""

import math
import os
import struct
import sys

sys.dont_write_bytecode = True  # keep the source folder clean

from raster import KEY, Image, TrueTypeFont, clamp, hexrgb, mix, sdf_round_rect
import gif

FONT_DIR = '/usr/share/fonts/truetype/dejavu'
REGULAR = TrueTypeFont(os.path.join(FONT_DIR, 'DejaVuSans.ttf'))
BOLD = TrueTypeFont(os.path.join(FONT_DIR, 'DejaVuSans-Bold.ttf'))

HEADER_TOP = hexrgb('#131C33')
HEADER_BOTTOM = hexrgb('#24365F')
ACCENT = hexrgb('#14B8A6')
ACCENT_DARK = hexrgb('#0F8F82')
ACCENT_LIGHT = hexrgb('#5EEAD4')
BLUE = hexrgb('#3B82F6')
BLUE_DARK = hexrgb('#2563EB')
DANGER = hexrgb('#E5484D')
WARN = hexrgb('#F59E0B')
TEXT = hexrgb('#1E293B')
MUTED = hexrgb('#64748B')
BORDER = hexrgb('#D9E1EC')
SURFACE = (255, 255, 255)
SURFACE_ALT = hexrgb('#F2F5FA')
FRAME = hexrgb('#E6EBF3')
ON_DARK = hexrgb('#C5D0E4')
ON_DARK_DIM = hexrgb('#8393B3')
WHITE = (255, 255, 255)


def header(y):
    """The title band's colour at distance y from the top of any skin."""
    return mix(HEADER_TOP, HEADER_BOTTOM, clamp(y / 110.0))


# --------------------------------------------------------------------------- glyphs

def shield_points(x, y, w, h):
    pts = []
    def quad(a, c, b, n=10):
        for i in range(1, n + 1):
            t = i / n
            u = 1 - t
            pts.append((u * u * a[0] + 2 * u * t * c[0] + t * t * b[0], u * u * a[1] + 2 * u * t * c[1] + t * t * b[1]))
    top, rs, rb, bottom = (0.5, 0.0), (0.95, 0.14), (0.95, 0.46), (0.5, 1.0)
    ls, lb = (0.05, 0.14), (0.05, 0.46)
    pts.append(top)
    quad(top, (0.72, 0.12), rs)
    pts.append(rb)
    quad(rb, (0.92, 0.80), bottom)
    quad(bottom, (0.08, 0.80), lb)
    pts.append(ls)
    quad(ls, (0.28, 0.12), top)
    return [(x + px * w, y + py * h) for px, py in pts]


def draw_shield(im, x, y, w, h, fill, check=WHITE, check_width=None):
    im.polygon(shield_points(x, y, w, h), fill)
    if check is not None:
        cw = check_width or max(1.4, w * 0.11)
        im.polyline([(x + w * 0.30, y + h * 0.50), (x + w * 0.45, y + h * 0.64), (x + w * 0.71, y + h * 0.34)], cw, check)


def icon_house(im, cx, cy, s, c):
    im.polygon([(cx - s * 0.5, cy - s * 0.02), (cx, cy - s * 0.48), (cx + s * 0.5, cy - s * 0.02),
                (cx + s * 0.38, cy - s * 0.02), (cx + s * 0.38, cy + s * 0.42), (cx + s * 0.10, cy + s * 0.42),
                (cx + s * 0.10, cy + s * 0.14), (cx - s * 0.10, cy + s * 0.14), (cx - s * 0.10, cy + s * 0.42),
                (cx - s * 0.38, cy + s * 0.42), (cx - s * 0.38, cy - s * 0.02)], c)


def icon_magnifier(im, cx, cy, s, c):
    im.ring(cx - s * 0.1, cy - s * 0.1, s * 0.27, s * 0.11, c)
    im.line(cx + s * 0.12, cy + s * 0.12, cx + s * 0.40, cy + s * 0.40, s * 0.14, c)


def icon_vault(im, cx, cy, s, c):
    im.round_rect_outline(cx - s * 0.44, cy - s * 0.30, cx + s * 0.44, cy + s * 0.40, s * 0.08, s * 0.09, c)
    im.fill_rect(int(cx - s * 0.44), int(cy - s * 0.34), int(cx + s * 0.44) + 1, int(cy - s * 0.22), c)
    im.round_rect(cx - s * 0.50, cy - s * 0.46, cx + s * 0.50, cy - s * 0.22, s * 0.06, c)
    im.round_rect(cx - s * 0.14, cy - s * 0.10, cx + s * 0.14, cy + s * 0.02, s * 0.05, c)


def icon_gear(im, cx, cy, s, c):
    teeth = 8
    pts = []
    for i in range(teeth * 4):
        a = (i / (teeth * 4.0)) * 2 * math.pi
        r = s * (0.48 if (i % 4) in (1, 2) else 0.36)
        pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    im.polygon(pts, c)
    return pts


def icon_list_off(im, cx, cy, s, c):
    for k in range(3):
        y = cy - s * 0.30 + k * s * 0.28
        im.circle(cx - s * 0.38, y, s * 0.06, c)
        im.line(cx - s * 0.22, y, cx + s * 0.14, y, s * 0.09, c)
    im.ring(cx + s * 0.28, cy + s * 0.22, s * 0.18, s * 0.08, c)
    im.line(cx + s * 0.16, cy + s * 0.34, cx + s * 0.40, cy + s * 0.10, s * 0.08, c)


def chevron(im, cx, cy, s, direction, c, width=1.8):
    d = {'right': [(-0.15, -0.3), (0.15, 0.0), (-0.15, 0.3)], 'left': [(0.15, -0.3), (-0.15, 0.0), (0.15, 0.3)],
         'down': [(-0.3, -0.12), (0.0, 0.18), (0.3, -0.12)]}[direction]
    im.polyline([(cx + s * x, cy + s * y) for x, y in d], width, c)


def arrow(im, cx, cy, s, direction, c, width=2.0):
    sign = -1 if direction == 'left' else 1
    im.line(cx - sign * s * 0.3, cy, cx + sign * s * 0.3, cy, width, c)
    im.polyline([(cx + sign * s * 0.02, cy - s * 0.28), (cx + sign * s * 0.3, cy), (cx + sign * s * 0.02, cy + s * 0.28)],
                width, c)


# --------------------------------------------------------------------------- skins

def title_band(im, height):
    im.vgradient(0, 0, im.w, height, header)
    im.fill_rect(0, height, im.w, height + 1, mix(header(height), ACCENT, 0.55))


def rounded_cut(im, r):
    inside = sdf_round_rect(0, 0, im.w, im.h, r)
    im.cut_to_shape(lambda x, y: inside(x, y) <= 0.0)


def small_logo(im, x, y, size=16):
    draw_shield(im, x, y, size * 0.86, size, ACCENT, WHITE, 1.5)


def dialog_skin(w, h, title=None, band=34, r=10):
    im = Image(w, h, SURFACE)
    title_band(im, band)
    small_logo(im, 12, 9)
    if title:
        im.text(BOLD, 12, 38, 23, title, WHITE)
    im.round_rect_outline(0, 0, w, h, r, 1.0, mix(HEADER_BOTTOM, BORDER, 0.5))
    rounded_cut(im, r)
    return im


def main_skin():
    w, h = 760, 610
    im = Image(w, h, FRAME)
    im.vgradient(0, 0, w, 108, header)
    # A quiet radar motif on the right of the band.
    for k, rad in enumerate((60, 95, 130, 165)):
        im.ring(700, 60, rad, 1.2, ON_DARK, 0.06 + 0.015 * k)
    im.line(700, 60, 560, 10, 1.2, ON_DARK, 0.07)
    im.fill_rect(0, 106, w, 108, ACCENT_DARK)
    im.round_rect(14, 113, 745, 596, 8, SURFACE)
    im.round_rect_outline(13, 112, 746, 597, 9, 1.0, BORDER)
    small_logo(im, 10, 3, 16)  # the title line sits at its right, from x 31 to the help button
    im.round_rect_outline(0, 0, w, h, 14, 1.0, mix(HEADER_BOTTOM, BORDER, 0.4))
    rounded_cut(im, 14)
    return im


def page_skin(title, subtitle, w=731, h=483):
    im = Image(w, h, SURFACE)
    im.vgradient(0, 0, w, 52, lambda y: mix(SURFACE_ALT, SURFACE, y / 52.0))
    im.fill_rect(0, 52, w, 53, BORDER)
    im.round_rect(18, 16, 22, 40, 2, ACCENT)
    im.text(BOLD, 15, 32, 30, title, TEXT)
    if subtitle:
        im.text(REGULAR, 10, 32, 45, subtitle, MUTED)
    return im


def card(im, x0, y0, x1, y1, label=None):
    """A framed panel; its label sits on the panel's top edge."""
    im.round_rect(x0, y0, x1, y1, 6, SURFACE)
    im.round_rect_outline(x0, y0, x1, y1, 6, 1.0, BORDER)
    if label:
        im.text(BOLD, 10, x0 + 10, y0 + 15, label.upper(), MUTED)


def scan_page_skin():
    """The scan view: the live list at (36, 161)-(396, 287) and the result count
    at (420, 116)-(698, 157) sit in panels; a "now scanning" line above the
    list, statistics rows (values at the right, rows 22 pixels apart from
    y 196) and two progress tracks at y 340 and 376 leave room for the page's
    own fields. Nothing of the main window lies over the page (its radar turns
    in the title band)."""
    im = page_skin('Scan', 'Looking for spyware and tracking items')
    card(im, 26, 92, 406, 297, 'Found so far')
    im.text(REGULAR, 10, 36, 122, 'Now scanning', MUTED)
    im.fill_rect(36, 152, 396, 153, SURFACE_ALT)
    card(im, 412, 92, 706, 165, 'Items found')
    card(im, 412, 176, 706, 297, 'Scan statistics')
    for k, label in enumerate(('Objects scanned', 'Infected files', 'Infected folders', 'Registry keys')):
        y = 210 + k * 22
        im.text(REGULAR, 11, 424, y, label, TEXT)
        if k < 3:
            im.fill_rect(424, y + 7, 696, y + 8, SURFACE_ALT)
    card(im, 26, 310, 706, 420, 'Progress')
    for y in (340, 376):
        im.round_rect(38, y, 694, y + 16, 4, SURFACE_ALT)
    return im


def results_page_skin():
    """The results view: the tree at (33, 113)-(496, 363), the count at
    (550, 216)-(695, 257), and the label of the quarantine button left of it
    (at (568, 376), 96 x 96)."""
    im = page_skin('Scan Results', 'Choose what to quarantine or ignore')
    card(im, 22, 70, 507, 374, 'Findings')
    card(im, 520, 70, 712, 374, None)
    im.circle(616, 140, 34, mix(SURFACE, DANGER, 0.10))
    draw_shield(im, 600, 119, 32, 40, DANGER, WHITE, 3)
    im.text_centered(BOLD, 10, 616, 202, 'ITEMS FOUND', MUTED)
    im.text_centered(REGULAR, 10, 616, 290, 'Check the items to remove,', MUTED)
    im.text_centered(REGULAR, 10, 616, 304, 'then put them in quarantine.', MUTED)
    # The label of the quarantine button (the animated shield at (568, 376)).
    for font, size, baseline, line, paint in ((BOLD, 12, 418, 'Quarantine checked items', TEXT),
                                              (REGULAR, 10, 436, 'Click the shield to remove them', MUTED)):
        im.text(font, size, 556 - font.measure(line, size), baseline, line, paint)
    chevron(im, 562, 422, 20, 'right', ACCENT_DARK, 2.0)
    return im


def home_page_skin():
    """The overview: a scan panel (its button 210 x 44 at (36, 126)), statistics
    rows (values right-aligned to x 700, rows 26 pixels apart from y 104), a
    tools grid for ten 170 x 32 buttons (columns at x 36 and 250, rows 44
    pixels apart from y 222) and a note about the notification area."""
    im = page_skin('Overview', 'Your protection at a glance')
    card(im, 20, 68, 470, 184, None)
    im.vgradient(21, 69, 469, 118, lambda y: mix(mix(SURFACE, ACCENT, 0.10), SURFACE, (y - 69) / 49.0))
    im.round_rect_outline(20, 68, 470, 184, 6, 1.0, BORDER)
    im.circle(404, 124, 40, ACCENT, 0.12)
    draw_shield(im, 382, 96, 44, 56, ACCENT, WHITE, 4.5)
    im.text(BOLD, 15, 36, 96, 'Scan your computer', TEXT)
    im.text(REGULAR, 10.5, 36, 114, 'Finds spyware, tracking cookies and unwanted programs.', MUTED)
    card(im, 482, 68, 711, 300, 'Statistics')
    for k, label in enumerate(('Objects removed', 'Ignored items', 'Scans run', 'Last scan', 'Program version',
                               'Database version')):
        y = 104 + k * 26
        im.text(REGULAR, 11, 494, y + 14, label, TEXT)
        if k < 5:
            im.fill_rect(494, y + 21, 700, y + 22, SURFACE_ALT)
    card(im, 20, 196, 470, 462, 'Tools')
    card(im, 482, 312, 711, 462, 'Good to know')
    for k, line in enumerate(('Closing this window keeps', 'Quellivarno running in the', 'notification area. To shut',
                              'it down, right-click its icon', 'and choose "Shut Down".')):
        im.text(REGULAR, 10.5, 494, 348 + k * 17, line, MUTED)
    return im


def list_page_skin(title, subtitle, list_rect, label):
    im = page_skin(title, subtitle)
    x0, y0, x1, y1 = list_rect
    card(im, x0 - 10, y0 - 26, x1 + 10, y1 + 10, label)
    return im


def popup_skin(title, w=420, h=300):
    im = dialog_skin(w, h, title)
    return im


def splash_skin():
    w, h = 480, 200
    im = Image(w, h, WHITE)
    im.vgradient(0, 0, w, h, lambda y: mix(HEADER_TOP, HEADER_BOTTOM, y / float(h)))
    for k, rad in enumerate((70, 110, 150, 190)):
        im.ring(430, 40, rad, 1.2, ON_DARK, 0.05 + 0.012 * k)
    im.circle(84, 78, 46, ACCENT, 0.12)
    draw_shield(im, 56, 40, 56, 72, ACCENT, WHITE, 5)
    im.text(BOLD, 30, 138, 88, 'Quellivarno', WHITE)
    im.text(REGULAR, 13, 140, 110, 'Spyware protection for your computer', ON_DARK)
    im.round_rect(72, 170, 407, 174, 2, mix(HEADER_BOTTOM, WHITE, 0.12))
    im.round_rect(72, 170, 200, 174, 2, ACCENT)
    im.text(REGULAR, 10, 72, 162, 'Loading threat definitions...', ON_DARK_DIM)
    im.round_rect_outline(0, 0, w, h, 16, 1.0, mix(HEADER_BOTTOM, WHITE, 0.2))
    rounded_cut(im, 16)
    return im


def message_skin():
    im = dialog_skin(446, 150)
    im.circle(40, 64, 20, mix(SURFACE, BLUE, 0.14))
    im.circle(40, 55.5, 2.6, BLUE)
    im.round_rect(37.7, 60, 42.3, 75, 2.2, BLUE)
    return im


def closing_skin():
    """The closing notice: a title band (the program writes its title there), two
    lines of text, the tray illustration and a footer with the check box and OK."""
    im = dialog_skin(456, 246)
    im.fill_rect(1, 196, 455, 197, SURFACE_ALT)
    return im


def ignore_skin():
    """The question before results go to the ignore list: the warning sign, the
    text beside it, the two choices and OK at the foot (the program writes them)."""
    im = dialog_skin(446, 196)
    im.circle(40, 64, 20, mix(SURFACE, WARN, 0.16))
    im.polygon([(40, 50), (53, 74), (27, 74)], WARN)
    im.round_rect(38.6, 57, 41.4, 67, 1.4, WHITE)
    im.circle(40, 70.5, 1.6, WHITE)
    im.fill_rect(1, 150, 445, 151, SURFACE_ALT)
    return im


def warning_skin():
    im = dialog_skin(446, 150, 'Warning')
    im.circle(40, 64, 20, mix(SURFACE, WARN, 0.16))
    im.polygon([(40, 50), (53, 74), (27, 74)], WARN)
    im.round_rect(38.6, 57, 41.4, 67, 1.4, WHITE)
    im.circle(40, 70.5, 1.6, WHITE)
    im.text(BOLD, 12, 74, 58, 'Unwanted items were found', TEXT)
    im.text(REGULAR, 11, 74, 76, 'Items that need your attention:', MUTED)
    im.round_rect(320, 59, 370, 83, 5, mix(SURFACE, DANGER, 0.10))
    im.text(REGULAR, 11, 74, 100, 'Put them in quarantine now?', MUTED)
    return im


def threat_skin():
    im = dialog_skin(364, 262, 'Threat Information')
    im.round_rect_outline(13, 38, 351, 249, 4, 1.0, BORDER)
    return im


def tray_illustration():
    w, h = 270, 55
    im = Image(w, h, WHITE)
    im.fill_rect(0, 33, w, h, hexrgb('#1F2937'))
    im.fill_rect(0, 33, w, 34, hexrgb('#374151'))
    for k, c in enumerate((hexrgb('#60A5FA'), hexrgb('#A3E635'), hexrgb('#FBBF24'))):
        im.round_rect(150 + k * 20, 38, 162 + k * 20, 50, 2, c, 0.85)
    im.circle(216, 44, 10, ACCENT, 0.25)
    draw_shield(im, 210.5, 37, 11, 14, ACCENT, WHITE, 1.3)
    im.text(REGULAR, 10, 232, 48, '10:42', hexrgb('#E5E7EB'))
    # The icon menu, open above the icon.
    im.round_rect(118, 1, 214, 31, 3, SURFACE)
    im.round_rect_outline(118, 1, 214, 31, 3, 1.0, BORDER)
    im.text(REGULAR, 10, 128, 12, 'Launch', TEXT)
    im.fill_rect(122, 15, 210, 16, BORDER)
    im.round_rect(121, 17, 211, 29, 2, mix(SURFACE, ACCENT, 0.18))
    im.text(BOLD, 10, 128, 27, 'Shut Down', TEXT)
    im.line(214, 26, 214, 34, 1.0, MUTED)
    return im


# --------------------------------------------------------------------------- buttons

def cut_from(skin, x, y, w, h):
    return skin.crop(x, y, w, h)


def window_button(base, kind, state):
    im = base.copy()
    w, h = im.w, im.h
    active = state in ('down', 'over')
    if active:
        if kind == 'close':
            im.fill_rect(0, 0, w, h, DANGER if state == 'over' else mix(DANGER, (0, 0, 0), 0.15))
        else:
            im.fill_rect(0, 0, w, h, WHITE)
            im.px = bytearray(mix_bytes(base.px, im.px, 0.14))
    c = WHITE if active else ON_DARK
    cx, cy = w / 2.0, h / 2.0
    if kind == 'close':
        im.line(cx - 4, cy - 4, cx + 4, cy + 4, 1.5, c)
        im.line(cx - 4, cy + 4, cx + 4, cy - 4, 1.5, c)
    elif kind == 'minimize':
        im.line(cx - 4.5, cy + 3, cx + 4.5, cy + 3, 1.5, c)
    elif kind == 'help':
        im.text_centered(BOLD, 11, cx, cy + 4.5, '?', c)
    return im


def mix_bytes(a, b, t):
    return bytes(int(round(x + (y - x) * t)) for x, y in zip(a, b))


def tab_button(base, label, icon, state):
    im = base.copy()
    w, h = im.w, im.h
    active = state in ('down', 'over')
    if active:
        im.round_rect(1, 3, w - 1, h - 2, 7, WHITE, 0.10)
        im.round_rect(w / 2.0 - 12, h - 5, w / 2.0 + 12, h - 2, 1.5, ACCENT)
    c = WHITE if active else ON_DARK
    icon(im, w / 2.0, 26, 24, c)
    im.text_centered(REGULAR, 11, w / 2.0, 58, label, c)
    return im


def round_nav_button(base, direction, state):
    im = base.copy()
    cx, cy = im.w / 2.0, im.h / 2.0
    if state == 'disabled':
        im.ring(cx, cy, 11.2, 1.2, ON_DARK, 0.18)
        arrow(im, cx, cy, 14, direction, ON_DARK_DIM, 1.6)
        return im
    if state == 'active':
        im.circle(cx, cy, 12, ACCENT)
        arrow(im, cx, cy, 14, direction, WHITE, 1.8)
    else:
        im.ring(cx, cy, 11.2, 1.3, ON_DARK, 0.55)
        arrow(im, cx, cy, 14, direction, ON_DARK, 1.8)
    return im


def menu_drop_button(base, state):
    im = base.copy()
    if state == 'active':
        im.round_rect(1, 2, im.w - 1, im.h - 2, 5, WHITE, 0.14)
    chevron(im, im.w / 2.0, im.h / 2.0, 14, 'down', WHITE if state == 'active' else ON_DARK, 1.8)
    return im


def action_button(w, h, label, kind='primary', state='normal', icon=None, background=SURFACE, size=11):
    im = Image(w, h, background)
    r = min(7.0, h / 2.0 - 1)
    inset = 1 if state == 'down' else 0
    if state == 'disabled':
        fill, text, border = SURFACE_ALT, hexrgb('#A0AEC0'), BORDER
    elif kind == 'primary':
        base = {'normal': ACCENT, 'over': mix(ACCENT, ACCENT_LIGHT, 0.3), 'down': ACCENT_DARK}[state]
        fill, text, border = base, WHITE, None
    elif kind == 'danger':
        base = {'normal': DANGER, 'over': mix(DANGER, WHITE, 0.15), 'down': mix(DANGER, (0, 0, 0), 0.15)}[state]
        fill, text, border = base, WHITE, None
    else:
        base = {'normal': SURFACE, 'over': mix(SURFACE, ACCENT, 0.08), 'down': mix(SURFACE, ACCENT, 0.16)}[state]
        fill, text, border = base, TEXT, BORDER if state == 'normal' else mix(BORDER, ACCENT, 0.6)
    if kind in ('primary', 'danger') and state != 'disabled':
        im.round_rect(0.5, 1.5, w - 0.5, h - 0.5, r, mix(background, (0, 0, 0), 0.10))
    top = fill if kind not in ('primary', 'danger') or state == 'disabled' else mix(fill, WHITE, 0.10)
    im.round_rect(0.5 + inset, 0.5 + inset, w - 0.5 - inset * 0, h - 1.5 + inset, r,
                  lambda x, y: mix(top, fill, y / float(h)))
    if border:
        im.round_rect_outline(0.5 + inset, 0.5 + inset, w - 0.5, h - 1.5 + inset, r, 1.0, border)
    while size > 8 and BOLD.measure(label, size) > w - 12 - (20 if icon else 0):
        size -= 0.5
    tw = BOLD.measure(label, size)
    x = (w - tw - (20 if icon else 0)) / 2.0 + inset
    baseline = h / 2.0 + size * 0.36 + inset - 0.5
    if icon:
        icon(im, x + 7, h / 2.0 + inset - 0.5, 14, text)
        x += 20
    im.text(BOLD, size, x, baseline, label, text)
    return im


def icon_play(im, cx, cy, s, c):
    im.polygon([(cx - s * 0.25, cy - s * 0.35), (cx + s * 0.35, cy), (cx - s * 0.25, cy + s * 0.35)], c)


def icon_refresh(im, cx, cy, s, c):
    """A circular arrow: an open ring whose end carries the head."""
    r = s * 0.32
    angles = [math.radians(d) for d in range(40, 321, 10)]
    im.polyline([(cx + r * math.cos(a), cy + r * math.sin(a)) for a in angles], max(1.5, s * 0.12), c)
    a = angles[-1]
    px, py = cx + r * math.cos(a), cy + r * math.sin(a)
    tx, ty = -math.sin(a), math.cos(a)
    nx, ny = math.cos(a), math.sin(a)
    head = s * 0.22
    im.polygon([(px + tx * head, py + ty * head), (px - nx * head, py - ny * head), (px + nx * head, py + ny * head)], c)


def icon_arrow_left(im, cx, cy, s, c):
    arrow(im, cx, cy, s, 'left', c, 1.8)


def tree_glyph(direction):
    im = Image(16, 16, WHITE)
    chevron(im, 8, 8, 12, direction, MUTED, 1.6)
    return im


def check_box(checked):
    im = Image(13, 13, WHITE)
    if checked:
        im.round_rect(0.5, 0.5, 12.5, 12.5, 2.5, ACCENT)
        im.polyline([(3.2, 6.6), (5.4, 8.8), (9.8, 4.0)], 1.6, WHITE)
    else:
        im.round_rect_outline(0.5, 0.5, 12.5, 12.5, 2.5, 1.1, hexrgb('#94A3B8'))
    return im


def image_strip():
    """Five 18 x 16 list icons on white (the mask colour): finding, folder, cookie, file, registry."""
    im = Image(90, 16, WHITE)
    draw_shield(im, 3.5, 1, 11, 14, DANGER, WHITE, 1.3)
    # folder
    im.round_rect(19.5, 3, 26, 6, 1, hexrgb('#E0A82E'))
    im.round_rect(19.5, 4.5, 34.5, 14, 1.5, hexrgb('#F4BF4F'))
    # cookie
    im.circle(45, 8, 6.5, hexrgb('#C98A4B'))
    for dx, dy in ((-2.5, -2), (2, -1), (-1, 3), (3, 3)):
        im.circle(45 + dx, 8 + dy, 1.1, hexrgb('#6B3F1D'))
    # file
    im.polygon([(58.5, 1.5), (65.5, 1.5), (69.5, 5.5), (69.5, 14.5), (58.5, 14.5)], hexrgb('#94A3B8'))
    im.polygon([(59.5, 2.5), (65, 2.5), (68.5, 6), (68.5, 13.5), (59.5, 13.5)], hexrgb('#F8FAFC'))
    im.line(61.5, 8, 66.5, 8, 1, hexrgb('#94A3B8'))
    im.line(61.5, 10.5, 66.5, 10.5, 1, hexrgb('#94A3B8'))
    # registry cube
    cx = 81
    im.polygon([(cx, 1.5), (cx + 6, 4.5), (cx, 7.5), (cx - 6, 4.5)], hexrgb('#7DD3FC'))
    im.polygon([(cx - 6, 4.5), (cx, 7.5), (cx, 14.5), (cx - 6, 11.5)], hexrgb('#3B82F6'))
    im.polygon([(cx + 6, 4.5), (cx, 7.5), (cx, 14.5), (cx + 6, 11.5)], hexrgb('#1D4ED8'))
    return im


def bar_tile(c0, c1):
    im = Image(400, 16, WHITE)
    im.vgradient(0, 0, 400, 16, lambda y: mix(mix(c0, WHITE, 0.25), c1, y / 15.0))
    for x in range(0, 400, 16):
        im.polygon([(x, 16), (x + 8, 0), (x + 14, 0), (x + 6, 16)], WHITE, 0.10)
    return im


# --------------------------------------------------------------------------- animations

def radar_frames(base, n=12):
    """The scan's radar, drawn on `base` (its place in the main window's title
    band, right of the page buttons and below the window buttons, where it
    covers nothing of a page)."""
    frames = []
    w, h = base.w, base.h
    cx, cy = w / 2.0, h / 2.0
    r = min(w, h) / 2.0 - 3
    for i in range(n):
        im = base.copy()
        im.circle(cx, cy, r, ACCENT, 0.10)
        for rad in (r * 0.48, r * 0.74, r):
            im.ring(cx, cy, rad, 1.2, ACCENT_LIGHT, 0.45)
        a0 = i * 2 * math.pi / n
        for k in range(12):
            a = a0 - k * 0.07
            im.line(cx, cy, cx + (r - 1) * math.cos(a), cy + (r - 1) * math.sin(a), 2.4, ACCENT_LIGHT,
                    0.75 * (1 - k / 12.0))
        im.circle(cx, cy, r * 0.34, HEADER_BOTTOM)
        draw_shield(im, cx - r * 0.2, cy - r * 0.25, r * 0.4, r * 0.5, ACCENT, WHITE, 2)
        blip = (i * 5) % n
        bx, by = cx + r * 0.66 * math.cos(blip), cy + r * 0.66 * math.sin(blip)
        im.circle(bx, by, 2.5, DANGER, 0.9)
        frames.append(im)
    return frames


def spinner_frames(size, n=12):
    frames = []
    c = size / 2.0
    for i in range(n):
        im = Image(size, size, SURFACE)
        for k in range(n):
            a = (k / float(n)) * 2 * math.pi - math.pi / 2
            strength = ((k - i) % n) / float(n)
            im.line(c + size * 0.22 * math.cos(a), c + size * 0.22 * math.sin(a), c + size * 0.38 * math.cos(a),
                    c + size * 0.38 * math.sin(a), size * 0.07, mix(mix(SURFACE, ACCENT, 0.15), ACCENT, strength))
        frames.append(im)
    return frames


def done_frames(size, n=8):
    frames = []
    c = size / 2.0
    for i in range(n):
        im = Image(size, size, SURFACE)
        pulse = 0.5 + 0.5 * math.cos(i * 2 * math.pi / n)
        im.circle(c, c, size * (0.40 + 0.08 * pulse), ACCENT, 0.12 + 0.10 * (1 - pulse))
        draw_shield(im, c - size * 0.26, c - size * 0.32, size * 0.52, size * 0.64, ACCENT, WHITE, size * 0.06)
        frames.append(im)
    return frames


def level_dot(color, base):
    im = base.copy()
    im.circle(7, 7, 6.5, WHITE)
    im.circle(7, 7, 5, color)
    im.round_rect(6.2, 3.5, 7.8, 8, 0.8, WHITE)
    im.circle(7, 10, 0.9, WHITE)
    return im


def level_gauge(level):
    """The threat-level picture of the threat page: a ten-step gauge, 279 x 126."""
    w, h = 279, 126
    im = Image(w, h, SURFACE)
    cx, cy, r = 140.0, 108.0, 86.0
    steps = 10
    gap = 0.035
    for k in range(steps):
        a0 = math.pi + k * math.pi / steps + gap / 2
        a1 = math.pi + (k + 1) * math.pi / steps - gap / 2
        t = k / float(steps - 1)
        colour = mix(ACCENT, WARN, t * 2) if t < 0.5 else mix(WARN, DANGER, (t - 0.5) * 2)
        lit = k < level
        pts = []
        for i in range(9):
            a = a0 + (a1 - a0) * i / 8.0
            pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
        for i in range(8, -1, -1):
            a = a0 + (a1 - a0) * i / 8.0
            pts.append((cx + (r - 22) * math.cos(a), cy + (r - 22) * math.sin(a)))
        im.polygon(pts, colour if lit else mix(SURFACE, BORDER, 0.9))
    needle = math.pi + (level - 0.5) * math.pi / steps
    im.line(cx, cy, cx + (r - 54) * math.cos(needle), cy + (r - 54) * math.sin(needle), 3.0, TEXT)
    im.circle(cx, cy, 6, TEXT)
    im.text_centered(BOLD, 20, cx, cy - 40, str(level), TEXT)
    im.text(REGULAR, 10, 8, 121, 'Low', MUTED)
    im.text(REGULAR, 10, w - 8 - REGULAR.measure('High', 10), 121, 'High', MUTED)
    return im


# --------------------------------------------------------------------------- icons

def icon_image(size):
    """The program icon as (pixels on black, pixels on white) to derive alpha."""
    out = []
    for bg in ((0, 0, 0), (255, 255, 255)):
        im = Image(size, size, bg)
        m = size / 32.0
        im.round_rect(1 * m, 1 * m, 31 * m, 31 * m, 7 * m, lambda x, y: mix(HEADER_BOTTOM, HEADER_TOP, y / float(size)))
        draw_shield(im, 7 * m, 5 * m, 18 * m, 22 * m, ACCENT, WHITE, max(1.4, 2.2 * m))
        out.append(im)
    return out


def ico_bytes(sizes):
    entries, blobs = [], []
    for size in sizes:
        on_black, on_white = icon_image(size)
        rows = bytearray()
        for y in range(size - 1, -1, -1):
            for x in range(size):
                b, w = on_black.get(x, y), on_white.get(x, y)
                alpha = 255 - int(round(sum(w[i] - b[i] for i in range(3)) / 3.0))
                alpha = max(0, min(255, alpha))
                if alpha:
                    c = [min(255, int(round(b[i] * 255.0 / alpha))) for i in range(3)]
                else:
                    c = [0, 0, 0]
                rows += bytes((c[2], c[1], c[0], alpha))
        mask_row = ((size + 31) // 32) * 4
        mask = bytes(mask_row * size)
        header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, len(rows) + len(mask), 0, 0, 0, 0)
        blobs.append(header + bytes(rows) + mask)
    offset = 6 + 16 * len(sizes)
    for size, blob in zip(sizes, blobs):
        entries.append(struct.pack('<BBBBHHII', size % 256, size % 256, 0, 0, 1, 32, len(blob), offset))
        offset += len(blob)
    return struct.pack('<HHH', 0, 1, len(sizes)) + b''.join(entries) + b''.join(blobs)


# --------------------------------------------------------------------------- catalogue

def catalogue():
    """Yields (kind, id, payload): 'BITMAP' (an Image), 'SKINS' or 'HTML' (GIF frames), 'ICON' (bytes)."""
    main = main_skin()
    yield 'BITMAP', 262, main
    dialog = message_skin()
    yield 'BITMAP', 1121, dialog
    yield 'BITMAP', 349, warning_skin()
    yield 'BITMAP', 401, ignore_skin()
    yield 'BITMAP', 265, splash_skin()
    yield 'BITMAP', 370, threat_skin()
    yield 'BITMAP', 1114, tray_illustration()
    yield 'BITMAP', 1122, closing_skin()
    pages = {354: ('Overview', 'Your protection at a glance'), 294: ('Scan', 'Looking for spyware and tracking items'),
             295: ('Scan Results', 'Choose what to quarantine or ignore'),
             288: ('Scan Locations', 'Pick the drives and folders to scan'),
             289: ('Quarantine', 'Items removed from your computer, ready to restore'),
             290: ('Ignore List', 'Items that scans leave alone'), 286: ('Settings', 'How Quellivarno protects you'),
             291: ('Browser Helper Objects', 'Add-ons that load with Internet Explorer'),
             292: ('Startup Programs', 'Programs that start with Windows'),
             293: ('Add/Remove Programs', 'Entries of the Add/Remove Programs list'),
             266: ('Full Registry Backup', 'Back up or restore the whole registry')}
    for bid, (title, sub) in pages.items():
        if bid == 354:
            yield 'BITMAP', bid, home_page_skin()
        elif bid == 294:
            yield 'BITMAP', bid, scan_page_skin()
        elif bid == 295:
            yield 'BITMAP', bid, results_page_skin()
        elif bid == 289:
            yield 'BITMAP', bid, list_page_skin(title, sub, (35, 100, 696, 378), 'Quarantined items')
        elif bid == 290:
            yield 'BITMAP', bid, list_page_skin(title, sub, (35, 90, 630, 250), 'Ignored items')
        else:
            yield 'BITMAP', bid, page_skin(title, sub)
    yield 'BITMAP', 268, popup_skin('Home Page Manager')
    yield 'BITMAP', 330, popup_skin('Scan Scheduler')
    yield 'BITMAP', 307, popup_skin('Live Update')

    # Window buttons: cut from the title band, so they fit every skin's top edge.
    for normal, down, kind, w in ((133, 134, 'close', 38), (135, 136, 'minimize', 26), (147, 148, 'help', 27)):
        base = cut_from(main, 700, 0, w, 20) if kind == 'close' else cut_from(main, 674 if w == 26 else 647, 0, w, 20)
        base.vgradient(0, 0, w, 20, header)
        yield 'BITMAP', normal, window_button(base, kind, 'normal')
        yield 'BITMAP', down, window_button(base, kind, 'over')
    tabs = ((137, 138, 117, 38, 'Home', icon_house), (141, 142, 155, 45, 'Scan', icon_magnifier),
            (145, 146, 222, 57, 'Settings', icon_gear_tab), (139, 140, 279, 93, 'Quarantine', icon_vault),
            (143, 144, 372, 67, 'Ignore List', icon_list_off))
    for normal, down, x, w, label, icon in tabs:
        base = cut_from(main, x, 27, w, 74)
        yield 'BITMAP', normal, tab_button(base, label, icon, 'normal')
        yield 'BITMAP', down, tab_button(base, label, icon, 'down')
    for normal, active, disabled, x, direction in ((362, 361, 363, 23, 'left'), (364, 365, 366, 55, 'right')):
        base = cut_from(main, x, 55, 30, 28)
        yield 'BITMAP', normal, round_nav_button(base, direction, 'normal')
        yield 'BITMAP', active, round_nav_button(base, direction, 'active')
        yield 'BITMAP', disabled, round_nav_button(base, direction, 'disabled')
    drop = cut_from(main, 200, 75, 22, 26)
    yield 'BITMAP', 359, menu_drop_button(drop, 'normal')
    yield 'BITMAP', 360, menu_drop_button(drop, 'active')
    update = cut_from(main, 560, 0, 84, 20)
    yield 'BITMAP', 284, update_button(update, 'normal')
    yield 'BITMAP', 285, update_button(update, 'active')

    # Dialog buttons (73 x 23 on white).
    for bid, label, kind, state in ((346, 'Yes', 'primary', 'normal'), (345, 'No', 'secondary', 'normal'),
                                    (180, 'OK', 'primary', 'normal'), (177, 'OK', 'primary', 'down'),
                                    (353, 'View results', 'primary', 'normal'), (352, 'Scan again', 'secondary', 'normal'),
                                    (351, 'Main window', 'secondary', 'normal'),
                                    # A question whose safe answer is "No": that one stands out.
                                    (1123, 'Yes', 'secondary', 'normal'), (1124, 'No', 'primary', 'normal')):
        yield 'BITMAP', bid, action_button(73, 23, label, kind, state)

    # Page buttons: (normal id, down id, width, height, label, kind, icon).
    pairs = ((159, 160, 210, 44, 'Start scan now', 'primary', icon_magnifier_white),
             (161, 149, 170, 32, 'Advanced settings', 'secondary', None),
             (150, 151, 170, 32, 'Change home page', 'secondary', None),
             (163, 162, 170, 32, 'Schedule scans', 'secondary', None),
             (154, 155, 170, 32, 'Quarantine list', 'secondary', None),
             (152, 153, 170, 32, 'Ignore list', 'secondary', None),
             (156, 157, 170, 32, 'Reset statistics', 'secondary', None),
             (174, 167, 170, 32, 'Browser add-ons', 'secondary', None),
             (171, 170, 170, 32, 'Startup programs', 'secondary', None),
             (172, 173, 170, 32, 'Add/Remove programs', 'secondary', None),
             (168, 169, 170, 32, 'Registry backup', 'secondary', None),
             (357, 358, 170, 32, 'Live Update', 'secondary', icon_refresh),
             (296, 297, 160, 30, 'Scan locations', 'secondary', None),
             (298, 299, 160, 30, 'Settings', 'secondary', None),
             (300, 301, 160, 30, 'Startup manager', 'secondary', None),
             (302, 303, 160, 30, 'Cancel and go back', 'secondary', icon_arrow_left),
             (178, 179, 100, 28, 'Close', 'secondary', None),
             (200, 201, 150, 28, 'Remove selected', 'danger', None),
             (202, 199, 150, 28, '', 'secondary', None),  # the tool pages write its text
             (204, 203, 150, 28, 'Run selected', 'primary', icon_play),
             (207, 206, 170, 32, 'Perform operation', 'primary', None),
             (197, 192, 100, 28, 'Default', 'secondary', None),
             (195, 196, 100, 28, 'OK', 'primary', None),
             (193, 194, 100, 28, 'Apply', 'secondary', None),
             (371, 372, 120, 30, 'Stop scan', 'danger', None),
             (384, 385, 150, 30, 'Check/uncheck all', 'secondary', None),
             (386, 387, 150, 30, 'Ignore selected', 'secondary', None))
    for normal, down, w, h, label, kind, icon in pairs:
        yield 'BITMAP', normal, action_button(w, h, label, kind, 'normal', icon)
        yield 'BITMAP', down, action_button(w, h, label, kind, 'down', icon)
    yield 'BITMAP', 368, action_button(110, 26, 'Learn more', 'secondary', 'normal')

    # The progress dialog's Cancel and the quarantine page's "View content".
    yield 'BITMAP', 390, action_button(73, 23, 'Cancel', 'secondary', 'normal')
    yield 'BITMAP', 391, action_button(73, 23, 'Cancel', 'secondary', 'down')
    yield 'BITMAP', 394, action_button(73, 23, 'Cancel', 'secondary', 'disabled')
    # The settings page's two actions.
    yield 'BITMAP', 395, action_button(150, 26, 'Check for updates', 'secondary', 'normal')
    yield 'BITMAP', 396, action_button(150, 26, 'Check for updates', 'secondary', 'down')
    yield 'BITMAP', 397, action_button(150, 26, 'Show log files', 'secondary', 'normal')
    yield 'BITMAP', 398, action_button(150, 26, 'Show log files', 'secondary', 'down')
    # The scan locations page's selection buttons.
    yield 'BITMAP', 402, action_button(120, 30, 'Select all', 'secondary', 'normal')
    yield 'BITMAP', 403, action_button(120, 30, 'Select all', 'secondary', 'down')
    yield 'BITMAP', 404, action_button(120, 30, 'Deselect all', 'secondary', 'normal')
    yield 'BITMAP', 405, action_button(120, 30, 'Deselect all', 'secondary', 'down')
    # The registry backup page's Cancel, beside its "Perform operation".
    yield 'BITMAP', 399, action_button(100, 28, 'Cancel', 'secondary', 'normal')
    yield 'BITMAP', 400, action_button(100, 28, 'Cancel', 'secondary', 'down')
    yield 'BITMAP', 392, action_button(150, 28, 'View content', 'secondary', 'normal')
    yield 'BITMAP', 393, action_button(150, 28, 'View content', 'secondary', 'down')
    close_popup = cut_from(main, 700, 0, 38, 20)
    close_popup.vgradient(0, 0, 38, 20, header)
    yield 'BITMAP', 209, window_button(close_popup, 'close', 'normal')
    yield 'BITMAP', 208, window_button(close_popup, 'close', 'over')

    yield 'BITMAP', 29952, tree_glyph('right')
    yield 'BITMAP', 29953, tree_glyph('down')
    yield 'BITMAP', 29954, check_box(False)
    yield 'BITMAP', 29955, check_box(True)
    yield 'BITMAP', 223, image_strip()
    yield 'BITMAP', 326, bar_tile(ACCENT, ACCENT_DARK)
    yield 'BITMAP', 327, bar_tile(BLUE, BLUE_DARK)

    yield 'SKINS', 317, radar_frames(cut_from(main, 656, 24, 80, 80))
    yield 'SKINS', 316, spinner_frames(64)
    yield 'SKINS', 9002, done_frames(96)
    dot_base = cut_from(main, 102, 76, 14, 14)
    yield 'SKINS', 343, [level_dot(WARN, dot_base)]
    yield 'SKINS', 9999, [level_dot(DANGER, dot_base)]

    for level in range(1, 11):
        yield 'HTML', 373 + level, [level_gauge(level)]

    yield 'ICON', 128, ico_bytes([32, 16])
    yield 'ICON', 211, ico_bytes([16, 32])


def icon_gear_tab(im, cx, cy, s, c):
    icon_gear(im, cx, cy, s, c)
    im.circle(cx, cy, s * 0.15, header(27 + cy))


def icon_magnifier_white(im, cx, cy, s, c):
    icon_magnifier(im, cx, cy, s * 1.1, c)


def update_button(base, state):
    im = base.copy()
    c = WHITE if state == 'active' else ON_DARK
    if state == 'active':
        im.round_rect(1, 1, im.w - 1, im.h - 1, 5, WHITE, 0.14)
    icon_refresh(im, 11, 10, 12, c)
    im.text(REGULAR, 10, 21, 14, 'Live Update', c)
    return im


RESOURCE_TYPE = {'BITMAP': 'BITMAP', 'SKINS': 'SKINS', 'HTML': '23', 'ICON': 'ICON'}


def main(argv):
    out = argv[1]
    preview = argv[argv.index('--preview') + 1] if '--preview' in argv else None
    os.makedirs(out, exist_ok=True)
    if preview:
        os.makedirs(preview, exist_ok=True)
    lines = ['// Generated by resources/artwork/generate.py; do not edit.\n']
    for kind, rid, payload in catalogue():
        if kind == 'BITMAP':
            name, data = 'bmp_%d.bmp' % rid, payload.bmp()
            shots = [payload]
        elif kind in ('SKINS', 'HTML'):
            name, data = 'gif_%d.gif' % rid, gif.encode(payload)
            shots = payload[:1]
        else:
            name, data, shots = 'ico_%d.ico' % rid, payload, []
        path = os.path.join(out, name)
        if not os.path.exists(path) or open(path, 'rb').read() != data:
            with open(path, 'wb') as f:
                f.write(data)
        lines.append('%d %s "%s"\n' % (rid, RESOURCE_TYPE[kind], name))
        if preview and shots:
            with open(os.path.join(preview, name.rsplit('.', 1)[0] + '.png'), 'wb') as f:
                f.write(shots[0].png())
    script = ''.join(lines)
    # Written last and always, so the build sees it newer than the generator.
    with open(os.path.join(out, 'artwork.rc'), 'w') as f:
        f.write(script)


if __name__ == '__main__':
    main(sys.argv)
