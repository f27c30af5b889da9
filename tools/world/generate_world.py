#!/usr/bin/env python3
"""Writes skylane's island world into assets/prefabs/world/: the height map the Terrain reads,
the airports, the scenery and the world prefab that GamePlay places. Also writes the scenery and
building models (assets/prefabs/models/, the renderer's parts format). Deterministic: the same
run writes the same bytes; its output is committed and nothing runs at build or run time.

    tools/world/generate_world.py [--assets DIR]
"""

import argparse
import json
import math
import os
import random
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import island as I  # noqa: E402

RUNWAY_WIDTH = 60.0  # wide enough that a touchdown near an edge still meets only the runway


def r(v, digits=2):
    return round(float(v), digits)


def vec(*v):
    return [r(x) for x in v]


def box_part(position, scale, color, rotation=(0, 0, 0), mesh="box"):
    part = {"mesh": mesh, "position": vec(*position), "scale": vec(*scale), "color": vec(*color)}
    if any(rotation):
        part["rotation"] = vec(*rotation)
    return part


# ---------------------------------------------------------------------------------------- models

def tree_models():
    pine = {"parts": [
        box_part((0, 1.6, 0), (0.7, 1.6, 0.7), (0.36, 0.25, 0.15), mesh="cylinder"),
        box_part((0, 5.0, 0), (5.2, 4.0, 5.2), (0.12, 0.36, 0.18), mesh="sphere"),
        box_part((0, 8.0, 0), (3.6, 3.4, 3.6), (0.14, 0.4, 0.2), mesh="sphere"),
        box_part((0, 10.6, 0), (1.9, 2.4, 1.9), (0.16, 0.44, 0.22), mesh="sphere"),
    ]}
    oak = {"parts": [
        box_part((0, 2.0, 0), (0.9, 2.0, 0.9), (0.4, 0.28, 0.17), mesh="cylinder"),
        box_part((0, 6.2, 0), (7.5, 5.6, 7.5), (0.25, 0.48, 0.18), mesh="sphere"),
        box_part((1.8, 5.4, 1.2), (4.5, 3.8, 4.5), (0.28, 0.52, 0.2), mesh="sphere"),
        box_part((-1.6, 5.8, -1.4), (4.2, 3.6, 4.2), (0.22, 0.44, 0.16), mesh="sphere"),
    ]}
    rock = {"parts": [
        box_part((0, 0.6, 0), (4.0, 2.6, 3.2), (0.5, 0.48, 0.45), rotation=(8, 20, 4), mesh="sphere"),
        box_part((1.4, 0.4, 0.8), (2.2, 1.6, 2.0), (0.44, 0.42, 0.4), rotation=(0, 45, 12), mesh="sphere"),
        box_part((-1.2, 0.3, -0.6), (1.8, 1.2, 1.6), (0.56, 0.54, 0.5), rotation=(15, 0, 0), mesh="box"),
    ]}
    return {"Pine": pine, "Oak": oak, "Rock": rock}


def building_models():
    glass = (0.35, 0.55, 0.7)
    terminal = {"parts": [
        box_part((0, 5, 0), (50, 10, 150), (0.86, 0.85, 0.8)),
        box_part((-25.2, 5.5, 0), (0.6, 4, 140), glass),
        box_part((0, 10.4, 0), (54, 0.8, 156), (0.55, 0.56, 0.6)),
        box_part((-5, 13, 40), (30, 6, 40), (0.8, 0.8, 0.76)),
        box_part((-20.3, 13, 40), (0.6, 3, 36), glass),
        box_part((-34, 4, -30), (18, 0.6, 5), (0.3, 0.3, 0.32)),  # an air bridge
        box_part((-34, 4, 30), (18, 0.6, 5), (0.3, 0.3, 0.32)),
        box_part((-24, 1.5, -30), (3, 3, 3), (0.3, 0.3, 0.32)),
        box_part((-24, 1.5, 30), (3, 3, 3), (0.3, 0.3, 0.32)),
    ]}
    tower = {"parts": [
        box_part((0, 14, 0), (4.5, 14, 4.5), (0.85, 0.84, 0.8), mesh="cylinder"),
        box_part((0, 29.5, 0), (10, 3, 10), (0.9, 0.9, 0.88), mesh="cylinder"),
        box_part((0, 32.5, 0), (10.4, 3, 10.4), glass, mesh="cylinder"),
        box_part((0, 34.6, 0), (11.5, 0.6, 11.5), (0.5, 0.5, 0.52), mesh="cylinder"),
        box_part((0, 37.5, 0), (0.3, 2.5, 0.3), (0.8, 0.1, 0.1), mesh="cylinder"),
        box_part((0, 40.2, 0), (0.9, 0.9, 0.9), (1, 0.2, 0.15), mesh="sphere"),
    ]}
    hangar = {"parts": [
        box_part((0, 6, 0), (44, 12, 50), (0.62, 0.64, 0.66)),
        # the roof vault: a cylinder laid along z
        {"mesh": "cylinder", "position": vec(0, 11.5, 0), "rotation": vec(90, 0, 0), "scale": vec(44, 25, 9),
         "color": vec(0.55, 0.57, 0.6)},
        box_part((-22.2, 5, 0), (0.4, 10, 36), (0.35, 0.38, 0.42)),
    ]}
    return {"Terminal": terminal, "Tower": tower, "Hangar": hangar}


def marking_model(length):
    """Threshold bars, aiming points and touchdown bars at both ends of a runway of `length`."""
    white = (0.95, 0.95, 0.95)
    parts = []
    half = length / 2
    for end in (-1, 1):
        base = end * (half - 12)
        for k in range(8):
            x = -25 + k * 7.15
            parts.append(box_part((x, 0.02, base), (1.8, 0.04, 30), white))
        aim = end * (half - 400)
        for x in (-12, 12):
            parts.append(box_part((x, 0.02, aim), (8, 0.04, 50), white))
        for step in (150, 300, 550, 700):
            z = end * (half - step)
            for x in (-14, -10, 10, 14):
                parts.append(box_part((x, 0.02, z), (1.5, 0.04, 22), white))
    return {"parts": parts}


# -------------------------------------------------------------------------------------- airports

def airport_prefab(airport):
    name, _, _, length, _ = airport
    apron_z = length / 4
    concrete = [0.6, 0.6, 0.58]
    children = [
        # solid boxes 2 m deep under a surface at y = 0, so a hard landing cannot sink through
        {"name": "Runway", "tag": "Runway", "position": [0, -1, 0],
         "components": [{"type": "BoxCollider", "size": vec(RUNWAY_WIDTH, 2, length)}],
         "children": [{"name": "Surface", "position": [0, 0.9, 0], "scale": vec(RUNWAY_WIDTH, 0.2, length),
                       "components": [{"type": "MeshRenderer", "mesh": "box", "color": [0.32, 0.33, 0.35],
                                       "texture": "runway", "tiling": [1, r(length / 40)]}]}]},
        # markings, taxiway and apron surfaces and the parked planes: one model
        {"name": "Markings", "layer": 2, "position": [0, 0.005, 0],
         "components": [{"type": "MeshRenderer", "mesh": "Airfield%d" % int(length)}]},
        {"name": "Taxiway", "tag": "Runway", "position": vec(60, -1, apron_z),
         "components": [{"type": "BoxCollider", "size": [76, 2, 24]}]},
        {"name": "Apron", "tag": "Runway", "position": vec(160, -1, apron_z),
         "components": [{"type": "BoxCollider", "size": [130, 2, 340]}]},
        {"name": "Terminal", "position": vec(262, 0, apron_z),
         "components": [{"type": "MeshRenderer", "mesh": "Terminal"},
                        {"type": "BoxCollider", "center": [0, 7, 0], "size": [54, 14, 156]}]},
        {"name": "Tower", "position": vec(205, 0, apron_z + 215),
         "components": [{"type": "MeshRenderer", "mesh": "Tower"},
                        {"type": "BoxCollider", "center": [0, 19, 0], "size": [11, 38, 11]}]},
        {"name": "Hangar", "position": vec(210, 0, apron_z - 235),
         "components": [{"type": "MeshRenderer", "mesh": "Hangar"},
                        {"type": "BoxCollider", "center": [0, 8, 0], "size": [44, 16, 50]}]},
    ]
    return {"name": name, "children": children}


def airfield_model(length, airliner):
    """What an airport shows beyond its colliders: markings, taxiway and apron, three parked
    planes; placed with the markings just over the runway's surface."""
    apron_z = length / 4
    parts = marking_model(length)["parts"]
    parts.append(box_part((60, -0.105, apron_z), (76, 0.2, 24), (0.36, 0.37, 0.38)))
    parts.append(box_part((160, -0.105, apron_z), (130, 0.2, 340), (0.6, 0.6, 0.58)))
    for z in (-90, 0, 90):
        parts += placed(airliner["parts"], (170, 2.0 - 0.005, apron_z + z), -90, (0.9, 0.9, 0.9))
    return {"parts": parts}


def placed(parts, position, yaw_degrees, scale, tint=(1, 1, 1)):
    """Model parts moved into a parent's frame: turned about y, scaled, tinted."""
    out = []
    yaw = math.radians(yaw_degrees)
    sx, sy, sz = scale
    for p in parts:
        px, py, pz = p["position"]
        lx, ly, lz = px * sx, py * sy, pz * sz
        wx = lx * math.cos(yaw) + lz * math.sin(yaw)
        wz = -lx * math.sin(yaw) + lz * math.cos(yaw)
        rot = p.get("rotation", [0, 0, 0])
        ps = p["scale"]
        out.append({"mesh": p["mesh"], "position": vec(position[0] + wx, position[1] + ly, position[2] + wz),
                    "rotation": vec(rot[0], rot[1] + yaw_degrees, rot[2]),
                    "scale": vec(ps[0] * sx, ps[1] * sy, ps[2] * sz),
                    "color": vec(*[c * k for c, k in zip(p["color"], tint)])})
    return out


def airliner_model():
    white, blue, dark = (0.94, 0.95, 0.97), (0.12, 0.35, 0.75), (0.15, 0.18, 0.22)
    return {"parts": [
        box_part((0, 0, 0.5), (1.7, 5.5, 1.8), white, mesh="capsule", rotation=(90, 0, 0)),
        box_part((0, -0.2, 0.3), (12, 0.25, 2.2), (0.85, 0.86, 0.9)),
        box_part((0, 0.5, -5.2), (4.4, 0.2, 1.3), (0.85, 0.86, 0.9)),
        box_part((0, 1.6, -5.3), (0.2, 2.2, 1.4), blue),
        box_part((-3.2, -0.6, 0.8), (0.7, 0.9, 0.7), dark, mesh="capsule", rotation=(90, 0, 0)),
        box_part((3.2, -0.6, 0.8), (0.7, 0.9, 0.7), dark, mesh="capsule", rotation=(90, 0, 0)),
    ]}


# -------------------------------------------------------------------------------------- scenery

def near_airport(x, z, margin):
    for airport in I.AIRPORTS:
        u, w = I.runway_frame(airport, x, z)
        half = airport[3] / 2
        if abs(u) < half + margin and abs(w) < 380 + margin * 0.5:
            return True
        # keep approach paths clear of tall things
        if half < abs(u) < half + 3000 and abs(w) < 300:
            return True
    return False


def scenery(ground, rng):
    trees, rocks = [], []
    tries = 0
    while len(trees) < 420 and tries < 40000:
        tries += 1
        x, z = rng.uniform(-7000, 8500), rng.uniform(-7000, 8500)
        y = ground.at(x, z)
        if y < 4 or y > 520 or near_airport(x, z, 200):
            continue
        slope = abs(ground.at(x + 20, z) - y) + abs(ground.at(x, z + 20) - y)
        if slope > 14:
            continue
        # groves: more trees where the forest noise is high
        if I.fbm(x / 900, z / 900, 77) < 0.48:
            continue
        kind = "Pine" if y > 140 or rng.random() < 0.3 else "Oak"
        s = rng.uniform(0.8, 1.5)
        tint = rng.uniform(0.85, 1.1)
        trees.append({"name": kind, "position": vec(x, y - 0.4, z), "rotation": [0, r(rng.uniform(0, 360), 0), 0],
                      "scale": vec(s, s * rng.uniform(0.9, 1.2), s),
                      "components": [{"type": "MeshRenderer", "mesh": kind, "color": vec(tint, tint, tint)}]})
    tries = 0
    while len(rocks) < 140 and tries < 40000:
        tries += 1
        x, z = rng.uniform(-7000, 8500), rng.uniform(-7000, 8500)
        y = ground.at(x, z)
        if y < -1 or near_airport(x, z, 150):
            continue
        if not (y < 6 or y > 180):  # shores, hills and mountains
            continue
        s = rng.uniform(1.2, 4.0) if y > 180 else rng.uniform(0.8, 2.0)
        rocks.append({"name": "Rock", "position": vec(x, y - 0.3 * s, z),
                      "rotation": [0, r(rng.uniform(0, 360), 0), 0], "scale": vec(s, s * 0.8, s),
                      "components": [{"type": "MeshRenderer", "mesh": "Rock"}]})
    return trees, rocks


GROVE_CELL = 3000.0


def grove_models(things, models):
    """Gathers the scattered trees and rocks into one model a cell, placed at the cell's corner."""
    cells = {}
    for t in things:
        x, y, z = t["position"]
        key = (int((x - I.CORNER) // GROVE_CELL), int((z - I.CORNER) // GROVE_CELL))
        cells.setdefault(key, []).append(t)
    objects = []
    for (i, j), items in sorted(cells.items()):
        ox, oz = I.CORNER + i * GROVE_CELL, I.CORNER + j * GROVE_CELL
        name = "Grove%02d%02d" % (i, j)
        parts = []
        for t in items:
            kind = t["components"][0]["mesh"]
            tint = t["components"][0].get("color", [1, 1, 1])
            tx, ty, tz = t["position"]
            parts += placed(models[kind]["parts"], (tx - ox, ty, tz - oz), t["rotation"][1], t["scale"], tint)
        models[name] = {"parts": parts}
        objects.append({"name": name, "position": vec(ox, 0, oz), "layer": 2,
                        "components": [{"type": "MeshRenderer", "mesh": name}]})
    return objects


# ------------------------------------------------------------------------------------------ main

def write_json(path, data, compact=False):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        if compact:
            f.write(json.dumps(data, separators=(",", ":")))
        else:
            json.dump(data, f, indent=1)
        f.write("\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--assets", default=os.path.join(here, "..", "..", "assets"))
    args = parser.parse_args()
    assets = os.path.abspath(args.assets)
    world_dir = os.path.join(assets, "prefabs", "world")
    models_dir = os.path.join(assets, "prefabs", "models")

    samples = I.build_grid()
    os.makedirs(world_dir, exist_ok=True)
    with open(os.path.join(world_dir, "island.heights"), "wb") as f:
        f.write(struct.pack("<%dH" % len(samples), *samples))
    ground = I.Ground(samples)

    models = {}
    models.update(tree_models())
    models.update(building_models())
    models["Airliner"] = airliner_model()
    for length in sorted({a[3] for a in I.AIRPORTS}):
        models["Airfield%d" % int(length)] = airfield_model(length, models["Airliner"])

    airports = []
    for airport in I.AIRPORTS:
        name, (cx, cz), heading, _, _ = airport
        write_json(os.path.join(world_dir, "airports", name + ".json"), airport_prefab(airport))
        airports.append({"name": name, "prefab": "world/airports/%s.json" % name,
                         "position": vec(cx, 0, cz), "rotation": [0, r(heading), 0]})

    trees, rocks = scenery(ground, random.Random(1213))
    groves = grove_models(trees + rocks, models)
    world = {"name": "World", "children": [
        {"name": "Sun", "rotation": [42, -35, 0],
         "components": [{"type": "Light", "color": [1, 0.95, 0.86], "intensity": 1.15,
                         "ambient": [0.38, 0.42, 0.5]}]},
        {"name": "Island", "position": vec(I.CORNER, I.BASE, I.CORNER),
         "components": [{"type": "Terrain", "size": I.SIZE, "height": I.SPAN, "seaLevel": r(I.SEA - I.BASE),
                         "heightmap": "prefabs/world/island.heights"},
                        {"type": "TerrainCollider"}]},
        # the open sea: below its surface everywhere; inland the ground lies above it
        {"name": "Sea", "children": [
            {"name": "Water", "tag": "Water", "layer": 2, "position": vec(0, (I.SEA + I.BASE) / 2 - 0.5, 0),
             "components": [{"type": "BoxCollider", "isTrigger": True,
                             "size": vec(I.SIZE, I.SEA - I.BASE - 1, I.SIZE)}]}]},
        {"name": "Airports", "children": airports},
        # trees and rocks, a model a 3 km square: the same few meshes drawn many times, one object each
        {"name": "Scenery", "children": groves},
    ]}
    for name, model in models.items():
        write_json(os.path.join(models_dir, name + ".json"), model, compact=True)
    write_json(os.path.join(world_dir, "World.json"), world, compact=True)
    print("world: %d samples a side, %d airports, %d trees, %d rocks in %d groves" % (
        I.N, len(airports), len(trees), len(rocks), len(groves)))


if __name__ == "__main__":
    main()
