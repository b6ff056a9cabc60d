"""The tally of a script test: a line per check, and the closing count
("N passed, N failed") that ctest's log and CI read."""
import sys

_passed = 0
_failed = []


def check(name, ok, detail=''):
    global _passed
    if ok:
        _passed += 1
        print('ok   ', name)
    else:
        _failed.append(name)
        print('FAIL ', name, detail)


def finish():
    print('%d passed, %d failed' % (_passed, len(_failed)))
    sys.exit(1 if _failed else 0)
