#!/usr/bin/env python3
"""Draws Brenvik's small pictures as PNG files: the folder button's active and inactive
pictures (17 x 17, magenta background as the see-through colour) and the program icon.
Run it from this folder after changing a drawing; the PNG files are kept in the repository."""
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


def folder(colours):
    return [[colours[ch] for ch in line] for line in FOLDER]


def icon():
    # 32 x 32: a photograph frame with a smaller copy of it, on a blue tile.
    size = 32
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            colour = (32, 96, 176)
            if 3 <= x <= 28 and 5 <= y <= 26:
                colour = (250, 250, 250)
            if 5 <= x <= 26 and 7 <= y <= 24:
                colour = (120, 190, 240) if y < 17 else (70, 150, 60)
            if 14 <= x <= 26 and 15 <= y <= 24:
                colour = (240, 200, 48)
            if 16 <= x <= 24 and 17 <= y <= 22:
                colour = (120, 190, 240) if y < 20 else (70, 150, 60)
            row.append(colour)
        rows.append(row)
    return rows


write_png("FolderActive.png", folder(ACTIVE))
write_png("FolderInactive.png", folder(INACTIVE))
write_png("Brenvik.png", icon())
