#!/usr/bin/env python3
"""Fails when two source files of one target, both compiled in unity batches, declare a file-local
name (in an anonymous namespace, or `static` at file scope) that is the same.

CI compiles the libraries and programs a batch of files at a time (QDV_UNITY). In one batch two such
names either fail to compile together or, worse, a call in one file binds to the other file's helper
found in an enclosing namespace, and the program still builds. A file that must keep such a name is
listed in cmake/UnitySolo.cmake and compiled on its own.

The scan reads declarations that start a line at the anonymous namespace's own level (the code is
not indented inside namespaces), which is how this code base writes them. Namespace aliases and
using-declarations name what is declared elsewhere and are left out.

Usage: check_unity_names.py [ROOT]
Prints each shared name with its files and exits 1 when there is one.
"""

import collections
import os
import re
import sys

# Source folders whose files form one target each (a file belongs to the first that holds it).
TARGET_FOLDERS = ('core/model', 'core/formula', 'core/grid', 'core/xlsx', 'core/formats', 'core/ai',
                  'platform', 'frontend', 'vcl', 'fmx', 'aichat', 'design', 'bench/process', 'bench',
                  'examples')
# Words the declaration pattern picks up that are not names.
NOT_NAMES = {'namespace', 'public', 'private', 'protected', 'return', 'if', 'for', 'while', 'switch',
             'case', 'default', 'else', 'const', 'struct', 'class', 'enum', 'final', 'override',
             'std', 'BENCHMARK', 'BENCHMARK_MAIN', 'TEST', 'TEST_F', 'Quadrivon', 'operator',
             'int8_t', 'uint8_t', 'int16_t', 'uint16_t', 'int32_t', 'uint32_t', 'int64_t', 'uint64_t',
             'size_t', 'double', 'float', 'bool', 'char', 'char16_t', 'int', 'void', 'auto'}
# Namespace aliases, using-directives and using-declarations name what exists elsewhere.
USING_OR_ALIAS = re.compile(r'^(namespace\s+\w+\s*=|using\s+namespace\b|using\s+[\w:]+::\w+\s*;)')
ANON_OPEN = re.compile(r'^\s*namespace\s*\{')
DECLARATION = re.compile(
    r'^(?:template\s*<.*?>\s*)?'
    r'(?:(?:static|inline|constexpr|const|thread_local|struct|class|enum|union|using)\s+)*'
    r'(?:[\w:<>,\*&\s]+?\s+)?[\*&]?(\w+)\s*(?:\(|=|\[|\{|;|:|$)')


def target_of(path):
    """The target a source file is compiled into: a folder of TARGET_FOLDERS, or one example."""
    if path.startswith('examples/'):
        return '/'.join(path.split('/')[:2])
    if path.startswith('platform/'):
        return '/'.join(path.split('/')[:2])
    for folder in TARGET_FOLDERS:
        if path.startswith(folder + '/'):
            return folder
    return None


def file_local_names(text):
    """The names a file declares in its anonymous namespaces, or `static` at file scope."""
    names = set()
    depth = 0
    anon_depth = None
    for line in text.split('\n'):
        if anon_depth is None and ANON_OPEN.match(line):
            anon_depth = depth
        in_anon = anon_depth is not None and depth == anon_depth + 1 and re.match(r'^[A-Za-z]', line)
        if (in_anon or line.startswith('static ')) and not USING_OR_ALIAS.match(line):
            m = DECLARATION.match(line)
            if m and m.group(1) not in NOT_NAMES:
                names.add(m.group(1))
        depth += line.count('{') - line.count('}')
        if anon_depth is not None and depth <= anon_depth:
            anon_depth = None
    return names


def solo_files(root):
    text = open(os.path.join(root, 'cmake', 'UnitySolo.cmake'), encoding='utf-8').read()
    listed = re.search(r'set\(QDV_UNITY_SOLO\n(.*?)\)', text, re.S)
    return set(listed.group(1).split()) if listed else set()


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..'))
    solo = solo_files(root)
    missing = sorted(f for f in solo if not os.path.isfile(os.path.join(root, f)))
    for f in missing:
        print('cmake/UnitySolo.cmake lists %s, which does not exist' % f)
    owners = collections.defaultdict(lambda: collections.defaultdict(list))
    for folder in ('core', 'platform', 'frontend', 'vcl', 'fmx', 'aichat', 'design', 'bench', 'examples'):
        for dirpath, _, files in os.walk(os.path.join(root, folder)):
            for name in sorted(files):
                if not name.endswith('.cpp'):
                    continue
                path = os.path.relpath(os.path.join(dirpath, name), root)
                target = target_of(path)
                if target is None or path in solo:
                    continue
                text = open(os.path.join(root, path), encoding='utf-8', errors='replace').read()
                for local in file_local_names(text):
                    owners[target][local].append(path)
    clashes = 0
    for target in sorted(owners):
        for local, paths in sorted(owners[target].items()):
            if len(paths) > 1:
                clashes += 1
                print('%s: file-local name %s in %s' % (target, local, ', '.join(sorted(paths))))
    if clashes:
        print('%d file-local names are shared within a target: rename them, fold a helper both files '
              'hold into a shared header, or list one file in cmake/UnitySolo.cmake' % clashes)
    return 1 if clashes or missing else 0


if __name__ == '__main__':
    sys.exit(main())
