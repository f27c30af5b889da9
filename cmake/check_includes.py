#!/usr/bin/env python3
"""Keeps the module boundaries the build declares: a file in a module's folder may include only
its own module's headers and those of the modules its target names in CMakeLists.txt.

  check_includes.py GRAPH ROOT

GRAPH is written by cmake/boundaries.cmake, one line a module or aggregate:
  module TARGET FOLDER USED...    (USED: the module and aggregate targets it links)
  aggregate TARGET PREFIX         (every module whose target starts with PREFIX)
FOLDER may be one file, which then belongs to TARGET rather than to the folder's module; a
target may have several lines (a test binary made of a few files of another's folder).
Prints one line per include that crosses a boundary it may not (the file, its line, the
include, the rule) and exits 1; exits 0 when there is none.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCES = ('.cpp', '.h', '.hpp', '.cc', '.inl')


def read_graph(path):
    modules, aggregates = {}, {}
    with open(path) as f:
        for line in f:
            words = line.split()
            if not words:
                continue
            if words[0] == 'module':
                folders, used = modules.setdefault(words[1], ([], []))
                folders.append(words[2].rstrip('/'))
                used.extend(u for u in words[3:] if u not in used)
            elif words[0] == 'aggregate':
                aggregates[words[1]] = words[2]
    return modules, aggregates


def allowed_folders(target, modules, aggregates):
    folders, used = modules[target]
    out = set(folders)
    for u in used:
        if u in modules:
            out.update(modules[u][0])
        elif u in aggregates:
            out.update(f for t, m in modules.items() if t.startswith(aggregates[u]) for f in m[0])
    return out


def module_of(path, folders):
    """The module folder a source-root-relative path lies in (the deepest that holds it)."""
    best = None
    for folder in folders:
        if path == folder or path.startswith(folder + '/'):
            if best is None or len(folder) > len(best):
                best = folder
    return best


def check(graph, root):
    modules, aggregates = read_graph(graph)
    by_folder = {folder: target for target, (folders, _) in modules.items() for folder in folders}
    folders = list(by_folder)
    problems = []
    for folder, target in sorted(by_folder.items()):
        allowed = allowed_folders(target, modules, aggregates)
        path = os.path.join(root, folder)
        walk = [(os.path.dirname(path), [], [os.path.basename(path)])] if os.path.isfile(path) else os.walk(path)
        for base, dirs, files in walk:
            dirs.sort()
            for name in sorted(files):
                if not name.endswith(SOURCES):
                    continue
                full = os.path.join(base, name)
                rel = os.path.relpath(full, root).replace(os.sep, '/')
                if module_of(rel, folders) != folder:
                    continue  # a module of its own inside this folder checks it
                with open(full, errors='replace') as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        included = m.group(1)
                        if not os.path.exists(os.path.join(root, included)):
                            continue  # beside the file, or from a library's include path
                        owner = module_of(included, folders)
                        if owner in allowed:
                            continue
                        what = f'module {by_folder[owner]}' if owner else 'no module'
                        used = ' '.join(modules[target][1])
                        declared = f'declares only {used}' if used else 'declares no module'
                        table = 'tests/CMakeLists.txt' if folder.startswith('tests/') else 'CMakeLists.txt'
                        problems.append(
                            f'{rel}:{number}: includes "{included}" ({what}), but {target} {declared}: a file may '
                            f'include its own module\'s headers and those of the modules its target declares '
                            f'({table})')
    return problems


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    problems = check(argv[1], argv[2])
    for p in problems:
        print(p)
    if problems:
        print(f'{len(problems)} include(s) outside the declared module graph')
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
