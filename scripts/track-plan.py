#!/usr/bin/env python3
"""Draws part of the track from straight above into a PNG file, from the generated models.

    scripts/track-plan.py MODELS_DIR CENTRE_X CENTRE_Z HALF_SIZE OUTPUT.png [--boxes]

MODELS_DIR is the generator's output (build/assets/models). The picture is an orthographic view
looking down -Y onto the square of HALF_SIZE metres around (CENTRE_X, CENTRE_Z), +X to the right and
+Z downwards, at 40 pixels a metre: the road, the verges and banks, the barriers and walls, the finish
gate and its line and the mire below, each in its material's colour, shaded by how steeply it faces
up. With --boxes the outlines of the race's checkpoint boxes are drawn over it in cyan, one pixel wide.
"""
import re
import struct
import sys
import zlib
from pathlib import Path

PIXELS_PER_METRE = 40

# The models of the track and where the scene places them.
MODELS = [("env_vesk", (0, 0, 0)), ("track_vesk2", (0, 0, 0)), ("finish", (0.8, 1, 10)),
          ("finish_line", (0.8, -0.38, 10))] + [(f"barrier{i}", (0, 0, 0)) for i in range(1, 8)]

# The race's boxes (x min, x max, z min, z max): start/finish, then checkpoints 1 to 4, as the track's
# facts give them (src/TrackFacts.h, the one place they are written).
TRACK_FACTS = Path(__file__).resolve().parent.parent / "src" / "TrackFacts.h"


def read_boxes(header):
    """The start/finish box and the checkpoint boxes, in lap order, from the track's facts."""
    text = header.read_text()
    number = r"(-?[0-9.]+)f?"
    box = r"\{\s*" + r"\s*,\s*".join([number] * 4) + r"\s*\}"
    start = re.search(r"kStartFinishBox\s*" + box, text)
    table = re.search(r"kCheckpointBoxes\[\]\s*=\s*\{(.*?)\};", text, re.S)
    if start is None or table is None:
        sys.exit(f"track-plan.py: no kStartFinishBox or kCheckpointBoxes in {header}")
    rows = [start.groups()] + re.findall(box, table.group(1))
    return [tuple(float(v) for v in row) for row in rows]


def read_model(directory, name, offset):
    """The model's triangles as (three corners, diffuse colour)."""
    colours = {}
    current = None
    for line in (directory / f"{name}.mtl").read_text().splitlines():
        parts = line.split()
        if parts[:1] == ["newmtl"]:
            current = parts[1]
        elif parts[:1] == ["Kd"] and current:
            colours[current] = tuple(float(v) for v in parts[1:4])
    positions, triangles, colour = [], [], (1, 0, 1)
    for line in (directory / f"{name}.obj").read_text().splitlines():
        parts = line.split()
        if parts[:1] == ["v"]:
            positions.append(tuple(float(v) + o for v, o in zip(parts[1:4], offset)))
        elif parts[:1] == ["usemtl"]:
            colour = colours.get(parts[1], (1, 0, 1))
        elif parts[:1] == ["f"]:
            corners = [positions[int(p.split("/")[0]) - 1] for p in parts[1:]]
            for i in range(1, len(corners) - 1):
                triangles.append(((corners[0], corners[i], corners[i + 1]), colour))
    return triangles


def draw(triangles, centre_x, centre_z, half, boxes):
    size = int(2 * half * PIXELS_PER_METRE)
    left, top = centre_x - half, centre_z - half
    colour = [[(20, 20, 20)] * size for _ in range(size)]
    height = [[-1e9] * size for _ in range(size)]
    for (a, b, c), diffuse in triangles:
        # Pixel coordinates of the corners.
        pa, pb, pc = [((p[0] - left) * PIXELS_PER_METRE, (p[2] - top) * PIXELS_PER_METRE, p[1]) for p in (a, b, c)]
        area = (pb[0] - pa[0]) * (pc[1] - pa[1]) - (pc[0] - pa[0]) * (pb[1] - pa[1])
        if abs(area) < 1e-9:
            continue  # seen edge on from above: a wall's side
        x0, x1 = max(0, int(min(pa[0], pb[0], pc[0]))), min(size - 1, int(max(pa[0], pb[0], pc[0])) + 1)
        y0, y1 = max(0, int(min(pa[1], pb[1], pc[1]))), min(size - 1, int(max(pa[1], pb[1], pc[1])) + 1)
        if x0 > x1 or y0 > y1:
            continue
        # How steeply the triangle faces up: flat ground full bright, steep faces darker.
        u = [b[i] - a[i] for i in range(3)]
        v = [c[i] - a[i] for i in range(3)]
        n = (u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0])
        up = abs(n[1]) / max(1e-9, (n[0] ** 2 + n[1] ** 2 + n[2] ** 2) ** 0.5)
        shade = 0.45 + 0.55 * up
        rgb = tuple(min(255, int(255 * ch * shade)) for ch in diffuse)
        for y in range(y0, y1 + 1):
            py = y + 0.5
            for x in range(x0, x1 + 1):
                px = x + 0.5
                w0 = ((pb[0] - px) * (pc[1] - py) - (pc[0] - px) * (pb[1] - py)) / area
                w1 = ((pc[0] - px) * (pa[1] - py) - (pa[0] - px) * (pc[1] - py)) / area
                w2 = 1.0 - w0 - w1
                if w0 < 0 or w1 < 0 or w2 < 0:
                    continue
                h = w0 * pa[2] + w1 * pb[2] + w2 * pc[2]
                if h > height[y][x]:
                    height[y][x] = h
                    colour[y][x] = rgb
    if boxes:
        for x_min, x_max, z_min, z_max in read_boxes(TRACK_FACTS):
            xs = [int((x - left) * PIXELS_PER_METRE) for x in (x_min, x_max)]
            zs = [int((z - top) * PIXELS_PER_METRE) for z in (z_min, z_max)]
            for x in range(xs[0], xs[1] + 1):
                for y in zs:
                    if 0 <= x < size and 0 <= y < size:
                        colour[y][x] = (0, 230, 255)
            for y in range(zs[0], zs[1] + 1):
                for x in xs:
                    if 0 <= x < size and 0 <= y < size:
                        colour[y][x] = (0, 230, 255)
    return colour


def write_png(path, rows):
    raw = b"".join(b"\x00" + bytes(ch for pixel in row for ch in pixel) for row in rows)
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
    header = struct.pack(">IIBBBBB", len(rows[0]), len(rows), 8, 2, 0, 0, 0)
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) +
                     chunk(b"IEND", b""))


def main(argv):
    if len(argv) not in (6, 7) or (len(argv) == 7 and argv[6] != "--boxes"):
        sys.exit(__doc__)
    directory = Path(argv[1])
    centre_x, centre_z, half = float(argv[2]), float(argv[3]), float(argv[4])
    triangles = []
    for name, offset in MODELS:
        for corners, diffuse in read_model(directory, name, offset):
            xs = [p[0] for p in corners]
            zs = [p[2] for p in corners]
            if max(xs) >= centre_x - half and min(xs) <= centre_x + half and max(zs) >= centre_z - half and \
               min(zs) <= centre_z + half:
                triangles.append((corners, diffuse))
    write_png(Path(argv[5]), draw(triangles, centre_x, centre_z, half, len(argv) == 7))


if __name__ == "__main__":
    main(sys.argv)
