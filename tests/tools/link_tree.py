"""A folder tree of files and symbolic links to an outside folder, made on
the Linux side (Wine makes no links), for the tests of tree deletions that
must never follow a link; and the run of one test case over it, which gets
the two folders as TK_LINK_TREE and TK_LINK_OUTSIDE."""
import os
import shutil

import winauto


def make(root, tree_name):
    """Under a fresh root: outside/ (keep.txt, sub/deep.txt) and tree_name/
    (plain.txt, inner/inner.txt, and the links link and inner/link2 to
    outside); returns (tree, outside)."""
    shutil.rmtree(root, ignore_errors=True)
    outside = os.path.join(root, 'outside')
    tree = os.path.join(root, tree_name)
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
    return tree, outside


def run_case(program, gtest_filter, tree, outside):
    """Runs the GoogleTest case of program over the tree; True when it passed."""
    env = dict(os.environ, TK_LINK_TREE='Z:' + tree.replace('/', '\\'),
               TK_LINK_OUTSIDE='Z:' + outside.replace('/', '\\'))
    p = winauto.run([winauto.tool(program), '--gtest_filter=' + gtest_filter, '--gtest_color=no'],
                    env=env)
    print(p.stdout)
    return p.returncode == 0 and '[  PASSED  ] 1 test' in p.stdout


def outside_whole(outside):
    return (os.path.exists(os.path.join(outside, 'keep.txt')) and
            os.path.exists(os.path.join(outside, 'sub', 'deep.txt')))
