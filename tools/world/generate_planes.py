#!/usr/bin/env python3
"""Writes the four planes' low-poly models (fuselage, wings, tail, engines, windows and livery,
built of the renderer's primitives): assets/prefabs/models/<Plane>Body.json, the parts, and
assets/prefabs/models/<Plane>.json, the object that draws them. Sets each plane's
flight tuning in assets/prefabs/planes/<Plane>.json: the rigid body's mass and the flight
model's fields, nothing else. The free MainCar is light and forgiving; the three paid planes are
faster, heavier, more powerful and roll out longer.

    tools/world/generate_planes.py [--assets DIR]
"""

import argparse
import json
import os
import re

HERE = os.path.dirname(os.path.abspath(__file__))

DARK = (0.08, 0.1, 0.14)
GLASS = (0.16, 0.25, 0.36)
METAL = (0.62, 0.64, 0.68)

# name: the look (kind, size factor, body, livery, trim) and the tuning
PLANES = {
    "MainCar": {
        "kind": "turboprop", "k": 1.0, "body": (0.95, 0.96, 0.98), "livery": (0.1, 0.38, 0.85), "trim": (1, 0.78, 0.1),
        "mass": 1.3, "tuning": {},
    },
    "PlayerCar1": {
        "kind": "regional", "k": 1.1, "body": (0.96, 0.95, 0.94), "livery": (0.78, 0.1, 0.12), "trim": (0.2, 0.2, 0.22),
        "mass": 1.6, "tuning": {"m_MaxEnginePower": 56, "m_Lift": 0.0024, "m_ZeroLiftSpeed": 310, "m_RollEffect": 0.9},
    },
    "PlayerCar2": {
        "kind": "bizjet", "k": 0.9, "body": (0.88, 0.89, 0.91), "livery": (0.05, 0.6, 0.58), "trim": (0.22, 0.24, 0.28),
        "mass": 1.7, "tuning": {"m_MaxEnginePower": 66, "m_Lift": 0.0022, "m_ZeroLiftSpeed": 340,
                                "m_ThrottleChangeSpeed": 0.35},
    },
    "PlayerCar3": {
        "kind": "jumbo", "k": 1.2, "body": (0.97, 0.97, 0.97), "livery": (0.08, 0.14, 0.38), "trim": (0.92, 0.7, 0.2),
        "mass": 2.0, "tuning": {"m_MaxEnginePower": 78, "m_Lift": 0.0027, "m_ZeroLiftSpeed": 330,
                                "m_ThrottleChangeSpeed": 0.25},
    },
}


def r(v):
    return round(float(v), 3)


class Model:
    def __init__(self, k):
        self.k = k
        self.parts = []

    def add(self, name, mesh, position, scale, color, rotation=(0, 0, 0)):
        k = self.k
        part = {"name": name, "position": [r(p * k) for p in position], "scale": [r(s * k) for s in scale],
                "components": [{"type": "MeshRenderer", "mesh": mesh, "color": [r(c) for c in color]}]}
        if any(rotation):
            part["rotation"] = [r(a) for a in rotation]
        self.parts.append(part)

    # a cylinder or capsule lying along z, `length` long, `width` x `height` across
    def along_z(self, name, mesh, centre, length, width, height, color):
        self.add(name, mesh, centre, (width, length / 2, height), color, rotation=(90, 0, 0))

    def windows(self, count, z_from, z_to, x, y, size, color=GLASS):
        for i in range(count):
            z = z_from + (z_to - z_from) * i / max(1, count - 1)
            for side in (-1, 1):
                self.add("Window%s%d" % ("L" if side < 0 else "R", i + 1), "box", (side * x, y, z), size, color)

    def wing_pair(self, name, root, span, chord, thickness, sweep, dihedral, color):
        """Two wing halves from `root` (x = 0) outwards, swept back by `sweep` degrees."""
        for side in (-1, 1):
            half = span / 2
            x = side * half / 2
            z = root[2] - abs(x) * 0.6 * (sweep / 30)
            y = root[1] + abs(x) * dihedral
            self.add(name + ("Left" if side < 0 else "Right"), "box", (x, y, z), (half, thickness, chord), color,
                     rotation=(0, side * sweep, -side * dihedral * 40))


def fuselage(m, p, length, width, nose_z, tail_z):
    body, livery, trim = p["body"], p["livery"], p["trim"]
    centre = (nose_z + tail_z) / 2
    m.along_z("Fuselage", "cylinder", (0, 0, centre), nose_z - tail_z, width, width * 1.08, body)
    m.add("Nose", "sphere", (0, -0.05, nose_z), (width * 0.98, width * 1.02, width * 1.7), body)
    m.add("Tailcone", "sphere", (0, 0.25, tail_z), (width * 0.75, width * 0.8, width * 2.6), body)
    m.add("Windscreen", "box", (0, width * 0.3, nose_z + width * 0.25), (width * 0.7, width * 0.28, width * 0.5), DARK,
          rotation=(-28, 0, 0))
    m.along_z("Stripe", "cylinder", (0, -0.05, centre + 0.3), (nose_z - tail_z) * 0.96, width * 1.02, width * 0.3,
              livery)
    m.along_z("Belly", "cylinder", (0, -width * 0.36, centre), (nose_z - tail_z) * 0.9, width * 0.86, width * 0.4, trim)
    m.add("Door", "box", (-width * 0.51, 0.05, nose_z - width * 1.4), (0.04, width * 0.6, width * 0.35), livery)


def tail(m, p, tail_z, width, fin_height, t_tail=False, span=4.4):
    body, livery = p["body"], p["livery"]
    m.add("Fin", "box", (0, width * 0.5 + fin_height / 2, tail_z + 0.2), (0.18, fin_height, 1.5), livery,
          rotation=(-22, 0, 0))
    m.add("FinLogo", "sphere", (0, width * 0.5 + fin_height * 0.55, tail_z + 0.1), (0.2, 0.7, 0.7), p["trim"])
    y = width * 0.5 + fin_height * 0.95 if t_tail else width * 0.25
    z = tail_z - (0.3 if t_tail else -0.1)
    m.add("Tailplane", "box", (0, y, z), (span, 0.16, 1.3), body)


def propeller(m, name, centre, radius):
    m.add(name + "Hub", "sphere", centre, (0.45, 0.45, 0.6), DARK)
    for i, angle in enumerate((0, 60, 120)):
        m.add("%sBlade%d" % (name, i + 1), "box", (centre[0], centre[1], centre[2] + 0.1), (0.16, radius * 2, 0.05),
              (0.12, 0.12, 0.12), rotation=(0, 0, angle))


def build(name, p):
    k = p["k"]
    m = Model(k)
    body, livery, trim = p["body"], p["livery"], p["trim"]
    kind = p["kind"]
    if kind == "turboprop":
        fuselage(m, p, 10, 1.7, 5.2, -4.6)
        m.windows(7, -2.6, 3.4, 0.86, 0.25, (0.05, 0.36, 0.42))
        # a low wing where the plane's wing collider is, engines on it
        m.add("Wing", "box", (0, -0.2, 0.3), (12.2, 0.26, 2.2), body)
        for side in (-1, 1):
            s = "Left" if side < 0 else "Right"
            m.along_z("Engine" + s, "capsule", (side * 2.6, 0.1, 1.3), 3.0, 0.8, 0.9, body)
            m.add("Intake" + s, "cylinder", (side * 2.6, 0.05, 2.75), (0.5, 0.05, 0.5), DARK, rotation=(90, 0, 0))
            propeller(m, "Propeller" + s, (side * 2.6, 0.1, 2.95), 1.2)
            m.add("Tip" + s, "box", (side * 6.05, -0.2, 0.3), (0.12, 0.3, 2.2), (0.9, 0.1, 0.1) if side < 0 else (0.1, 0.8, 0.2))
        tail(m, p, -5.0, 1.7, 2.2, span=4.4)
    elif kind == "regional":
        fuselage(m, p, 11, 1.6, 5.4, -5.0)
        m.windows(9, -3.0, 3.8, 0.81, 0.2, (0.05, 0.3, 0.32))
        m.wing_pair("Wing", (0, -0.45, 0.2), 12.4, 2.0, 0.22, 18, 0.06, body)
        for side in (-1, 1):
            s = "Left" if side < 0 else "Right"
            m.along_z("Engine" + s, "capsule", (side * 1.45, 0.45, -3.3), 2.6, 0.85, 0.85, trim)
            m.add("Pylon" + s, "box", (side * 1.0, 0.35, -3.3), (0.5, 0.15, 1.2), body)
            m.add("Intake" + s, "cylinder", (side * 1.45, 0.45, -2.05), (0.6, 0.05, 0.6), DARK, rotation=(90, 0, 0))
        tail(m, p, -5.2, 1.6, 2.6, t_tail=True, span=4.2)
    elif kind == "bizjet":
        fuselage(m, p, 11, 1.55, 5.6, -4.8)
        m.windows(5, -1.6, 2.8, 0.79, 0.22, (0.05, 0.42, 0.42), (0.6, 0.75, 0.9))
        m.wing_pair("Wing", (0, -0.4, -0.2), 12.6, 2.1, 0.2, 26, 0.05, body)
        for side in (-1, 1):
            s = "Left" if side < 0 else "Right"
            m.add("Winglet" + s, "box", (side * 6.2, 0.15, -3.4), (0.12, 1.1, 0.9), livery, rotation=(-20, 0, side * 12))
            m.along_z("Engine" + s, "capsule", (side * 1.4, 0.5, -3.1), 2.8, 0.8, 0.8, livery)
            m.add("Intake" + s, "cylinder", (side * 1.4, 0.5, -1.75), (0.55, 0.05, 0.55), DARK, rotation=(90, 0, 0))
        tail(m, p, -5.0, 1.55, 2.4, t_tail=True, span=3.8)
    else:  # jumbo
        fuselage(m, p, 11, 1.75, 5.4, -4.9)
        m.along_z("UpperDeck", "capsule", (0, 0.75, 2.6), 5.0, 1.3, 1.1, body)
        m.add("UpperWindscreen", "box", (0, 1.15, 4.75), (0.9, 0.25, 0.45), DARK, rotation=(-30, 0, 0))
        m.windows(10, -3.4, 3.8, 0.88, 0.2, (0.05, 0.28, 0.3))
        m.windows(4, 1.0, 3.8, 0.66, 0.95, (0.05, 0.24, 0.28))
        m.wing_pair("Wing", (0, -0.5, 0.4), 13.6, 2.4, 0.26, 24, 0.05, body)
        for i, x in enumerate((2.3, 4.3)):
            for side in (-1, 1):
                s = "%s%d" % ("Left" if side < 0 else "Right", i + 1)
                z = 1.3 - x * 0.35
                m.along_z("Engine" + s, "capsule", (side * x, -1.0, z), 2.4, 0.75, 0.75, METAL)
                m.add("Intake" + s, "cylinder", (side * x, -1.0, z + 1.15), (0.55, 0.05, 0.55), DARK, rotation=(90, 0, 0))
                m.add("Pylon" + s, "box", (side * x, -0.7, z + 0.2), (0.15, 0.4, 1.4), body)
        tail(m, p, -5.0, 1.75, 2.8, span=5.0)
        m.add("TailTrim", "box", (0, 2.9, -5.1), (0.2, 0.5, 1.8), trim, rotation=(-22, 0, 0))
    return m.parts


def set_tuning(path, p):
    with open(path) as f:
        text = f.read()
    text, n = re.subn(r'\{"type": "Rigidbody", "mass": [0-9.]+', '{"type": "Rigidbody", "mass": %s' % p["mass"], text,
                      count=1)
    assert n == 1, path
    fields = "".join(', "%s": %s' % (key, value) for key, value in p["tuning"].items())
    text, n = re.subn(r'\{"type": "AeroplaneController"[^}]*\}', '{"type": "AeroplaneController"%s}' % fields, text,
                      count=1)
    assert n == 1, path
    with open(path, "w") as f:
        f.write(text)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--assets", default=os.path.join(HERE, "..", "..", "assets"))
    args = parser.parse_args()
    assets = os.path.abspath(args.assets)
    for name, p in PLANES.items():
        parts = build(name, p)
        # the look as one renderer's model of parts; the prefab the planes and the hangar place
        # is a single object drawing it
        body = {"parts": [{"mesh": q["components"][0]["mesh"], "position": q["position"], "scale": q["scale"],
                           "color": q["components"][0]["color"], **({"rotation": q["rotation"]} if "rotation" in q else {})}
                          for q in parts]}
        with open(os.path.join(assets, "prefabs", "models", name + "Body.json"), "w") as f:
            json.dump(body, f, separators=(",", ":"))
            f.write("\n")
        with open(os.path.join(assets, "prefabs", "models", name + ".json"), "w") as f:
            json.dump({"name": "Model", "components": [{"type": "MeshRenderer", "mesh": name + "Body"}]}, f)
            f.write("\n")
        set_tuning(os.path.join(assets, "prefabs", "planes", name + ".json"), p)
        print("%s: %s, %d parts, mass %s, %s" % (name, p["kind"], len(parts), p["mass"],
                                               p["tuning"] or "the flight model's defaults"))


if __name__ == "__main__":
    main()
