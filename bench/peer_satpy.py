#!/usr/bin/env python3
"""satpy as a peer of skyvane-convert: its abi_l1b reader, infrared bands (7 to 16) calibrated to
brightness temperature and the others to reflectance, written by the simple_image writer with fill
value 0, dask's threads on every processor this process may use.

Usage: peer_satpy.py INPUT.nc OUTPUT.jpg
"""
import os
import re
import sys

import dask
from satpy import Scene


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    source, target = sys.argv[1], sys.argv[2]
    found = re.search(r"-M\dC(\d\d)_", os.path.basename(source))
    if found is None:
        sys.exit("peer_satpy.py: no band in the name " + source)
    band = int(found.group(1))
    dataset = "C%02d" % band
    calibration = "brightness_temperature" if band >= 7 else "reflectance"
    dask.config.set(scheduler="threads", num_workers=len(os.sched_getaffinity(0)))
    scene = Scene(reader="abi_l1b", filenames=[source])
    scene.load([dataset], calibration=calibration)
    scene.save_dataset(dataset, filename=target, writer="simple_image", fill_value=0)


if __name__ == "__main__":
    main()
