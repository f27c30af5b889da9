#!/usr/bin/env python3
"""Writes the twenty level prefabs, assets/prefabs/levels/levelNN.json: for each level its start
point on one airport's runway, seven rings along a route that teaches one thing, its landing zone
("Box1") on the far half of the destination runway, water where the route crosses the sea, and
a fuel amount from the reference autopilot's flight times (tools/world/flight_times.json, written
by tools/world/calibrate_fuel.py): a tidy flight keeps half of it.

    tools/world/generate_levels.py [--assets DIR] [--check]
"""

import argparse
import json
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import island as I  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
DEPARTURE_RING = 2600.0  # m past the far end of the start runway
FINAL_RING = 3000.0      # m before the destination threshold, on the centre line
APPROACH_RING = 5200.0   # m before it, on the centre line too: the ring that leads onto the final
GLIDE = math.tan(math.radians(3.5))
CLEARANCE = 95.0         # m above the highest ground near a leg
FUEL_FACTOR = 2.15       # fuel per second the slowest plane's autopilot needs
START_HEIGHT = 2.05      # the plane's centre over the runway when it stands on its wheels

AIRPORT = {a[0]: a for a in I.AIRPORTS}

# Each level: start airport and the way it takes off (+1 along the runway's heading, -1 against),
# destination and the way it lands, the five rings between the departure ring and the final
# ring as (x, z, lowest altitude), the sea crossed (a water volume: centre x, z, size x, z) and
# what the route teaches.
LEVELS = [
    # 1-4: the tutorials; the first a short hop along one line (its rings are placed by hand below)
    ("Harbour", +1, "Southfield", +1, [], None, "take off, climb, descend and land straight ahead"),
    ("Westpoint", -1, "Harbour", +1, [(-6600, -8400), (-9200, -8000), (-10300, -5600)], None, "a wide turn over the sea"),
    ("Eastbay", -1, "Meadow", +1, [(3200, -8600)], None, "along the south coast"),
    ("Harbour", -1, "Westpoint", +1, [(-6800, -4900), (-8600, -6800), (-8200, -10000), (-6600, -11300)], None, "a descent onto a coastal runway"),
    # 5-20
    ("Meadow", -1, "Valley", +1, [(-2000, -6800), (-6000, -8400), (-9000, -7400)], None, "over the south hills to the valley"),
    ("Valley", -1, "Eastbay", +1, [(-2000, -7400), (2600, -10200), (4800, -11000)], None, "the length of the south coast"),
    ("Eastbay", +1, "Isle", -1, [(7000, 3600), (10600, 3400), (11000, -600), (9400, -2400)], (8200, 2000, 3000, 6000), "out over the sea to the little island"),
    ("Westpoint", +1, "Meadow", +1, [(-4300, 2600), (-2600, 200), (-1900, -5400), (-1300, -9600)], None, "down the valley"),
    ("Valley", +1, "Northcape", +1, [(-300, 5600), (-3600, 8800), (-8200, 9200), (-10300, 7300)], None, "through the mountain pass"),
    ("Northcape", +1, "Isle", -1, [(4400, 5200), (8200, 3800), (10400, 800), (9800, -1800)], (6300, 4400, 5000, 4000), "across the strait"),
    ("Isle", -1, "Northcape", +1, [(3000, 10000), (-4000, 9600), (-9600, 8400)], (0, 8800, 12000, 3000), "along the north shore"),
    ("Meadow", -1, "Westpoint", +1, [(-1500, -2500), (-4200, 2600), (-8600, -1000), (-7400, -10000)], None, "over the western range and round the coast"),
    ("Harbour", +1, "Isle", -1, [(6800, -3400), (8600, -1600)], (8500, -1000, 3000, 6000), "up the east coast to the island"),
    ("Northcape", -1, "Eastbay", +1, [(-8600, 3000), (-7600, -6000), (1000, -10400), (4200, -11200)], (-8500, -1000, 3000, 12000), "the long way round the west"),
    ("Isle", -1, "Valley", +1, [(3600, 9800), (-400, 5400), (-400, 3650), (-5000, -200), (-8000, -4600)], (5200, 5000, 3000, 3000), "the strait, the pass, the valley"),
    ("Westpoint", -1, "Isle", -1, [(-600, -8800), (7000, -7600), (10000, -4200)], (8500, -5000, 4000, 8000), "the south and east seas"),
    ("Eastbay", -1, "Northcape", +1, [(-1000, -8800), (-4800, -3200), (-400, 3650), (-3400, 8400), (-9200, 8200)], None, "up the valley and through the pass"),
    ("Isle", +1, "Harbour", -1, [(10000, 1400), (9800, -3000), (8400, -5800)], (9000, -1000, 4000, 10000), "down the east sea and back along the south coast"),
    ("Valley", +1, "Isle", -1, [(1000, 7000), (6200, 9800), (10200, 4600), (9800, -1800)], (5800, 8200, 8000, 5000), "the pass, the north sea, round to the short runway"),
    ("Westpoint", +1, "Isle", -1, [(-4200, 4400), (-1600, 3400), (2600, 3300), (7600, 3600), (10400, 800), (9800, -1800)], (7800, 4200, 6000, 4000), "the whole range, then the short runway"),
]


def direction(airport, sign):
    a = math.radians(airport[2])
    return (sign * math.sin(a), sign * math.cos(a))


def heading_of(dx, dz):
    return math.degrees(math.atan2(dx, dz)) % 360


def r(v, digits=2):
    return round(float(v), digits)


def spline_route(start, start_dir, anchors, end, end_dir):
    """Rings 2 to 5: a smooth curve leaving `start` along `start_dir` through the anchors and
    arriving at `end` along `end_dir`, the rings evenly spaced along it."""
    knots = [start] + anchors + [end]
    tangents = []
    for k, p in enumerate(knots):
        if k == 0 or k == len(knots) - 1:
            d = start_dir if k == 0 else end_dir
            chord = math.dist(knots[0], knots[1]) if k == 0 else math.dist(knots[-2], knots[-1])
            tangents.append((d[0] * chord * 1.2, d[1] * chord * 1.2))
        else:
            a, b = knots[k - 1], knots[k + 1]
            tangents.append(((b[0] - a[0]) * 0.5, (b[1] - a[1]) * 0.5))
    curve = []
    for k in range(len(knots) - 1):
        (p0, p1), (m0, m1) = (knots[k], knots[k + 1]), (tangents[k], tangents[k + 1])
        for i in range(60):
            t = i / 60
            h00, h10, h01, h11 = 2 * t**3 - 3 * t**2 + 1, t**3 - 2 * t**2 + t, -2 * t**3 + 3 * t**2, t**3 - t**2
            curve.append((h00 * p0[0] + h10 * m0[0] + h01 * p1[0] + h11 * m1[0],
                          h00 * p0[1] + h10 * m0[1] + h01 * p1[1] + h11 * m1[1]))
    curve.append(end)
    arc = [0.0]
    for i in range(1, len(curve)):
        arc.append(arc[-1] + math.dist(curve[i - 1], curve[i]))
    out = []
    for k in range(1, 5):
        target = arc[-1] * k / 5
        i = min(range(len(arc)), key=lambda j: abs(arc[j] - target))
        out.append(curve[i])
    return out


def leg_clearance(ground, a, b):
    """The highest ground within 250 m of the straight leg from a to b."""
    best = -1e9
    length = math.dist(a, b)
    steps = max(2, int(length / 150))
    for k in range(steps + 1):
        t = k / steps
        x, z = a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t
        best = max(best, ground.highest_near(x, z, 250))
    return best


# The first level's own layout: the start point near Harbour's east end and the rings in a
# line to Southfield, climbing to 120 m and down onto its glide path.
FIRST_START_BACK = 650.0  # m before the start runway's far end
FIRST_RINGS = [(1400, 75), (1800, 95), (2200, 110), (2600, 120), (3000, 115), (3400, 100), (3800, 77)]


def plan(level, ground):
    start, start_sign, dest, dest_sign, vias, water, lesson = level
    sa, da = AIRPORT[start], AIRPORT[dest]
    sdx, sdz = direction(sa, start_sign)
    ddx, ddz = direction(da, dest_sign)
    (scx, scz), slen = sa[1], sa[3]
    (dcx, dcz), dlen = da[1], da[3]
    start_point = (scx - sdx * (slen / 2 - 60), scz - sdz * (slen / 2 - 60))
    far_end = (scx + sdx * slen / 2, scz + sdz * slen / 2)
    threshold = (dcx - ddx * dlen / 2, dcz - ddz * dlen / 2)
    if not vias:
        start_point = (far_end[0] - sdx * FIRST_START_BACK, far_end[1] - sdz * FIRST_START_BACK)
        rings = [(x, y, threshold[1], y, y) for x, y in FIRST_RINGS]
        return {"start": start_point, "start_heading": heading_of(sdx, sdz), "threshold": threshold,
                "landing_heading": heading_of(ddx, ddz), "dest": da, "rings": rings, "water": water,
                "lesson": lesson, "start_airport": sa[0]}
    ring1 = (far_end[0] + sdx * DEPARTURE_RING, far_end[1] + sdz * DEPARTURE_RING)
    ring7 = (threshold[0] - ddx * FINAL_RING, threshold[1] - ddz * FINAL_RING)
    ring6 = (threshold[0] - ddx * APPROACH_RING, threshold[1] - ddz * APPROACH_RING)
    route = spline_route(ring1, (sdx, sdz), [tuple(map(float, v)) for v in vias], ring6, (ddx, ddz))
    # the glide path the autopilot flies: it meets the runway 400 m short of the zone
    aim = min(max(dlen / 2 + 20 - 400, 220), 0.45 * dlen)
    final_height = (FINAL_RING + aim) * GLIDE + 2.2
    points = [(ring1[0], ring1[1], 110.0)] + [(x, z, 280.0) for x, z in route]
    points += [(ring6[0], ring6[1], (APPROACH_RING + aim) * GLIDE + 2.2), (ring7[0], ring7[1], final_height)]
    # every ring high enough over the ground of the legs on both sides of it
    rings = []
    for k, (x, z, low) in enumerate(points):
        legs = []
        # the first ring only over the climb-out: the leg after it may climb on
        if k > 0:
            legs.append(leg_clearance(ground, points[k - 1][:2], (x, z)))
        if 0 < k < len(points) - 1:
            legs.append(leg_clearance(ground, (x, z), points[k + 1][:2]))
        if k == 0:
            legs.append(leg_clearance(ground, far_end, (x, z)))
        need = max(legs) + CLEARANCE
        # the flight model pushes the nose down more than 600 m over the ground below
        y = min(max(low, need), ground.at(x, z) + 540)
        rings.append((x, y, z, need, low))
    return {"start": start_point, "start_heading": heading_of(sdx, sdz), "threshold": threshold,
            "landing_heading": heading_of(ddx, ddz), "dest": da, "rings": rings, "water": water,
            "lesson": lesson, "start_airport": sa[0]}


def route_report(number, p):
    lines = []
    prev = p["start"]
    prev_heading = p["start_heading"]
    total = 0.0
    worst = 0.0
    for k, (x, y, z, need, low) in enumerate(p["rings"]):
        h = heading_of(x - prev[0], z - prev[1])
        turn = (h - prev_heading + 180) % 360 - 180
        worst = max(worst, abs(turn))
        d = math.dist(prev, (x, z))
        total += d
        flag = " (raised from %d)" % low if y > low + 1 else ""
        lines.append("    ring %d at (%d, %d, %d) leg %d m heading %d turn %+d%s" % (k + 1, x, z, y, d, h, turn, flag))
        prev, prev_heading = (x, z), h
    turn = (p["landing_heading"] - prev_heading + 180) % 360 - 180
    worst = max(worst, abs(turn))
    total += math.dist(prev, p["threshold"])
    lines.append("    final turn %+d" % turn)
    return "level %d: %s -> %s, %.1f km, sharpest turn %d: %s\n%s" % (
        number, p["start_airport"], p["dest"][0], total / 1000, worst, p["lesson"], "\n".join(lines))


def ring_object(k, x, y, z, heading):
    # the hoop is a model drawn by the ring's own object, so a ring is one object
    return {"name": "Ring%d" % k, "tag": "Ring", "layer": 2, "position": [r(x), r(y), r(z)],
            "rotation": [0, r(heading, 1), 0],
            "components": [{"type": "BoxCollider", "size": [28, 28, 4], "isTrigger": True},
                           {"type": "MeshRenderer", "mesh": "RingHoop"}]}


def level_prefab(number, p, fuel):
    da = p["dest"]
    (dcx, dcz), dlen = da[1], da[3]
    hd = math.radians(p["landing_heading"])
    dx, dz = math.sin(hd), math.cos(hd)
    zone_length = dlen / 2 - 30
    # the landing zone covers the far half of the runway, seen from the approach
    zx, zz = dcx + dx * (dlen / 4 + 5), dcz + dz * (dlen / 4 + 5)
    children = [
        {"name": "Destination", "position": [r(zx), 0, r(zz)], "rotation": [0, r(p["landing_heading"], 1), 0],
         "children": [
             {"name": "LandingZone", "tag": "Box1", "layer": 2, "position": [0, 10, 0],
              "components": [{"type": "BoxCollider", "size": [60, 24, r(zone_length)], "isTrigger": True}]},
             {"name": "Marker", "layer": 2, "position": [0, 0.03, r(-zone_length / 2 + 30)], "scale": [36, 0.02, 60],
              "components": [{"type": "MeshRenderer", "mesh": "box", "color": [1, 0.85, 0.2, 0.8], "texture": "checker",
                              "tiling": [6, 10], "transparent": True},
                             {"type": "TextureScroll", "scrollSpeed": 0.2}]}]},
        {"name": "PlaneLocationPoint", "tag": "PlaneLocationPoint",
         "position": [r(p["start"][0]), START_HEIGHT, r(p["start"][1])], "rotation": [0, r(p["start_heading"], 1), 0]},
    ]
    rings = []
    prev = p["start"]
    for k, (x, y, z, _, _) in enumerate(p["rings"]):
        rings.append(ring_object(k + 1, x, y, z, heading_of(x - prev[0], z - prev[1])))
        prev = (x, z)
    children.append({"name": "Rings", "children": rings})
    if p["water"]:
        wx, wz, sx, sz = p["water"]
        # the stretch of sea the route crosses; its top is the sea's surface
        children.append({"name": "Sea", "position": [wx, 0, wz], "children": [
            {"name": "Water", "tag": "Water", "layer": 2, "position": [0, r((I.SEA + I.BASE) / 2), 0],
             "components": [{"type": "BoxCollider", "size": [sx, r(I.SEA - I.BASE), sz], "isTrigger": True}]}]})
    return {"name": "Level%d" % number, "tag": "Level",
            "components": [{"type": "TimerReduce", "timeLeft": fuel, "temp": fuel}], "children": children}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--assets", default=os.path.join(HERE, "..", "..", "assets"))
    parser.add_argument("--check", action="store_true", help="print the routes, write nothing")
    args = parser.parse_args()
    with open(os.path.join(os.path.abspath(args.assets), "prefabs", "world", "island.heights"), "rb") as f:
        data = f.read()
    samples = [data[i] | (data[i + 1] << 8) for i in range(0, len(data), 2)]
    ground = I.Ground(samples)
    times = {}
    times_file = os.path.join(HERE, "flight_times.json")
    if os.path.exists(times_file):
        with open(times_file) as f:
            times = json.load(f)
    for number, level in enumerate(LEVELS, start=1):
        p = plan(level, ground)
        print(route_report(number, p))
        slowest = max(times.get(str(number), {}).values(), default=None)
        fuel = int(math.ceil(slowest * FUEL_FACTOR / 5) * 5) if slowest else 900
        if args.check:
            continue
        path = os.path.join(os.path.abspath(args.assets), "prefabs", "levels", "level%02d.json" % number)
        with open(os.path.join(os.path.abspath(args.assets), "prefabs", "models", "RingHoop.json"), "w") as f:
            json.dump({"parts": [{"mesh": "torus", "scale": [32, 32, 32], "color": [1, 0.78, 0.1]}]}, f)
            f.write("\n")
        with open(path, "w") as f:
            json.dump(level_prefab(number, p, fuel), f, indent=1)
            f.write("\n")


if __name__ == "__main__":
    main()
