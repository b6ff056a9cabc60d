#!/usr/bin/env python3
"""TKBUILD.exe builds end to end under Wine with the engine TKARC.dll of
this build (a failed engine run, a second disk and the spanned builds
against the fake engine, fake_engine.cpp):

- layout: a table of builds (both editions, section or not, "-nocrc",
  "-z", a wait name) each byte for byte the file that mksfx.py lays out
  from the same stub image, the builder's text block, flags, wait name and
  comment over the archive as zipsplit writes it without a prefix (tkhost
  split --mode 8); unzip -t and 7z t pass on each; "-v" writes its log lines in
  order; a failed build keeps the .EXE that was there and leaves no file
  of its own; a comment file that cannot be read leaves the archive whole;
  the size limit; author's stubs that the build refuses; an icon under
  Windows versions that keep the stub's icons; an archive named outside the
  ANSI code page.
- table: every line of build_lines.txt that needs no removable drive
  builds, and its record's flags and option string read back.
- fixtures: every kind of archive the scan accepts built with "-auto
  -silent", checked by the oracles and extracted under Wine; installations
  with "-auto" that start their command in the temporary folder.
- span: builds onto drive A: mapped as a floppy ("-spanexe", "-spanzip",
  Cancel for disk 1, the table's lines that need the drive).
- disks: spanned builds with the engine of this build over tmpfs floppies
  of 200 KB: the questions for each disk and for disk 1 again answered
  while the test changes the disk, the wipe, each set checked against the
  layout rules and extracted by its stub as unzip extracts the archive;
  Cancel at a disk question or in the progress dialog, and at the box of
  a wipe that cannot delete everything, leave nothing under the file's
  name; a disk 1 that comes back write-protected.
- i686: the layout table built by the x86_64 builder that carries the
  deliverable's i686 stubs (tkbuild-i686-stubs): PE32 files that cannot
  run here, checked statically against mksfx.py over the same i686 stub
  and by the oracles.

    build_test.py [layout|table|span|disks|fixtures|i686]
"""
import contextlib
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import time
import zipfile
import zlib

import builder_cases as cases
import stubtest as st
import winauto
from checks import check, finish
from span_layout import layout_problems

SECTION_ADDED = 0x800
group = sys.argv[1] if len(sys.argv) > 1 else 'layout'
# The builds run against the engine of this build; the faults that only a
# stand-in can cause (a failed run, a second disk asked for) and the
# spanned builds of the group span run against the fake engine (fake_engine()).
I686_BUILDER = os.path.join(winauto.BINARY_DIR, 'tests', 'tkbuild-i686-stubs.exe')
exe = cases.prepare('build-' + group, engine=None, program=I686_BUILDER if group == 'i686' else None)
folder = os.path.dirname(exe)
ENGINE = os.path.join(folder, 'TKARC.DLL')
shutil.copy(os.path.join(winauto.BINARY_DIR, 'engine', 'TKARC.dll'), ENGINE)


@contextlib.contextmanager
def fake_engine():
    """The fake engine beside the builder for the runs inside."""
    real = ENGINE + '.real'
    os.replace(ENGINE, real)
    shutil.copy(os.path.join(winauto.BINARY_DIR, 'tests', 'fake-engines', 'fake-tkarc-ok.dll'),
                ENGINE)
    try:
        yield
    finally:
        os.replace(real, ENGINE)


def write(name, data):
    path = os.path.join(folder, name)
    with open(path, 'wb') as f:
        f.write(data if isinstance(data, bytes) else data.encode('cp1252'))
    return path


def build(args, env=None, answers=(), program=None):
    """TKBUILD (or `program`) with args; (exit code, texts of the boxes
    answered). Each of `answers` is a text a box must show, answered with
    OK in turn."""
    saved = dict(os.environ)
    os.environ.update(env or {})
    try:
        run = cases.Run(program or exe, args)
    finally:
        os.environ.clear()
        os.environ.update(saved)
    shown = []
    for text in answers:
        box = run.answer(text)
        shown.append(box.controls.get(0xFFFF, {}).get('text') if box else None)
    try:
        run.proc.wait(timeout=60)
    except subprocess.TimeoutExpired:
        # What it waits on, for the report.
        shown += ['still open: %s %r' % (d.caption, d.text())
                  for d in winauto.dialogs(run.image)]
    return run.finish(5), shown


def oracles_pass(path):
    """unzip -t and 7z t pass, and neither finds the archive's offsets off
    (unzip's "extra bytes", 7-Zip's headers error). The zeros that fill
    the section behind the archive are the format's."""
    unzip = subprocess.run(['unzip', '-t', path], capture_output=True, text=True,
                           errors='replace')
    seven = subprocess.run(['7z', 't', '-tzip', path], capture_output=True, text=True,
                           errors='replace')
    text = unzip.stdout + unzip.stderr + seven.stdout + seven.stderr
    return (unzip.returncode == 0 and seven.returncode == 0 and 'extra bytes' not in text and
            'Headers Error' not in text and 'offset' not in text.lower(), text[-600:])


def split_without_prefix(archive):
    """The archive as the engine's zipsplit writes it in split mode 8 to an
    empty file (tkhost split): what the build appends, but for the shift
    that mksfx.py adds."""
    out = archive + '.split'
    if os.path.exists(out):
        os.remove(out)
    winauto.run([winauto.tool('tkhost.exe'), '--dll', cases.windows_path(ENGINE), 'split',
                 cases.windows_path(archive), cases.windows_path(out), '--mode', '8'], cwd=folder)
    return out


def chosen_stub(installer, language):
    """The stub image the builder carries for an archive without AES and
    PPMd entries."""
    if group == 'i686':
        name = 'sfxstub-%s-%s.exe' % ('inst' if installer else 'std', 'de' if language else 'en')
        for sub in ('', 'builder-only'):
            path = os.path.join(os.environ['TK_I686_BINARY_DIR'], 'sfxstub', sub, name)
            if os.path.exists(path):
                return path
        raise FileNotFoundError(name)
    out = os.path.join(folder, 'stub-%d-%d.exe' % (installer, language))
    if not os.path.exists(out):
        winauto.run([winauto.tool('buildsteps.exe'), 'stub', str(installer), str(language), '0',
                     st.windows_path(out)], cwd=folder)
    return out


def new_archive(name, info_zip_options=None):
    """A fresh archive NAME.zip (Python's zipfile, or Info-ZIP's zip with
    the options given) and no NAME.exe or NAME.LOG beside it."""
    path = os.path.join(folder, name + '.zip')
    if os.path.exists(path):
        os.remove(path)
    if info_zip_options is None:
        with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
            z.writestr('readme.txt', 'Lies mich.\n' * 300)
            z.writestr('docs/hinweis.txt', 'Ein Hinweis.\r\n' * 50)
            z.writestr('leer/', '')
    else:
        source = os.path.join(folder, 'quelle')
        os.makedirs(source, exist_ok=True)
        write('quelle/eins.txt', 'eins\n' * 500)
        write('quelle/zwei.txt', 'zwei\n' * 300)
        subprocess.run(['zip', '-q', '-r'] + info_zip_options + [path, '.'], cwd=source,
                       check=True)
    for stale in (name + '.exe', name + '.LOG'):
        if os.path.exists(os.path.join(folder, stale)):
            os.remove(os.path.join(folder, stale))
    return path


def leftovers():
    return [n for n in os.listdir(folder) if n.lower().endswith('.tmp')]


# (name, options, installer, language, wait name, comment[, Info-ZIP's
# options for the archive])
LAYOUTS = [
    # Data descriptors: the total size counts from them, as the scan does.
    ('std-zip-fd', ['-le'], 0, 0, None, None, ['-fd']),
    ('std-en', ['-le'], 0, 0, None, None),
    ('std-de-nocrc', ['-lg', '-nocrc'], 0, 1, None, None),
    ('std-noac', ['-le', '-noac', '-auto'], 0, 0, None, None),
    ('inst-wait', ['-setup', '-t', 'dialog.txt', '-wait', 'warte', '-le', '-c', 'setup.exe'],
     1, 0, 'warte', None),
    ('inst-de-noac-nocrc', ['-setup', '-t', 'dialog.txt', '-lg', '-noac', '-nocrc', '-c',
                            'setup.exe'], 1, 1, None, None),
    ('std-comment', ['-le', '-z', 'kommentar.txt'], 0, 0, None,
     'Erste Zeile\r\nZweite, l\u00e4ngere Zeile\r\nohne Ende'),
]


def layouts():
    write('dialog.txt', 'Das Setup beginnt.')
    for name, options, installer, language, wait, comment, *info_zip in LAYOUTS:
        if comment is not None:
            write('kommentar.txt', comment)
        new_archive(name, *info_zip)
        code, boxes = build([name + '.zip', '-y'] + options)
        path = os.path.join(folder, name + '.exe')
        made = open(path, 'rb').read() if os.path.exists(path) else b''
        r = cases.record_of(made)
        check('%s: built, exit 0, no box' % name, code == 0 and r is not None, (code, boxes))
        if r is None:
            continue
        block = os.path.join(folder, name + '.block')
        write(name + '.block', made[r['text_offset']:r['archive_offset']])
        args = ['--text-block', block, '--raw-flags', str(r['flags'])]
        if r['flags'] & SECTION_ADDED:
            args.append('--section')
        if '-nocrc' in options:
            args.append('--crc-zero')
        if wait:
            args += ['--wait', wait]
        if comment is not None:
            args += ['--comment', comment]
        expected = st.mksfx(os.path.join(folder, name + '.mksfx'), chosen_stub(installer, language),
                            split_without_prefix(os.path.join(folder, name + '.zip')), *args)
        same = open(expected, 'rb').read() == made
        check('%s: byte for byte the file mksfx.py lays out' % name, same,
              (len(made), os.path.getsize(expected)))
        check('%s: section as asked, crc as asked' % name,
              bool(r['flags'] & SECTION_ADDED) == ('-noac' not in options) and
              (r['crc'] == 0) == ('-nocrc' in options), r)
        magic, (section, characteristics) = pe_facts(made)
        check('%s: a %s image, its last section %s %#x' % (
                  name, 'PE32' if group == 'i686' else 'PE32+', section.decode(), characteristics),
              magic == (0x10B if group == 'i686' else 0x20B) and
              ((section, characteristics) == (b'_tarlok_', 0x42000040)) ==
              ('-noac' not in options), hex(magic))
        passed, detail = oracles_pass(path)
        check('%s: unzip -t and 7z t pass without offset warnings' % name, passed, detail)
        if comment is not None:
            data = made
            end = r['end']
            check('%s: the end record carries the comment' % name,
                  struct.unpack_from('<H', data, end + 20)[0] == len(comment) and
                  data[end + 22:end + 22 + len(comment)] == comment.encode('cp1252') and
                  r['lines'] == 2 and
                  r['width'] == len('Zweite, l\u00e4ngere Zeile\r') and
                  r['comment_offset'] == end + 22, r)
            # Python's zipfile finds the end record from the file's end and
            # reads the comment behind it.
            with zipfile.ZipFile(path) as z:
                python_comment, python_names = z.comment, z.namelist()
            check('%s: Python reads the comment and the entries' % name,
                  python_comment == comment.encode('cp1252') and
                  python_names == zipfile.ZipFile(os.path.join(folder, name + '.zip')).namelist(),
                  (python_comment, python_names))
    check('no file of a temporary name stays', leftovers() == [], leftovers())


def icon_under_versions():
    """"-i" where the resource functions cannot replace icons (NT 5.2, and
    outside the NT family): the stub's icons stay as they are and no box
    appears. Under the prefix's own version the same build replaces them."""
    icon = write('eins.ico', cases.one_image_icon())
    for version in (None, 'win2003', 'win98'):
        program = exe
        if version:
            program = cases.prepare('icon-' + version, engine=None,
                                    exe_name='TKWIN%s.EXE' % version[-2:])
            cases.engine_naming(program, ENGINE)
            cases.set_windows_version(os.path.basename(program), version)
        name = 'icon-' + (version or 'own')
        archive = new_archive(name)
        try:
            code, boxes = build([cases.windows_path(archive), '-y', '-le', '-i',
                                 cases.windows_path(icon)], program=program)
        finally:
            if version:
                cases.set_windows_version(os.path.basename(program), None)
        path = os.path.join(folder, name + '.exe')
        data = open(path, 'rb').read() if os.path.exists(path) else b''
        r = cases.record_of(data)
        untouched = r is not None and stub_part_matches(data, r, chosen_stub(0, 0))
        check('-i under %s: built, no box, the stub\'s icons %s' % (
                  version or 'the prefix\'s version', 'untouched' if version else 'replaced'),
              code == 0 and not boxes and r is not None and untouched == bool(version),
              (code, boxes, r is not None and untouched))


def pe_facts(image):
    """The optional header's magic, and the name and characteristics of the
    last section header."""
    pe = struct.unpack_from('<I', image, 60)[0]
    sections, _, _, _, optional_size = struct.unpack_from('<HIIIH', image, pe + 6)
    last = pe + 24 + optional_size + 40 * (sections - 1)
    return (struct.unpack_from('<H', image, pe + 24)[0],
            (image[last:last + 8].rstrip(b'\0'), struct.unpack_from('<I', image, last + 36)[0]))


def build_log():
    new_archive('log')
    code, _ = build(['log.zip', '-y', '-le', '-v'])
    log = open(os.path.join(folder, 'log.LOG'), encoding='cp1252').read().splitlines()
    # The start and end lines carry asctime's text with its line feed.
    expected = [r'Tarlok Self-Extractor um \w{3} \w{3} [ \d]\d \d\d:\d\d:\d\d \d{4}',
                r' gestartetArchiv .*log\.zip ist von Tarlok Self-Extractor akzeptiert worden',
                'Schreibe SFX-Header in Zieldatei.', 'SFX-Header in Zieldatei geschrieben.',
                'Kopiere Archiv in Zieldatei.', 'Kopiervorgang beendet. Aktualisiere Blickfang.',
                'Berechne CRC', r'CRC-Wert f\u00fcr SFX-Header ist [0-9A-F]{8}',
                r'Tarlok Self-Extractor beendet - Datei .*log\.exe um .*\d{4}', ' erstellt.']
    check('-v: the log lines in their order', code == 0 and len(log) == len(expected) and
          all(re.fullmatch(p, l) for p, l in zip(expected, log)), log)
    crc = cases.record_of(open(os.path.join(folder, 'log.exe'), 'rb').read())['crc']
    check('-v: the logged check value is the record\'s', '%08X' % crc in log[7], (crc, log[7:8]))


def failures():
    # A failed engine run: its error box; the .EXE that was there stays.
    new_archive('failed')
    write('failed.exe', b'the old file')
    with fake_engine():
        code, boxes = build(['failed.zip', '-y', '-le'], env={'FAKE_ZIPSPLIT_ERROR': '14'},
                            answers=['Error (14)'])
    check('a failed engine run: its box, exit 2, the old .EXE kept, nothing left',
          code == 2 and boxes == ['Error (14): fake engine failure|'] and
          open(os.path.join(folder, 'failed.exe'), 'rb').read() == b'the old file' and
          leftovers() == [], (code, boxes, leftovers()))

    # A comment file over its limit: its box, and the archive stays whole.
    new_archive('bigcomment')
    write('gross.txt', 'x' * 9000)
    code, boxes = build(['bigcomment.zip', '-y', '-le', '-z', 'gross.txt'],
                        answers=['gross.txt'])
    path = os.path.join(folder, 'bigcomment.exe')
    passed, detail = oracles_pass(path) if os.path.exists(path) else (False, 'no file')
    check('a comment file over 8192 bytes: its box, the file built and whole',
          code == 0 and boxes[0] is not None and passed, (code, boxes, detail))

    # The size limit: the stub's size and 262,144 bytes below 2,000,000,000.
    # The archives are sparse: one stored entry of zeros that the scan skips;
    # the engine's run fails at once, which shows that the size was accepted.
    stub_size = os.path.getsize(chosen_stub(0, 0))
    limit = 2000000000 - (stub_size + 262144)
    for name, size, text in [('limit', limit, 'Error (14)'),
                             ('over', limit + 1, 'da die Zieldatei gr')]:
        path = os.path.join(folder, name + '.zip')
        cases.write_sparse_archive(path, size)
        with fake_engine():
            code, boxes = build([name + '.zip', '-y', '-le'], env={'FAKE_ZIPSPLIT_ERROR': '14'},
                                answers=[text])
        os.remove(path)
        check('an archive of %d bytes: %s' % (size, 'accepted' if name == 'limit' else
                                              'refused with 6329'),
              code == 2 and boxes[0] is not None and
              not os.path.exists(os.path.join(folder, name + '.exe')) and leftovers() == [],
              (code, boxes))


def names_outside_ansi():
    """An archive named outside the ANSI code page (Wine keeps no short
    names, so the engine's check of the end record, which takes ANSI
    names, cannot be handed it): found, built under its own name by the
    engine's wide file layer, its file (run under a plain name) extracts
    what 7-Zip extracts; a file
    of such a name that is no archive is refused as not whole."""
    name = '\u00dcber \u0444\u0430\u0439\u043b \u65e5\u672c'
    path = new_archive(name)
    out = os.path.join(folder, 'ohne-ansi.out')
    shutil.rmtree(out, ignore_errors=True)
    code, boxes = build([name + '.zip', '-y', '-le', '-auto', '-silent', '-d',
                         cases.windows_path(out)])
    exe = os.path.join(folder, name + '.exe')
    passed, detail = oracles_pass(exe) if os.path.exists(exe) else (False, 'no file')
    check('an archive named outside the ANSI code page: built under its name, whole',
          code == 0 and passed, (code, boxes, detail))
    expected = os.path.join(folder, 'ohne-ansi.7z-out')
    shutil.rmtree(expected, ignore_errors=True)
    subprocess.run(['7z', 'x', '-o' + expected, path], check=True, stdout=subprocess.DEVNULL)
    # The stub opens itself by its ANSI name, which such a name has none of
    # here: the file runs under a copy's plain name.
    runnable = os.path.join(folder, 'ohne-ansi.exe')
    if os.path.exists(exe):
        shutil.copy(exe, runnable)
    exit_code = run_file(runnable, False, 0) if os.path.exists(exe) else None
    check('its file extracts the tree 7-Zip extracts',
          exit_code == 0 and st.file_tree(out) == st.file_tree(expected) and st.file_tree(out),
          (exit_code, sorted(st.file_tree(out))))

    write(name + ' kaputt.zip', 'kein Archiv\r\n' * 10)
    code, boxes = build([name + ' kaputt.zip', '-y'], answers=['nicht um ein vollst'])
    check('a file of such a name that is no archive: refused as not whole, exit 2',
          code == 2 and boxes[0] is not None and 'Verzeichnisende' in boxes[0] and
          not os.path.exists(os.path.join(folder, name + ' kaputt.exe')), (code, boxes))


def authors_stubs():
    """Stubs of the author's (-f) that the build refuses, each with its box
    and no file."""
    image = bytearray(open(st.stub('sfxstub-std-en'), 'rb').read())
    pe = struct.unpack_from('<I', image, 60)[0]
    optional = pe + 24
    sections = struct.unpack_from('<H', image, pe + 6)[0]
    table = optional + struct.unpack_from('<H', image, pe + 20)[0]
    record = image.find(cases.EYE_CATCHER)
    certificate = bytearray(image)
    certificate_entry = optional + (144 if struct.unpack_from('<H', image, optional)[0] == 0x20B
                                    else 128)
    struct.pack_into('<II', certificate, certificate_entry, 0x1000, 8)
    no_room = bytearray(image)
    struct.pack_into('<I', no_room, optional + 60, table + 40 * sections)
    no_catcher = bytearray(image)
    no_catcher[record:record + 8] = b'XXXXXXXX'
    old = bytearray(image)
    struct.pack_into('<H', old, record + 44, 7)
    for name, stub, text in [
            ('certificate', certificate, 'Fehler beim Aktualisieren der Segmenttabelle'),
            ('noroom', no_room, 'Fehler beim Aktualisieren der Segmenttabelle'),
            ('nocatcher', no_catcher, 'Interner Fehler 3'),
            ('oldheader', old, 'Alter Self-Extractor-Header')]:
        write(name + '-stub.exe', bytes(stub))
        new_archive(name)
        code, boxes = build(['-f', name + '-stub.exe', name + '.zip', '-y', '-le'],
                            answers=[text])
        check('an author\'s stub with %s: its box, exit 2, no file' % name,
              code == 2 and boxes[0] is not None and
              not os.path.exists(os.path.join(folder, name + '.exe')) and leftovers() == [],
              (code, boxes, leftovers()))


def command_line_table(drive_lines=False):
    """The lines of build_lines.txt that need no removable drive, or with
    drive_lines those that do (A: mapped on `disk`, the insert-disk dialog
    answered with OK)."""
    blocks = open(os.path.join(os.path.dirname(__file__), '..', 'command',
                               'build_lines.txt'),
                  encoding='utf-8').read().split('\n\n')
    for block in blocks:
        rows = [l for l in block.splitlines() if l and not l.startswith('#')]
        facts = {}
        files = []
        for row in rows:
            key, _, value = row.partition(' ')
            value = value.strip()
            facts.setdefault(key, value)
            if key in ('archive', 'file', 'stub', 'icon'):
                files.append((key, value))
        if 'line' not in facts or ('drive' in facts) != drive_lines:
            continue
        for key, value in files:
            if key == 'archive':
                with zipfile.ZipFile(os.path.join(folder, value), 'w', zipfile.ZIP_DEFLATED) as z:
                    z.writestr('README.TXT', 'Lies mich.\n' * 100)
                name = os.path.splitext(value)[0]
                if os.path.exists(os.path.join(folder, name + '.exe')):
                    os.remove(os.path.join(folder, name + '.exe'))
            elif key == 'file':
                name, _, text = value.partition(' ')
                text = (text.replace('\\\\', '\0').replace('\\r', '\r').replace('\\n', '\n')
                        .replace('\\t', '\t').replace('\0', '\\'))
                write(name, text)
            elif key == 'stub':
                shutil.copy(st.stub('sfxstub-std-en'), os.path.join(folder, value))
            else:
                shutil.copy(os.path.join(winauto.BINARY_DIR, 'sfxstub', 'sfxstub.ico'),
                            os.path.join(folder, value))
        archive = [v for k, v in files if k == 'archive'][0]
        built = os.path.join(disk if drive_lines else folder, os.path.splitext(archive)[0] + '.exe')
        run = cases.Run(exe, raw=facts['line'])
        if drive_lines:
            run.answer(INSERT_DISK_1)
        code = run.finish(60)
        data = open(built, 'rb').read() if os.path.exists(built) else b''
        r = cases.record_of(data)
        flags = int(facts['flags'], 0) if 'flags' in facts else None
        strings = []
        if r:
            try:
                strings = zlib.decompress(data[r['text_offset']:r['archive_offset']], -15).split(b'\0')
            except zlib.error:
                pass
        options = strings[7].decode('cp1252') if len(strings) > 7 else None
        expected = facts.get('options', '').replace('{dir}', cases.windows_path(folder) + '\\')
        check('%s: built, flags %s and option string read back' % (facts['line'], facts.get('flags')),
              code == 0 and r is not None and r['flags'] == flags and options == expected,
              (code, r and hex(r['flags']), options))

INSERT_DISK_1 = 'Bitte legen Sie Datentr'
SPANNED, SPAN_EXE = 0x1000, 0x8000
disk = os.path.join(folder, 'disk')


floppy = winauto.floppy


def spanning():
    """Builds onto drive A: (a folder mapped as Wine's floppy): the
    insert-disk dialog for disk 1, then the file on the disk; "-spanexe"
    appends the archive to it, "-spanzip" writes it beside as NAME.zip.
    Neither carries a section or a check value. Cancel leaves nothing."""
    os.makedirs(disk, exist_ok=True)
    try:
        floppy('map', disk)
        with fake_engine():
            spanned_builds()
    finally:
        floppy('unmap')


def spanned_builds():
    for name, option in [('spanexe', '-spanexe'), ('spanzip', '-spanzip')]:
        archive = new_archive(name)
        run = cases.Run(exe, [name + '.zip', '-y', '-le', option, 'a'])
        box = run.answer(INSERT_DISK_1)
        code = run.finish(60)
        path = os.path.join(disk, name + '.exe')
        data = open(path, 'rb').read() if os.path.exists(path) else b''
        r = cases.record_of(data)
        check('%s: disk 1 asked for, the file built on A:' % option,
              box is not None and code == 0 and r is not None, (box, code))
        if r is None:
            continue
        expected = SPANNED | (SPAN_EXE if option == '-spanexe' else 0)
        check('%s: spanned flags, no section, check value 0' % option,
              r['flags'] & (SPANNED | SPAN_EXE | SECTION_ADDED) == expected and r['crc'] == 0,
              r)
        if option == '-spanexe':
            passed, detail = oracles_pass(path)
            check('-spanexe: the archive behind the stub passes unzip -t and 7z t', passed,
                  detail)
        else:
            beside = os.path.join(disk, name + '.zip')
            check('-spanzip: the file ends with its text block, the archive lies beside it',
                  len(data) == r['archive_offset'] and os.path.exists(beside) and
                  open(beside, 'rb').read() == open(archive, 'rb').read(), len(data))
    new_archive('cancelled')
    run = cases.Run(exe, ['cancelled.zip', '-y', '-le', '-spanexe', 'a'])
    box = run.answer(INSERT_DISK_1, button=2)
    code = run.finish(60)
    check('Cancel for disk 1: exit 2, nothing on the disk',
          box is not None and code == 2 and
          not os.path.exists(os.path.join(disk, 'cancelled.exe')), (box, code))
    command_line_table(drive_lines=True)
    first_disk_again()


def first_disk_again():
    """The engine asked for disk 2: the build asks for disk 1 again (6322)
    until its label reads "PKBACK# 001"; Cancel there deletes the file."""
    disks = {}
    for number in (1, 2):
        disks[number] = os.path.join(folder, 'disk%d' % number)
        os.makedirs(disks[number], exist_ok=True)
        write('disk%d/.windows-label' % number, 'PKBACK# %03d\n' % number)
    for answer in ('OK', 'Cancel'):
        name = 'zweite-' + answer.lower()
        new_archive(name)
        floppy('map', disks[1])
        saved = dict(os.environ)
        os.environ['FAKE_ZIPSPLIT_SECOND_DISK'] = '1'
        try:
            run = cases.Run(exe, [name + '.zip', '-y', '-le', '-spanexe', 'a'])
        finally:
            os.environ.clear()
            os.environ.update(saved)
        seen = []
        for text, disk, button in [('ger 1 in Laufwerk', None, 1), ('ger 2 in Laufwerk', 2, 1),
                                   ('ger 1 ein.', None, 1), ('ger 1 ein.', 1,
                                                              1 if answer == 'OK' else 2)]:
            box = run.expect(text, 20000)
            seen.append(box is not None)
            if disk:
                floppy('map', disks[disk])
            if box is not None:
                box.click(button)
                box.wait_gone(10000)
        code = run.finish(60)
        built = os.path.join(disks[1], name + '.exe')
        r = cases.record_of(open(built, 'rb').read()) if os.path.exists(built) else None
        if answer == 'OK':
            check('disk 2 asked for, then disk 1 until its label is back (6322); the record '
                  'filled on disk 1', all(seen) and code == 0 and r is not None and
                  r['flags'] & SPANNED, (seen, code, r))
        else:
            check('Cancel when disk 1 is asked for again: exit 2, the file deleted',
                  all(seen) and code == 2 and r is None, (seen, code))

DISK_KB = 200
PROGRESS_STATUS, PROMPT, BOX_TEXT, CANCEL = 4001, 5003, 0xFFFF, 2
mounted = []


def blank_disk(path, stale=False):
    """A formatted, empty tmpfs floppy at path (Wine keeps the label in a
    file on it; with stale, an old file the wipe must remove)."""
    os.makedirs(path, exist_ok=True)
    if path not in mounted:
        subprocess.run(['mount', '-t', 'tmpfs', '-o', 'size=%dk,mode=0755' % DISK_KB, 'tmpfs',
                        path], check=True)
        mounted.append(path)
    for name in os.listdir(path):
        target = os.path.join(path, name)
        if os.path.ismount(target):
            subprocess.run(['umount', target], check=True)
        shutil.rmtree(target) if os.path.isdir(target) else os.remove(target)
    write(os.path.relpath(os.path.join(path, '.windows-label'), folder), '\n')
    if stale:
        write(os.path.relpath(os.path.join(path, 'alt.txt'), folder), 'old')
    return path


def answer_boxes(run, answer):
    """Answers the run's boxes until it ends: answer(text, progress dialog)
    changes the disk as it likes and names the button to press; it is
    called with no text while no box is open. The exit code and the texts
    asked, in order."""
    asked = []
    deadline = time.monotonic() + 240
    while run.proc.poll() is None and time.monotonic() < deadline and len(asked) < 20:
        found = winauto.dialogs(run.image)
        progress = [d for d in found if PROGRESS_STATUS in d.controls]
        boxes = [d for d in found if PROGRESS_STATUS not in d.controls]
        if not boxes:
            answer(None, progress[0] if progress else None)
            time.sleep(0.2)
            continue
        box = boxes[0]
        text = box.controls.get(PROMPT, box.controls.get(BOX_TEXT, {})).get('text', box.text())
        asked.append(text)
        button = answer(text, progress[0] if progress else None)
        try:
            box.click(button)
        except RuntimeError:
            continue  # Cancel in the progress dialog took the box with it
        box.wait_gone(10000)
    return run.finish(60), asked


def disk_changer(disks, stale=(), wrong_first_disk=False):
    """The answers of someone who puts a blank disk in for each question
    (disks[n] the folder of disk n; `stale` the disks that hold an old
    file), disk 1 again when asked for it (with wrong_first_disk, disk 2
    first), and presses OK."""
    state = {'wrong': wrong_first_disk}

    def answer(text, progress):
        if text is None:
            return None
        if text.startswith('Bitte legen Sie Datentr\u00e4ger 1 ein.') and state['wrong']:
            state['wrong'] = False
            floppy('map', disks[2])
        elif text.startswith('Bitte legen Sie Datentr\u00e4ger 1 '):
            floppy('map', disks[1])
        elif text.startswith('Bitte legen Sie Datentr\u00e4ger #'):
            n = int(re.search(r'#(\d+)', text).group(1))
            disks[n] = blank_disk(os.path.join(folder, 'disks', 'd%d' % n), n in stale)
            floppy('map', disks[n])
        return cases.IDOK
    return answer


def extracted_by_stub(name, disks):
    """Starts the set's file `name` from disk 1 on A: and changes the disks
    as its stub asks; the exit code."""
    floppy('map', disks[1])
    run = st.Run('A:\\' + name, cwd=folder)
    try:
        deadline = time.monotonic() + 180
        while run.proc.poll() is None and time.monotonic() < deadline:
            dialog = run.expect('Please insert disk', 1500)
            if dialog is None:
                continue
            n = int(re.search(r'Please insert disk (\d+)', dialog.text()).group(1))
            floppy('map', disks[n])
            dialog.click(st.IDOK)
            dialog.wait_gone(10000)
        return run.finish(60)
    finally:
        run.kill()


def span_source():
    """An archive of about 520 KB whose entries cross the 200 KB disks, and
    the tree unzip extracts from it."""
    archive = os.path.join(folder, 'quelle.zip')
    with zipfile.ZipFile(archive, 'w') as z:
        z.writestr('zufall.bin', random.Random(1).randbytes(250000))
        z.writestr('text/zeilen.txt', ''.join('Zeile %d\n' % i for i in range(20000)),
                   zipfile.ZIP_DEFLATED)
        z.writestr('rest.bin', random.Random(2).randbytes(150000))
    tree = os.path.join(folder, 'quelle.unzip')
    subprocess.run(['unzip', '-q', '-o', archive, '-d', tree], check=True)
    return archive, st.file_tree(tree)


# (name, options, disks holding an old file, disk 2 offered first when
# disk 1 is asked for again)
SPANNED_BUILDS = [
    ('spanexe', ['-spanexe', 'a'], (), True),
    ('spanzip', ['-spanzip', 'a', '-wipedisk'], (1, 2), False),
]


def disks_of_engine():
    """The group disks, its floppies unmounted whatever happens."""
    source, want = span_source()
    try:
        spanned_sets(source, want)
        cancelled_sets(source)
        write_protected_first_disk(source)
    finally:
        floppy('unmap')
        for path in reversed(mounted):
            subprocess.run(['umount', '-R', path])


def spanned_sets(source, want):
    for name, options, stale, wrong_first_disk in SPANNED_BUILDS:
        shutil.copy(source, os.path.join(folder, name + '.zip'))
        out = os.path.join(folder, name + '.out')
        shutil.rmtree(out, ignore_errors=True)
        disks = {1: blank_disk(os.path.join(folder, 'disks', 'd1'), 1 in stale)}
        floppy('map', disks[1])
        run = cases.Run(exe, [name + '.zip', '-y', '-le', '-auto', '-silent', '-d',
                           cases.windows_path(out)] + options)
        code, asked = answer_boxes(run, disk_changer(disks, stale, wrong_first_disk))
        count = len(disks)
        expected = (['Bitte legen Sie Datentr\u00e4ger 1 in Laufwerk A: ein'] +
                    ['Bitte legen Sie Datentr\u00e4ger #%d in Laufwerk A: ein.' % n
                     for n in range(2, count + 1)] +
                    ['Bitte legen Sie Datentr\u00e4ger 1 ein.'] * (2 if wrong_first_disk else 1))
        check('%s: built over %d disks, each asked for, disk 1 again%s' % (
                  name, count, ' until it is back' if wrong_first_disk else ''),
              code == 0 and count >= 3 and asked == expected, (code, asked))
        exe_name = name + '.exe'
        part = exe_name if '-spanexe' in options else name + '.zip'
        files = [sorted(f for f in os.listdir(disks[n]) if f != '.windows-label')
                 for n in sorted(disks)]
        check('%s: %s on every disk%s%s' % (
                  name, part, '' if part == exe_name else ', ' + exe_name + ' on disk 1',
                  ', old files wiped' if stale else ''),
              files == [sorted({part, exe_name})] + [[part]] * (count - 1), files)
        data = open(os.path.join(disks[1], exe_name), 'rb').read()
        r = cases.record_of(data)
        check('%s: spanned flags, no section, check value 0' % name,
              r is not None and r['crc'] == 0 and r['flags'] & (SPANNED | SECTION_ADDED) ==
              SPANNED and bool(r['flags'] & SPAN_EXE) == ('-spanexe' in options), r)
        if r is None:
            continue
        pieces = [{'data': open(os.path.join(disks[n], part), 'rb').read(),
                   'label': open(os.path.join(disks[n], '.windows-label')).read().strip()}
                  for n in sorted(disks)]
        problems = layout_problems(pieces, DISK_KB * 1024,
                                   r['archive_offset'] if part == exe_name else 0)
        check('%s: labels and layout of a spanned set' % name, not problems, problems)
        code = extracted_by_stub(exe_name, disks)
        check('%s: the stub extracts the set as unzip extracts the archive' % name,
              code == 0 and st.file_tree(out) == want, (code, sorted(st.file_tree(out))))


def cancel_at(marker, disks):
    """Answers OK, changing disks as asked, until a box shows marker:
    that box gets Cancel. 'progress' presses Cancel in the progress
    dialog once disk 1 is answered; from then on the disk stays in the
    drive (a question that came first goes with the dialog)."""
    change = disk_changer(disks)
    state = {'disk 1 in': False, 'cancelled': False}

    def answer(text, progress):
        if marker == 'progress' and state['disk 1 in'] and not state['cancelled'] and \
                progress is not None:
            progress.click(CANCEL)
            state['cancelled'] = True
        if text is None:
            return None
        if state['cancelled']:
            return CANCEL if text.startswith('Bitte legen Sie') else cases.IDOK
        if marker != 'progress' and marker in text:
            return CANCEL
        state['disk 1 in'] = 'Datentr\u00e4ger 1 in Laufwerk' in text
        return change(text, progress)
    return answer


def cancelled_sets(source):
    """Cancel wherever the build offers it, and Cancel when the wipe of
    disk 1 leaves a folder behind: exit 2, no file under the set's name.
    (A 200 KB disk is written before a click in the progress dialog lands:
    the Cancel there ends the question for disk 2 that is open over it.)"""
    for name, options, marker in [
            ('ab-disk1', ['-spanexe', 'a'], 'Datentr\u00e4ger 1 in Laufwerk'),
            ('ab-disk2', ['-spanzip', 'a'], 'Datentr\u00e4ger #2'),
            ('ab-progress', ['-spanexe', 'a'], 'progress'),
            ('wipe-stuck', ['-spanexe', 'a', '-wipedisk'], 'kann die Datei(en)')]:
        shutil.copy(source, os.path.join(folder, name + '.zip'))
        disks = {1: blank_disk(os.path.join(folder, 'disks', 'd1'))}
        if name == 'wipe-stuck':
            # A mount point on the disk: its files go, the folder stays.
            stuck = os.path.join(disks[1], 'belegt')
            os.makedirs(stuck)
            subprocess.run(['mount', '-t', 'tmpfs', '-o', 'size=16k', 'tmpfs', stuck], check=True)
            write(os.path.relpath(os.path.join(stuck, 'inhalt.txt'), folder), 'x')
        floppy('map', disks[1])
        run = cases.Run(exe, [name + '.zip', '-y', '-le'] + options)
        code, asked = answer_boxes(run, cancel_at(marker, disks))
        left = [f for n in disks for f in os.listdir(disks[n]) if f.startswith(name)]
        check('%s: exit 2, nothing left under the set\'s name' % name,
              code == 2 and left == [] and
              (marker == 'progress' or any(marker in a for a in asked)), (code, asked, left))


def write_protected_first_disk(source):
    """Disk 1 comes back write-protected (a read-only bind mount): the box
    of the reopen, exit 2, and the file stays on the disk with its record
    unfilled (the stub refuses such a file as incomplete)."""
    shutil.copy(source, os.path.join(folder, 'schutz.zip'))
    disks = {1: blank_disk(os.path.join(folder, 'disks', 'd1'))}
    floppy('map', disks[1])
    change = disk_changer(disks)
    protected = []

    def answer(text, progress):
        if text is not None and text.startswith('Bitte legen Sie Datentr\u00e4ger 1 ein.'):
            subprocess.run(['mount', '--bind', disks[1], disks[1]], check=True)
            protected.append(disks[1])
            subprocess.run(['mount', '-o', 'remount,bind,ro', disks[1]], check=True)
        elif text is not None and protected:
            subprocess.run(['umount', protected.pop()], check=True)
            return cases.IDOK
        return change(text, progress)
    try:
        run = cases.Run(exe, ['schutz.zip', '-y', '-le', '-spanexe', 'a'])
        code, asked = answer_boxes(run, answer)
    finally:
        for path in protected:
            subprocess.run(['umount', path])
    path = os.path.join(disks[1], 'schutz.exe')
    data = open(path, 'rb').read() if os.path.exists(path) else b''
    r = cases.record_of(data)
    filled = struct.unpack_from('<H', data, r['at'] + 42)[0] if r else None
    check('disk 1 write-protected when it comes back: its box, exit 2, the file left unfilled',
          code == 2 and filled == 0 and
          asked[-1:] == ['EXE-Datei konnte nicht zum Schreiben ge\u00f6ffnet werden'],
          (code, asked, filled))


PASSWORD = 'secret'
# (name, the tool's command with OUT for the archive, encrypted, the stub's
# decoders: '', '-a', '-p' or '-ap')
def piped_version_45(path):
    """Info-ZIP's zip of the tree written to a pipe (descriptors of 16
    bytes, no sizes in the local headers), its versions needed set to 45 as
    streaming writers store them."""
    data = bytearray(subprocess.run(['zip', '-q', '-r', '-', '.'], stdout=subprocess.PIPE,
                                    check=True, cwd=os.path.join(folder, 'baum')).stdout)
    end = data.rindex(b'PK\x05\x06')
    count, _, at = struct.unpack_from('<HII', data, end + 10)
    for _ in range(count):
        struct.pack_into('<H', data, at + 6, 45)
        struct.pack_into('<H', data, struct.unpack_from('<I', data, at + 42)[0] + 4, 45)
        at += 46 + sum(struct.unpack_from('<HHH', data, at + 28))
    with open(path, 'wb') as f:
        f.write(data)


FIXTURES = [
    ('zip-9', ['zip', '-q', '-r', '-9', 'OUT', '.'], False, ''),
    ('zip-0', ['zip', '-q', '-r', '-0', 'OUT', '.'], False, ''),
    ('zip-e', ['zip', '-q', '-r', '-e', '-P', PASSWORD, 'OUT', '.'], True, ''),
    ('7z-deflate64', ['7z', 'a', '-tzip', '-mm=Deflate64', 'OUT', '.'], False, ''),
    ('7z-ppmd', ['7z', 'a', '-tzip', '-mm=PPMd', 'OUT', '.'], False, '-p'),
    ('7z-aes128', ['7z', 'a', '-tzip', '-mem=AES128', '-p' + PASSWORD, 'OUT', '.'], True, '-a'),
    ('7z-aes256', ['7z', 'a', '-tzip', '-mem=AES256', '-p' + PASSWORD, 'OUT', '.'], True, '-a'),
    ('7z-aes-ppmd', ['7z', 'a', '-tzip', '-mm=PPMd', '-mem=AES256', '-p' + PASSWORD, 'OUT', '.'],
     True, '-ap'),
    ('python', None, False, ''),
    ('zip-pipe-45', piped_version_45, False, ''),
]


def stub_part_matches(data, r, stub):
    """The file begins with the stub `stub` but for its record and the PE
    headers (which the section changes)."""
    image = open(stub, 'rb').read()
    pe = struct.unpack_from('<I', image, 60)[0]
    headers = struct.unpack_from('<I', image, pe + 24 + 60)[0]
    at = r['at']
    return (r['text_offset'] == len(image) and data[headers:at] == image[headers:at] and
            data[at + 58:len(image)] == image[at + 58:])


def run_file(path, encrypted, language):
    """Runs a built file, typing the password where it asks; its exit code."""
    run = st.Run(path)
    try:
        if encrypted:
            dialog = run.expect('Bitte geben Sie' if language else 'Please type the')
            if dialog is not None:
                dialog.set(402, PASSWORD)
                dialog.click(st.IDOK)
        return run.finish(60)
    finally:
        run.kill()


def fixtures():
    """Every kind of archive the scan accepts, built with "-auto -silent"
    in both languages: the stub configuration its entries need, unzip -t
    (where unzip reads the methods) and 7z t, and the tree the file
    extracts under Wine against 7-Zip's. Then the installation edition
    (installs())."""
    source = os.path.join(folder, 'baum')
    os.makedirs(os.path.join(source, 'unter'), exist_ok=True)
    write('baum/eins.txt', ''.join('Zeile %d der ersten Datei\n' % i for i in range(3000)))
    write('baum/unter/zwei.txt', 'zwei ' * 2000)
    write('baum/unter/leer.txt', '')
    # The installation edition's command (installs()).
    shutil.copy(winauto.tool('recorder.exe'), os.path.join(source, 'setup.exe'))
    for index, (name, command, encrypted, decoders) in enumerate(FIXTURES):
        archive = os.path.join(folder, name + '.zip')
        if os.path.exists(archive):
            os.remove(archive)
        if command is None:
            with zipfile.ZipFile(archive, 'w', zipfile.ZIP_DEFLATED) as z:
                for root, _, names in os.walk(source):
                    for n in names:
                        path = os.path.join(root, n)
                        z.write(path, os.path.relpath(path, source))
        elif callable(command):
            command(archive)
        else:
            subprocess.run([archive if part == 'OUT' else part for part in command], cwd=source,
                           check=True, stdout=subprocess.DEVNULL)
        expected_tree = os.path.join(folder, name + '.7z-out')
        shutil.rmtree(expected_tree, ignore_errors=True)
        subprocess.run(['7z', 'x', '-p' + PASSWORD, '-o' + expected_tree, archive],
                       check=True, stdout=subprocess.DEVNULL)
        out = os.path.join(folder, name + '.out')
        shutil.rmtree(out, ignore_errors=True)
        language = index % 2  # 0 English, 1 German
        code, _ = build([name + '.zip', '-y', '-auto', '-silent', ['-le', '-lg'][language], '-d',
                         cases.windows_path(out)])
        path = os.path.join(folder, name + '.exe')
        data = open(path, 'rb').read() if os.path.exists(path) else b''
        r = cases.record_of(data)
        stub = st.stub('sfxstub-std%s-%s' % (decoders, ['en', 'de'][language]))
        check('%s: built on the stub its entries need (std%s)' % (name, decoders),
              code == 0 and r is not None and stub_part_matches(data, r, stub), (code, _))
        if r is None:
            continue
        seven = subprocess.run(['7z', 't', '-tzip', '-p' + PASSWORD, path], capture_output=True,
                               text=True, errors='replace')
        unzip = subprocess.run(['unzip', '-t', '-P', PASSWORD, path], capture_output=True,
                               text=True, errors='replace')
        unzip_reads = decoders == ''  # unzip reads no PPMd and no AES
        check('%s: 7z t passes%s, no offset warnings' % (name, ', unzip -t too' if unzip_reads
                                                        else ''),
              seven.returncode == 0 and 'Headers Error' not in seven.stdout and
              (not unzip_reads or (unzip.returncode == 0 and 'extra bytes' not in unzip.stdout)),
              seven.stdout[-400:] + unzip.stdout[-400:])
        exit_code = run_file(path, encrypted, language)
        check('%s: the file extracts the tree 7-Zip extracts' % name,
              exit_code == 0 and st.file_tree(out) == st.file_tree(expected_tree) and
              st.file_tree(out), (exit_code, sorted(st.file_tree(out))))


# (fixture, language) built as installations: one per language.
INSTALLS = [('zip-9', 0), ('7z-aes-ppmd', 1)]


def installs():
    """The installation edition built with "-auto" and the archive's
    setup.exe (the recorder) as its command: the file extracts into a
    temporary folder, starts the command there and removes the folder."""
    log = os.path.join(folder, 'recorder.log')
    os.environ['RECORDER_LOG'] = st.windows_path(log)
    fixture = {f[0]: f for f in FIXTURES}
    for name, language in INSTALLS:
        _, _, encrypted, decoders = fixture[name]
        setup = name + '-setup'
        shutil.copy(os.path.join(folder, name + '.zip'), os.path.join(folder, setup + '.zip'))
        code, _ = build([setup + '.zip', '-y', '-auto', '-setup', ['-le', '-lg'][language],
                         '-c', 'setup.exe'])
        path = os.path.join(folder, setup + '.exe')
        data = open(path, 'rb').read() if os.path.exists(path) else b''
        r = cases.record_of(data)
        stub = st.stub('sfxstub-inst%s-%s' % (decoders, ['en', 'de'][language]))
        check('%s: an installation on the stub its entries need (inst%s)' % (setup, decoders),
              code == 0 and r is not None and stub_part_matches(data, r, stub), code)
        if r is None:
            continue
        if os.path.exists(log):
            os.remove(log)
        exit_code = run_file(path, encrypted, language)
        lines = open(log, encoding='utf-8').read().splitlines() if os.path.exists(log) else []
        cwd = lines[0].split(' cwd=', 1)[1].split(' cmdline=', 1)[0] if len(lines) == 1 else '?'
        temp = os.path.join(winauto.wine_root(), 'prefix', 'drive_c',
                            cwd[3:].replace('\\', '/'))
        check('%s: setup.exe started from the temporary folder it was extracted to, the '
              'folder removed afterwards' % setup,
              exit_code == 0 and '\\TKSE' in cwd and
              'cmdline="%s\\setup.exe"' % cwd.lower() in lines[0].lower() and
              os.path.isdir(os.path.dirname(temp)) and not os.path.exists(temp),
              (exit_code, lines))


{'layout': lambda: (layouts(), build_log(), failures(), authors_stubs(),
                    icon_under_versions(), names_outside_ansi()),
 'table': command_line_table,
 'span': spanning,
 'disks': disks_of_engine,
 'fixtures': lambda: (fixtures(), installs()),
 'i686': layouts}[group]()
finish()
