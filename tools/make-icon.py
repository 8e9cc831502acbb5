#!/usr/bin/env python3
"""Draws the program's icon: a teal disc with vibration waves, 32 x 32, 32 bits per pixel.

Writes resources/MAINICON.ico. Run it again only to change the picture.
"""
import math
import struct
import sys
from pathlib import Path

SIZE = 32


def pixel(x, y):
    """BGRA of the pixel whose centre is (x + 0.5, y + 0.5), y counted from the top."""
    cx, cy = x + 0.5 - SIZE / 2, y + 0.5 - SIZE / 2
    r = math.hypot(cx, cy)
    # Anti-aliased disc edge.
    alpha = max(0.0, min(1.0, 15.5 - r))
    if alpha == 0:
        return (0, 0, 0, 0)
    teal, navy, white = (128, 128, 0), (128, 0, 0), (255, 255, 255)
    colour = teal
    # Three arcs on each side of a centre dot: the cape shaking.
    if r < 3.2:
        colour = white
    else:
        angle = math.degrees(math.atan2(cy, abs(cx)))
        if abs(angle) < 45:
            for ring in (6.5, 10.0, 13.5):
                if abs(r - ring) < 1.0:
                    colour = white
    if r > 14.5:
        colour = navy
    b, g, rr = colour
    return (b, g, rr, int(round(alpha * 255)))


def icon_bytes():
    rows = []
    for y in reversed(range(SIZE)):  # bottom-up, as bitmaps are stored
        rows.append(b"".join(struct.pack("4B", *pixel(x, y)) for x in range(SIZE)))
    xor = b"".join(rows)
    and_mask = b"\x00" * (SIZE * 4)  # 32 pixels a row = 4 bytes; alpha does the masking
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 32, 0, len(xor) + len(and_mask),
                         0, 0, 0, 0)
    image = header + xor + and_mask
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 1, 32, len(image), 6 + 16)
    return directory + entry + image


if __name__ == "__main__":
    out = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).parent.parent / "resources" / "MAINICON.ico")
    out.write_bytes(icon_bytes())
