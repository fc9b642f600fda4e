#!/usr/bin/env python3
"""Draws tsimport's icon, a survey target (a ring and cross hairs on a round plate), into tsimport.ico
at 16, 32 and 48 pixels. Run it again after changing the drawing; the build uses the committed file.
Usage: python3 make_icon.py [OUTPUT]"""
import math
import struct
import sys

PLATE = (0x2E, 0x6B, 0x8F)  # dark steel blue
MARK = (0xFF, 0xFF, 0xFF)
SAMPLES = 4  # per pixel and axis, for smooth edges


def colour_at(x, y):
    """The colour and coverage at a point of the unit square, centre (0.5, 0.5)."""
    dx, dy = x - 0.5, y - 0.5
    r = math.hypot(dx, dy)
    if r > 0.47:
        return None
    on_ring = 0.22 <= r <= 0.30
    on_hair = (abs(dx) <= 0.035 or abs(dy) <= 0.035) and r <= 0.42
    return MARK if on_ring or on_hair else PLATE


def image(size):
    """Bottom-up BGRA rows, as an icon's bitmap holds them."""
    rows = []
    for row in range(size - 1, -1, -1):
        pixels = bytearray()
        for column in range(size):
            total = [0, 0, 0]
            covered = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    c = colour_at((column + (sx + 0.5) / SAMPLES) / size, (row + (sy + 0.5) / SAMPLES) / size)
                    if c is not None:
                        covered += 1
                        total = [t + v for t, v in zip(total, c)]
            if covered == 0:
                pixels += bytes(4)
            else:
                r, g, b = (round(t / covered) for t in total)
                pixels += bytes((b, g, r, round(255 * covered / SAMPLES**2)))
        rows.append(bytes(pixels))
    xor = b"".join(rows)
    mask_stride = ((size + 31) // 32) * 4  # the AND mask, unused with alpha, still has to be there
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(xor), 0, 0, 0, 0)
    return header + xor + bytes(mask_stride * size)


def main():
    output = sys.argv[1] if len(sys.argv) > 1 else "tsimport.ico"
    sizes = (16, 32, 48)
    images = [image(size) for size in sizes]
    data = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for size, bitmap in zip(sizes, images):
        data += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(bitmap), offset)
        offset += len(bitmap)
    with open(output, "wb") as f:
        f.write(data + b"".join(images))


if __name__ == "__main__":
    main()
