#!/usr/bin/python3
"""Damaged variants of real GOES files through every road of the converter, counted.

    fuzz/damage_sweep.py BUILD_DIR WORK_DIR [--files N] [--seed S] [--jobs J] [--roads] [--sample K]
                         [--windows WINDOWS_BUILD_DIR [--windows-count K]]

Each real file (tests/data and, where SKYVANE_SWEEP_FILES names a folder of more, the smallest
there) gives variants with
bytes flipped, cut short, ranges zeroed and one Rad chunk's stored bytes copied over another's.
Beside them, damage in the variables the products read besides Rad: the coordinates x and y and
the calibration scalars (kappa0, the Planck coefficients, band_id), each flipped, zeroed, or, for a
chunked one, a chunk replaced by a deflate stream of too few values (HDF5 then copies out past its
buffer unless the chunk is refused first).
Each variant is converted alone into a folder of its own and asked for a value; with --roads it
also goes every other road: --format geotiff, --format png, --format geotiff --values, --enhance bd
(infrared bands), --animate, and --true-colour (the variant named as bands 1, 2 and 3 of one scan).
A build with the sanitizers (make sanitized) counts their reports too, each judged by
fuzz/report_owner.awk as the libraries' (inside the probe's child, where they cost nothing) or ours.
Then counted:
- crashes: the converter or --value-at died by a signal (a file's own child crashing is reported
  by the converter as a failed file, which is what it should do);
- hangs: either ran past the sweep's own limit (twice the converter's per-file deadline);
- sanitizer reports: in our code, and in the NetCDF libraries;
- partial files: anything left in the output folder but one JPEG of a converted file, or a JPEG
  that does not decode (djpeg);
- differing pictures: the JPEG differs from the one the converter makes of the undamaged file with
  Rad replaced by what netCDF-C itself reads from the damaged one (read in a child with limits,
  since the library may crash on it). A variant the library cannot read at all, but that was
  converted, counts here too.
With --windows the first K variants are also converted by the Windows converter under Wine and its
JPEG compared byte for byte with the Linux one. Not part of the test run: it takes minutes.
"""

import argparse
import concurrent.futures
import ctypes
import os
import random
import resource
import shutil
import subprocess
import sys
import tempfile
import zlib

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# A folder of further real files, the smallest of which join the sweep; none by default.
SHARED = os.environ.get("SKYVANE_SWEEP_FILES", "")
POINT = "38.5,-122.7"
LIMIT = 150  # seconds; the converter's own deadline for these sizes is about a minute
# netCDF4 and numpy come from Debian's packages, for the system's own interpreter.
PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable


def real_files(count):
    names = sorted(f for f in os.listdir(os.path.join(SOURCE, "tests/data")) if f.endswith(".nc"))
    files = [os.path.join(SOURCE, "tests/data", f) for f in names]
    if SHARED and os.path.isdir(SHARED):
        extra = sorted((os.path.getsize(os.path.join(SHARED, f)), f) for f in os.listdir(SHARED)
                       if f.endswith(".nc") and f not in names)
        # The smallest first: a sweep of minutes, not hours.
        files += [os.path.join(SHARED, f) for _, f in extra]
    return files[:count]


# The variables the products read besides Rad.
OTHER_VARIABLES = ["x", "y", "kappa0", "planck_fk1", "planck_fk2", "planck_bc1", "planck_bc2", "band_id"]


def rad_chunks(path):
    return stored_pieces(path, "Rad")[1]


def stored_pieces(path, name):
    """(chunked, [(address, size)]) of the variable's stored bytes: each chunk, or the one block."""
    try:
        hdf5 = ctypes.CDLL("libhdf5_serial.so.103")
    except OSError:
        return False, []
    hid, hsize = ctypes.c_int64, ctypes.c_uint64
    hdf5.H5open()
    hdf5.H5Eset_auto2(hid(0), None, None)
    hdf5.H5Fopen.restype = hid
    hdf5.H5Dopen2.restype = hid
    hdf5.H5Dget_space.restype = hid
    hdf5.H5Dget_create_plist.restype = hid
    hdf5.H5Dget_offset.restype = ctypes.c_uint64
    hdf5.H5Dget_storage_size.restype = ctypes.c_uint64
    file = hdf5.H5Fopen(path.encode(), ctypes.c_uint(0), hid(0))
    if file < 0:
        return False, []
    chunks = []
    chunked = False
    dataset = hdf5.H5Dopen2(hid(file), name.encode(), hid(0))
    if dataset >= 0:
        space = hdf5.H5Dget_space(hid(dataset))
        creation = hdf5.H5Dget_create_plist(hid(dataset))
        chunked = hdf5.H5Pget_layout(hid(creation)) == 2  # H5D_CHUNKED
        hdf5.H5Pclose(hid(creation))
        count = hsize(0)
        if not chunked:
            address = hdf5.H5Dget_offset(hid(dataset))
            size = hdf5.H5Dget_storage_size(hid(dataset))
            if address != 0xFFFFFFFFFFFFFFFF and size > 0:
                chunks.append((address, size))
        elif hdf5.H5Dget_num_chunks(hid(dataset), hid(space), ctypes.byref(count)) >= 0:
            for index in range(count.value):
                offset = (hsize * 8)()
                mask, address, size = ctypes.c_uint(0), ctypes.c_uint64(0), hsize(0)
                if hdf5.H5Dget_chunk_info(hid(dataset), hid(space), hsize(index), offset, ctypes.byref(mask),
                                          ctypes.byref(address), ctypes.byref(size)) >= 0:
                    chunks.append((address.value, size.value))
        hdf5.H5Sclose(hid(space))
        hdf5.H5Dclose(hid(dataset))
    hdf5.H5Fclose(hid(file))
    return chunked, chunks


def variable_variants(data, pieces, rng):
    """Damage in the variables beside Rad: flipped, zeroed, and a chunk that inflates short."""
    for name, (chunked, stored) in pieces.items():
        if not stored:
            continue
        address, size = rng.choice(stored)
        damaged = bytearray(data)
        for at in range(address, address + size):
            damaged[at] ^= 0xFF
        yield "%s-flipped" % name, bytes(damaged)
        damaged = bytearray(data)
        damaged[address:address + size] = bytes(size)
        yield "%s-zeroed" % name, bytes(damaged)
        if chunked:
            # A whole deflate stream of three values, the rest of the chunk's bytes after its end.
            short = zlib.compress(bytes(6), 1)
            if len(short) <= size:
                damaged = bytearray(data)
                address, size = stored[-1]
                damaged[address:address + size] = short + bytes(size - len(short))
                yield "%s-short-chunk" % name, bytes(damaged)


def variants(data, chunks, rng):
    size = len(data)
    for at in sorted(rng.sample(range(min(size, 16384)), 6) + rng.sample(range(size), 6)):
        damaged = bytearray(data)
        damaged[at] ^= 0xFF
        yield "flip-%d" % at, bytes(damaged)
    for percent in (10, 35, 60, 85, 99):
        yield "cut-%d" % percent, data[: size * percent // 100]
    for at in sorted([rng.randrange(0, min(size, 16384))] + rng.sample(range(size - 4096), 3)):
        damaged = bytearray(data)
        damaged[at:at + 4096] = bytes(4096)
        yield "zero-%d" % at, bytes(damaged)
    if len(chunks) >= 2:
        for _ in range(4):
            (source, source_size), (target, target_size) = rng.sample(chunks, 2)
            damaged = bytearray(data)
            length = min(source_size, target_size)
            damaged[target:target + length] = data[source:source + length]
            yield "chunk-%d-over-%d" % (source, target), bytes(damaged)


def run(command, cwd=None, env=None):
    try:
        done = subprocess.run(command, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=LIMIT)
        return done.returncode, done.stderr.decode(errors="replace") + done.stdout.decode(errors="replace")
    except subprocess.TimeoutExpired:
        return None, "timed out"


LIBRARY_READ = r"""
import resource, sys
resource.setrlimit(resource.RLIMIT_AS, (3 << 30, 3 << 30))
resource.setrlimit(resource.RLIMIT_CPU, (60, 60))
import netCDF4, numpy
with netCDF4.Dataset(sys.argv[1]) as file:
    rad = file.variables["Rad"]
    rad.set_auto_maskandscale(False)
    numpy.save(sys.argv[2], numpy.asarray(rad[:]))
"""


def library_counts(path, into):
    code, _ = run([PYTHON, "-c", LIBRARY_READ, path, into])
    return code == 0


def reference_jpeg(original, counts, name, converter, folder):
    """The converter's JPEG of the undamaged file with Rad as the library read it."""
    script = ("import netCDF4, numpy, sys\n"
              "with netCDF4.Dataset(sys.argv[1], 'r+') as f:\n"
              "    r = f.variables['Rad']; r.set_auto_maskandscale(False); r[:] = numpy.load(sys.argv[2])\n")
    os.makedirs(folder)
    path = os.path.join(folder, name)
    shutil.copyfile(original, path)
    code, _ = run([PYTHON, "-c", script, path, counts])
    if code != 0:
        return None
    code, _ = run([converter, "--quiet", "--band-from-file", path])
    jpeg = os.path.splitext(path)[0] + ".jpg"
    return open(jpeg, "rb").read() if code == 0 and os.path.exists(jpeg) else None


# The roads beyond the grey JPEG: (label, arguments before the input, the one output it may leave).
def other_roads(name, out, infrared):
    stem = os.path.splitext(name)[0]
    roads = [("geotiff", ["--format", "geotiff", "-o", out], stem + ".tif"),
             ("png", ["--format", "png", "-o", out], stem + ".png"),
             ("values", ["--format", "geotiff", "--values", "-o", out], stem + ".tif")]
    if infrared:
        roads.append(("enhance", ["--enhance", "bd", "-o", out], stem + "_DvorakBD.jpg"))
    roads.append(("animate", ["--animate", os.path.join(out, "loop.mp4")], "loop.mp4"))
    return roads


def decodes(path):
    """Whether an output reads back whole with a reader that is not ours."""
    if path.endswith(".jpg"):
        command = ["djpeg", "-pnm", "-outfile", os.devnull, path]
    elif path.endswith(".mp4"):
        command = ["ffmpeg", "-v", "error", "-xerror", "-i", path, "-f", "null", "-"]
    else:
        command = ["gdalinfo", "-checksum", path]
    done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    return done.returncode == 0 and not done.stderr.strip()


def sanitizer_reports(folder):
    """(ours, the probe's) among the sanitizer reports the runs left in `folder`. The probe's child
    exists to meet the libraries' faults where they cost nothing: a report there is the libraries'
    when fuzz/report_owner.awk says so. Any report of the converter's own processes is ours,
    whoever's frame it lies in: the file should have been refused before the library met it."""
    ours = library = 0
    for report in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
        owner = "ours"
        if ".skyvane-probe." in report:
            owner = subprocess.run(["awk", "-v", "source=" + SOURCE + "/", "-f",
                                    os.path.join(SOURCE, "fuzz/report_owner.awk"), os.path.join(folder, report)],
                                   stdout=subprocess.PIPE).stdout.decode().strip()
        if owner == "library":
            library += 1
        else:
            ours += 1
    return ours, library


def sweep_case(case, name, label, damaged, original, converter, roads, windows, windows_left):
    counts = {}
    findings = []
    causes = {}

    def add(key, amount=1):
        counts[key] = counts.get(key, 0) + amount

    shutil.rmtree(case, ignore_errors=True)
    os.makedirs(os.path.join(case, "in"))
    os.makedirs(os.path.join(case, "out"))
    reports = os.path.join(case, "reports")
    os.makedirs(reports)
    environment = dict(os.environ)
    environment["ASAN_OPTIONS"] = "log_path=%s/asan:log_exe_name=1:detect_leaks=0:handle_segv=0:handle_sigbus=0:handle_sigfpe=0" % reports
    environment["UBSAN_OPTIONS"] = "log_path=%s/ubsan:log_exe_name=1:print_stacktrace=1" % reports
    path = os.path.join(case, "in", name)
    open(path, "wb").write(damaged)
    what = "%s %s" % (name, label)

    def judge(road, code):
        if code is None:
            add("hangs")
            findings.append("hang (%s): %s" % (road, what))
        elif code < 0:
            add("crashes")
            findings.append("crash (%s, signal %d): %s" % (road, -code, what))

    code, said = run([converter, "--quiet", "--band-from-file", "-o", os.path.join(case, "out"), path], env=environment)
    judge("convert", code)
    left = sorted(os.listdir(os.path.join(case, "out")))
    jpeg_name = os.path.splitext(name)[0] + ".jpg"
    converted = code == 0 and left == [jpeg_name]
    if left and not converted:
        add("partial files")
        findings.append("left behind %s (status %s): %s" % (left, code, what))
    jpeg = os.path.join(case, "out", jpeg_name)
    if converted and not decodes(jpeg):
        add("partial files")
        findings.append("JPEG does not decode: " + what)
    if converted:
        add("converted")
        library = os.path.join(case, "library.npy")
        expected = None
        if library_counts(path, library):
            expected = reference_jpeg(original, library, name, converter, os.path.join(case, "reference"))
        if expected != open(jpeg, "rb").read():
            add("differing pictures")
            findings.append("picture differs from the library's read%s: %s" %
                            ("" if os.path.exists(library) else " (the library cannot read it)", what))
        if windows and windows_left > 0:
            add("windows compared")
            shutil.copyfile(path, os.path.join(case, "windows.nc"))
            code_w, _ = run([os.path.join(SOURCE, "scripts/wine-run.sh"), windows, "--quiet",
                             "--band-from-file", "windows.nc"], cwd=case)
            out = os.path.join(case, "windows.jpg")
            if code_w != 0 or not os.path.exists(out) or open(out, "rb").read() != open(jpeg, "rb").read():
                add("windows differing")
                findings.append("Windows converter differs (status %s): %s" % (code_w, what))
    elif code is not None and code >= 0:
        add("refused")
        cause = said.split("FAILED: ", 1)[-1].splitlines()[0] if "FAILED: " in said else said.strip()
        # Causes differ by numbers (chunk 3, 12 of 40 chunks): those are told apart by their words.
        cause = " ".join("N" if word.strip(",:()").isdigit() else word for word in cause.split())
        causes[cause] = causes.get(cause, 0) + 1

    code, said = run([converter, "--band-from-file", "--value-at", POINT, path], env=environment)
    judge("--value-at", code)
    add("runs", 2)
    if code == 0:
        add("value-at answered")

    if roads:
        infrared = any("C%02d_" % band in name for band in range(7, 17))
        for road, arguments, output in other_roads(name, os.path.join(case, "road"), infrared):
            folder = os.path.join(case, "road")
            shutil.rmtree(folder, ignore_errors=True)
            os.makedirs(folder)
            code, _ = run([converter, "--quiet", "--band-from-file"] + arguments + [path], env=environment)
            add("runs")
            judge(road, code)
            left = sorted(os.listdir(folder))
            if code == 0 and left == [output] and decodes(os.path.join(folder, output)):
                add("written (%s)" % road)
            elif left:
                add("partial files")
                findings.append("%s left %s (status %s): %s" % (road, left, code, what))
        # True colour: the variant named as each band of one scan.
        folder = os.path.join(case, "colour")
        os.makedirs(folder)
        scan = "_G16_s20200040316182_e20200040318554_c20200040319012.nc"
        bands = []
        for band in (1, 2, 3):
            bands.append(os.path.join(folder, "OR_ABI-L1b-RadC-M6C%02d%s" % (band, scan)))
            shutil.copyfile(path, bands[-1])
        code, _ = run([converter, "--quiet", "--true-colour"] + bands, env=environment)
        add("runs")
        judge("--true-colour", code)
        left = sorted(set(os.listdir(folder)) - set(os.path.basename(band) for band in bands))
        if left and not (code == 0 and len(left) == 1 and decodes(os.path.join(folder, left[0]))):
            add("partial files")
            findings.append("--true-colour left %s (status %s): %s" % (left, code, what))

    ours, library = sanitizer_reports(reports)
    if ours:
        add("sanitizer reports (ours)", ours)
        findings.append("%d sanitizer reports in our code (kept in %s): %s" % (ours, reports, what))
    if library:
        add("sanitizer reports (libraries, in the probe)", library)
    if not findings:
        shutil.rmtree(case, ignore_errors=True)
    return counts, findings, causes


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("work")
    parser.add_argument("--files", type=int, default=7)
    parser.add_argument("--seed", type=int, default=2026)
    parser.add_argument("--jobs", type=int, default=1)
    parser.add_argument("--roads", action="store_true", help="every road, not only the JPEG and --value-at")
    parser.add_argument("--sample", type=int, default=0, help="K of the variants, drawn at random (0: all)")
    parser.add_argument("--windows")
    parser.add_argument("--windows-count", type=int, default=30)
    options = parser.parse_args()
    converter = os.path.abspath(os.path.join(options.build, "convert/skyvane-convert"))
    windows = os.path.abspath(os.path.join(options.windows, "convert/skyvane-convert.exe")) if options.windows else None
    rng = random.Random(options.seed)
    os.makedirs(options.work, exist_ok=True)
    counts = {"variants": 0, "runs": 0, "converted": 0, "refused": 0, "crashes": 0, "hangs": 0,
              "sanitizer reports (ours)": 0, "sanitizer reports (libraries, in the probe)": 0, "partial files": 0,
              "differing pictures": 0, "value-at answered": 0, "windows compared": 0, "windows differing": 0}
    findings = []
    causes = {}
    cases = []
    for original in real_files(options.files):
        data = open(original, "rb").read()
        name = os.path.basename(original)
        pieces = {variable: stored_pieces(original, variable) for variable in OTHER_VARIABLES}
        for label, damaged in list(variants(data, rad_chunks(original), rng)) + list(variable_variants(data, pieces, rng)):
            counts["variants"] += 1
            case = os.path.join(options.work, "%03d-%s" % (counts["variants"], label))
            # Windows compares the first K; the sweep keeps its order whatever the jobs.
            cases.append((case, name, label, damaged, original, options.windows_count - len(cases)))
    if options.sample and options.sample < len(cases):
        cases = sorted(rng.sample(cases, options.sample))
        counts["variants"] = len(cases)
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, options.jobs)) as pool:
        futures = [pool.submit(sweep_case, case, name, label, damaged, original, converter, options.roads, windows,
                               left) for case, name, label, damaged, original, left in cases]
        for done, future in enumerate(futures, 1):
            found_counts, found, found_causes = future.result()
            for key, value in found_counts.items():
                counts[key] = counts.get(key, 0) + value
            findings += found
            for cause, count in found_causes.items():
                causes[cause] = causes.get(cause, 0) + count
            if done % 20 == 0:
                print("%d of %d variants swept" % (done, len(cases)), flush=True)
    for finding in findings:
        print(finding)
    for cause, count in sorted(causes.items(), key=lambda item: -item[1]):
        print("refused %4d: %s" % (count, cause))
    print("; ".join("%s %d" % item for item in counts.items()))
    return 1 if (counts["crashes"] or counts["hangs"] or counts["partial files"] or
                 counts["sanitizer reports (ours)"]) else 0


if __name__ == "__main__":
    sys.exit(main())
