#!/usr/bin/env python3
"""delete_folder_tree against links: a folder holding files and symbolic
links to an outside folder (made here, on the Linux side, since Wine makes
none) is emptied of its files; the outside folder stays whole. builder_test's
case NeverEntersAFolderLink does the deletion. (Wine follows a link to a
folder even when asked to remove the link, so under Wine the links stay.)"""
import os
import shutil

import winauto
from checks import check, finish

root = os.path.join(winauto.BINARY_DIR, 'tests', 'builder-work', 'links')
shutil.rmtree(root, ignore_errors=True)
outside = os.path.join(root, 'outside')
tree = os.path.join(root, 'tree')
os.makedirs(os.path.join(outside, 'sub'))
os.makedirs(os.path.join(tree, 'inner'))
for path, text in [(os.path.join(outside, 'keep.txt'), 'keep'),
                   (os.path.join(outside, 'sub', 'deep.txt'), 'deep'),
                   (os.path.join(tree, 'plain.txt'), 'plain'),
                   (os.path.join(tree, 'inner', 'inner.txt'), 'inner')]:
    with open(path, 'w') as f:
        f.write(text)
os.symlink(outside, os.path.join(tree, 'link'))
os.symlink(outside, os.path.join(tree, 'inner', 'link2'))

env = dict(os.environ, TK_LINK_TREE='Z:' + tree.replace('/', '\\'),
           TK_LINK_OUTSIDE='Z:' + outside.replace('/', '\\'))
p = winauto.run([winauto.tool('builder_test.exe'), '--gtest_filter=*NeverEntersAFolderLink*',
                 '--gtest_color=no'], env=env, cwd=os.path.join(winauto.BINARY_DIR, 'tests'))
print(p.stdout)
check('the deletion ran', p.returncode == 0 and '[  PASSED  ] 1 test' in p.stdout)
left = [os.path.join(folder, name) for folder, _, names in os.walk(tree) for name in names]
check('no file of the tree is left', left == [], repr(left))
check('the outside folder is whole',
      os.path.exists(os.path.join(outside, 'keep.txt')) and
      os.path.exists(os.path.join(outside, 'sub', 'deep.txt')))
finish()
