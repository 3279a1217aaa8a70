#!/usr/bin/env python3
"""Draws the program icon (a six-ring molecule on a teal tile with a check
mark) at 16 and 32 pixels and writes resources/quarnelle.ico.

    python3 scripts/make-icon.py [output.ico]
"""
import math
import struct
import sys

TILE = (0x8B, 0x6F, 0x1F)      # BGR of #1F6F8B
BOND = (0xFF, 0xFF, 0xFF)
CHECK = (0x2B, 0xB8, 0xF2)     # BGR of #F2B82B


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def inside_rounded_tile(x, y, radius):
    cx = min(max(x, radius), 1 - radius)
    cy = min(max(y, radius), 1 - radius)
    return math.hypot(x - cx, y - cy) <= radius


def shade(x, y, size):
    """Colour and coverage of one sample point in unit coordinates."""
    if not inside_rounded_tile(x, y, 0.18):
        return None
    line = 1.6 / size + 0.03
    ring = [(0.42 + 0.27 * math.cos(math.pi / 6 + k * math.pi / 3),
             0.45 + 0.27 * math.sin(math.pi / 6 + k * math.pi / 3)) for k in range(6)]
    check = [(0.56, 0.80), (0.68, 0.90), (0.92, 0.62)]
    for (ax, ay), (bx, by) in zip(check, check[1:]):
        if segment_distance(x, y, ax, ay, bx, by) <= line * 0.75:
            return CHECK
    for k in range(6):
        ax, ay = ring[k]
        bx, by = ring[(k + 1) % 6]
        if segment_distance(x, y, ax, ay, bx, by) <= line / 2:
            return BOND
        if math.hypot(x - ax, y - ay) <= line * 0.9:
            return BOND
    return TILE


def render(size, samples=4):
    pixels = []
    for row in range(size):
        for col in range(size):
            acc = [0.0, 0.0, 0.0]
            hits = 0
            for sy in range(samples):
                for sx in range(samples):
                    colour = shade((col + (sx + 0.5) / samples) / size,
                                   (row + (sy + 0.5) / samples) / size, size)
                    if colour is not None:
                        hits += 1
                        for i in range(3):
                            acc[i] += colour[i]
            alpha = round(255 * hits / samples ** 2)
            bgr = [round(c / hits) if hits else 0 for c in acc]
            pixels.append((bgr[0], bgr[1], bgr[2], alpha))
    return pixels


def bitmap_entry(size):
    pixels = render(size)
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    rows = []
    for row in reversed(range(size)):   # bottom-up
        rows.append(b''.join(struct.pack('<BBBB', *pixels[row * size + col]) for col in range(size)))
    mask_stride = ((size + 31) // 32) * 4
    mask = b'\0' * mask_stride * size   # the alpha channel decides
    return header + b''.join(rows) + mask


def main():
    output = sys.argv[1] if len(sys.argv) > 1 else 'resources/quarnelle.ico'
    images = [bitmap_entry(size) for size in (16, 32)]
    data = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, image in zip((16, 32), images):
        data += struct.pack('<BBBBHHII', size, size, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    with open(output, 'wb') as out:
        out.write(data + b''.join(images))


if __name__ == '__main__':
    main()
