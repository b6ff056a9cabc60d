#!/usr/bin/env python3
"""delete_folder_tree against links: a folder holding files and symbolic
links to an outside folder (made here, on the Linux side, since Wine makes
none) is emptied of its files; the outside folder stays whole. builder_test's
case NeverEntersAFolderLink does the deletion. (Wine follows a link to a
folder even when asked to remove the link, so under Wine the links stay.)"""
import os
import shutil

import link_tree
import winauto
from checks import check, finish

root = winauto.work_folder('links')
tree, outside = link_tree.make(root, 'tree')
check('the deletion ran', link_tree.run_case('builder_test.exe', '*NeverEntersAFolderLink*', tree,
                                             outside))
left = [os.path.join(folder, name) for folder, _, names in os.walk(tree) for name in names]
check('no file of the tree is left', left == [], repr(left))
check('the outside folder is whole', link_tree.outside_whole(outside))
shutil.rmtree(root, ignore_errors=True)
finish()
