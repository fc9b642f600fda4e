#!/usr/bin/env python3
"""Draws tsimport's icon, a survey target (a ring and cross hairs on a round plate), into tsimport.ico
at 16, 32 and 48 pixels as bitmaps and at 256 pixels as PNG, which Explorer's large icons and
high-DPI screens use. Run it again after changing the drawing; the build uses the committed file.
Usage: python3 make_icon.py [OUTPUT]"""
import math
import struct
import sys
import zlib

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


def pixel_rows(size):
    """Top-down rows of (r, g, b, a) pixels."""
    rows = []
    for row in range(size):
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
                pixels += bytes((r, g, b, round(255 * covered / SAMPLES**2)))
        rows.append(bytes(pixels))
    return rows


def bitmap(size):
    """Bottom-up BGRA rows, as an icon's bitmap holds them."""
    rows = []
    for rgba in reversed(pixel_rows(size)):
        bgra = bytearray(rgba)
        bgra[0::4], bgra[2::4] = rgba[2::4], rgba[0::4]
        rows.append(bytes(bgra))
    xor = b"".join(rows)
    mask_stride = ((size + 31) // 32) * 4  # the AND mask, unused with alpha, still has to be there
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(xor), 0, 0, 0, 0)
    return header + xor + bytes(mask_stride * size)


def png(size):
    """The image as a PNG file: 8-bit RGBA, no filter."""
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    raw = b"".join(b"\0" + row for row in pixel_rows(size))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def main():
    output = sys.argv[1] if len(sys.argv) > 1 else "tsimport.ico"
    sizes = (16, 32, 48, 256)
    images = [png(size) if size >= 256 else bitmap(size) for size in sizes]
    data = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for size, entry in zip(sizes, images):
        # A width and height of 256 are written as 0.
        data += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(entry), offset)
        offset += len(entry)
    with open(output, "wb") as f:
        f.write(data + b"".join(images))


if __name__ == "__main__":
    main()
