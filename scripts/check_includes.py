#!/usr/bin/env python3
"""Fails when the includes of the library form a cycle, or when a source file
neither pairs with a header of its own name nor names its unit's header in
its first line ("// Part of the console unit (console.hpp).").

Three graphs are checked: files (a header that reaches itself through its
own includes), units (a folder of the library such as utils/spotify, types or
base, whose headers include another unit's headers that include the first
one's) and layers (the top-level folders: types, utils, net, base ...; a
record's header never needs a utility's header that needs records). A source file may include any header: it is nobody's include. The
`detail/` folder of a unit belongs to that unit.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"(tunara/[^"]+)"', re.M)


def unit_of(path):
    parts = path.split('/')[1:-1]  # drop "tunara" and the file name
    if 'detail' in parts:
        parts = parts[:parts.index('detail')]
    if not parts:
        return 'tunara'
    if parts[0] in ('utils', 'providers') and len(parts) > 1:
        return '/'.join(parts[:2])
    return parts[0]


def layer_of(path):
    parts = path.split('/')[1:-1]
    return parts[0] if parts else 'tunara'


def find_cycle(graph):
    state, stack = {}, []

    def visit(node):
        state[node] = 1
        stack.append(node)
        for nxt in sorted(graph.get(node, ())):
            if state.get(nxt) == 1:
                return stack[stack.index(nxt):] + [nxt]
            if nxt not in state:
                found = visit(nxt)
                if found:
                    return found
        stack.pop()
        state[node] = 2
        return None

    for node in sorted(graph):
        if node not in state:
            found = visit(node)
            if found:
                return found
    return None


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', 'src')
    files, units, layers = {}, {}, {}
    for folder, _, names in os.walk(os.path.join(root, 'tunara')):
        for name in names:
            if not name.endswith(('.hpp', '.cpp')):
                continue
            path = os.path.relpath(os.path.join(folder, name), root)
            with open(os.path.join(root, path), encoding='utf-8') as handle:
                included = INCLUDE.findall(handle.read())
            files[path] = set(included)
            for target in included:
                if path.endswith('.hpp') and unit_of(target) != unit_of(path):
                    units.setdefault(unit_of(path), set()).add(unit_of(target))
                if path.endswith('.hpp') and layer_of(target) != layer_of(path):
                    layers.setdefault(layer_of(path), set()).add(layer_of(target))
    failed = False
    for path in sorted(files):
        if not path.endswith('.cpp'):
            continue
        folder, name = os.path.split(os.path.join(root, path))
        header = name[:-4] + '.hpp'
        if os.path.exists(os.path.join(folder, header)) or os.path.exists(os.path.join(folder, 'detail', header)):
            continue
        with open(os.path.join(root, path), encoding='utf-8') as handle:
            first = handle.readline()
        named = re.search(r'\(([\w.]+\.hpp)\)', first) if first.startswith('//') else None
        if not named or not os.path.exists(os.path.join(folder, named.group(1))):
            print('%s has no header of its name and names no unit header in its first line' % path)
            failed = True
    for kind, graph in (('file', files), ('unit', units), ('layer', layers)):
        cycle = find_cycle(graph)
        if cycle:
            print('include cycle between %ss: %s' % (kind, ' -> '.join(cycle)))
            failed = True
    if failed:
        return 1
    print('no include cycles among %d files, %d units and %d layers' % (len(files), len(units), len(layers)))
    return 0


if __name__ == '__main__':
    sys.exit(main())
