#!/bin/sh
# Takes the content screenshots in docs/screenshots/ from the window build under Xvfb: the
# autopilot flying real levels (in real time, so this takes a few minutes) and the planes in a
# line-up. Usage: tools/screenshots.sh [build/app/skylane]
set -e
skylane=${1:-build/app/skylane}
out=docs/screenshots
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
shot() {
    name=$1; shift
    xvfb-run -a -s "-screen 0 1280x720x24" "$skylane" --data-dir "$data" --ads nofill --window 1280x720 \
        --screenshot "$out/content-$name.png" "$@" > /dev/null 2>&1
    echo "$out/content-$name.png"
}
shot takeoff --pref LevelNo=1 --pref CarNo=1 --scene GamePlay --autopilot --seconds 6
shot ring --pref LevelNo=1 --pref CarNo=1 --scene GamePlay --autopilot --seconds 19
shot approach-over-the-sea --pref LevelNo=4 --pref CarNo=3 --scene GamePlay --autopilot --seconds 198
shot planes --scene tests/content/fixtures/showroom.json --frames 5
