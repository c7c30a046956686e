#!/usr/bin/python3
"""Damaged variants of real GOES files through the converter and --value-at, counted.

    fuzz/damage_sweep.py BUILD_DIR WORK_DIR [--files N] [--seed S] [--windows WINDOWS_BUILD_DIR [--windows-count K]]

Each real file (tests/data and, where SKYVANE_SWEEP_FILES names a folder of more, the smallest
there) gives variants with
bytes flipped, cut short, ranges zeroed and one Rad chunk's stored bytes copied over another's.
Each variant is converted alone into a folder of its own and asked for a value; then counted:
- crashes: the converter or --value-at died by a signal (a file's own child crashing is reported
  by the converter as a failed file, which is what it should do);
- hangs: either ran past the sweep's own limit (twice the converter's per-file deadline);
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
import ctypes
import os
import random
import resource
import shutil
import subprocess
import sys
import tempfile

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


def rad_chunks(path):
    """(address, size) of every stored chunk of Rad, through HDF5's C API."""
    try:
        hdf5 = ctypes.CDLL("libhdf5_serial.so.103")
    except OSError:
        return []
    hid, hsize = ctypes.c_int64, ctypes.c_uint64
    hdf5.H5open()
    hdf5.H5Eset_auto2(hid(0), None, None)
    hdf5.H5Fopen.restype = hid
    hdf5.H5Dopen2.restype = hid
    hdf5.H5Dget_space.restype = hid
    file = hdf5.H5Fopen(path.encode(), ctypes.c_uint(0), hid(0))
    if file < 0:
        return []
    chunks = []
    dataset = hdf5.H5Dopen2(hid(file), b"Rad", hid(0))
    if dataset >= 0:
        space = hdf5.H5Dget_space(hid(dataset))
        count = hsize(0)
        if hdf5.H5Dget_num_chunks(hid(dataset), hid(space), ctypes.byref(count)) >= 0:
            for index in range(count.value):
                offset = (hsize * 2)()
                mask, address, size = ctypes.c_uint(0), ctypes.c_uint64(0), hsize(0)
                if hdf5.H5Dget_chunk_info(hid(dataset), hid(space), hsize(index), offset, ctypes.byref(mask),
                                          ctypes.byref(address), ctypes.byref(size)) >= 0:
                    chunks.append((address.value, size.value))
        hdf5.H5Sclose(hid(space))
        hdf5.H5Dclose(hid(dataset))
    hdf5.H5Fclose(hid(file))
    return chunks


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


def run(command, cwd=None):
    try:
        done = subprocess.run(command, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=LIMIT)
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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("work")
    parser.add_argument("--files", type=int, default=7)
    parser.add_argument("--seed", type=int, default=2026)
    parser.add_argument("--windows")
    parser.add_argument("--windows-count", type=int, default=30)
    options = parser.parse_args()
    converter = os.path.abspath(os.path.join(options.build, "convert/skyvane-convert"))
    windows = os.path.abspath(os.path.join(options.windows, "convert/skyvane-convert.exe")) if options.windows else None
    rng = random.Random(options.seed)
    os.makedirs(options.work, exist_ok=True)
    counts = {"variants": 0, "converted": 0, "refused": 0, "crashes": 0, "hangs": 0, "partial files": 0,
              "differing pictures": 0, "value-at answered": 0, "windows compared": 0, "windows differing": 0}
    findings = []
    causes = {}
    for original in real_files(options.files):
        data = open(original, "rb").read()
        name = os.path.basename(original)
        chunks = rad_chunks(original)
        for label, damaged in variants(data, chunks, rng):
            counts["variants"] += 1
            case = os.path.join(options.work, "%03d-%s" % (counts["variants"], label))
            shutil.rmtree(case, ignore_errors=True)
            os.makedirs(os.path.join(case, "in"))
            os.makedirs(os.path.join(case, "out"))
            path = os.path.join(case, "in", name)
            open(path, "wb").write(damaged)
            what = "%s %s" % (name, label)

            code, said = run([converter, "--quiet", "--band-from-file", "-o", os.path.join(case, "out"), path])
            if code is None:
                counts["hangs"] += 1
                findings.append("hang (convert): " + what)
            elif code < 0:
                counts["crashes"] += 1
                findings.append("crash (convert, signal %d): %s" % (-code, what))
            left = sorted(os.listdir(os.path.join(case, "out")))
            jpeg_name = os.path.splitext(name)[0] + ".jpg"
            converted = code == 0 and left == [jpeg_name]
            if left and not converted:
                counts["partial files"] += 1
                findings.append("left behind %s (status %s): %s" % (left, code, what))
            jpeg = os.path.join(case, "out", jpeg_name)
            if converted and subprocess.run(["djpeg", "-pnm", "-outfile", os.devnull, jpeg]).returncode != 0:
                counts["partial files"] += 1
                findings.append("JPEG does not decode: " + what)
            if converted:
                counts["converted"] += 1
                library = os.path.join(case, "library.npy")
                expected = None
                if library_counts(path, library):
                    expected = reference_jpeg(original, library, name, converter, os.path.join(case, "reference"))
                if expected != open(jpeg, "rb").read():
                    counts["differing pictures"] += 1
                    findings.append("picture differs from the library's read%s: %s" %
                                    ("" if os.path.exists(library) else " (the library cannot read it)", what))
                if windows and counts["windows compared"] < options.windows_count:
                    counts["windows compared"] += 1
                    shutil.copyfile(path, os.path.join(case, "windows.nc"))
                    code_w, _ = run([os.path.join(SOURCE, "scripts/wine-run.sh"), windows, "--quiet",
                                     "--band-from-file", "windows.nc"], cwd=case)
                    out = os.path.join(case, "windows.jpg")
                    if code_w != 0 or not os.path.exists(out) or open(out, "rb").read() != open(jpeg, "rb").read():
                        counts["windows differing"] += 1
                        findings.append("Windows converter differs (status %s): %s" % (code_w, what))
            elif code is not None and code >= 0:
                counts["refused"] += 1
                cause = said.split("FAILED: ", 1)[-1].splitlines()[0] if "FAILED: " in said else said.strip()
                # Causes differ by numbers (chunk 3, 12 of 40 chunks): those are told apart by their words.
                cause = " ".join("N" if word.strip(",:()").isdigit() else word for word in cause.split())
                causes[cause] = causes.get(cause, 0) + 1

            code, said = run([converter, "--band-from-file", "--value-at", POINT, path])
            if code is None:
                counts["hangs"] += 1
                findings.append("hang (--value-at): " + what)
            elif code < 0:
                counts["crashes"] += 1
                findings.append("crash (--value-at, signal %d): %s" % (-code, what))
            elif code == 0:
                counts["value-at answered"] += 1
            if not findings or not findings[-1].endswith(what):
                shutil.rmtree(case, ignore_errors=True)
        print("%s: %d variants so far" % (name, counts["variants"]), flush=True)
    for finding in findings:
        print(finding)
    for cause, count in sorted(causes.items(), key=lambda item: -item[1]):
        print("refused %4d: %s" % (count, cause))
    print("; ".join("%s %d" % item for item in counts.items()))
    return 1 if counts["crashes"] or counts["hangs"] or counts["partial files"] else 0


if __name__ == "__main__":
    sys.exit(main())
