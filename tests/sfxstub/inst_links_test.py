"""The clean-up's tree deletion against links: a temporary folder holding
symbolic links to an outside folder is deleted; the outside folder stays
whole. The links are made here, on the Linux side, since Wine makes none
itself; sfxinst_test's case DeleteTreeNeverFollowsALink does the deletion.

(Wine reports a link to a folder as a reparse point, but a link to a file
as a plain file whose deletion reaches its target: file links are left to
Windows, where they carry the reparse attribute.)"""
import os
import shutil
import sys

sys.path.insert(0, os.path.join(os.environ['TK_SOURCE_DIR'], 'tests', 'tools'))
import winauto  # noqa: E402

root = os.path.join(winauto.BINARY_DIR, 'tests', 'sfxinst_links')
shutil.rmtree(root, ignore_errors=True)
outside = os.path.join(root, 'outside')
tree = os.path.join(root, 'TKSE0.TMP')
os.makedirs(os.path.join(outside, 'sub'))
os.makedirs(os.path.join(tree, 'inner'))
with open(os.path.join(outside, 'keep.txt'), 'w') as f:
    f.write('keep')
with open(os.path.join(outside, 'sub', 'deep.txt'), 'w') as f:
    f.write('deep')
with open(os.path.join(tree, 'plain.txt'), 'w') as f:
    f.write('plain')
os.symlink(outside, os.path.join(tree, 'link'))
os.symlink(outside, os.path.join(tree, 'inner', 'link2'))

env = dict(os.environ, TK_LINK_TREE='Z:' + tree.replace('/', '\\'),
           TK_LINK_OUTSIDE='Z:' + outside.replace('/', '\\'))
p = winauto.run([winauto.tool('sfxinst_test.exe'), '--gtest_filter=*NeverFollowsALink*',
                 '--gtest_color=no'], env=env, cwd=os.path.join(winauto.BINARY_DIR, 'tests'))
print(p.stdout)
ok = (p.returncode == 0 and '[  PASSED  ] 1 test' in p.stdout
      and os.path.exists(os.path.join(outside, 'keep.txt'))
      and os.path.exists(os.path.join(outside, 'sub', 'deep.txt'))
      and not os.path.exists(os.path.join(tree, 'plain.txt')))
print('outside untouched' if ok else 'FAIL')
shutil.rmtree(root, ignore_errors=True)
sys.exit(0 if ok else 1)
