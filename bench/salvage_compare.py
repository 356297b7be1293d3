#!/usr/bin/env python3
"""Sets corvzip extract --salvage beside the other tools that rescue damaged
ZIP archives: 7-Zip (7zz x), bsdtar, unar, and zip -FF followed by unzip.

The archives: those of ../shared/bench and ../shared/fixtures (or the
folders given with --archives), and archives made at run time by Info-ZIP
zip (deflated, stored, streamed through a pipe with data descriptors), 7-Zip
(stored, deflate, deflate64, bzip2, LZMA, PPMd) and Python's zipfile. Each intact archive is damaged in copies:

  cut-90, cut-50         the archive cut at 90 % and 50 % of its size
  dir-zeroed             the central directory and end record zeroed
  dir-scrambled          the same overwritten with noise
  front-cut              the first 10 % of the archive cut off
  data-flipped           one byte of the middle member's data flipped
  first-/last-data-flipped  the same in the first or last member
  cut-25, cut-75         cut at a quarter and three quarters
  cut-in-dir             cut in the middle of the central directory
  front-cut-small        the first 100 bytes cut off
  end-zeroed             the end record zeroed, the directory left
  dir-half-zeroed        the second half of the directory zeroed
  local-sig-broken       the middle member's local header signature broken
  local-header-zeroed    its local header's 30 fixed bytes zeroed
  local-name-flipped     a bit of the first byte of its name in the local header
  sector-zeroed, sector-lost, sector-doubled
                         the 512-byte sector in the middle zeroed, lost, twice
  two-data-flipped       a byte flipped in the middle member and in the second
  glued-after/-before    another archive glued after it / in front of it
  header-lost-byte       a byte taken out of the second member's local header
  header-gained-byte     a byte put into the middle member's local header
  crlf-to-lf, lf-to-crlf the whole archive through a text-mode transfer
  local-size-wrong       the middle member's local header says a wrong size
  dir-size-wrong         its central record says a wrong size

A member counts as recovered by a tool when the tool writes a file of its
name whose bytes are exactly those the undamaged archive holds (as corvzip,
Python's zipfile or 7-Zip extract them, the CRC-32 of the directory
confirming). Prints a table: case, members, the count of each tool, and
the members some peer recovers that corvzip does not. Not a test of the
suite: it takes minutes and needs the peers installed.

  bench/salvage_compare.py [--corvzip build/bin/corvzip] [--jobs 6]
                           [--archives DIR ...] [--only SUBSTRING] [--sweep]
"""
import argparse
import concurrent.futures
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def shared_folder():
    """../shared beside the checkout (beside the main one for a worktree)."""
    try:
        common = subprocess.run(['git', 'rev-parse', '--path-format=absolute',
                                 '--git-common-dir'], cwd=ROOT, capture_output=True,
                                text=True, check=True).stdout.strip()
        return os.path.join(os.path.dirname(os.path.dirname(common)), 'shared')
    except (OSError, subprocess.CalledProcessError):
        return os.path.join(os.path.dirname(ROOT), 'shared')


SHARED = shared_folder()
TIMEOUT = 120
SWEEP = []  # --sweep: cuts at every twentieth of the archive, front and back

PEERS = [
    ('7zz', ['7zz'], '7zz x -y -oOUT DAMAGED.ZIP'),
    ('bsdtar', ['bsdtar'], 'mkdir -p OUT && bsdtar -xf DAMAGED.ZIP -C OUT'),
    ('unar', ['unar'], 'unar -q -D -f -o OUT DAMAGED.ZIP'),
    ('zip-FF', ['zip', 'unzip'],
     'yes | zip -FF DAMAGED.ZIP --out FIXED.ZIP; unzip -o -q FIXED.ZIP -d OUT'),
]


def run_shell(command, cwd):
    try:
        subprocess.run(['bash', '-c', command], cwd=cwd, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL, timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        print('timed out: %s in %s' % (command, cwd), file=sys.stderr)


# --- Contents and archives made at run time -------------------------------------------------

def dos_text(lines, seed):
    rnd = random.Random(seed)
    words = [b'SETUP', b'copies', b'the', b'files', b'to', b'your', b'hard', b'disk', b'then',
             b'run', b'GO.BAT', b'PKZIP', b'README', b'registered', b'version']
    return b''.join(b' '.join(rnd.choice(words) for _ in range(rnd.randint(3, 12))) + b'\r\n'
                    for _ in range(lines))


def program_bytes(count, seed):
    rnd = random.Random(seed)
    out = bytearray()
    while len(out) < count:
        if rnd.random() < 0.6:
            out += bytes(rnd.getrandbits(8) for _ in range(rnd.randint(1, 40)))
        else:
            back = rnd.randint(1, max(1, len(out)))
            out += out[len(out) - back:len(out) - back + rnd.randint(3, 30)]
    return bytes(out[:count])


def made_contents():
    rnd = random.Random(9)
    return {
        'READ.ME': dos_text(80, 1),
        'MANUAL.TXT': dos_text(3000, 2),
        'ORDER.FRM': dos_text(200, 3),
        'GAME.EXE': program_bytes(70000, 4),
        'LEVELS.DAT': bytes(rnd.getrandbits(8) for _ in range(30000)),
        'TINY.TXT': b'ok\r\n',
        'EMPTY.CFG': b'',
        'PALETTE.PAL': bytes(range(256)) * 40,
    }


def glue_contents():
    return {'GLUE1.TXT': dos_text(300, 11), 'GLUE2.EXE': program_bytes(20000, 12),
            'GLUE3.TXT': dos_text(20, 13)}


PY_MAKE = ("import sys, zipfile; z = zipfile.ZipFile(%s, 'w', zipfile.%s); "
           "[z.write(n) for n in sys.argv[1:]]; z.close()")
MAKERS = [
    ('zip-deflate', 'zip', 'zip -q -X OUT.ZIP FILES'),
    ('zip-stored', 'zip', 'zip -q -X -0 OUT.ZIP FILES'),
    ('zip-pipe-deflate', 'zip', 'zip -q -X -fd - FILES | cat > OUT.ZIP'),
    ('zip-pipe-stored', 'zip', 'zip -q -X -0 -fd - FILES | cat > OUT.ZIP'),
    ('7zz-deflate', '7zz', '7zz a -tzip OUT.ZIP FILES'),
    ('7zz-stored', '7zz', '7zz a -tzip -mx0 OUT.ZIP FILES'),
    ('7zz-deflate64', '7zz', '7zz a -tzip -mm=Deflate64 OUT.ZIP FILES'),
    ('7zz-bzip2', '7zz', '7zz a -tzip -mm=BZip2 OUT.ZIP FILES'),
    ('7zz-lzma', '7zz', '7zz a -tzip -mm=LZMA OUT.ZIP FILES'),
    ('7zz-ppmd', '7zz', '7zz a -tzip -mm=PPMd OUT.ZIP FILES'),
    ('python-deflate', 'python3',
     'python3 -c "%s" FILES' % (PY_MAKE % ("'OUT.ZIP'", 'ZIP_DEFLATED'))),
    ('python-pipe-stored', 'python3',
     'python3 -c "%s" FILES | cat > OUT.ZIP' % (PY_MAKE % ('sys.stdout.buffer', 'ZIP_STORED'))),
    ('python-pipe-deflate', 'python3',
     'python3 -c "%s" FILES | cat > OUT.ZIP' % (PY_MAKE % ('sys.stdout.buffer',
                                                            'ZIP_DEFLATED'))),
]


def make_archive(work, label, command, contents):
    folder = os.path.join(work, 'make-' + label)
    os.makedirs(folder)
    for name, data in contents.items():
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(data)
    names = ' '.join(sorted(contents))
    run_shell('touch -t 199306151000 ' + names + ' && ' + command.replace('FILES', names), folder)
    path = os.path.join(folder, 'OUT.ZIP')
    return path if os.path.exists(path) else None


# --- The undamaged archive's members ---------------------------------------------------------

def read_tree(folder):
    found = {}
    for base, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(base, name)
            if os.path.islink(path):
                continue
            with open(path, 'rb') as f:
                found[os.path.relpath(path, folder)] = f.read()
    return found


def truth_of(path, corvzip, work):
    """Each member's name and bytes, by the directory, confirmed by its CRC."""
    try:
        with zipfile.ZipFile(path) as z:
            infos = [i for i in z.infolist() if not i.filename.endswith('/')]
    except (zipfile.BadZipFile, OSError, ValueError, NotImplementedError):
        return None
    tries = []
    for tool, command in (('corvzip', "'%s' extract --keep-paths -d OUT '%s'" % (corvzip, path)),
                          ('7zz', "7zz x -y -oOUT '%s'" % path)):
        run_shell(command, work)
        out = os.path.join(work, 'OUT')
        tries.append(read_tree(out) if os.path.isdir(out) else {})
        shutil.rmtree(out, ignore_errors=True)
    truth = {}
    with zipfile.ZipFile(path) as z:
        for info in infos:
            candidates = [t.get(info.filename) for t in tries]
            try:
                candidates.append(z.read(info))
            except Exception:  # any method or damage the module cannot read
                pass
            for data in candidates:
                if data is not None and zlib.crc32(data) == info.CRC:
                    truth[info.filename] = data
                    break
    return truth


# --- Damage ----------------------------------------------------------------------------------

class Layout:
    """Where the members and the directory stand in an intact archive."""

    def __init__(self, data):
        self.end = data.rfind(b'PK\x05\x06')
        self.directory = struct.unpack_from('<I', data, self.end + 16)[0]
        self.members = []  # (local header offset, data offset, compressed size, central offset)
        at = self.directory
        while data[at:at + 4] == b'PK\x01\x02':
            csize = struct.unpack_from('<I', data, at + 20)[0]
            lengths = struct.unpack_from('<HHH', data, at + 28)
            local = struct.unpack_from('<I', data, at + 42)[0]
            name, extra = struct.unpack_from('<HH', data, local + 26)
            self.members.append((local, local + 30 + name + extra, csize, at))
            at += 46 + sum(lengths)
        self.members.sort()

    def middle(self):
        return self.members[len(self.members) // 2]


def replaced(data, old, new):
    return data.replace(old, new)


def flip_data(data, layout, member=None):
    local, start, csize, _ = layout.middle() if member is None else member
    if csize == 0:
        return None
    out = bytearray(data)
    out[start + csize // 2] ^= 0x5A
    return bytes(out)


def header_byte(data, member, offset, gain):
    local = member[0]
    at = local + offset
    return data[:at] + (b'\x00' if gain else b'') + data[at + (0 if gain else 1):]


def local_size(data, layout):
    local, _, csize, _ = layout.middle()
    out = bytearray(data)
    struct.pack_into('<I', out, local + 18, csize + 7)
    return bytes(out)


def central_size(data, layout):
    _, _, csize, central = layout.middle()
    out = bytearray(data)
    struct.pack_into('<I', out, central + 20, max(0, csize - 13) if csize > 13 else csize + 13)
    return bytes(out)


def damages(data, glue):
    layout = Layout(data)
    size = len(data)
    noise = random.Random(17)
    second = layout.members[1] if len(layout.members) > 1 else layout.members[0]
    yield 'cut-90', data[:size * 9 // 10], False
    yield 'cut-50', data[:size // 2], False
    yield 'dir-zeroed', data[:layout.directory] + bytes(size - layout.directory), False
    yield 'dir-scrambled', data[:layout.directory] + bytes(
        noise.getrandbits(8) for _ in range(size - layout.directory)), False
    yield 'front-cut', data[size // 10:], False
    yield 'data-flipped', flip_data(data, layout), False
    yield 'first-data-flipped', flip_data(data, layout, layout.members[0]), False
    yield 'last-data-flipped', flip_data(data, layout, layout.members[-1]), False
    for share in SWEEP:
        yield 'cut-%d' % share, data[:size * share // 100], False
        yield 'front-cut-%d' % share, data[size * share // 100:], False
    if SWEEP:
        # A byte lost or gained at each place of the middle member's local
        # header, its name's first bytes included.
        for offset in range(4, 34):
            yield 'header-lost-at-%d' % offset, header_byte(data, layout.middle(), offset,
                                                            False), False
            yield 'header-gained-at-%d' % offset, header_byte(data, layout.middle(), offset,
                                                              True), False
    yield 'cut-25', data[:size // 4], False
    yield 'cut-75', data[:size * 3 // 4], False
    yield 'cut-in-dir', data[:(layout.directory + layout.end) // 2], False
    yield 'front-cut-small', data[100:], False
    yield 'end-zeroed', data[:layout.end] + bytes(size - layout.end), False
    half = (layout.directory + layout.end) // 2
    yield 'dir-half-zeroed', data[:half] + bytes(layout.end - half) + data[layout.end:], False
    local = layout.middle()[0]
    yield 'local-sig-broken', data[:local + 2] + b'\0\0' + data[local + 4:], False
    yield 'local-header-zeroed', data[:local] + bytes(30) + data[local + 30:], False
    name_at = local + 30
    yield 'local-name-flipped', data[:name_at] + bytes([data[name_at] ^ 0x20]) + \
        data[name_at + 1:], False
    sector = (size // 2) // 512 * 512
    yield 'sector-zeroed', data[:sector] + bytes(min(512, size - sector)) + data[sector + 512:], \
        False
    yield 'sector-lost', data[:sector] + data[sector + 512:], False
    yield 'sector-doubled', data[:sector + 512] + data[sector:], False
    two = flip_data(data, layout)
    if two is not None and len(layout.members) > 2:
        two = flip_data(two, layout, layout.members[1])
    yield 'two-data-flipped', two, False
    yield 'glued-after', data + glue, True
    yield 'glued-before', glue + data, True
    yield 'header-lost-byte', header_byte(data, second, 16, False), False
    yield 'header-gained-byte', header_byte(data, layout.middle(), 9, True), False
    yield 'crlf-to-lf', replaced(data, b'\r\n', b'\n'), False
    yield 'lf-to-crlf', replaced(data, b'\n', b'\r\n'), False
    yield 'local-size-wrong', local_size(data, layout), False
    yield 'dir-size-wrong', central_size(data, layout), False


# --- One case --------------------------------------------------------------------------------

def recovered(folder, truth):
    got = read_tree(folder) if os.path.isdir(folder) else {}
    return {name for name, data in truth.items() if got.get(name) == data}


def run_case(case, damaged, truth, corvzip, work):
    folder = os.path.join(work, case.replace('/', '_'))
    os.makedirs(folder)
    with open(os.path.join(folder, 'DAMAGED.ZIP'), 'wb') as f:
        f.write(damaged)
    results = {}
    for label, _, command in PEERS:
        shutil.rmtree(os.path.join(folder, 'OUT'), ignore_errors=True)
        if os.path.exists(os.path.join(folder, 'FIXED.ZIP')):
            os.remove(os.path.join(folder, 'FIXED.ZIP'))
        run_shell(command, folder)
        results[label] = recovered(os.path.join(folder, 'OUT'), truth)
    shutil.rmtree(os.path.join(folder, 'OUT'), ignore_errors=True)
    run_shell("'%s' extract --salvage --keep-paths -d OUT DAMAGED.ZIP" % corvzip, folder)
    results['corvzip'] = recovered(os.path.join(folder, 'OUT'), truth)
    shutil.rmtree(folder, ignore_errors=True)
    return case, len(truth), results


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--corvzip', default=os.path.join(ROOT, 'build', 'bin', 'corvzip'))
    parser.add_argument('--jobs', type=int, default=6)
    parser.add_argument('--archives', nargs='*',
                        default=[os.path.join(SHARED, 'bench'), os.path.join(SHARED, 'fixtures')])
    parser.add_argument('--only', default='', help='run the cases whose name holds this')
    parser.add_argument('--sweep', action='store_true',
                        help='also cut at every twentieth of each archive, front and back, and '
                        'take a byte out of or put one into each place of a local header')
    args = parser.parse_args()
    if args.sweep:
        SWEEP.extend(range(5, 100, 5))
    corvzip = os.path.abspath(args.corvzip)
    for label, tools, _ in PEERS:
        for tool in tools:
            if not shutil.which(tool):
                print('%s is missing (apt-get install 7zip libarchive-tools unar zip unzip)'
                      % tool, file=sys.stderr)
                return 2

    with tempfile.TemporaryDirectory(prefix='corvane-compare-') as work:
        sources = []
        for folder in args.archives:
            for base, _, files in sorted(os.walk(folder)):
                for name in sorted(files):
                    if name.lower().endswith('.zip'):
                        path = os.path.join(base, name)
                        sources.append((os.path.relpath(path, os.path.dirname(folder)), path))
        for label, tool, command in MAKERS:
            if shutil.which(tool):
                path = make_archive(work, label, command, made_contents())
                if path:
                    sources.append(('made/' + label, path))
        glue_path = make_archive(work, 'glue', 'zip -q -X GLUE.ZIP FILES && mv GLUE.ZIP OUT.ZIP',
                                 glue_contents())
        with open(glue_path, 'rb') as f:
            glue = f.read()
        glue_truth = glue_contents()

        cases = []
        for label, path in sources:
            truth_work = tempfile.mkdtemp(dir=work)
            truth = truth_of(path, corvzip, truth_work)
            shutil.rmtree(truth_work)
            with open(path, 'rb') as f:
                data = f.read()
            if truth is None or not truth or data.rfind(b'PK\x05\x06') < 0:
                # Damaged as shipped: taken as it is, its members known by
                # the intact archive it was made from, where there is one.
                base = os.path.join(os.path.dirname(path), 'c_base.zip')
                if os.path.basename(path).startswith('c_') and os.path.exists(base):
                    truth_work = tempfile.mkdtemp(dir=work)
                    base_truth = truth_of(base, corvzip, truth_work)
                    shutil.rmtree(truth_work)
                    cases.append((label + ' as-is', data, base_truth))
                continue
            if os.path.basename(path).startswith('c_') and os.path.basename(path) != 'c_base.zip':
                cases.append((label + ' as-is', data, truth))
                continue
            for damage, damaged, glued in damages(data, glue):
                if damaged is None:
                    continue
                member_truth = dict(truth)
                if glued:
                    member_truth.update(glue_truth)
                cases.append((label + ' ' + damage, damaged, member_truth))
        cases = [c for c in cases if args.only in c[0]]

        columns = [p[0] for p in PEERS] + ['corvzip']
        print('%-46s %7s %s  %s' % ('case', 'members', ' '.join('%7s' % c for c in columns),
                                    'corvzip-missing'))
        totals = dict.fromkeys(columns + ['union', 'members'], 0)
        gaps = 0
        with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
            futures = [pool.submit(run_case, name, damaged, truth, corvzip, work)
                       for name, damaged, truth in cases]
            for future in futures:
                case, members, results = future.result()
                union = set().union(*(results[p[0]] for p in PEERS))
                missing = sorted(union - results['corvzip'])
                gaps += len(missing)
                totals['members'] += members
                totals['union'] += len(union)
                for c in columns:
                    totals[c] += len(results[c])
                print('%-46s %7d %s  %s' % (case, members,
                                            ' '.join('%7d' % len(results[c]) for c in columns),
                                            ' '.join(missing) if missing else '-'))
                sys.stdout.flush()
        print('%-46s %7d %s  union of peers %d, corvzip missing %d' % (
            'total (%d cases)' % len(cases), totals['members'],
            ' '.join('%7d' % totals[c] for c in columns), totals['union'], gaps))
        return 1 if gaps else 0


if __name__ == '__main__':
    sys.exit(main())
