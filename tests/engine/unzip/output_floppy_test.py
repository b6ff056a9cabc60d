"""A disk that runs full under an entry's output: a 64 KB tmpfs mounted as
drive A: (scripts/wine-floppy), on which output_file_test's case
AFullDiskReports724AndEndsTheRun writes until the disk refuses."""
import os
import subprocess
import sys

import winauto

FLOPPY = os.path.join(os.environ['TK_SCRIPTS'], 'wine-floppy')
medium = os.path.join(os.environ['TK_WORK_DIR'], 'floppy')


def floppy(*args):
    subprocess.run([FLOPPY] + list(args), check=True, stdout=subprocess.DEVNULL, timeout=120)


try:
    floppy('mount', medium, '64')
    p = winauto.run([winauto.tool('output_file_test.exe'),
                     '--gtest_filter=*AFullDiskReports724AndEndsTheRun*', '--gtest_color=no'],
                    env=dict(os.environ, TK_FLOPPY='A:\\'))
    print(p.stdout)
    ok = p.returncode == 0 and '[  PASSED  ] 1 test' in p.stdout
finally:
    floppy('unmap', medium)
print('disk full reported' if ok else 'FAIL')
sys.exit(0 if ok else 1)
