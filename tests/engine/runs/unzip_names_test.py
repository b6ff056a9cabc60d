#!/usr/bin/env python3
"""Names made on Linux and macOS (refused_names.py's table), written by
both programs that extract: the engine's unzip run (tkhost) and the stub (a
self-extracting file made with mksfx.py, automatic and silent). Both must
write the same tree and end with the same code; the engine names each
entry it leaves out."""
import os

import refused_names as names
import stubtest as st
from checks import check, finish
from unzip_tools import WORK, fresh, unzip

NO = 7


def by_engine(tag, path):
    """The exit code, the tree and the lines the engine printed."""
    out = fresh(tag, 'engine')
    # No to the question whether to go on: a question would end the walk.
    r = unzip(path, out, '--all', answers=['show_message_box=%d' % NO])
    lines = [f[0] for f in r.calls('print_message')]
    return r.code, names.written(out), lines


def by_stub(tag, path):
    out = fresh(tag, 'stub')
    exe = st.mksfx(os.path.join(WORK, tag, tag + '.exe'), st.stub('sfxstub-std-en'), path,
                   '--folder', st.windows_path(out), '--flag', 'SFX_AUTO', '--flag', 'SFX_SILENT')
    run = st.Run(exe)
    try:
        return run.finish(60), names.written(out)
    finally:
        run.kill()


for title, rows in names.CASES:
    tag = 'names-%d' % len(rows)
    path = names.archive(os.path.join(WORK, tag + '.zip'), rows)
    want = names.expected(rows)
    code = names.exit_code(rows)
    left_out = [r[0] for r in rows if r[0] in names.LEFT_OUT]

    got_code, got, lines = by_engine(tag, path)
    check('engine: %s: exit %d, the tree' % (title, code), got_code == code and got == want,
          'exit %s\n got  %s\n want %s' % (got_code, sorted(got.items()), sorted(want.items())))
    # A line per entry left out, naming its output path.
    said = [line for line in lines if line.strip() and not line.startswith('   erstelle: ')]
    unnamed = [name for name in left_out
               if not any(name.rstrip('/').replace('/', '\\') in line for line in said)]
    check('engine: %s: a line for each entry left out' % title,
          len(said) == len(left_out) and not unnamed, (unnamed, said))

    got_code, got = by_stub(tag, path)
    check('stub: %s: exit %d, the tree' % (title, code), got_code == code and got == want,
          'exit %s\n got  %s\n want %s' % (got_code, sorted(got.items()), sorted(want.items())))
finish()
