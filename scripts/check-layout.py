#!/usr/bin/env python3
"""The layout rules of engine/ and builder/, checked over the source tree:

- includes: a header of the engine or of the builder is named by its path
  from that program's folder ("io/engine_file.h", "ui/boxes.h"), also
  beside a file of the same folder;
- the engine's public face: outside engine/, the tests of engine internals
  (tests/engine) and their benchmarks (bench/), a program includes no
  engine header but tkarc.h;
- READMEs: each folder of the two programs has a README.md that names each
  of its files (by name, or by name without its extension);
- stand-ins: each source file in a program's awaiting/ folder opens with a
  comment that names, in quotes, the title of the issue whose work
  replaces it, so that the stand-in is found and deleted when that lands;
- no include circle among the engine's files: a file and its header count
  as one (io/span_writer.cpp and io/span_writer.h), and no chain of
  includes leads from one back to itself. A call that must run back up is
  made through a header of the lower side that declares it (a seam, such
  as frame/zip_run_release.h), not by including the higher one.

   check-layout.py [SOURCE_DIR]
Prints one line per breach and exits 1 when there is any."""
import os
import re
import sys

TOP = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                      os.path.join(os.path.dirname(__file__), '..'))
PROGRAMS = ('engine', 'builder')
SOURCES = ('.c', '.cpp', '.h', '.rc')
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
# Folders of a program that are no part of its sources.
NOT_SOURCES = {'builder/help'}
# The opening comment of a stand-in and the title it must name.
OPENING_COMMENT = re.compile(r'\A(?:[ \t]*//[^\n]*\n)+')
NAMED_ISSUE = re.compile(r'the issue\s+"[^"]+"')


def headers(program):
    """Every header of a program: path from its folder, by file name."""
    found = {}
    root = os.path.join(TOP, program)
    for folder, _, files in os.walk(root):
        for name in files:
            if name.endswith('.h'):
                path = os.path.relpath(os.path.join(folder, name), root).replace(os.sep, '/')
                found.setdefault(name, []).append(path)
    return found


def inside(program, name):
    """Whether the include names a file of the program from its folder."""
    root = os.path.join(TOP, program)
    path = os.path.normpath(os.path.join(root, name))
    return path.startswith(root + os.sep) and os.path.isfile(path)


def source_files(*folders):
    for top in folders:
        for folder, _, files in os.walk(os.path.join(TOP, top)):
            for name in sorted(files):
                if name.endswith(SOURCES):
                    yield os.path.join(folder, name)


def include_circles(program):
    """The include circles among a program's files, each a sorted list of
    the files (path from the program's folder, no extension) and the
    arrows that close it."""
    root = os.path.join(TOP, program)
    arrows = {}
    for path in source_files(program):
        if not path.endswith(('.cpp', '.h')):
            continue
        unit = os.path.splitext(os.path.relpath(path, root).replace(os.sep, '/'))[0]
        targets = arrows.setdefault(unit, set())
        text = open(path, encoding='utf-8', errors='replace').read()
        for name in INCLUDE.findall(text):
            for base in (root, os.path.dirname(path)):
                target = os.path.normpath(os.path.join(base, name))
                if target.startswith(root + os.sep) and os.path.isfile(target):
                    other = os.path.splitext(
                        os.path.relpath(target, root).replace(os.sep, '/'))[0]
                    if other != unit:
                        targets.add(other)
                    break
    # Tarjan's strongly connected components, without recursion.
    index, low, stack, on_stack, circles = {}, {}, [], set(), []
    for start in sorted(arrows):
        if start in index:
            continue
        work = [(start, iter(sorted(arrows[start])))]
        index[start] = low[start] = len(index)
        stack.append(start)
        on_stack.add(start)
        while work:
            unit, pending = work[-1]
            advanced = False
            for other in pending:
                if other not in arrows:
                    continue
                if other not in index:
                    index[other] = low[other] = len(index)
                    stack.append(other)
                    on_stack.add(other)
                    work.append((other, iter(sorted(arrows[other]))))
                    advanced = True
                    break
                if other in on_stack:
                    low[unit] = min(low[unit], index[other])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[unit])
            if low[unit] == index[unit]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == unit:
                        break
                if len(component) > 1:
                    members = set(component)
                    ties = ['%s -> %s' % (a, b) for a in sorted(members)
                            for b in sorted(arrows[a] & members)]
                    circles.append((sorted(component), ties))
    return circles


def main():
    problems = []
    for files, ties in include_circles('engine'):
        problems.append('engine: an include circle among %s (%s)'
                        % (', '.join(files), '; '.join(ties)))
    known = {program: headers(program) for program in PROGRAMS}
    # (folder, the programs whose headers its files name, the engine's
    # internals open to them, held to the include convention)
    readers = [('engine', ('engine',), True, True),
               ('tests/engine', ('engine',), True, True),
               ('bench', ('engine', 'builder'), True, True),
               ('builder', ('builder', 'engine'), False, True),
               ('tests/builder', ('builder', 'engine'), False, True),
               ('tests/tools', ('engine',), False, True)]
    for other in ('common', 'methods', 'sfxstub', 'tests/common', 'tests/methods',
                  'tests/sfxstub'):
        readers.append((other, ('engine', 'builder'), False, False))
    for folder, programs, internals, convention in readers:
        for path in source_files(folder):
            where = os.path.relpath(path, TOP).replace(os.sep, '/')
            text = open(path, encoding='utf-8', errors='replace').read()
            for name in INCLUDE.findall(text):
                owner = next((p for p in programs if inside(p, name)), None)
                if owner is not None:
                    if owner == 'engine' and not internals and name != 'tkarc.h':
                        problems.append('%s: "%s" is inside the engine; include tkarc.h'
                                        % (where, name))
                    continue
                if not convention:
                    continue
                for program in programs:
                    paths = known[program].get(os.path.basename(name))
                    if paths:
                        problems.append('%s: "%s" is named by its path from %s/: "%s"'
                                        % (where, name, program, '" or "'.join(paths)))
                        break
    for program in PROGRAMS:
        root = os.path.join(TOP, program)
        for folder, subfolders, files in os.walk(root):
            subfolders[:] = [s for s in subfolders
                             if os.path.relpath(os.path.join(folder, s), TOP) not in NOT_SOURCES]
            where = os.path.relpath(folder, TOP)
            readme = os.path.join(folder, 'README.md')
            if not os.path.isfile(readme):
                problems.append('%s: no README.md' % where)
                continue
            words = set(re.findall(r'[\w.]+', open(readme, encoding='utf-8').read()))
            for name in files:
                if name == 'README.md' or name == 'CMakeLists.txt':
                    continue
                if name not in words and os.path.splitext(name)[0] not in words:
                    problems.append('%s/README.md: names no %s' % (where, name))
    for program in PROGRAMS:
        for path in source_files(os.path.join(program, 'awaiting')):
            where = os.path.relpath(path, TOP).replace(os.sep, '/')
            opening = OPENING_COMMENT.match(open(path, encoding='utf-8').read())
            comment = ' '.join(re.sub(r'^\s*//', '', line).strip()
                               for line in (opening.group(0) if opening else '').splitlines())
            if not NAMED_ISSUE.search(comment):
                problems.append('%s: its opening comment names no issue "TITLE" that replaces it'
                                % where)
    for line in problems:
        print(line)
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
