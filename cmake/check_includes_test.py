#!/usr/bin/env python3
"""The include check on small trees made here: what it lets through and what it names."""
import os
import subprocess
import sys
import tempfile

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'check_includes.py')

GRAPH = """module sky_core platform/core
module sky_ui platform/ui sky_core
module sky_render platform/render sky_core
aggregate platform sky_
module game_flight flight platform
module game_ads ads platform
module test_render tests/render sky_render
module test_render_shots tests/render/shot_test.cpp sky_render game_flight
"""

HEADERS = ['platform/core/engine.h', 'platform/ui/ui.h', 'platform/render/renderer.h', 'flight/plane.h', 'ads/ad_break.h']

# (what, the file written, its text, the lines expected in the output; none: it passes)
CASES = [
    ('own module and a declared one', 'platform/ui/button.cpp',
     '#include "platform/ui/ui.h"\n#include "platform/core/engine.h"\n#include <vector>\n', None),
    ('every platform module through the aggregate', 'flight/fly.cpp',
     '#include "platform/render/renderer.h"\n#include "platform/ui/ui.h"\n', None),
    ('a header beside the file, not under the root', 'platform/core/clock.cpp', '#include "clock_detail.h"\n', None),
    ('core reaching up into the game', 'platform/core/scene.cpp',
     '// a comment\n#include "platform/core/engine.h"\n#include "flight/plane.h"\n',
     ['platform/core/scene.cpp:3: includes "flight/plane.h" (module game_flight), but sky_core declares no module',
      "a file may include its own module's headers and those of the modules its target declares"]),
    ('a sibling module not declared', 'platform/render/draw.cpp', '  #  include "platform/ui/ui.h"\n',
     ['platform/render/draw.cpp:1: includes "platform/ui/ui.h" (module sky_ui), but sky_render declares only sky_core']),
    ('one game module into another it does not use', 'flight/crash.h', '#include "ads/ad_break.h"\n',
     ['flight/crash.h:1: includes "ads/ad_break.h" (module game_ads), but game_flight declares only platform']),
    ('a file with a line of its own keeps its own modules', 'tests/render/shot_test.cpp',
     '#include "flight/plane.h"\n#include "platform/render/renderer.h"\n', None),
    ('the rest of its folder keeps the folder\'s', 'tests/render/draw_test.cpp', '#include "flight/plane.h"\n',
     ['tests/render/draw_test.cpp:1: includes "flight/plane.h" (module game_flight), but test_render declares only sky_render',
      '(tests/CMakeLists.txt)']),
]


def run_case(what, path, text, expected):
    with tempfile.TemporaryDirectory() as root:
        for h in HEADERS:
            os.makedirs(os.path.join(root, os.path.dirname(h)), exist_ok=True)
            open(os.path.join(root, h), 'w').close()
        os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
        with open(os.path.join(root, path), 'w') as f:
            f.write(text)
        graph = os.path.join(root, 'graph.txt')
        with open(graph, 'w') as f:
            f.write(GRAPH)
        r = subprocess.run([sys.executable, CHECK, graph, root], capture_output=True, text=True)
        if expected is None:
            if r.returncode != 0:
                return f'{what}: should pass, exit {r.returncode}: {r.stdout}{r.stderr}'
            return None
        if r.returncode != 1:
            return f'{what}: should fail with 1, exit {r.returncode}: {r.stdout}{r.stderr}'
        missing = [e for e in expected if e not in r.stdout]
        if missing:
            return f'{what}: output lacks {missing!r}:\n{r.stdout}'
        return None


def main():
    failures = [f for f in (run_case(*c) for c in CASES) if f]
    for f in failures:
        print('FAIL', f)
    print(f'{len(CASES) - len(failures)} of {len(CASES)} cases pass')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
