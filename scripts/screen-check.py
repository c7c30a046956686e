#!/usr/bin/env python3
"""Reads what a screenshot shows, for the window tests: where in a picture a scroll box is scrolled
to, and whether a part of the screen holds text. Screenshots and pictures are binary PPM (P6) or
PGM (P5) files; a colour pixel counts by its green channel where only grey is expected.

  screen-check.py scroll SHOT PICTURE LEFT TOP WIDTH HEIGHT [FACTOR]
      The scroll position (left top) at which the box whose outer rectangle on the screen is
      LEFT TOP WIDTH HEIGHT shows PICTURE at 1:1, or enlarged FACTOR times with each pixel a block:
      the place in the picture of a patch near the box's top-left corner, found by search, and the
      first column and row inside the box's frame that show the picture. Exits 1 when no place
      matches, or when the rest of the box does not show the picture from there.
  screen-check.py ink SHOT LEFT TOP WIDTH HEIGHT
      How many pixels of the rectangle are dark (text): every channel below 0x60.
  screen-check.py lines SHOT LEFT TOP WIDTH HEIGHT
      How many bands of rows with dark pixels the rectangle holds: lines of text.
  screen-check.py differ SHOT OTHER LEFT TOP WIDTH HEIGHT
      Exits 0 when the rectangle differs between the two screenshots, 1 when it is the same.
  screen-check.py extent SHOT LEFT TOP WIDTH HEIGHT
      The bounding box (left top width height) of the rectangle's dark pixels, or "none" (exit 1).
"""
import sys


def read_pnm(path):
    with open(path, "rb") as stream:
        data = stream.read()
    fields = []
    position = 0
    while len(fields) < 4:
        while data[position:position + 1].isspace():
            position += 1
        if data[position:position + 1] == b"#":
            position = data.index(b"\n", position)
            continue
        end = position
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[position:end])
        position = end
    position += 1
    kind, width, height, most = fields[0], int(fields[1]), int(fields[2]), int(fields[3])
    if most != 255 or kind not in (b"P5", b"P6"):
        raise SystemExit(f"{path}: not an 8-bit P5 or P6 file")
    channels = 3 if kind == b"P6" else 1
    return width, height, channels, data[position:position + width * height * channels]


class Image:
    def __init__(self, path):
        self.width, self.height, self.channels, self.pixels = read_pnm(path)

    def grey(self, x, y):
        # Green: the middle channel of a grey pixel, the only one of a grey file.
        index = (y * self.width + x) * self.channels
        return self.pixels[index + (1 if self.channels == 3 else 0)]

    def dark(self, x, y):
        index = (y * self.width + x) * self.channels
        return all(value < 0x60 for value in self.pixels[index:index + self.channels])

    def greys(self):
        """The grey level of every pixel, row by row."""
        step = self.channels
        offset = 1 if step == 3 else 0
        return [list(self.pixels[(y * self.width) * step + offset:((y + 1) * self.width) * step:step])
                for y in range(self.height)]


# A JPEG's pixels lie within a few levels of the picture's.
MATCH = 6.0


def mean_difference(screen, sx, sy, picture, px, py, width, height, give_up=None):
    """The mean difference of two rectangles of grey rows; None once it must exceed `give_up`."""
    total = 0
    limit = None if give_up is None else give_up * width * height
    for row in range(height):
        seen = screen[sy + row][sx:sx + width]
        meant = picture[py + row][px:px + width]
        total += sum(abs(a - b) for a, b in zip(seen, meant))
        if limit is not None and total > limit:
            return None
    return total / (width * height)


def block_means(rows, size):
    """The rows averaged over blocks of size x size (a last partial block left out)."""
    height, width = len(rows) // size, len(rows[0]) // size
    means = []
    for by in range(height):
        band = rows[by * size:(by + 1) * size]
        sums = [0] * width
        for row in band:
            for bx in range(width):
                sums[bx] += sum(row[bx * size:(bx + 1) * size])
        means.append([total / (size * size) for total in sums])
    return means


def scroll(shot, picture_path, left, top, width, height, factor=1):
    screen = Image(shot).greys()
    picture_image = Image(picture_path)
    # The picture as the view shows it enlarged: every pixel a block of factor x factor.
    picture = [[grey for grey in row for _ in range(factor)] for row in picture_image.greys() for _ in range(factor)]
    picture_image.width *= factor
    picture_image.height *= factor
    # The patch lies well inside any frame, clear of the scroll bars.
    patch = 32
    sx, sy = left + 8, top + 8
    # Coarse to fine: the patch's block means against the picture's, everywhere; then the best
    # few places again pixel for pixel around them.
    block = 4
    coarse_patch = block_means([row[sx:sx + patch] for row in screen[sy:sy + patch]], block)
    coarse = block_means(picture, block)
    side = patch // block
    scores = []
    for cy in range(len(coarse) - side + 1):
        for cx in range(len(coarse[0]) - side + 1):
            found = mean_difference(coarse_patch, 0, 0, coarse, cx, cy, side, side, MATCH * 3)
            if found is not None:
                scores.append((found, cx, cy))
    scores.sort()
    best = None
    for _, cx, cy in scores[:40]:
        for py in range(max(0, cy * block - block), min(picture_image.height - patch, cy * block + block) + 1):
            for px in range(max(0, cx * block - block), min(picture_image.width - patch, cx * block + block) + 1):
                found = mean_difference(screen, sx, sy, picture, px, py, patch, patch, MATCH)
                if found is not None and (best is None or found < best[0]):
                    best = (found, px, py)
    if best is None:
        print("no place in the picture matches the box's top-left corner", file=sys.stderr)
        return 1
    _, px, py = best
    dx, dy = px - sx, py - sy  # picture = screen + (dx, dy)
    # The first column and row inside the frame that show the picture: the viewport's corner.
    first_column = next((x for x in range(left, sx + 1)
                         if x + dx >= 0 and mean_difference(screen, x, sy, picture, x + dx, sy + dy, 1, patch) <= MATCH),
                        None)
    first_row = next((y for y in range(top, sy + 1)
                      if y + dy >= 0 and mean_difference(screen, sx, y, picture, sx + dx, y + dy, patch, 1) <= MATCH),
                     None)
    if first_column is None or first_row is None:
        print("the picture's edge inside the frame was not found", file=sys.stderr)
        return 1
    # Everything the box shows, less room for the scroll bars, must be the picture from there: a
    # patch alone may match a smooth part of a picture shown otherwise.
    shown_width = min(left + width - 20 - first_column, picture_image.width - (first_column + dx))
    shown_height = min(top + height - 20 - first_row, picture_image.height - (first_row + dy))
    if mean_difference(screen, first_column, first_row, picture, first_column + dx, first_row + dy,
                       shown_width, shown_height) > MATCH:
        print("the box shows the picture otherwise than 1:1 from one place", file=sys.stderr)
        return 1
    print(first_column + dx, first_row + dy)
    return 0


def ink(shot, left, top, width, height):
    screen = Image(shot)
    print(sum(screen.dark(x, y) for y in range(top, top + height) for x in range(left, left + width)))
    return 0


def lines(shot, left, top, width, height):
    screen = Image(shot)
    bands = 0
    inside = False
    for y in range(top, top + height):
        inked = any(screen.dark(x, y) for x in range(left, left + width))
        bands += inked and not inside
        inside = inked
    print(bands)
    return 0


def extent(shot, left, top, width, height):
    screen = Image(shot)
    inked = [(x, y) for y in range(top, top + height) for x in range(left, left + width) if screen.dark(x, y)]
    if not inked:
        print("none")
        return 1
    xs, ys = [x for x, _ in inked], [y for _, y in inked]
    print(min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1)
    return 0


def differ(shot, other, left, top, width, height):
    one, two = Image(shot), Image(other)
    same = all(one.grey(x, y) == two.grey(x, y) and one.dark(x, y) == two.dark(x, y)
               for y in range(top, top + height) for x in range(left, left + width))
    print("same" if same else "different")
    return 1 if same else 0


def main(arguments):
    commands = {"scroll": (scroll, 2), "ink": (ink, 1), "lines": (lines, 1), "differ": (differ, 2), "extent": (extent, 1)}
    if not arguments or arguments[0] not in commands:
        print(__doc__, file=sys.stderr)
        return 2
    command, paths = commands[arguments[0]]
    values = arguments[1:]
    if len(values) != paths + 4 and not (command is scroll and len(values) == paths + 5):
        print(__doc__, file=sys.stderr)
        return 2
    return command(*values[:paths], *(int(value) for value in values[paths:]))


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
