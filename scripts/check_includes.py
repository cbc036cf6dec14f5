#!/usr/bin/env python3
"""Checks the include graph of the library (src/tunara) against its layers.

The library is a stack of layers, each a top-level folder, listed in LAYERS
from the bottom up. A file, source or header, may include the headers of its
own layer and of the layers below it, never one of a layer above. Inside a
layer, units (a folder with its detail/ folder, such as services/spotify or
base) may include each other, but not in a cycle. A header never reaches
itself through its own includes.

Every .cpp pairs with a header of its own name (beside it, in detail/ or
at the same place among the public headers) or names its unit's header in
its first line ("// Part of the console unit (console.hpp).").

The public headers (the repository's include/, installed for other
programs) lie in the same layers and units as the sources; they may include
only each other, never a header that stays inside the library.

Usage: check_includes.py [SRC [INCLUDE]]   (each holds tunara/; default: the
repository's src and include)
Prints every fault found and exits with 1, or prints a summary and exits with 0.
"""
import os
import posixpath
import re
import sys

# The layers, bottom to top. The files directly in tunara/ (errors.hpp, the
# version) are the lowest layer ''; a folder not named here is a fault, so
# that a new folder takes its place in the order before it holds code.
LAYERS = [
    '',           # errors.hpp: the base of every error type
    'base',       # building blocks: text, JSON, files, threads, child processes
    'term',       # styled terminal output and the live display
    'net',        # HTTP, URLs, HTML, the table of service addresses
    'log',        # named loggers and their handlers
    'config',     # settings records, defaults, config.json, the command line
    'services',   # clients of the remote services: JSON and plain records
    'types',      # the records of songs and song lists and their JSON forms
    'formatter',  # templates, file names, durations
    'matching',   # scoring candidate recordings against a song
    'output',     # archive, M3U, LRC and save files
    'media',      # ffmpeg, tags, checks of finished files
    'providers',  # audio and lyrics providers
    'search',     # turning queries into songs
    'download',   # the downloader and its pipeline
    'facade',     # the programming interface for other programs
    'web',        # the web front end: server, API, interface files
    'console',    # the command-line front end (it starts the web operation too)
]

INCLUDE = re.compile(r'^\s*#\s*include\b\s*(?:([<"])([^">\n]*)[">]|(.*))', re.M)
# Files that hold code (or may be included as if they did).
SUFFIXES = ('.hpp', '.cpp', '.h', '.hh', '.ipp', '.inc', '.tpp', '.hpp.in')


def folder_of(path):
    """The folders of a path below tunara/, without the file name."""
    return path.split('/')[1:-1]


def layer_of(path, layers):
    """The index of the layer that holds the path: its longest prefix in the table."""
    folders = folder_of(path)
    if not folders:
        return layers.get('')
    for length in range(len(folders), 0, -1):
        key = '/'.join(folders[:length])
        if key in layers:
            return layers[key]
    return None


def unit_of(path):
    folders = folder_of(path)
    if 'detail' in folders:
        folders = folders[:folders.index('detail')]
    return '/'.join(folders) or 'tunara'


def strongly_connected(graph):
    """The components of more than one node, each sorted, in sorted order (Tarjan)."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []

    def visit(node):
        index[node] = low[node] = len(index)
        stack.append(node)
        on_stack.add(node)
        for nxt in sorted(graph.get(node, ())):
            if nxt not in index:
                visit(nxt)
                low[node] = min(low[node], low[nxt])
            elif nxt in on_stack:
                low[node] = min(low[node], index[nxt])
        if low[node] == index[node]:
            component = []
            while True:
                top = stack.pop()
                on_stack.discard(top)
                component.append(top)
                if top == node:
                    break
            if len(component) > 1:
                found.append(sorted(component))

    for node in sorted(graph):
        if node not in index:
            visit(node)
    return sorted(found)


def cycle_through(graph, component):
    """One cycle inside a strongly connected component, as a path that ends where it starts."""
    members = set(component)
    start = component[0]
    path, seen = [start], {start}
    while True:
        nxt = sorted(n for n in graph.get(path[-1], ()) if n in members)
        back = [n for n in nxt if n in seen]
        if back:
            return path[path.index(back[0]):] + [back[0]]
        path.append(nxt[0])
        seen.add(nxt[0])


def read_includes(root):
    """{file: [(line, quote, target)]} for every code file below tunara/, paths relative to
    root (a generated header by the name it gets: x.hpp.in as x.hpp). quote is None for an
    include through a macro."""
    files = {}
    for folder, _, names in os.walk(os.path.join(root, 'tunara')):
        for name in names:
            if not name.endswith(SUFFIXES):
                continue
            path = os.path.relpath(os.path.join(folder, name), root).replace(os.sep, '/')
            with open(os.path.join(root, path), encoding='utf-8') as handle:
                text = handle.read()
            found = []
            for match in INCLUDE.finditer(text):
                line = text.count('\n', 0, match.start()) + 1
                if match.group(1) is None:
                    found.append((line, None, match.group(3).strip()))
                else:
                    found.append((line, match.group(1), posixpath.normpath(match.group(2))))
            files[path[:-3] if path.endswith('.in') else path] = found
    return files


def check(root, table=LAYERS, public_root=None):
    """The faults of the tree below root (and of the public headers below public_root), and a
    summary line."""
    layers = {name: rank for rank, name in enumerate(table)}
    files = read_includes(root)
    public = read_includes(public_root) if public_root and os.path.isdir(public_root) else {}
    faults, upward = [], 0
    for path in sorted(public):
        if path in files:
            faults.append('%s is both a public header and one of the library: keep one' % path)
        for line, quote, target in public[path]:
            if quote is not None and target.startswith('tunara/') and target not in public:
                faults.append('%s:%d includes %s, which is no public header: a program built '
                              'against the library cannot reach it' % (path, line, target))
    files = {**public, **files}
    headers, units = {}, {}
    for path in sorted(files):
        if layer_of(path, layers) is None:
            faults.append('%s lies in no layer: add its folder to LAYERS in %s' % (path, os.path.basename(__file__)))
            continue
        for line, quote, target in files[path]:
            if quote is None:
                faults.append('%s:%d includes %s: name the header itself, not through a macro' % (path, line, target))
                continue
            if not target.startswith('tunara/'):
                if quote == '"':
                    faults.append('%s:%d includes "%s": name library headers by their tunara/ path'
                                  % (path, line, target))
                continue
            target_layer = layer_of(target, layers)
            if target_layer is None:
                faults.append('%s:%d includes %s, which lies in no layer' % (path, line, target))
                continue
            if target_layer > layer_of(path, layers):
                upward += 1
                faults.append('%s:%d includes %s of the higher layer %s/'
                              % (path, line, target, table[target_layer]))
            if unit_of(target) != unit_of(path):
                units.setdefault(unit_of(path), set()).add(unit_of(target))
            if not path.endswith('.cpp'):
                headers.setdefault(path, set()).add(target)
    for component in strongly_connected(units):
        faults.append('include cycle between units: %s (%d units reach each other: %s)' % (
            ' -> '.join(cycle_through(units, component)), len(component), ', '.join(component)))
    for component in strongly_connected(headers):
        faults.append('include cycle between headers: %s' % ' -> '.join(cycle_through(headers, component)))
    for path, found in headers.items():
        if path in found:
            faults.append('%s includes itself' % path)
    for path in sorted(files):
        if not path.endswith('.cpp'):
            continue
        folder, name = os.path.split(os.path.join(root, path))
        header = name[:-4] + '.hpp'
        if os.path.exists(os.path.join(folder, header)) or os.path.exists(os.path.join(folder, 'detail', header)):
            continue
        if posixpath.join(posixpath.dirname(path), header) in public:
            continue
        with open(os.path.join(root, path), encoding='utf-8') as handle:
            first = handle.readline()
        named = re.search(r'\(([\w.]+\.hpp)\)', first) if first.startswith('//') else None
        if not named or not os.path.exists(os.path.join(folder, named.group(1))):
            faults.append('%s has no header of its name and names no unit header in its first line' % path)
    if upward:
        faults.append('%d include(s) point to a higher layer' % upward)
    summary = '%d files in %d units and %d layers: no include goes up, no cycle' % (
        len(files), len({unit_of(p) for p in files}), len({layer_of(p, layers) for p in files}))
    return faults, summary


def main():
    here = os.path.join(os.path.dirname(__file__), '..')
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, 'src')
    public_root = sys.argv[2] if len(sys.argv) > 2 else None
    if len(sys.argv) <= 1:
        public_root = os.path.join(here, 'include')
    faults, summary = check(root, public_root=public_root)
    for fault in faults:
        print(fault)
    if faults:
        return 1
    print(summary)
    return 0


if __name__ == '__main__':
    sys.exit(main())
