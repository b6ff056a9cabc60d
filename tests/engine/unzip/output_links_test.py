"""Folder links inside the extraction's target: output_paths_test's case
ALinkedSubfolderIsNotEntered maps entries through a link and a nested link
in a target made here, on the Linux side (Wine makes no links itself); the
folder the links lead to stays exactly as it was."""
import os
import shutil
import sys

sys.path.insert(0, os.path.join(os.environ['TK_SOURCE_DIR'], 'tests', 'tools'))
import link_tree  # noqa: E402
import winauto  # noqa: E402


def contents(folder):
    return sorted(os.path.relpath(os.path.join(top, name), folder)
                  for top, folders, files in os.walk(folder) for name in folders + files)


root = winauto.work_folder('output_links')
tree, outside = link_tree.make(root, 'target')
before = contents(outside)
ok = (link_tree.run_case('output_paths_test.exe', '*ALinkedSubfolderIsNotEntered*', tree, outside)
      and contents(outside) == before)
print('outside untouched' if ok else 'FAIL')
shutil.rmtree(root, ignore_errors=True)
sys.exit(0 if ok else 1)
