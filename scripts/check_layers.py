#!/usr/bin/env python3
"""Fails on any include that goes against the layer order of the libraries.

From the ground: platform/ (text, clipboard, thread, com, net, lazy), then quadrivon_model
(core/model with core/model/package), quadrivon_formula, quadrivon_grid, quadrivon_xlsx and
quadrivon_formats (siblings that never include each other), quadrivon_ai. A folder may include
only folders below it; two folders that include each other fail whatever their order. core/
includes nothing from frontend/, vcl/, fmx/, aichat/, design/, platform/ui or platform/vcl;
frontend/ includes only core/, platform/text and platform/clipboard. A header under an internal/
folder is private to its library. Tests, benchmarks, fuzz targets and examples may include
anything.

Usage: check_layers.py [ROOT] [-v]   (-v lists every include between folders)
Prints each offending include and exits 1 when there is one.
"""

import collections
import os
import re
import sys

CORE_RANK = {'model': 1, 'formula': 2, 'grid': 3, 'xlsx': 4, 'formats': 4, 'ai': 5}
# The platform layers under the core; ui and vcl are window-system layers above it.
PLATFORM_GROUND = {'text', 'clipboard', 'thread', 'com', 'net', 'lazy'}
FRONT_ENDS = ('frontend', 'vcl', 'fmx', 'aichat', 'design')
FRONTEND_MAY_USE = {'platform/text', 'platform/clipboard'}
SCANNED = ('core', 'platform') + FRONT_ENDS
SOURCE = re.compile(r'\.(h|hpp|inc|c|cpp|cc)$')
INCLUDE = re.compile(r'\s*#\s*include\s*"([^"]+)"')


def folder_of(path):
    """The layer a file belongs to: 'core/<lib>', 'platform/<sub>' or a front-end folder."""
    parts = path.split('/')
    if parts[0] in ('core', 'platform') and len(parts) > 2:
        return parts[0] + '/' + parts[1]
    return parts[0]


def rank(folder):
    top, _, sub = folder.partition('/')
    if top == 'core':
        return CORE_RANK.get(sub)
    if top == 'platform' and sub in PLATFORM_GROUND:
        return 0
    return None


def verdict(src, dst):
    """Why an include from folder src of a header in folder dst is not allowed, or None."""
    if src.startswith('core/'):
        if dst in ('platform/ui', 'platform/vcl') or dst in FRONT_ENDS:
            return 'the core never includes ' + dst
        r_src, r_dst = rank(src), rank(dst)
        if r_src is None or r_dst is None:
            return None
        if r_dst == r_src:
            return 'sibling layers never include each other'
        if r_dst > r_src:
            return 'upward include'
        return None
    if src.startswith('platform/'):
        if {src, dst} == {'platform/vcl', 'platform/fmx'}:
            return 'the two toolkit layers never include each other'
        if dst.startswith('core/') or dst in FRONT_ENDS:
            return 'the platform layers never include ' + dst
        return None
    if src == 'frontend':
        if dst.startswith('core/') or dst in FRONTEND_MAY_USE:
            return None
        return 'frontend/ includes only core/, platform/text and platform/clipboard'
    return None


def scan(root):
    files = []
    for top in SCANNED:
        base = os.path.join(root, top)
        for dirpath, _, names in os.walk(base):
            for name in names:
                if SOURCE.search(name):
                    files.append(os.path.relpath(os.path.join(dirpath, name), root).replace(os.sep, '/'))
    headers = collections.defaultdict(list)
    for f in files:
        headers[os.path.basename(f)].append(f)
    return sorted(files), headers


def main(argv):
    args = [a for a in argv[1:] if not a.startswith('-')]
    verbose = '-v' in argv
    root = args[0] if args else os.path.join(os.path.dirname(os.path.abspath(__file__)), '..')
    files, headers = scan(root)
    edges = collections.defaultdict(list)  # (src folder, dst folder) -> [(file, line, header path)]
    for f in files:
        src = folder_of(f)
        with open(os.path.join(root, f), errors='replace') as text:
            for number, line in enumerate(text, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                found = headers.get(os.path.basename(m.group(1)))
                if not found:
                    continue
                own = [h for h in found if folder_of(h) == src]
                target = own[0] if own else found[0]
                dst = folder_of(target)
                if dst != src:
                    edges[(src, dst)].append((f, number, target))
                    if '/internal/' in target:
                        edges[(src, dst + ' (internal)')].append((f, number, target))
    failures = 0
    for (src, dst), uses in sorted(edges.items()):
        if dst.endswith(' (internal)'):
            why = 'an internal header of another library'
        else:
            why = verdict(src, dst)
            # Of two folders that include each other, the one going against the order is to blame;
            # where the order says nothing (platform layers, front ends) both are.
            if why is None and (dst, src) in edges and verdict(dst, src) is None:
                why = 'two-way edge with ' + dst
        if verbose or why:
            print('%s -> %s: %d include(s)%s' % (src, dst, len(uses), ('  FAIL: ' + why) if why else ''))
        if why:
            failures += len(uses)
            for f, number, target in uses:
                print('    %s:%d includes %s' % (f, number, target))
    if failures:
        print('%d include(s) break the layer order' % failures)
        return 1
    print('layers: %d files checked, no include breaks the order' % len(files))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
