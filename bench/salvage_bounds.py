#!/usr/bin/env python3
"""Times corvzip test --salvage on the inputs its bounds are there for, and
on the repairs it is meant to find quickly:

  noise-1g       a scan over 1 GiB of noise (no member in it)
  claims-4g      a header that claims 4 GiB in a file of a few kilobytes
  broken-sigs-100k  100,000 members, every local header's signature broken
  lf-100k-all    a stored member of 100,000 LF bytes, every CR LF turned LF
  lf-100k-two    the same, two of its CRs dropped
  lf-100k-half   the same, half of its CRs dropped at random (the search
                 cannot be done: it must stop at its bound and say so)
  deflate-1m-*   a deflated member of 1 MB with one or three CRs dropped from
                 CR LF pairs in its compressed data. One is found; three are
                 beyond the search where its decoder tells no place: in a
                 stored block any byte put back before the block's end lets
                 the decoder run on, and among the text's codes it decodes
                 on as nonsense (-text): the search must stop at its bound
  implode-1m-1   an imploded member of 1 MB with a CR added before an LF
  shrink-1m-1, reduce4-1m-1  the same, shrunk and reduced
  *-1m-dropped   the same three, a CR of a CR LF pair in the data dropped
                 (among the noise's codes; *-text: among the text's)

Each line: the case, the wall time, the peak memory and corvzip's summary.
The goal: every search of a 1 MB member within a second, and every bounded
case within its bound. Not part of the test suite (noise-1g writes 1 GiB).

  bench/salvage_bounds.py [--corvzip build/bin/corvzip] [--skip-noise]
"""
import argparse
import os
import random
import resource
import struct
import subprocess
import sys
import tempfile
import time
import zipfile
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def local_header(name, data, method=0, crc=None, usize=None, csize=None, flags=0):
    crc = zlib.crc32(data) if crc is None else crc
    return struct.pack('<IHHHHHIIIHH', 0x04034B50, 20, flags, method, 0, 0x1CCF, crc,
                       len(data) if csize is None else csize,
                       len(data) if usize is None else usize, len(name), 0) + name


def text(lines, seed):
    rnd = random.Random(seed)
    words = [b'SETUP', b'copies', b'the', b'files', b'to', b'your', b'disk', b'PKZIP']
    return b''.join(b' '.join(rnd.choice(words) for _ in range(2)) + b'\r\n'
                    for _ in range(lines))


def drop_crs(data, places):
    """The data with the CR of the CR LF pairs at those indexes taken out."""
    pairs = [i for i in range(len(data) - 1) if data[i:i + 2] == b'\r\n']
    drop = {pairs[p] for p in places}
    return bytes(b for i, b in enumerate(data) if i not in drop)


def stored_member(original, damaged, name=b'MANUAL.TXT'):
    """A stored member whose header describes the original, its data damaged."""
    return local_header(name, original)[:-len(name)] + name + damaged


def deflated(data):
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()


def tail_record():
    return local_header(b'END.TXT', b'end\r\n') + b'end\r\n'


def write(path, *parts):
    with open(path, 'wb') as f:
        for p in parts:
            f.write(p)


def cases(work, corvzip, skip_noise):
    made = []
    if not skip_noise:
        noise = os.path.join(work, 'noise-1g')
        with open(noise, 'wb') as f:
            rnd = random.Random(1)
            block = bytes(rnd.getrandbits(8) for _ in range(1 << 20))
            for _ in range(1024):
                f.write(block)
        made.append(('noise-1g', noise))
    claims = os.path.join(work, 'claims-4g')
    write(claims, local_header(b'HUGE.DAT', b'x' * 4000, csize=0xFFFFFFF0, usize=0xFFFFFFF0),
          b'x' * 4000, tail_record())
    made.append(('claims-4g', claims))

    # 100,000 members of a line each, every local header's signature broken:
    # each is read where its central record places it.
    path = os.path.join(work, 'broken-sigs-100k')
    with zipfile.ZipFile(path, 'w', zipfile.ZIP_STORED) as z:
        for n in range(100000):
            z.writestr('F%05d.TXT' % n, b'line %d\r\n' % n)
    with open(path, 'rb') as f:
        archive = f.read()
    end = archive.rfind(b'PK\x05\x06')
    directory = struct.unpack('<I', archive[end + 16:end + 20])[0]
    write(path, archive[:directory].replace(b'PK\x03\x04', b'PK\x00\x00'), archive[directory:])
    made.append(('broken-sigs-100k', path))

    manual = text(100000, 2)  # 100,000 lines, each CR LF; about 1.3 MB
    lf = manual.replace(b'\r\n', b'\n')
    path = os.path.join(work, 'lf-100k-all')
    write(path, stored_member(manual, lf), tail_record())
    made.append(('lf-100k-all', path))
    path = os.path.join(work, 'lf-100k-two')
    write(path, stored_member(manual, drop_crs(manual, [700, 91000])), tail_record())
    made.append(('lf-100k-two', path))
    rnd = random.Random(3)
    half = sorted(rnd.sample(range(100000), 50000))
    path = os.path.join(work, 'lf-100k-half')
    write(path, stored_member(manual, drop_crs(manual, half)), tail_record())
    made.append(('lf-100k-half', path))

    # A megabyte of text and noise whose deflated form holds CR LF pairs.
    rnd = random.Random(4)
    content = text(40000, 5) + bytes(rnd.getrandbits(8) for _ in range(500000))
    packed = deflated(content)
    pairs = [i for i in range(len(packed) - 1) if packed[i:i + 2] == b'\r\n']
    # The text's deflated blocks come first, then the noise's stored ones:
    # a damage in a stored block shows at the next block's header, one in
    # the text's codes may decode on as nonsense far into the stored blocks.
    stored = [n for n, i in enumerate(pairs) if i > len(packed) // 4]
    for name, chosen in (('deflate-1m-1', [stored[len(stored) // 2]]),
                         ('deflate-1m-3', stored[::max(1, len(stored) // 3)][:3]),
                         ('deflate-1m-3-text', [0, len(pairs) // 2, len(pairs) - 1])):
        damaged = drop_crs(packed, chosen)
        header = local_header(b'GAME.DAT', content, method=8, csize=len(packed))
        path = os.path.join(work, name)
        write(path, header, damaged, tail_record())
        made.append((name, path))

    src = os.path.join(work, 'GAME.DAT')
    write(src, content)
    # A megabyte of each of the DOS methods, one CR added before an LF in
    # the second half of its data, and one CR of a CR LF pair dropped there.
    for method in ('implode', 'shrink', 'reduce4'):
        packed_path = os.path.join(work, method + '.zip')
        subprocess.run([corvzip, 'create', packed_path, src, '--method', method],
                       stdout=subprocess.DEVNULL, check=True)
        with open(packed_path, 'rb') as f:
            archive = f.read()
        name_length, extra_length = struct.unpack('<HH', archive[26:30])
        csize = struct.unpack('<I', archive[18:22])[0]
        start = 30 + name_length + extra_length
        data = archive[start:start + csize]
        lf_at = data.find(b'\n', len(data) // 2)
        damaged = data[:lf_at] + b'\r' + data[lf_at:]
        path = os.path.join(work, method + '-1m-1')
        write(path, archive[:start], damaged, tail_record())
        made.append((method + '-1m-1', path))
        # The pair in the second half lies among the noise's codes; one a
        # tenth of the way in lies among the text's.
        for suffix, where in (('', 2), ('-text', 10)):
            pair = data.find(b'\r\n', len(data) // where)
            if pair >= 0:
                path = os.path.join(work, method + '-1m-dropped' + suffix)
                write(path, archive[:start], data[:pair] + data[pair + 1:], tail_record())
                made.append((method + '-1m-dropped' + suffix, path))
    return made


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--corvzip', default=os.path.join(ROOT, 'build', 'bin', 'corvzip'))
    parser.add_argument('--skip-noise', action='store_true')
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix='corvane-salvage-') as work:
        for name, path in cases(work, args.corvzip, args.skip_noise):
            start = time.monotonic()
            run = subprocess.run(['/usr/bin/time', '-f', '%M', args.corvzip, 'test', '--salvage',
                                  path], capture_output=True, text=True)
            elapsed = time.monotonic() - start
            peak = run.stderr.strip().splitlines()[-1] if run.stderr.strip() else '?'
            summary = [l for l in run.stdout.splitlines() if l.startswith('salvage:')]
            # A search of a 1 MB member is meant to end within a second.
            late = ' (over a second)' if '-1m-' in name and elapsed > 1 else ''
            print('%-18s %6.2f s%s %8s KiB  %s' % (name, elapsed, late, peak,
                                                   ' | '.join(summary)))
            sys.stdout.flush()


if __name__ == '__main__':
    main()
