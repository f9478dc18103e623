#!/usr/bin/python3
"""Measures animated GIFs against the frames they were made from.

gif_quality.py FRAME_PATTERN GIF... prints per GIF: size in bytes, PSNR over all frames
(red, green and blue of every pixel), and the share of still pixels (same source colour
as in the previous frame) whose shown colour changes from one GIF frame to the next.
Frames are decoded with Pillow, which draws each GIF frame over the previous one.
"""
import math
import os
import sys

from PIL import Image, ImageChops, ImageSequence, ImageStat


def gif_frames(path):
    with Image.open(path) as im:
        return [f.convert("RGB") for f in ImageSequence.Iterator(im)]


def changed_mask(a, b):
    # 255 where any channel differs.
    d = ImageChops.difference(a, b).convert("L", (1000, 1000, 1000, 0))
    return d.point(lambda v: 255 if v else 0)


def measure(pattern, gif):
    sources = []
    i = 0
    while os.path.exists(pattern % i):
        sources.append(Image.open(pattern % i).convert("RGB"))
        i += 1
    shown = gif_frames(gif)
    if len(shown) != len(sources):
        raise SystemExit(f"{gif}: {len(shown)} frames, the source has {len(sources)}")
    square = 0.0
    values = 0
    still = moved = 0
    for k, (s, g) in enumerate(zip(sources, shown)):
        if s.size != g.size:
            raise SystemExit(f"{gif}: frame {k} is {g.size}, the source {s.size}")
        d = ImageChops.difference(s, g)
        square += sum(ImageStat.Stat(d).sum2)
        values += s.size[0] * s.size[1] * 3
        if k > 0:
            still_mask = ImageChops.invert(changed_mask(s, sources[k - 1]))
            shown_mask = changed_mask(g, shown[k - 1])
            still += ImageStat.Stat(still_mask).sum[0] / 255
            moved += ImageStat.Stat(ImageChops.multiply(still_mask, shown_mask)).sum[0] / 255
    mse = square / values
    psnr = float("inf") if mse == 0 else 10 * math.log10(255 * 255 / mse)
    share = 100.0 * moved / still if still else 0.0
    return os.path.getsize(gif), psnr, share, int(still)


def main():
    if len(sys.argv) < 3:
        raise SystemExit(__doc__)
    print(f"{'file':40} {'bytes':>10} {'PSNR dB':>8} {'still changed %':>16} {'still px':>10}")
    for gif in sys.argv[2:]:
        size, psnr, share, still = measure(sys.argv[1], gif)
        print(f"{os.path.basename(gif):40} {size:10d} {psnr:8.2f} {share:16.2f} {still:10d}")


if __name__ == "__main__":
    main()
