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
import link_tree  # noqa: E402
import winauto  # noqa: E402

root = winauto.work_folder('links')
tree, outside = link_tree.make(root, 'TKSE0.TMP')
ok = (link_tree.run_case('sfxinst_test.exe', '*NeverFollowsALink*', tree, outside)
      and link_tree.outside_whole(outside)
      and not os.path.exists(os.path.join(tree, 'plain.txt')))
print('outside untouched' if ok else 'FAIL')
shutil.rmtree(root, ignore_errors=True)
sys.exit(0 if ok else 1)
