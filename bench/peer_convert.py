#!/usr/bin/env python3
"""A GOES ABI L1b radiance file to an 8-bit greyscale JPEG with netCDF4, numpy and Pillow.

The same conversion as skyvane's, written the way a user of these libraries would: the band from
the full-disk file name; infrared bands (ABI 7 to 16) through the Planck inversion of each count to
a brightness temperature and its grey level; every other band a power-law stretch against the
brightest sample below 4095, whose own count shows black. JPEG quality 99.

Usage: peer_convert.py FILE.nc OUT.jpg
"""
import os
import sys

import netCDF4
import numpy
from PIL import Image

# Planck constants per band index (ABI channel minus 1); zero for the reflective bands.
FK1 = [0, 0, 0, 0, 0, 0, 200774.0, 50361.4, 35494.0, 30092.5, 19373.3, 13438.2, 10736.4, 8483.1, 6401.46, 5066.03]
FK2 = [0, 0, 0, 0, 0, 0, 3689.09, 2326.57, 2070.47, 1959.61, 1692.07, 1497.84, 1389.86, 1284.9, 1169.8, 1082.03]
BC1 = [0, 0, 0, 0, 0, 0, 0.50777, 2.12504, 0.33291, 0.06984, 0.17462, 0.10861, 0.13445, 0.25361, 0.27049, 0.07574]
BC2 = [0, 0, 0, 0, 0, 0, 0.99929, 0.99541, 0.9992, 0.99983, 0.99951, 0.99966, 0.99955, 0.9991, 0.99894, 0.99968]
PREFIX = "OR_ABI-L1B-RADF-M3C"


def band_index(path):
    name = os.path.basename(path).upper()
    if not name.startswith(PREFIX):
        return 0
    try:
        return (int(name[19:21]) - 1) % 256
    except ValueError:
        return 255


def infrared_table(band, scale, offset):
    counts = numpy.arange(4096, dtype=numpy.float64)
    radiance = counts * scale + offset
    with numpy.errstate(divide="ignore", invalid="ignore"):
        temperature = (FK2[band] / numpy.log(FK1[band] / radiance + 1.0) - BC1[band]) / BC2[band]
    temperature = numpy.where(radiance > 0.0, temperature, 0.0)
    grey = numpy.full(4096, 255.0)
    cold = (temperature >= 163.0) & (temperature <= 242.0)
    warm = (temperature > 242.0) & (temperature <= 330.0)
    grey[cold] = numpy.rint(418.0 - temperature[cold])
    grey[warm] = numpy.rint(660.0 - 2.0 * temperature[warm])
    grey[temperature > 330.0] = 0.0
    table = numpy.zeros(65536, dtype=numpy.uint8)
    table[:4096] = grey.astype(numpy.uint8)
    return table


def stretch_table(counts, gamma):
    maximum = 0
    for block in range(0, counts.shape[0], 1024):
        rows = counts[block:block + 1024]
        maximum = max(maximum, int(numpy.where(rows < 4095, rows, 0).max()))
    table = numpy.zeros(65536, dtype=numpy.uint8)
    if maximum > 0:
        ratio = (numpy.arange(1, maximum + 1) / maximum).astype(numpy.float32)
        power = numpy.exp(numpy.log(ratio.astype(numpy.float64)) / gamma).astype(numpy.float32)
        table[1:maximum + 1] = (power.astype(numpy.float64) * 255.0).astype(numpy.uint8)
        table[maximum] = 0
    return table


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: peer_convert.py FILE.nc OUT.jpg")
    source, target = sys.argv[1:]
    band = band_index(source)
    with netCDF4.Dataset(source) as dataset:
        rad = dataset.variables["Rad"]
        rad.set_auto_maskandscale(False)
        counts = rad[:].view(numpy.uint16)
        scale = float(rad.getncattr("scale_factor"))
        offset = float(rad.getncattr("add_offset"))
    if 6 <= band <= 15:
        table = infrared_table(band, scale, offset)
    else:
        table = stretch_table(counts, numpy.float32({1: 1.6, 2: 1.3}.get(band, 1.0)))
    pixels = table[counts]
    del counts
    Image.fromarray(pixels, mode="L").save(target, "JPEG", quality=99)


if __name__ == "__main__":
    main()
