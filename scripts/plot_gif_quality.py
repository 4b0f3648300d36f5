#!/usr/bin/python3
"""Bytes against PSNR per film, ours beside the peers, from bench_gif_quality's table.

    FW_BENCH_TSV=docs/gif-quality.tsv build/release/bench/gif/bench_gif_quality
    scripts/plot_gif_quality.py docs/gif-quality.tsv docs/gif-quality.png

One panel per film (its kind in the title); one curve per maker and setting family:
ours by --lossy N, gifsicle --lossy N on our lossless file, ffmpeg's two-pass palette
by its number of colours, once per dither. Up and to the left is better.
"""
import csv
import sys
from collections import defaultdict

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402


def curve_name(who, setting):
    if who == "ffmpeg two-pass":
        return "ffmpeg two-pass, dither " + setting.split(", ")[1]
    return who


def main(tsv, png):
    films = {}
    curves = defaultdict(lambda: defaultdict(list))
    with open(tsv, newline="") as f:
        for row in csv.DictReader(f, delimiter="\t"):
            bytes_, psnr = float(row["bytes"]), float(row["psnr_db"])
            if bytes_ <= 0:
                continue
            films.setdefault(row["film"], row["kind"])
            curves[row["film"]][curve_name(row["who"], row["setting"])].append((bytes_, psnr, row["setting"]))
    style = {
        "Best": dict(color="tab:red", marker="o", linewidth=2.2),
        "Photo": dict(color="tab:orange", marker="D", linewidth=1.6),
        "gifsicle --lossy": dict(color="tab:green", marker="s"),
        "ffmpeg two-pass, dither none": dict(color="tab:blue", marker="^"),
        "ffmpeg two-pass, dither sierra2_4a": dict(color="tab:purple", marker="v"),
        "ffmpeg two-pass, dither bayer": dict(color="tab:gray", marker="x"),
    }
    n = len(films)
    cols = 2 if n > 1 else 1
    rows = (n + cols - 1) // cols
    fig, axes = plt.subplots(rows, cols, figsize=(7 * cols, 5 * rows), squeeze=False)
    for ax, (film, kind) in zip(axes.flat, films.items()):
        for name, points in sorted(curves[film].items()):
            points.sort()
            xs = [p[0] / 1024 for p in points]
            ys = [p[1] for p in points]
            ax.plot(xs, ys, label=name, **style.get(name, {}))
        ax.set_xscale("log")
        ax.set_xlabel("file size, KiB (log)")
        ax.set_ylabel("PSNR, dB")
        ax.set_title(f"{film} ({kind})")
        ax.grid(True, which="both", alpha=0.3)
        ax.legend(fontsize=8, loc="lower right")
    for ax in list(axes.flat)[n:]:
        ax.axis("off")
    fig.suptitle("Animated GIF: bytes against PSNR (ours: --lossy 0, 20, 40, 80, 160)")
    fig.tight_layout()
    fig.savefig(png, dpi=90)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: plot_gif_quality.py TABLE.tsv OUT.png")
    main(sys.argv[1], sys.argv[2])
