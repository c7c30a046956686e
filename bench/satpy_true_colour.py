#!/usr/bin/env python3
"""satpy's true_color_nocorr from one scan's ABI L1b bands 1, 2 and 3, written as satpy's
simple_image writer writes it: the peer of `skyvane-convert --true-colour`.

Usage: satpy_true_colour.py RESOLUTION OUTPUT.png FILE...
  RESOLUTION 1000 resamples to the 1 km grid of bands 1 and 3 (band 2 aggregated), 500 to band 2's
  grid; dask uses every core. Prints the seconds it took.
"""
import sys
import time

from satpy import Scene


def main():
    resolution, output, files = int(sys.argv[1]), sys.argv[2], sys.argv[3:]
    start = time.monotonic()
    scene = Scene(reader="abi_l1b", filenames=files)
    scene.load(["true_color_nocorr"])
    # The finest area of the loaded bands for 500, the coarsest for 1000.
    resampled = scene.resample(scene.finest_area() if resolution == 500 else scene.coarsest_area(),
                               resampler="native")
    resampled.save_dataset("true_color_nocorr", filename=output, writer="simple_image")
    print("%.1f" % (time.monotonic() - start))


if __name__ == "__main__":
    main()
