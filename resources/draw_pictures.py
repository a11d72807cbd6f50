#!/usr/bin/env python3
"""Draws the folder button's active and inactive pictures as PNG files: 17 x 17 from the
pixel drawing below, and 34 x 34 for screens of twice the density (the "@2x" files) from
the same shapes drawn with one-pixel outlines. Magenta is the see-through colour, so no
edge is blended into it. Run it from this folder after changing a drawing; the PNG files
are kept in the repository."""
import struct
import zlib

FOLDER = [
    ".................",
    "...........g.....",
    "...........gg....",
    ".....gggggggGg...",
    ".....gGGGGGGGGg..",
    ".....gggggggGg...",
    ".kkkk......gg....",
    "kyyyyk.....g.....",
    "kyYYYYkkkkkkk....",
    "kyYkkkkkkkkkkkkk.",
    "kyYkYYYYYYYYYYYk.",
    "kyk.YYYYYYYYYYk..",
    "kykYYYYYYYYYYYk..",
    "kyYYYYYYYYYYYk...",
    "kkYYYYYYYYYYYk...",
    "kkkkkkkkkkkkk....",
    ".................",
]

ACTIVE = {
    ".": (255, 0, 255),
    "k": (96, 64, 0),
    "y": (255, 255, 160),
    "Y": (240, 200, 48),
    "g": (0, 96, 0),
    "G": (0, 200, 0),
}

# The same picture in pale tones for the disabled button.
INACTIVE = {
    ".": (255, 0, 255),
    "k": (168, 160, 144),
    "y": (248, 248, 236),
    "Y": (232, 224, 200),
    "g": (160, 184, 160),
    "G": (200, 224, 200),
}


def write_png(path, rows):
    height = len(rows)
    width = len(rows[0])
    raw = b"".join(b"\x00" + bytes(c for pixel in row for c in pixel) for row in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", header))
        out.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        out.write(chunk(b"IEND", b""))


# The same picture as shapes, in the 17 x 17 grid's units (a pixel spans x to x + 1):
# (fill, outline, polygon), painted in this order.
SHAPES = [
    # The folder's back with its tab.
    ("Y", "k", [(0, 7), (1, 6), (5, 6), (6, 8), (13, 8), (13, 16), (0, 16)]),
    # The open front, slanting down to the left.
    ("Y", "k", [(3, 9), (16, 9), (12.5, 16), (0, 16)]),
    # The arrow: shaft and head.
    ("G", "g", [(5, 3), (11, 3), (11, 1), (15.5, 4.5), (11, 8), (11, 6), (5, 6)]),
]
# The back's lit inner edge, along its left and top outline.
BACK_LIGHT = "y"


def inside(polygon, x, y):
    """Even-odd rule at the point (x, y)."""
    result = False
    for (x1, y1), (x2, y2) in zip(polygon, polygon[1:] + polygon[:1]):
        if (y1 > y) != (y2 > y) and x < x1 + (y - y1) * (x2 - x1) / (y2 - y1):
            result = not result
    return result


def folder_at(scale):
    """The shapes drawn at scale device pixels per grid unit, sampled at pixel centres (no
    blending), each with a one-pixel outline."""
    size = 17 * scale
    grid = [["." for _ in range(size)] for _ in range(size)]
    for index, (fill, outline, polygon) in enumerate(SHAPES):
        covered = [[inside(polygon, (x + 0.5) / scale, (y + 0.5) / scale) for x in range(size)]
                   for y in range(size)]

        def covers(x, y):
            return 0 <= x < size and 0 <= y < size and covered[y][x]

        for y in range(size):
            for x in range(size):
                if not covered[y][x]:
                    continue
                edge = not all(covers(x + dx, y + dy)
                               for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)))
                lit = index == 0 and (not covers(x - 2, y) or not covers(x, y - 2))
                grid[y][x] = outline if edge else (BACK_LIGHT if lit else fill)
    return ["".join(row) for row in grid]


def folder(colours, drawing=None):
    return [[colours[ch] for ch in line] for line in (drawing or FOLDER)]


write_png("FolderActive.png", folder(ACTIVE))
write_png("FolderInactive.png", folder(INACTIVE))
write_png("FolderActive@2x.png", folder(ACTIVE, folder_at(2)))
write_png("FolderInactive@2x.png", folder(INACTIVE, folder_at(2)))
