#!/usr/bin/env python3
"""What the build composes for the file, against the oracles: the text
block of command lines of both editions inflated by Python's zlib to its
eight strings in their slot order (the same bytes as mksfx.py writes for
those strings), the stub image chosen for each of the sixteen
configurations (the resource of its type, byte for byte the stub of this
build), the record, check value and section as the builder finds and adds
them in files laid out by mksfx.py, and files made of the chosen stub and
the builder's text block that start under Wine and show their texts.

    text_block_test.py [layout|run]

"run" starts the files (the dialog driver finds them by their texts, which
the stub tests share).
"""
import json
import os
import random
import re
import struct
import sys
import zipfile
import zlib

import stubtest as st
import winauto
from checks import check, finish

BINARY_DIR = winauto.BINARY_DIR
EYE_CATCHER = b'QVX\x01sfx\x02'
SECTION_ADDED = 0x800
group = sys.argv[1] if len(sys.argv) > 1 else 'layout'
work = winauto.work_folder('textblock-' + group)
IDOK, IDCANCEL, IDABOUT = 1, 2, 112


def probe(*args):
    run = winauto.run([winauto.tool('buildsteps.exe')] + [str(a) for a in args], cwd=work)
    lines = run.stdout.splitlines()
    return json.loads(lines[-1]) if run.returncode == 0 and lines else {'error': run.stderr}


def write(name, data):
    path = os.path.join(work, name)
    with open(path, 'wb' if isinstance(data, bytes) else 'w', encoding=None if isinstance(
            data, bytes) else 'cp1252') as f:
        f.write(data)
    return path


def text_block_of(name, line):
    """The builder's text block for a command line: (probe result, stream)."""
    line_file = write(name + '.line', line)
    out = os.path.join(work, name + '.block')
    found = probe('textblock', st.windows_path(out), st.windows_path(line_file))
    return found, open(out, 'rb').read() if os.path.exists(out) else b''


def record_of(data):
    at = data.find(EYE_CATCHER)
    crc, archive_offset, text_offset, _, _, flags = struct.unpack_from('<6I', data, at + 8)
    entry_point, = struct.unpack_from('<I', data, at + 54)
    return dict(at=at, crc=crc, archive_offset=archive_offset, text_offset=text_offset,
                flags=flags, entry_point=entry_point)


def mksfx(out, stub, archive, *args):
    """mksfx.py's file; its bytes."""
    return open(st.mksfx(out, stub, archive, *args), 'rb').read()


archive = os.path.join(work, 'a.zip')
with zipfile.ZipFile(archive, 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('readme.txt', 'Lies mich.\n' * 200)
write('msg.txt', 'Willkommen zum Test \u00e4\u00f6\u00fc!\r\nZweite Zeile.')
write('about.txt', '\u00dcber dieses Archiv.')
write('dialog.txt', 'Bitte warten, bis das Setup fertig ist.')


def layout():
    text_blocks()
    stub_choice()
    record_and_section()


def run_files():
    """A standard-edition file in German and an installation-edition file in
    English, each of the stub the build chooses and the builder's block."""
    write('run-msg.txt', 'Willkommen beim Lauf')
    write('run-about.txt', 'Ueber das Archiv des Laufs')
    write('run-dialog.txt', 'Das Setup des Laufs beginnt')
    for name, line, choice in [
            ('std-de', 'a.zip -y -m run-msg.txt -st "Ein Titel" -a run-about.txt -d '
             'C:\\Ziel\\Ordner', (0, 1, 0)),
            ('inst-en', 'a.zip -setup -t run-dialog.txt -le -c setup.exe', (1, 0, 0))]:
        chosen = os.path.join(work, name + '.stub')
        probe('stub', *choice, st.windows_path(chosen))
        found, stream = text_block_of(name, line)
        write(name + '.block', stream)
        exe = os.path.join(work, name + '.exe')
        mksfx(exe, chosen, archive, '--text-block', os.path.join(work, name + '.block'),
              '--raw-flags', str(found.get('flags', 0)),
              *(['--section'] if found.get('flags', 0) & SECTION_ADDED else []))
        image = winauto.win_path(exe)
        winauto.end_at_exit(image)
        process = winauto.start([exe], cwd=work)
        try:
            if name == 'std-de':
                box = winauto.wait_dialog('Willkommen beim Lauf', 15000, image=image)
                check('std-de: the opening message under the title',
                      box is not None and box.caption == 'Ein Titel', box and box.caption)
                if box:
                    box.click(IDOK)
                main = winauto.wait_dialog('C:\\Ziel\\Ordner', 15000, image=image)
                check('std-de: the default folder in the dialog', main is not None)
                if main:
                    main.click(IDABOUT)
                    about = winauto.wait_dialog('Ueber das Archiv des Laufs', 15000, image=image)
                    check('std-de: the About text', about is not None)
                    if about:
                        about.click(IDOK)
                        about.wait_gone(10000)
                    main.click(IDCANCEL)
            else:
                main = winauto.wait_dialog('Das Setup des Laufs beginnt', 15000, image=image)
                check('inst-en: the setup dialog\'s text', main is not None and
                      main.controls.get(101, {}).get('text') == 'Das Setup des Laufs beginnt',
                      main and main.controls)
                if main:
                    main.click(IDCANCEL)
            process.wait(timeout=20)
        finally:
            if process.poll() is None:
                process.kill()


# (name, command line, the eight strings but the last, the option string)
TEXT_BLOCKS = [
    ('standard', 'a.zip -y -d "C:\\Mein Ziel" -m msg.txt -st Titel -a about.txt -o -c '
     'liesmich.txt /p   ',
     ['C:\\Mein Ziel', 'liesmich.txt', '/p', '', 'Willkommen zum Test \u00e4\u00f6\u00fc!\r\n'
      'Zweite Zeile.', 'Titel', '\u00dcber dieses Archiv.'],
     '-win32 -a* -m* -st -lg -d* -overwrite -c liesmich.txt /p'),
    ('standard-bare', 'a.zip -y -le', ['', '', '', '', '', '', ''], '-win32 -le -overwrite'),
    ('installation', 'a.zip -setup -t dialog.txt -a about.txt -m msg.txt -sta Fenster -wait '
     'prog -o -c "setup.exe" /s',
     ['\u00dcber dieses Archiv.', '"setup.exe" /s', '', '',
      'Bitte warten, bis das Setup fertig ist.', 'Fenster',
      'Willkommen zum Test \u00e4\u00f6\u00fc!\r\nZweite Zeile.'],
     '-win32 -setup -t* -a* -m* -sta -wait prog -lg -overwrite -c "setup.exe" /s'),
]


def text_blocks():
    for name, line, strings, options in TEXT_BLOCKS:
        found, stream = text_block_of(name, line)
        check('%s: the option string' % name, found.get('options') == options, found)
        expected = strings + [options]
        raw = b''.join(s.encode('cp1252') + b'\0' for s in expected)
        try:
            inflated = zlib.decompress(stream, -15)
        except zlib.error as e:
            inflated = repr(e).encode()
        check('%s: the eight strings in slot order' % name, inflated == raw,
              inflated.split(b'\0'))
        check('%s: the stream written' % name, found.get('length') == len(stream) > 0, found)
        edition = 'inst' if 'installation' in name else 'std'
        made = mksfx(os.path.join(work, name + '-mksfx.exe'),
                     st.stub('sfxstub-%s-en' % edition), archive, '--edition', edition,
                     '--strings', *expected)
        r = record_of(made)
        check('%s: mksfx writes the same strings' % name,
              zlib.decompress(made[r['text_offset']:r['archive_offset']], -15) == inflated)

    # The block's limit: a standard edition of texts that hardly compress.
    # Seeded, and without the quote mark, so that the command line always
    # splits the same way (a stray quote or a leading "@" or "-" made it
    # another command line now and then).
    letters = bytes(c for c in range(33, 127) if c not in b'"@-') + bytes(range(160, 256))
    rng = random.Random(1400)
    noise = bytes(rng.choice(letters) for _ in range(1400))
    write('noise-msg.txt', noise[:512])
    write('noise-about.txt', noise[512:768])
    found, stream = text_block_of('over', 'a.zip -y -m noise-msg.txt -a noise-about.txt -d ' +
                                  noise[800:1060].decode('cp1252') + ' -c ' +
                                  noise[1100:1356].decode('cp1252'))
    check('over the limit: a box and no stream', found.get('length') == 0 and stream == b'' and
          any('zu lang' in box for box in found.get('boxes', [])), found)


def stub_choice():
    """Each configuration's resource, by the type the choice names."""
    resources = {}
    for row in open(os.path.join(BINARY_DIR, 'builder', 'stubs.rc')).read().splitlines():
        m = re.match(r'SFXHDR (\w+) "(.*)"', row)
        if m:
            resources[m.group(1)] = m.group(2)
    check('sixteen stub resources', len(resources) == 16, resources)
    for installer in (0, 1):
        for language in (0, 1):
            for decoders in range(4):
                target = 'sfxstub-%s%s-%s' % ('inst' if installer else 'std',
                                              ['', '-a', '-p', '-ap'][decoders],
                                              ['en', 'de'][language])
                out = os.path.join(work, target + '.chosen')
                found = probe('stub', installer, language, decoders, st.windows_path(out))
                resource = resources.get(found.get('type'), '')
                check('stub %s' % target, found.get('loaded') and
                      os.path.basename(resource) == target + '.exe' and
                      open(out, 'rb').read() == open(st.stub(target), 'rb').read(), found)


def record_and_section():
    layout_exe = os.path.join(work, 'layout.exe')
    for stub_name in ('sfxstub-std-en', 'sfxstub-inst-ap-de'):
        stub = st.stub(stub_name)
        image = open(stub, 'rb').read()
        for section in (False, True):
            name = '%s%s' % (stub_name, ' section' if section else '')
            made = mksfx(layout_exe, stub, archive, *(['--section'] if section else []))
            r = record_of(made)
            found = probe('record', st.windows_path(layout_exe))
            check('%s: record, entry point and check value' % name,
                  found.get('record') == r['at'] and found.get('entry_point') ==
                  r['entry_point'] and found.get('check') == r['crc'], (found, r))
            if not section:
                continue
            pe = struct.unpack_from('<I', image, 60)[0]
            check('%s: the check range starts at the section table' % name,
                  found.get('crc_start') == pe + 24 + struct.unpack_from('<H', image, pe + 20)[0])
            # Text block and archive, before mksfx's padding.
            appended = r['archive_offset'] - r['text_offset'] + os.path.getsize(archive)
            section_out = os.path.join(work, 'section.exe')
            found = probe('section', st.windows_path(stub), appended, st.windows_path(section_out))
            ours = open(section_out, 'rb').read()
            at, end = r['at'], r['at'] + 58
            check('%s: section header and padding as mksfx adds them' % name,
                  found.get('added') and found.get('padding') == len(made) - len(image) -
                  appended and ours[:at] == made[:at] and ours[end:] == made[end:len(image)],
                  found)


{'layout': layout, 'run': run_files}[group]()
finish()
