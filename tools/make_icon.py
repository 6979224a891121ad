#!/usr/bin/env python3
"""Draw the Quorvel icons in code and write them as 32x32, 16-colour .ico files.

Pictures:
  product  - dark blue shield with a gold key on it (the Qvl32 library mark)
  pilotex  - a small application window with a green check mark (the demo app)

Regenerate (from the repository root):
  python3 tools/make_icon.py signin/qvl32.ico
  python3 tools/make_icon.py demo/pilotex.ico --picture pilotex
Verify that a committed file is up to date:
  python3 tools/make_icon.py --check signin/qvl32.ico
  python3 tools/make_icon.py --check demo/pilotex.ico --picture pilotex
"""
import argparse
import struct
import sys

SIZE = 32
# The standard 16-colour Windows/VGA palette, as (R, G, B).
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, DRED, DGREEN, OLIVE, NAVY, PURPLE, TEAL, SILVER = range(8)
GREY, RED, GREEN, YELLOW, BLUE, MAGENTA, CYAN, WHITE = range(8, 16)


class Canvas:
    """A 32x32 grid of palette indices; None means transparent."""

    def __init__(self):
        self.px = [[None] * SIZE for _ in range(SIZE)]

    def fill(self, colour, inside):
        """Paint every pixel whose centre satisfies inside(x, y)."""
        for y in range(SIZE):
            for x in range(SIZE):
                if inside(x + 0.5, y + 0.5):
                    self.px[y][x] = colour

    def rect(self, colour, x0, y0, x1, y1):  # inclusive pixel bounds
        self.fill(colour, lambda x, y: x0 <= x < x1 + 1 and y0 <= y < y1 + 1)

    def disc(self, colour, cx, cy, r):
        self.fill(colour, lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r)

    def line(self, colour, x0, y0, x1, y1, width):
        """A thick straight stroke from (x0, y0) to (x1, y1)."""
        dx, dy = x1 - x0, y1 - y0
        length2 = dx * dx + dy * dy

        def near(x, y):
            t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / length2))
            ex, ey = x - (x0 + t * dx), y - (y0 + t * dy)
            return ex * ex + ey * ey <= (width / 2) ** 2
        self.fill(colour, near)

    def outline(self, colour):
        """Recolour opaque pixels that touch a transparent pixel or the edge."""
        def at(x, y):
            return self.px[y][x] if 0 <= x < SIZE and 0 <= y < SIZE else None
        for x, y in [(x, y) for y in range(SIZE) for x in range(SIZE)
                     if at(x, y) is not None and None in
                     (at(x - 1, y), at(x + 1, y), at(x, y - 1), at(x, y + 1))]:
            self.px[y][x] = colour


def shield(x, y, inset=0.0):
    """Is (x, y) inside the shield, at least `inset` pixels from its edge?"""
    def inside(px, py):
        if py < 2 or py > 30:
            return False
        if py < 17:
            half = 13 - max(0, 4 - py) * 1.5  # trimmed top corners
        else:
            half = 13 * (1 - ((py - 17) / 13.2) ** 2)
        return abs(px - 16) <= half
    ring = [(0, 0), (1, 0), (-1, 0), (0, 1), (0, -1),
            (.7, .7), (-.7, .7), (.7, -.7), (-.7, -.7)]
    return all(inside(x + dx * inset, y + dy * inset) for dx, dy in ring)


def draw_product(c):
    c.fill(NAVY, shield)
    c.fill(BLUE, lambda x, y: shield(x, y, 1.5))
    c.fill(NAVY, lambda x, y: shield(x, y, 2.5))
    c.outline(BLACK)
    # The key: a ring bow, a shaft and two teeth, with a darker shadow.
    for colour, d in ((OLIVE, 1), (YELLOW, 0)):
        c.disc(colour, 16 + d, 10.5 + d, 5)
        c.rect(colour, 15 + d, 14 + d, 17 + d, 25 + d)
        c.rect(colour, 18 + d, 20 + d, 20 + d, 21 + d)
        c.rect(colour, 18 + d, 23 + d, 21 + d, 24 + d)
    c.disc(NAVY, 16, 10.5, 2.3)


def draw_pilotex(c):
    c.rect(SILVER, 2, 4, 29, 27)            # window frame
    c.rect(NAVY, 3, 5, 28, 9)               # title bar
    c.rect(SILVER, 25, 6, 27, 8)            # close box
    c.rect(WHITE, 4, 11, 27, 26)            # client area
    c.rect(GREY, 4, 11, 27, 11)
    c.rect(GREY, 4, 11, 4, 26)
    c.line(DGREEN, 9, 18.5, 14, 23.5, 3.2)  # the check mark
    c.line(DGREEN, 14, 23.5, 23.5, 13.5, 3.2)
    c.outline(BLACK)


PICTURES = {"product": draw_product, "pilotex": draw_pilotex}


def build_ico(picture):
    c = Canvas()
    PICTURES[picture](c)
    rows = c.px[::-1]  # bitmaps are stored bottom-up
    xor = bytearray()
    mask = bytearray()
    for row in rows:
        idx = [0 if p is None else p for p in row]
        xor += bytes(idx[i] << 4 | idx[i + 1] for i in range(0, SIZE, 2))
        bits = int("".join("1" if p is None else "0" for p in row), 2)
        mask += bits.to_bytes(SIZE // 8, "big")  # 4 bytes: already padded
    palette = b"".join(bytes((b, g, r, 0)) for r, g, b in PALETTE)
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 4, 0,
                         len(xor) + len(mask), 0, 0, 16, 0)
    image = header + palette + bytes(xor) + bytes(mask)
    icondir = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 16, 0, 1, 4, len(image), 22)
    return icondir + entry + image


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("file", help="the .ico file to write (or to check)")
    ap.add_argument("--check", action="store_true",
                    help="compare FILE with the generated icon instead of writing it")
    ap.add_argument("--picture", choices=sorted(PICTURES), default="product")
    args = ap.parse_args()
    data = build_ico(args.picture)
    if not args.check:
        with open(args.file, "wb") as f:
            f.write(data)
        return 0
    try:
        with open(args.file, "rb") as f:
            current = f.read()
    except OSError as e:
        print(f"{args.file}: cannot read: {e}", file=sys.stderr)
        return 1
    if current != data:
        print(f"{args.file}: differs from the '{args.picture}' icon; "
              f"regenerate with: python3 tools/make_icon.py {args.file} "
              f"--picture {args.picture}", file=sys.stderr)
        return 1
    print(f"{args.file}: up to date")
    return 0


if __name__ == "__main__":
    sys.exit(main())
