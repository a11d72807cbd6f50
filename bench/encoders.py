#!/usr/bin/python3
"""encoders.py - the PNG, WebP and AVIF writers against the libraries' own tools at equal
settings, in one run, the items interleaved round by round.

Usage: bench/encoders.py [ENCODE_FILE]
  ENCODE_FILE is the writers as a command (default: build/bench/encode-file of this checkout).
Environment:
  RUNS=11           rounds; round 0 is a warm-up and not counted
  PHOTO=FILE        the photograph, a JPEG of at least 1600 x 1200 (default: the shared test
                    data's exif-orientation-examples/Landscape_1.jpg)
  QUALITY=80        the WebP and AVIF quality
  ITEMS="WebP AVIF PNG"  the formats to time

The pictures: the photograph's top-left 1600 x 1200, and that scaled to 800 x 600 (djpeg,
pamcut, pamscale), as PNG files. Each is written as
  WebP  by encode-file webp Q            and by cwebp -q Q (libwebp's defaults, one thread)
  AVIF  by encode-file avif Q            and by heif-enc -q Q -p speed=8 -p threads=2
                                            -p chroma=420 (the writer's libheif settings)
  PNG   by encode-file png               and by Pillow's PNG writer at the writer's zlib level
                                            (Pillow chooses each row's filter itself)
WebP and AVIF: the processor time (user + system) of the whole process, both starting,
reading the PNG file, encoding and writing. PNG: the processor time of reading, encoding and
writing inside the process, as encode-file reports it and as this script measures Pillow's
Image.open(...).save(...) (Python's start would otherwise dwarf the work). The "start" rows
time each program doing nothing (encode-file without arguments, cwebp -version, heif-enc
without arguments): what loading it and its libraries costs, part of the WebP and AVIF rows;
"net" is their ratio with each program's start taken off (encode-file links every library
of the imaging layer, libheif's codecs among them). Medians over the rounds, the ratios
(ours / tool) taken per round; bytes of each output. Needs python3-pil, webp,
libheif-examples, libjpeg-turbo-progs and netpbm.
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
ENCODE_FILE = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                              os.path.join(HERE, "..", "build", "bench", "encode-file"))
RUNS = int(os.environ.get("RUNS", "11"))
QUALITY = int(os.environ.get("QUALITY", "80"))
ITEMS = os.environ.get("ITEMS", "WebP AVIF PNG").split()
PHOTO = os.environ.get("PHOTO", os.path.join(HERE, "..", "..", "shared", "testdata",
                                             "exif-orientation-examples", "Landscape_1.jpg"))
# The PNG writer's zlib level (src/imaging/PngWriter.cpp).
PNG_LEVEL = 3


def child_seconds(command, check=True):
    """Runs command; its processor time (user + system) in seconds."""
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    if check and process.returncode != 0:
        raise subprocess.CalledProcessError(process.returncode, command)
    return usage.ru_utime + usage.ru_stime


def encode_file_seconds(command):
    """Runs encode-file; the processor time it reports for its work, in seconds."""
    output = subprocess.run(command, check=True, capture_output=True, text=True).stdout
    return float(output) / 1000


def pillow_seconds(source, target):
    start = time.process_time()
    Image.open(source).save(target, "PNG", compress_level=PNG_LEVEL)
    return time.process_time() - start


def make_pictures(work):
    big = os.path.join(work, "photo1600.png")
    small = os.path.join(work, "photo800.png")
    subprocess.run(f"djpeg '{PHOTO}' | pamcut -left 0 -top 0 -width 1600 -height 1200 "
                   f"| pnmtopng > '{big}'", shell=True, check=True)
    subprocess.run(f"pngtopam '{big}' | pamscale -width 800 -height 600 | pnmtopng > '{small}'",
                   shell=True, check=True)
    return [("800x600", small), ("1600x1200", big)]


def items(work, pictures):
    """(name, ours, theirs, ours' output, theirs' output): two callables timing one run each;
    and the programs' starts: the processor time of each command doing nothing."""
    made = [("start (no work)", lambda: child_seconds([ENCODE_FILE], check=False),
             lambda: child_seconds(["cwebp", "-version"]), None, None),
            ("start (no work) ", lambda: child_seconds([ENCODE_FILE], check=False),
             lambda: child_seconds(["heif-enc"], check=False), None, None)]
    for size, source in pictures:
        out = os.path.join(work, size)
        made.append((f"WebP q{QUALITY} {size}",
                     lambda s=source, o=out: child_seconds(
                         [ENCODE_FILE, "webp", str(QUALITY), s, o + ".ours.webp"]),
                     lambda s=source, o=out: child_seconds(
                         ["cwebp", "-quiet", "-q", str(QUALITY), s, "-o", o + ".tool.webp"]),
                     out + ".ours.webp", out + ".tool.webp"))
        made.append((f"AVIF q{QUALITY} {size}",
                     lambda s=source, o=out: child_seconds(
                         [ENCODE_FILE, "avif", str(QUALITY), s, o + ".ours.avif"]),
                     lambda s=source, o=out: child_seconds(
                         ["heif-enc", "-q", str(QUALITY), "-p", "speed=8", "-p", "threads=2",
                          "-p", "chroma=420", s, "-o", o + ".tool.avif"]),
                     out + ".ours.avif", out + ".tool.avif"))
        made.append((f"PNG level {PNG_LEVEL} {size}",
                     lambda s=source, o=out: encode_file_seconds(
                         [ENCODE_FILE, "png", "0", s, o + ".ours.png"]),
                     lambda s=source, o=out: pillow_seconds(s, o + ".tool.png"),
                     out + ".ours.png", out + ".tool.png"))
    return made


def main():
    with tempfile.TemporaryDirectory(prefix="brenvik-encoders.") as work:
        pictures = make_pictures(work)
        made = [item for item in items(work, pictures)
                if item[0].startswith("start") or item[0].split()[0] in ITEMS]
        times = {name: ([], []) for name, *_ in made}
        for round_ in range(RUNS):
            for name, ours, theirs, _, _ in made:
                # Alternate who goes first, so that neither always finds the caches warm.
                first, second = (ours, theirs) if round_ % 2 == 0 else (theirs, ours)
                a, b = first(), second()
                mine, tool = (a, b) if round_ % 2 == 0 else (b, a)
                if round_ > 0:
                    times[name][0].append(mine)
                    times[name][1].append(tool)
        print(f"{'item':<24} {'ours ms':>9} {'tool ms':>9} {'ratio':>6} {'net':>6} "
              f"{'ours bytes':>11} {'tool bytes':>11}   tool")
        tools = {"start (no work) ": "heif-enc", "start": "cwebp", "WebP": "cwebp",
                 "AVIF": "heif-enc", "PNG ": "Pillow"}
        starts = {"cwebp": "start (no work)", "heif-enc": "start (no work) "}
        for name, _, _, ours_file, tool_file in made:
            mine, tool = times[name]
            ratio = statistics.median(m / t for m, t in zip(mine, tool))
            label = next(v for k, v in tools.items() if name.startswith(k))
            net = ""
            if ours_file and label in starts:
                # Each round's own start times taken off the same round's work.
                my_start, tool_start = times[starts[label]]
                net = f"{statistics.median((m - ms) / (t - ts) for m, t, ms, ts in zip(mine, tool, my_start, tool_start)):6.2f}"
            sizes = (f"{os.path.getsize(ours_file):11d} {os.path.getsize(tool_file):11d}"
                     if ours_file else f"{'':11} {'':11}")
            print(f"{name:<24} {statistics.median(mine) * 1e3:9.1f} "
                  f"{statistics.median(tool) * 1e3:9.1f} {ratio:6.2f} {net:>6} {sizes}   {label}")

if __name__ == "__main__":
    main()
