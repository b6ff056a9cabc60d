#!/usr/bin/env python3
"""The engine's message numbers against its string table: every constant of
engine/frame/messages.h names an entry of engine/messages.rc, no number
has two names and no name two numbers, and no other engine file defines a
kMessage constant of its own (a number is defined once, in messages.h)."""
import os
import re

from checks import check, finish

ENGINE = os.path.join(os.environ['TK_SOURCE_DIR'], 'engine')
CONSTANT = re.compile(r'\b(kMessage\w+)\s*=\s*(\d+)')

header = open(os.path.join(ENGINE, 'frame', 'messages.h'), encoding='utf-8').read()
constants = [(name, int(number)) for name, number in CONSTANT.findall(header)]
table = open(os.path.join(ENGINE, 'messages.rc'), encoding='utf-8').read()
entries = {int(number) for number in re.findall(r'^\s*(\d+)\s*,\s*"', table, re.M)}

check('messages.h names messages', len(constants) > 100, '%d names' % len(constants))
check('the string table has entries', len(entries) > 100, '%d entries' % len(entries))
missing = ['%s = %d' % (name, number) for name, number in constants if number not in entries]
check('every number is an entry of messages.rc', not missing, ', '.join(missing))
names = [name for name, _ in constants]
twice = sorted({name for name in names if names.count(name) > 1})
check('no name has two numbers', not twice, ', '.join(twice))
numbers = [number for _, number in constants]
shared = sorted({number for number in numbers if numbers.count(number) > 1})
check('no number has two names', not shared, ', '.join(map(str, shared)))

local = []
for folder, _, files in os.walk(ENGINE):
    for name in files:
        path = os.path.join(folder, name)
        if not name.endswith(('.cpp', '.h')) or path.endswith(os.path.join('frame', 'messages.h')):
            continue
        for constant, number in CONSTANT.findall(open(path, encoding='utf-8').read()):
            local.append('%s: %s = %s' % (os.path.relpath(path, ENGINE), constant, number))
check('no engine file keeps message numbers of its own', not local, '; '.join(local))
finish()
