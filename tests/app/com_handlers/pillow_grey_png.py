#!/usr/bin/env python3
"""The image path's conversion in Pillow, for the benchmark beside ours: a width x height RGB page
image (the raw pixels the benchmark wrote to a file) to grey, Lanczos-resized so that its longer side is
1000 pixels, written as PNG to memory. Prints the seconds of the conversion alone and the extra
peak memory (KiB) it took over the pixels already in memory."""
import io
import sys
import time

from PIL import Image


def rss_kib(field):
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(field):
                return int(line.split()[1])
    return 0


def main():
    path, width, height = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    with open(path, "rb") as raw:
        pixels = raw.read()
    before = rss_kib("VmRSS:")
    start = time.perf_counter()
    image = Image.frombytes("RGB", (width, height), pixels)
    grey = image.convert("L")
    scale = 1000 / max(width, height)
    small = grey.resize((int(width * scale), int(height * scale)), Image.LANCZOS)
    buffer = io.BytesIO()
    small.save(buffer, format="PNG")
    seconds = time.perf_counter() - start
    peak = rss_kib("VmHWM:") - before
    print(seconds, peak)


if __name__ == "__main__":
    main()
