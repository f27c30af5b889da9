#!/usr/bin/env python3
"""Flies every level on every plane with the reference autopilot (build/app/skylane, headless)
and writes the flight times to tools/world/flight_times.json, from which generate_levels.py sets
each level's fuel. Prints one line per flight: outcome, stars, fuel left, rings.

    tools/world/calibrate_fuel.py [--skylane PATH] [--levels 1-20] [--planes 1-4] [--jobs 4] [--no-write]
"""

import argparse
import concurrent.futures
import json
import os
import re
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
PLANES = {1: "MainCar", 2: "PlayerCar1", 3: "PlayerCar2", 4: "PlayerCar3"}
SUMMARY = re.compile(r"autopilot: summary: (\S+) with (\S+): (.*?), (\d) stars?, rings (\d+)/(\d+)"
                     r"(?:, fuel left (-?[\d.]+) s \((-?\d+) %\))?, ([\d.]+) s flown(.*)")


def numbers(text):
    lo, _, hi = text.partition("-")
    return list(range(int(lo), int(hi or lo) + 1))


def fly(skylane, level, car):
    with tempfile.TemporaryDirectory() as data:
        out = subprocess.run([skylane, "--headless", "--data-dir", data, "--pref", "LevelNo=%d" % level,
                              "--pref", "CarNo=%d" % car, "--scene", "GamePlay", "--autopilot", "--print-prefs"],
                             capture_output=True, text=True, timeout=600).stdout
    m = SUMMARY.search(out)
    saved = ("SavedLevel%d=1" % level) in out
    return level, car, m, saved, out


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--skylane", default=os.path.join(ROOT, "build", "app", "skylane"))
    parser.add_argument("--levels", default="1-20")
    parser.add_argument("--planes", default="1-4")
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--no-write", action="store_true")
    args = parser.parse_args()
    times = {}
    path = os.path.join(HERE, "flight_times.json")
    if os.path.exists(path):
        with open(path) as f:
            times = json.load(f)
    jobs = [(lv, car) for lv in numbers(args.levels) for car in numbers(args.planes)]
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        results = list(pool.map(lambda j: fly(args.skylane, *j), jobs))
    for level, car, m, saved, out in sorted(results, key=lambda r: (r[0], r[1])):
        if not m:
            print("level %2d %-10s no summary: %s" % (level, PLANES[car], out.strip().splitlines()[-1:]))
            continue
        _, _, outcome, stars, rings, total, fuel, share, flown, rest = m.groups()
        print("level %2d %-10s %-22s %s stars  rings %s/%s  fuel left %6s s (%3s %%)  %6s s flown%s%s" % (
            level, PLANES[car], outcome, stars, rings, total, fuel, share, flown, rest,
            "" if saved else "  NOT SAVED"))
        if outcome == "level complete":
            times.setdefault(str(level), {})[PLANES[car]] = float(flown)
    if not args.no_write:
        with open(path, "w") as f:
            json.dump(times, f, indent=1, sort_keys=True)
            f.write("\n")


if __name__ == "__main__":
    main()
