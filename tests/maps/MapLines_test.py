#!/usr/bin/python3
"""Map lines against an independent projection.

The GSHHG shoreline is decoded here from its own documented layout (bins of 16-bit offsets from
each bin's south-west corner) and projected with pyproj's +proj=geos of the file's own
goes_imager_projection; the pictures are read back with GDAL. Checked on the real CONUS file of
tests/data and on a full disk made here (678 x 678 at 16 km, GOES-16's real fixed grid):
- every visible shoreline point inside the picture has a drawn pixel within one pixel of it;
- every drawn pixel lies within 1.5 pixels of a shoreline (or grid) segment between two points
  the satellite sees: no stray line, no chord across the disk where a polygon runs behind the limb;
- no pixel off the Earth's disk changes;
- the grid's meridians and parallels land where pyproj puts them;
- an enhanced colour JPEG takes the lines in colour, only near the shore;
- the GeoTIFF carries the same lines as the PNG;
- the strip road (chunked file) and the whole road (contiguous file) draw the same JPEG bytes;
- a bad --map value is refused before anything is written.

Usage: MapLines_test.py SKYVANE_CONVERT TESTS_DATA_DIR WORK_DIR
"""

import os
import shutil
import subprocess
import sys

import netCDF4
import numpy as np
from osgeo import gdal
from pyproj import Proj

CONVERT, DATA, WORK = sys.argv[1], sys.argv[2], sys.argv[3]
GSHHG = "/usr/share/gmt-gshhg"
failures = []


def check(condition, message):
    print(("ok   " if condition else "FAIL ") + message)
    if not condition:
        failures.append(message)


def convert(*arguments, expect_success=True):
    result = subprocess.run([CONVERT, *arguments], capture_output=True, text=True)
    if expect_success and result.returncode != 0:
        raise SystemExit("skyvane-convert failed: %s\n%s%s" % (arguments, result.stdout, result.stderr))
    return result


def read_picture(path):
    dataset = gdal.Open(path)
    return dataset.GetRasterBand(1).ReadAsArray().astype(np.int32)


def fixed_grid(path):
    """The projection and the scan angles of the pixel centres, from the file itself."""
    with netCDF4.Dataset(path) as nc:
        projection = nc["goes_imager_projection"]
        h = float(projection.perspective_point_height)
        proj = Proj(proj="geos", h=h, a=float(projection.semi_major_axis), b=float(projection.semi_minor_axis),
                    lon_0=float(projection.longitude_of_projection_origin), sweep="x")
        nc.set_auto_maskandscale(False)
        xs = nc["x"]
        ys = nc["y"]
        x0, dx = float(np.float32(xs.add_offset)) + 0.0, float(np.float32(xs.scale_factor))
        y0, dy = float(np.float32(ys.add_offset)), float(np.float32(ys.scale_factor))
        x0 += dx * float(xs[0])
        y0 += dy * float(ys[0])
    return proj, h, x0, dx, y0, dy


def to_pixels(grid, longitudes, latitudes):
    proj, h, x0, dx, y0, dy = grid
    X, Y = proj(np.asarray(longitudes, dtype=float), np.asarray(latitudes, dtype=float), errcheck=False)
    X = np.where(np.isfinite(X) & (np.abs(X) < 1e20), X, np.nan)
    Y = np.where(np.isfinite(Y) & (np.abs(Y) < 1e20), Y, np.nan)
    return (X / h - x0) / dx, (Y / h - y0) / dy


def resolution_for(grid):
    kilometres = abs(grid[3]) * grid[1] / 1000
    return "h" if kilometres <= 0.2 else "i" if kilometres <= 1 else "l" if kilometres <= 5 else "c"


def shoreline(resolution):
    """GSHHG level-1 shores (and Antarctica's ice front): a list of (longitudes, latitudes)."""
    lines = []
    with netCDF4.Dataset(os.path.join(GSHHG, "binned_GSHHS_%s.nc" % resolution)) as nc:
        nc.set_auto_maskandscale(False)
        size = nc["Bin_size_in_minutes"][0] / 60.0
        across = int(nc["N_bins_in_360_longitude_range"][0])
        first_segment = nc["Id_of_first_segment_in_a_bin"][:]
        segments = nc["N_segments_in_a_bin"][:]
        info = nc["Embedded_npts_levels_exit_entry_for_a_segment"][:].astype(np.int64)
        antarctic = nc["Embedded_ANT_flag"][:]
        first_point = nc["Id_of_first_point_in_a_segment"][:]
        dlon = nc["Relative_longitude_from_SW_corner_of_bin"][:].view(np.uint16).astype(float)
        dlat = nc["Relative_latitude_from_SW_corner_of_bin"][:].view(np.uint16).astype(float)
    for b in range(len(segments)):
        west = (b % across) * size
        south = 90.0 - (b // across + 1) * size
        for s in range(first_segment[b], first_segment[b] + segments[b]):
            level = (info[s] >> 6) & 7
            if antarctic[s]:
                level = 1
            if level != 1:
                continue
            count = info[s] >> 9
            start = first_point[s]
            lines.append((west + dlon[start:start + count] * size / 65535,
                          south + dlat[start:start + count] * size / 65535))
    return lines


def grid_lines(degrees, step=0.05):
    lines = []
    latitudes = np.arange(-90, 90 + step / 2, step)
    for meridian in range(-(180 // degrees) * degrees, 180, degrees):
        lines.append((np.full_like(latitudes, meridian), latitudes))
    longitudes = np.arange(-180, 180 + step / 2, step)
    for parallel in range(-(89 // degrees) * degrees, 90, degrees):
        lines.append((longitudes, np.full_like(longitudes, parallel)))
    return lines


def near_mask(grid, lines, shape, reach=1.5):
    """Pixels within `reach` of a segment between two consecutive visible points."""
    height, width = shape
    mask = np.zeros(shape, dtype=bool)
    samples_c, samples_r = [], []
    for longitudes, latitudes in lines:
        columns, rows = to_pixels(grid, longitudes, latitudes)
        for a in range(len(columns) - 1):
            c0, r0, c1, r1 = columns[a], rows[a], columns[a + 1], rows[a + 1]
            if not np.isfinite([c0, r0, c1, r1]).all():
                continue
            if max(c0, c1) < -3 or min(c0, c1) > width + 3 or max(r0, r1) < -3 or min(r0, r1) > height + 3:
                continue
            steps = int(np.ceil(max(abs(c1 - c0), abs(r1 - r0)) * 4)) + 1
            t = np.linspace(0, 1, steps + 1)
            samples_c.append(c0 + (c1 - c0) * t)
            samples_r.append(r0 + (r1 - r0) * t)
    if not samples_c:
        return mask
    sc = np.concatenate(samples_c)
    sr = np.concatenate(samples_r)
    for oc in range(-2, 3):
        for orow in range(-2, 3):
            pc = np.round(sc).astype(np.int64) + oc
            pr = np.round(sr).astype(np.int64) + orow
            keep = (pc >= 0) & (pc < width) & (pr >= 0) & (pr < height) & (np.hypot(pc - sc, pr - sr) <= reach)
            mask[pr[keep], pc[keep]] = True
    return mask


def points_drawn(grid, lines, drawn, plain, on_disk=None):
    """(checked, missed): visible points inside the picture with no drawn pixel in their 3 x 3."""
    height, width = drawn.shape
    checked = missed = 0
    for longitudes, latitudes in lines:
        columns, rows = to_pixels(grid, longitudes, latitudes)
        good = np.isfinite(columns) & np.isfinite(rows)
        c = np.round(columns[good]).astype(np.int64)
        r = np.round(rows[good]).astype(np.int64)
        inside = (c >= 1) & (c < width - 1) & (r >= 1) & (r < height - 1)
        for column, row in zip(c[inside], r[inside]):
            block = (slice(row - 1, row + 2), slice(column - 1, column + 2))
            # White on white cannot show; a point at the limb may have its pixels off the disk.
            if plain[block].max() >= 254 or (on_disk is not None and not on_disk[block].all()):
                continue
            checked += 1
            if not drawn[block].any():
                missed += 1
    return checked, missed


def conus():
    source = os.path.join(DATA, "OR_ABI-L1b-RadC-M6C07_G16_s20200040316182_e20200040318566_c20200040319022.nc")
    folder = os.path.join(WORK, "conus")
    os.makedirs(folder, exist_ok=True)
    convert("--format", "png", "-o", folder, source)
    plain_path = os.path.join(folder, os.path.basename(source)[:-3] + ".png")
    plain = read_picture(plain_path)
    os.rename(plain_path, plain_path + ".plain")
    convert("--format", "png", "--map", "coast", "--map-colour", "white", "-o", folder, source)
    lined = read_picture(plain_path)
    drawn = lined != plain
    grid = fixed_grid(source)
    lines = shoreline(resolution_for(grid))
    checked, missed = points_drawn(grid, lines, drawn, plain)
    check(checked >= 200 and missed == 0,
          "CONUS: %d of %d visible shoreline points have a drawn pixel within one pixel" % (checked - missed, checked))
    stray = drawn & ~near_mask(grid, lines, drawn.shape)
    check(drawn.sum() > 1000 and not stray.any(),
          "CONUS: %d pixels drawn, %d of them farther than 1.5 pixels from the shoreline" % (drawn.sum(), stray.sum()))
    convert("--format", "geotiff", "--map", "coast", "--map-colour", "white", "-o", folder, source)
    check((read_picture(plain_path[:-4] + ".tif") == lined).all(), "CONUS: the GeoTIFF carries the PNG's lines")
    # Lines blend towards white: no drawn pixel gets darker.
    check(not (lined < plain).any(), "CONUS: white lines only ever lighten a pixel")


def read_colour(path):
    dataset = gdal.Open(path)
    return np.stack([dataset.GetRasterBand(b).ReadAsArray().astype(np.int32) for b in (1, 2, 3)], axis=-1)


def enhanced():
    """An enhanced colour JPEG takes the lines in colour: where it changes strongly, a shore is near."""
    source = os.path.join(DATA, "OR_ABI-L1b-RadM1-M6C13_G17_s20193002000275_e20193002000344_c20193002000386.nc")
    folders = [os.path.join(WORK, "enhanced", which) for which in ("plain", "lined")]
    for folder in folders:
        os.makedirs(folder, exist_ok=True)
    convert("--enhance", "clouds", "-o", folders[0], source)
    convert("--enhance", "clouds", "--map", "coast", "--map-colour", "#ff00ff", "-o", folders[1], source)
    name = os.path.basename(source)[:-3] + "_ColourClouds.jpg"
    plain, lined = (read_colour(os.path.join(folder, name)) for folder in folders)
    # Magenta over the greys of warm ground and sea: red and blue up, green down.
    changed = (lined[..., 0] - plain[..., 0] > 40) & (lined[..., 2] - plain[..., 2] > 40)
    grid = fixed_grid(source)
    lines = shoreline(resolution_for(grid))
    near = near_mask(grid, lines, changed.shape, reach=3)
    check(changed.sum() > 300 and not (changed & ~near).any(),
          "enhanced: %d pixels turn magenta, %d of them farther than 3 pixels from the shoreline" %
          (changed.sum(), (changed & ~near).sum()))


def write_full_disk(path, chunked):
    """A full disk of GOES-16's fixed grid at 16 km: one infrared count on the disk, fill off it."""
    size, step = 678, 0.000448
    offset = -0.151844 + (step - 0.000056) / 2
    with netCDF4.Dataset(path, "w", format="NETCDF4") as nc:
        nc.createDimension("y", size)
        nc.createDimension("x", size)
        # The six dimensions of the real products.
        for name, length in (("number_of_time_bounds", 2), ("band", 1), ("number_of_image_bounds", 2),
                             ("num_star_looks", 24)):
            nc.createDimension(name, length)
        projection = nc.createVariable("goes_imager_projection", "i4")
        projection.grid_mapping_name = "geostationary"
        projection.perspective_point_height = 35786023.0
        projection.semi_major_axis = 6378137.0
        projection.semi_minor_axis = 6356752.31414
        projection.inverse_flattening = 298.2572221
        projection.latitude_of_projection_origin = 0.0
        projection.longitude_of_projection_origin = -75.0
        projection.sweep_angle_axis = "x"
        for name, scale, add in (("x", step, offset), ("y", -step, -offset)):
            variable = nc.createVariable(name, "i2", (name,))
            variable.set_auto_maskandscale(False)
            variable.scale_factor = np.float32(scale)
            variable.add_offset = np.float32(add)
            variable.units = "rad"
            variable[:] = np.arange(size, dtype=np.int16)
        options = dict(zlib=True, complevel=1, chunksizes=(226, 226)) if chunked else dict(contiguous=True)
        rad = nc.createVariable("Rad", "i2", ("y", "x"), fill_value=np.int16(4095), **options)
        rad.set_auto_maskandscale(False)
        rad.scale_factor = np.float32(0.04572892)
        rad.add_offset = np.float32(-1.6443)
        rad._Unsigned = "true"
        rad.valid_range = np.array([0, 4094], dtype=np.int16)
        rad.grid_mapping = "goes_imager_projection"
        grid = (Proj(proj="geos", h=35786023.0, a=6378137.0, b=6356752.31414, lon_0=-75.0, sweep="x"), 35786023.0,
                float(np.float32(offset)), float(np.float32(step)), float(np.float32(-offset)), float(np.float32(-step)))
        h = grid[1]
        columns = grid[2] + grid[3] * np.arange(size)
        rows = grid[4] + grid[5] * np.arange(size)
        X, Y = np.meshgrid(columns * h, rows * h)
        lon, lat = grid[0](X, Y, inverse=True, errcheck=False)
        on_disk = np.isfinite(lon) & (np.abs(lon) < 1e20)
        rad[:, :] = np.where(on_disk, 1800, 4095).astype(np.int16)
    return on_disk


def full_disk():
    folder = os.path.join(WORK, "disk")
    os.makedirs(folder, exist_ok=True)
    name = "OR_ABI-L1b-RadF-M6C13_G16_s20200011200000_e20200011209000_c20200011209300"
    chunked = os.path.join(folder, name + ".nc")
    on_disk = write_full_disk(chunked, True)
    grid = fixed_grid(chunked)
    out = os.path.join(folder, "out")
    os.makedirs(out, exist_ok=True)
    convert("--format", "png", "-o", out, chunked)
    plain = read_picture(os.path.join(out, name + ".png"))
    convert("--format", "png", "--map", "coast,grid", "--map-colour", "white", "-o", out, chunked)
    lined = read_picture(os.path.join(out, name + ".png"))
    drawn = lined != plain
    check(not (drawn & ~on_disk).any(), "full disk: %d pixels drawn, %d of them off the Earth's disk" %
          (drawn.sum(), (drawn & ~on_disk).sum()))
    coast = shoreline(resolution_for(grid))
    checked, missed = points_drawn(grid, coast, drawn, plain, on_disk)
    check(checked >= 500 and missed == 0,
          "full disk: %d of %d visible shoreline points have a drawn pixel within one pixel" %
          (checked - missed, checked))
    graticule = grid_lines(10)
    checked, missed = points_drawn(grid, graticule, drawn, plain, on_disk)
    check(checked >= 500 and missed == 0,
          "full disk: %d of %d points of pyproj's meridians and parallels have a drawn pixel within one pixel" %
          (checked - missed, checked))
    stray = drawn & ~near_mask(grid, coast + graticule, drawn.shape)
    check(not stray.any(), "full disk: %d drawn pixels farther than 1.5 pixels from a visible segment (a chord "
          "across the disk would be)" % stray.sum())

    # The strip road (chunked) and the whole road (contiguous) paint the same rows.
    contiguous_folder = os.path.join(folder, "contiguous")
    os.makedirs(contiguous_folder, exist_ok=True)
    contiguous = os.path.join(contiguous_folder, name + ".nc")
    write_full_disk(contiguous, False)
    convert("--map", "coast,borders,grid=15", "-o", out, chunked)
    convert("--map", "coast,borders,grid=15", contiguous)
    with open(os.path.join(out, name + ".jpg"), "rb") as a, open(os.path.join(contiguous_folder, name + ".jpg"),
                                                                   "rb") as b:
        check(a.read() == b.read(), "full disk: the strip road's JPEG with lines equals the whole road's")

    # A value the converter does not know writes nothing.
    result = convert("--map", "coast,roads", "-o", folder, contiguous, expect_success=False)
    check(result.returncode != 0 and "roads" in result.stderr, "--map coast,roads is refused, naming \"roads\"")
    os.makedirs(os.path.join(folder, "missing"), exist_ok=True)
    missing = convert("--map", "coast", "--map-data", os.path.join(folder, "nowhere"), "--format", "png", "-o",
                      os.path.join(folder, "missing"), contiguous, expect_success=False)
    check(missing.returncode != 0 and "GSHHG" in missing.stdout + missing.stderr and
          not os.path.exists(os.path.join(folder, "missing", name + ".png")),
          "--map-data of a folder without the data names what is missing and writes nothing")


shutil.rmtree(WORK, ignore_errors=True)
os.makedirs(WORK)
conus()
enhanced()
full_disk()
if failures:
    print("%d check(s) failed" % len(failures))
    sys.exit(1)
