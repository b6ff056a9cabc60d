#!/usr/bin/env python3
"""scripts/check-layout.py on small trees made here: include circles among
the engine's files are found however long, a file and its header count as
one, and a tree whose arrows all run one way passes."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'scripts',
                     'check-layout.py')


def make_tree(top, files):
    """files: path -> the engine headers it includes. Every folder gets a
    README that names its files, so that only the circles can fail."""
    for path, includes in files.items():
        full = os.path.join(top, 'engine', path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, 'w') as out:
            out.write(''.join('#include "%s"\n' % name for name in includes))
    for folder, _, names in os.walk(top):
        with open(os.path.join(folder, 'README.md'), 'w') as out:
            out.write(' '.join(n for n in names if n != 'README.md') + '\n')
    os.makedirs(os.path.join(top, 'builder'), exist_ok=True)
    with open(os.path.join(top, 'builder', 'README.md'), 'w') as out:
        out.write('\n')


def circles(files):
    with tempfile.TemporaryDirectory() as top:
        make_tree(top, files)
        run = subprocess.run([sys.executable, CHECK, top], capture_output=True, text=True)
        return [line for line in run.stdout.splitlines() if 'include circle' in line]


class IncludeCircles(unittest.TestCase):
    CASES = [
        # (what, files, the circles' files or None)
        ('arrows one way', {
            'frame/a.h': [], 'frame/a.cpp': ['frame/a.h'],
            'io/b.h': ['frame/a.h'], 'io/b.cpp': ['io/b.h', 'frame/a.h'],
        }, []),
        ('a source includes the header of a file that includes its own', {
            'frame/a.h': [], 'frame/a.cpp': ['frame/a.h', 'io/b.h'],
            'io/b.h': [], 'io/b.cpp': ['io/b.h', 'frame/a.h'],
        }, [['frame/a', 'io/b']]),
        ('three files round, through headers and sources', {
            'x/a.h': ['x/b.h'], 'x/b.h': [], 'x/b.cpp': ['x/c.h'],
            'x/c.h': [], 'x/c.cpp': ['x/a.h'], 'x/d.h': ['x/a.h'],
        }, [['x/a', 'x/b', 'x/c']]),
        ('an include beside the file closes it too', {
            'io/p.h': ['q.h'], 'io/q.h': [], 'io/q.cpp': ['io/p.h'],
        }, [['io/p', 'io/q']]),
    ]

    def test_cases(self):
        for what, files, expected in self.CASES:
            with self.subTest(what):
                found = circles(files)
                self.assertEqual(len(found), len(expected), found)
                for line, members in zip(found, expected):
                    self.assertIn('among %s (' % ', '.join(members), line)


if __name__ == '__main__':
    unittest.main()
