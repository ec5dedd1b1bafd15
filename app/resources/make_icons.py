#!/usr/bin/env python3
"""Draws the fallback icons of the main window (24x24 RGBA PNGs, plus a 64x64 program icon).

Used when the desktop's freedesktop icon theme lacks a name. Pure Python (zlib only), so the
icons can be regenerated anywhere: python3 make_icons.py
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


class Canvas:
    def __init__(self, size):
        self.n = size
        self.px = [[(0, 0, 0, 0)] * size for _ in range(size)]

    def _cover(self, inside, color, ss=4):
        # Anti-aliased fill: sample ss x ss points per pixel.
        r, g, b = color
        for y in range(self.n):
            for x in range(self.n):
                hits = 0
                for sy in range(ss):
                    for sx in range(ss):
                        if inside(x + (sx + 0.5) / ss, y + (sy + 0.5) / ss):
                            hits += 1
                if hits:
                    a = hits / (ss * ss)
                    pr, pg, pb, pa = self.px[y][x]
                    pa = pa / 255.0
                    oa = a + pa * (1 - a)
                    mix = lambda c, p: int(round((c * a + p * pa * (1 - a)) / oa))
                    self.px[y][x] = (mix(r, pr), mix(g, pg), mix(b, pb), int(round(oa * 255)))

    def rect(self, x0, y0, x1, y1, color):
        self._cover(lambda x, y: x0 <= x <= x1 and y0 <= y <= y1, color)

    def circle(self, cx, cy, rad, color):
        self._cover(lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= rad * rad, color)

    def ring(self, cx, cy, rad, width, color):
        self._cover(lambda x, y: (rad - width) ** 2 <= (x - cx) ** 2 + (y - cy) ** 2 <= rad * rad,
                    color)

    def line(self, x0, y0, x1, y1, width, color):
        dx, dy = x1 - x0, y1 - y0
        ln = dx * dx + dy * dy

        def inside(x, y):
            t = 0 if ln == 0 else max(0, min(1, ((x - x0) * dx + (y - y0) * dy) / ln))
            px, py = x0 + t * dx, y0 + t * dy
            return (x - px) ** 2 + (y - py) ** 2 <= (width / 2) ** 2
        self._cover(inside, color)

    def polygon(self, pts, color):
        def inside(x, y):
            c = False
            j = len(pts) - 1
            for i in range(len(pts)):
                xi, yi = pts[i]
                xj, yj = pts[j]
                if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                    c = not c
                j = i
            return c
        self._cover(inside, color)

    def save(self, name):
        raw = b"".join(b"\x00" + bytes(v for p in row for v in p) for row in self.px)
        def chunk(tag, data):
            return (struct.pack(">I", len(data)) + tag + data +
                    struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF))
        png = (b"\x89PNG\r\n\x1a\n" +
               chunk(b"IHDR", struct.pack(">IIBBBBB", self.n, self.n, 8, 6, 0, 0, 0)) +
               chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
        with open(os.path.join(HERE, "icons", name + ".png"), "wb") as f:
            f.write(png)


INK = (40, 44, 52)
PAPER = (250, 250, 246)
BLUE = (52, 101, 164)
GREEN = (78, 154, 6)
RED = (204, 0, 0)
ORANGE = (245, 121, 0)
YELLOW = (237, 212, 0)
GREY = (136, 138, 133)
PURPLE = (117, 80, 123)


def document(c, fold=True):
    c.polygon([(5, 2), (15, 2), (20, 7), (20, 22), (5, 22)], INK)
    c.polygon([(6, 3), (14.5, 3), (19, 7.5), (19, 21), (6, 21)], PAPER)
    if fold:
        c.polygon([(14, 2.5), (14, 8), (19.5, 8)], GREY)


def icon_new():
    c = Canvas(24); document(c)
    c.rect(15, 14, 23, 16, GREEN); c.rect(18, 11, 20, 19, GREEN)
    return c


def icon_open():
    c = Canvas(24)
    c.polygon([(2, 5), (9, 5), (11, 7), (21, 7), (21, 20), (2, 20)], (196, 160, 0))
    c.polygon([(4, 10), (23, 10), (20, 20), (2, 20)], YELLOW)
    return c


def icon_save():
    c = Canvas(24)
    c.rect(3, 3, 21, 21, BLUE); c.rect(7, 3, 17, 9, PAPER); c.rect(6, 13, 18, 21, (220, 220, 220))
    c.rect(13, 4, 15, 8, INK)
    return c


def arrow(c, down, color):
    if down:
        c.rect(10, 2, 14, 12, color); c.polygon([(5, 11), (19, 11), (12, 19)], color)
    else:
        c.rect(10, 9, 14, 19, color); c.polygon([(5, 10), (19, 10), (12, 2)], color)
    c.rect(3, 20, 21, 22, INK)


def icon_download():
    c = Canvas(24); arrow(c, True, BLUE); return c


def icon_upload():
    c = Canvas(24); arrow(c, False, ORANGE); return c


def icon_print():
    c = Canvas(24)
    c.rect(6, 2, 18, 9, PAPER); c.rect(2, 8, 22, 17, GREY); c.rect(6, 14, 18, 22, PAPER)
    c.rect(7, 17, 17, 18, INK)
    return c


def icon_exit():
    c = Canvas(24)
    c.rect(4, 2, 14, 22, (143, 89, 2)); c.circle(11.5, 12, 1.2, YELLOW)
    c.line(14, 12, 22, 12, 2.5, RED); c.polygon([(18, 8), (23, 12), (18, 16)], RED)
    return c


def plug(color):
    c = Canvas(24)
    c.line(3, 21, 9, 15, 3, INK)
    c.polygon([(7, 13), (13, 7), (17, 11), (11, 17)], color)
    c.line(14, 8, 19, 3, 2, INK); c.line(16, 10, 21, 5, 2, INK)
    return c


def icon_connect():
    return plug(GREEN)


def icon_disconnect():
    c = plug(RED); c.line(3, 3, 21, 21, 2.5, RED); return c


def icon_settings():
    c = Canvas(24); c.circle(12, 12, 10, BLUE)
    c.circle(12, 7, 1.7, PAPER); c.rect(10.5, 10, 13.5, 18, PAPER)
    return c


def icon_statistics():
    c = Canvas(24)
    c.rect(3, 14, 7, 21, BLUE); c.rect(10, 8, 14, 21, GREEN); c.rect(17, 3, 21, 21, ORANGE)
    c.rect(2, 21, 22, 22, INK)
    return c


def icon_date():
    c = Canvas(24)
    c.rect(3, 4, 21, 21, INK); c.rect(4, 9, 20, 20, PAPER); c.rect(4, 5, 20, 8, RED)
    for y in (11, 15):
        for x in (6, 10, 14):
            c.rect(x, y, x + 2.5, y + 2.5, GREY)
    return c


def battery(c, fill, color):
    c.rect(2, 7, 20, 18, INK); c.rect(20, 10, 22.5, 15, INK); c.rect(3.5, 8.5, 18.5, 16.5, PAPER)
    c.rect(4, 9, 4 + 14 * fill, 16, color)


def icon_batttest():
    c = Canvas(24); battery(c, 0.7, GREEN); return c


def icon_battend():
    c = Canvas(24); battery(c, 0.15, RED); return c


def icon_charge():
    c = Canvas(24); battery(c, 0.5, YELLOW)
    c.polygon([(12, 4), (8, 13), (11, 13), (9, 21), (15, 11), (12, 11), (14, 4)], ORANGE)
    return c


def icon_testpanel():
    c = Canvas(24)
    c.rect(2, 4, 22, 20, INK); c.rect(4, 6, 20, 13, (138, 226, 52))
    for x in (5, 10, 15):
        c.circle(x + 2, 16.5, 1.6, ORANGE)
    return c


def icon_restore():
    c = Canvas(24)
    c.ring(12, 13, 9, 2.5, GREEN); c.rect(10.8, 2, 13.2, 13, GREEN)
    return c


def icon_event():
    c = Canvas(24); document(c, fold=False)
    for y in (6, 10, 14, 18):
        c.rect(8, y, 17, y + 1.5, GREY)
    c.polygon([(13, 14), (22, 14), (17.5, 21)], BLUE)
    return c


def icon_reset():
    c = Canvas(24)
    c.line(5, 5, 19, 19, 4, RED); c.line(19, 5, 5, 19, 4, RED)
    return c


def icon_clock():
    c = Canvas(24); c.circle(12, 12, 10, INK); c.circle(12, 12, 8.5, PAPER)
    c.line(12, 12, 12, 6, 2, INK); c.line(12, 12, 16, 14, 2, INK)
    return c


def key(color):
    c = Canvas(24)
    c.ring(7, 12, 5, 2.5, color); c.line(11.5, 12, 22, 12, 2.5, color)
    c.rect(17, 12, 19, 17, color); c.rect(20.5, 12, 22, 16, color)
    return c


def icon_password():
    return key(YELLOW)


def icon_help():
    c = Canvas(24); c.circle(12, 12, 10, BLUE)
    c.ring(12, 9, 4, 2, PAPER); c.rect(7, 9, 12, 13, BLUE); c.rect(11, 12, 13, 15, PAPER)
    c.circle(12, 18, 1.4, PAPER)
    return c


def led(color):
    c = Canvas(24); c.circle(12, 12, 9, INK); c.circle(12, 12, 7.5, color)
    c.circle(9.5, 9.5, 2.2, (255, 255, 255))
    return c


def icon_ups():
    c = Canvas(24)
    c.rect(5, 2, 19, 22, INK); c.rect(7, 4, 17, 9, (138, 226, 52))
    c.circle(12, 15, 3, GREEN); c.rect(11.3, 11, 12.7, 15, PAPER)
    return c


def icon_file():
    c = Canvas(24); document(c)
    for y in (11, 14, 17):
        c.rect(8, y, 17, y + 1.2, GREY)
    return c


def icon_program():
    c = Canvas(64)
    c.rect(12, 4, 52, 60, INK); c.rect(17, 9, 47, 24, (138, 226, 52))
    c.circle(32, 41, 10, GREEN); c.circle(32, 41, 6.5, INK); c.rect(29.5, 28, 34.5, 41, GREEN)
    return c


ICONS = {
    "new": icon_new, "open": icon_open, "save": icon_save, "download": icon_download,
    "upload": icon_upload, "print": icon_print, "exit": icon_exit, "connect": icon_connect,
    "disconnect": icon_disconnect, "settings": icon_settings, "statistics": icon_statistics,
    "date": icon_date, "batttest": icon_batttest, "battend": icon_battend, "charge": icon_charge,
    "testpanel": icon_testpanel, "restore": icon_restore, "event": icon_event,
    "reset": icon_reset, "clock": icon_clock, "password": icon_password, "help": icon_help,
    "led_green": lambda: led((78, 220, 6)), "led_red": lambda: led(RED),
    "key_user": lambda: key(GREY), "key_service": lambda: key(YELLOW),
    "key_advanced": lambda: key(RED), "ups": icon_ups, "file": icon_file,
    "marvolen": icon_program,
}

if __name__ == "__main__":
    os.makedirs(os.path.join(HERE, "icons"), exist_ok=True)
    for name, fn in ICONS.items():
        fn().save(name)
    with open(os.path.join(HERE, "marvolen.qrc"), "w") as f:
        f.write("<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n  <qresource prefix=\"/icons\">\n")
        for name in ICONS:
            f.write(f"    <file alias=\"{name}.png\">icons/{name}.png</file>\n")
        f.write("  </qresource>\n</RCC>\n")
