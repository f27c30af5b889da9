"""The island's geography: coast, hills, the valley, the mountain range with its pass, and the
airports, as one height function. Shared by the world and the level generators."""

import math

# The terrain grid: a square of SIZE metres from CORNER, N samples a side, heights from BASE
# (the sample value 0) to BASE + SPAN. The sea's surface lies at SEA; runways sit at y = 0.
SIZE = 24000.0
CORNER = -12000.0
N = 481
CELL = SIZE / (N - 1)
BASE = -40.0
SPAN = 900.0
SEA = -4.0
FIELD = -0.5  # the ground under runways and aprons, half a unit below their surface

# name, centre (x, z), heading in degrees (the runway's +z), length, what it is
AIRPORTS = [
    ("Harbour", (-600.0, -4300.0), 90.0, 2600.0, "the south coast's main field"),
    ("Meadow", (2700.0, -1300.0), 20.0, 2400.0, "among the eastern hills"),
    ("Valley", (-2900.0, 700.0), 40.0, 2200.0, "on the valley floor"),
    ("Northcape", (-1400.0, 5450.0), 100.0, 2200.0, "on the north shore, behind the range"),
    ("Isle", (6500.0, 6300.0), 160.0, 1500.0, "on the small island across the strait: short"),
    ("Westpoint", (-5400.0, -1700.0), 0.0, 2200.0, "on the west coast"),
    ("Eastbay", (5300.0, -2900.0), 0.0, 2000.0, "on the east coast"),
    ("Southfield", (5700.0, -4300.0), 90.0, 1800.0, "a short hop east of Harbour, on the same line"),
]

ISLANDS = [((0.0, 0.0), 6300.0), ((6500.0, 6300.0), 1750.0)]
RIDGE = [(-5200.0, 2500.0), (-2700.0, 3200.0), (-400.0, 3650.0), (2100.0, 3350.0), (4300.0, 2500.0)]
VALLEY = [(-4700.0, -900.0), (-2900.0, 700.0), (-1500.0, 2300.0), (-400.0, 3650.0), (-700.0, 4700.0)]
PASS = (-400.0, 3650.0)
RIDGE_TOP = 780.0
PASS_FLOOR = 250.0


def _hash(ix, iz, seed):
    h = (ix * 374761393 + iz * 668265263 + seed * 2246822519) & 0xFFFFFFFF
    h = ((h ^ (h >> 13)) * 1274126177) & 0xFFFFFFFF
    return ((h ^ (h >> 16)) & 0xFFFFFF) / float(0xFFFFFF)


def _smooth(t):
    return t * t * (3 - 2 * t)


def noise(x, z, seed):
    ix, iz = math.floor(x), math.floor(z)
    fx, fz = _smooth(x - ix), _smooth(z - iz)
    a, b = _hash(ix, iz, seed), _hash(ix + 1, iz, seed)
    c, d = _hash(ix, iz + 1, seed), _hash(ix + 1, iz + 1, seed)
    top = a + (b - a) * fx
    return top + (c + (d - c) * fx - top) * fz


def fbm(x, z, seed, octaves=4):
    total, amplitude, norm = 0.0, 1.0, 0.0
    for o in range(octaves):
        total += amplitude * noise(x, z, seed + 17 * o)
        norm += amplitude
        amplitude *= 0.5
        x, z = x * 2.03, z * 2.03
    return total / norm


def smoothstep(a, b, v):
    if b == a:
        return 1.0 if v >= b else 0.0
    t = min(1.0, max(0.0, (v - a) / (b - a)))
    return _smooth(t)


def polyline_distance(points, x, z):
    """Distance to the polyline and how far along it (0..1) the nearest point lies."""
    best, best_t, walked = 1e18, 0.0, 0.0
    lengths = [math.dist(points[i], points[i + 1]) for i in range(len(points) - 1)]
    total = sum(lengths)
    for i, length in enumerate(lengths):
        (ax, az), (bx, bz) = points[i], points[i + 1]
        dx, dz = bx - ax, bz - az
        t = max(0.0, min(1.0, ((x - ax) * dx + (z - az) * dz) / (length * length)))
        d = math.hypot(x - (ax + t * dx), z - (az + t * dz))
        if d < best:
            best, best_t = d, (walked + t * length) / total
        walked += length
    return best, best_t


def runway_frame(airport, x, z):
    """(along, across) of a point in the runway's own axes."""
    _, (cx, cz), heading, _, _ = airport
    a = math.radians(heading)
    ux, uz = math.sin(a), math.cos(a)
    dx, dz = x - cx, z - cz
    return dx * ux + dz * uz, dx * uz - dz * ux


def land_mask(x, z):
    wx = 900 * (fbm(x / 3500 + 11.3, z / 3500, 5) - 0.5)
    wz = 900 * (fbm(x / 3500, z / 3500 + 7.1, 9) - 0.5)
    best = -1e9
    for (cx, cz), radius in ISLANDS:
        best = max(best, 1 - math.hypot(x + wx - cx, z + wz - cz) / radius)
    return best


def natural_height(x, z):
    m = land_mask(x, z)
    if m < 0:
        return SEA - min(1.0, -m / 0.08) * 34
    y = SEA + 9 * smoothstep(0, 0.035, m) + 45 * smoothstep(0.035, 0.5, m) * (0.5 + fbm(x / 1800, z / 1800, 3))
    # hills, strongest in the east and the south-east
    hill_weight = 0.55 + 0.45 * smoothstep(-3000, 3000, x - 0.3 * z)
    hills = max(0.0, fbm(x / 2200, z / 2200, 21) - 0.25) / 0.75
    y += 420 * hill_weight * hills ** 1.5 * smoothstep(0.03, 0.25, m)
    # the valley: a floor that rises gently towards the pass
    dv, tv = polyline_distance(VALLEY, x, z)
    floor = 12 + 90 * smoothstep(0.2, 0.75, tv)
    wv = math.exp(-((dv / 650) ** 2))
    y = y + (min(y, floor) - y) * wv
    # the mountain range, cut by the pass
    dr, _ = polyline_distance(RIDGE, x, z)
    crest = 1 - abs(2 * fbm(x / 1400, z / 1400, 41) - 1)
    ridge = RIDGE_TOP * math.exp(-((dr / 1050) ** 2)) * (0.62 + 0.38 * crest) * smoothstep(0.02, 0.22, m)
    saddle = math.exp(-((math.dist((x, z), PASS) / 650) ** 2))
    ridge *= 1 - saddle * (1 - PASS_FLOOR / RIDGE_TOP)
    ridge *= 1 - 0.85 * wv * smoothstep(0.55, 1.0, tv)  # the valley's head runs through the pass
    return y + ridge


# Low coastal plain between Harbour and Southfield: the first level's hop flies over it.
PLAIN = ((700.0, -4300.0), (4800.0, -4300.0))


def shaped_height(x, z):
    y = natural_height(x, z)
    d, _ = polyline_distance(list(PLAIN), x, z)
    plain = smoothstep(500, 1100, d)
    y = min(y, 4 + (y - 4) * plain) if y > 4 else y
    for airport in AIRPORTS:
        length = airport[3]
        u, w = runway_frame(airport, x, z)
        # the field itself, blended into the land around it
        eu, ew = max(0.0, abs(u) - (length / 2 + 250)), max(0.0, abs(w) - 340)
        outside = math.hypot(eu, ew)
        t = smoothstep(0, 700, outside)
        y = FIELD + (y - FIELD) * t
        # clear approach and departure paths: nothing above a 2.5 degree slope off either end
        q = abs(u) - length / 2
        if 0 < q < 2800:
            half = 260 + 0.12 * q
            cap = FIELD + max(0.0, q - 250) * math.tan(math.radians(2.5)) + max(0.0, abs(w) - half) * 0.7 + max(0.0, q - 2300) * 1.5
            y = min(y, cap)
    return max(BASE + 0.5, min(BASE + SPAN - 1, y))


def build_grid():
    """The quantised samples, rows along z, and the heights they stand for."""
    samples = []
    for j in range(N):
        z = CORNER + j * CELL
        for i in range(N):
            x = CORNER + i * CELL
            y = shaped_height(x, z)
            samples.append(int(round((y - BASE) / SPAN * 65535)))
    return samples


class Ground:
    """Heights as the engine reads them from the committed samples: the same triangles."""

    def __init__(self, samples):
        self.h = [BASE + SPAN * s / 65535 for s in samples]

    def at(self, x, z):
        gx = min(max((x - CORNER) / CELL, 0.0), N - 1.0)
        gz = min(max((z - CORNER) / CELL, 0.0), N - 1.0)
        i, j = min(int(gx), N - 2), min(int(gz), N - 2)
        fx, fz = gx - i, gz - j
        h = self.h
        h00, h10 = h[j * N + i], h[j * N + i + 1]
        h01, h11 = h[(j + 1) * N + i], h[(j + 1) * N + i + 1]
        if fx >= fz:
            return h00 + fx * (h10 - h00) + fz * (h11 - h10)
        return h00 + fz * (h01 - h00) + fx * (h11 - h01)

    def highest_near(self, x, z, radius):
        best = -1e9
        steps = max(1, int(radius / CELL))
        for a in range(-steps, steps + 1):
            for b in range(-steps, steps + 1):
                best = max(best, self.at(x + a * CELL, z + b * CELL))
        return best
