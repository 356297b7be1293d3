#!/usr/bin/env python3
"""Makes the fuzz targets' seed corpora from the test archives.

    fuzz/make_seeds.py ARCHIVE_DIR OUT_DIR

OUT_DIR/archive_fuzz and OUT_DIR/library_fuzz get every archive as it is;
OUT_DIR/bzip2_fuzz, lzma_fuzz, xz_fuzz and zstd_fuzz the content of the first
stored members compressed with each method here (zstd when its tool is
installed), and OUT_DIR/aes_fuzz the same contents stored, as bzip2 and as
LZMA behind a selector for each key size, version and treatment; OUT_DIR/compress_fuzz the
content of every stored member of up to 4 KiB behind two bytes (method and
options, read size), once for each method; OUT_DIR/unshrink_fuzz,
unreduce_fuzz and explode_fuzz get the compressed data of each member of
their methods, behind the decoder fuzzers' prefix: a selector byte (the method
less 2 for reduce, the flags for implode) and the uncompressed size (32 bits,
little-endian). OUT_DIR/deflate64_fuzz gets the same of every stored member
of up to 32 KiB compressed by 7-Zip as Deflate64, when 7zz is installed, and
otherwise raw deflate from Python's zlib (the same format but for code 285,
which Deflate64 gives 16 extra bits); 7-Zip's archive of them goes to
OUT_DIR/archive_fuzz too.
"""
import bz2
import lzma
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

LIBRARY_SEEDS = 12  # stored members whose content seeds the library decoders


def zip_lzma(data):
    """LZMA as a ZIP member holds it: version, properties length, properties, stream."""
    filters = [{"id": lzma.FILTER_LZMA1, "dict_size": 1 << 16}]
    properties = lzma._encode_filter_properties(filters[0])
    return b"\x10\x02" + struct.pack("<H", len(properties)) + properties + lzma.compress(
        data, format=lzma.FORMAT_RAW, filters=filters)


def library_seeds(out, tag, content):
    """Seeds of the library decoders and of the AES target for one content."""
    prefix = struct.pack("<I", len(content))
    members = {"bzip2_fuzz": bz2.compress(content), "xz_fuzz": lzma.compress(content),
               "lzma_fuzz": zip_lzma(content)}
    if shutil.which("zstd"):
        members["zstd_fuzz"] = subprocess.run(["zstd", "-q", "-c"], input=content,
                                              capture_output=True, check=True).stdout
    for target, data in members.items():
        with open(os.path.join(out, target, tag), "wb") as f:
            f.write(b"\0" + prefix + data)
    # Key size, version, method inside (stored, deflate, bzip2, LZMA) and
    # treatment, as aes_fuzz.cpp reads its selector.
    for inside, data in ((0, content), (2, members["bzip2_fuzz"]), (3, members["lzma_fuzz"])):
        for treatment in range(4):
            selector = (len(data) % 3) | (treatment & 1) << 2 | inside << 3 | treatment << 5
            with open(os.path.join(out, "aes_fuzz", f"{tag}_{inside}_{treatment}"), "wb") as f:
                f.write(bytes([selector]) + prefix + data)


def bzip2_block_seeds(out):
    """Streams of several blocks (level 1, text that packs well), one of them
    followed by a second stream, for the blocks decoded side by side."""
    text = b"".join(b"line %d of the text, page %d\n" % (i * 7919 % 1000, i // 60)
                    for i in range(9000))
    one = bz2.compress(text, 1)
    for tag, data in (("blocks", one), ("blocks_then_stream", one + bz2.compress(b"more", 9))):
        size = len(text) + (4 if tag != "blocks" else 0)
        with open(os.path.join(out, "bzip2_fuzz", tag), "wb") as f:
            f.write(b"\0" + struct.pack("<I", size) + data)
    return 2


def member_data(raw, info):
    """The member's compressed bytes, found through its local header."""
    at = info.header_offset
    if raw[at:at + 4] != b"PK\x03\x04":
        return None
    name_length, extra_length = struct.unpack_from("<HH", raw, at + 26)
    start = at + 30 + name_length + extra_length
    return raw[start:start + info.compress_size]


def deflate64_seeds(contents, out):
    """Writes a seed for each content: its Deflate64 stream behind the prefix."""
    streams = []
    if shutil.which("7zz"):
        with tempfile.TemporaryDirectory() as work:
            names = []
            for i, content in enumerate(contents):
                names.append(f"m{i}")
                with open(os.path.join(work, names[-1]), "wb") as f:
                    f.write(content)
            archive = os.path.join(work, "seeds.zip")
            subprocess.run(["7zz", "a", "-tzip", "-mm=Deflate64", "-bso0", "-bsp0", archive]
                           + names, cwd=work, check=True, stdout=subprocess.DEVNULL)
            with open(archive, "rb") as f:
                raw = f.read()
            with open(os.path.join(out, "archive_fuzz", "deflate64_seeds.zip"), "wb") as f:
                f.write(raw)
            by_name = {info.filename: info for info in zipfile.ZipFile(archive).infolist()}
            for name, content in zip(names, contents):
                info = by_name[name]
                streams.append((content, member_data(raw, info) if info.compress_type == 9 else None))
    else:
        for content in contents:
            packer = zlib.compressobj(9, zlib.DEFLATED, -15)
            streams.append((content, packer.compress(content) + packer.flush()))
    count = 0
    for i, (content, stream) in enumerate(streams):
        if stream is None:
            continue
        with open(os.path.join(out, "deflate64_fuzz", f"seed_{i}"), "wb") as f:
            f.write(bytes([0]) + struct.pack("<I", len(content)) + stream)
        count += 1
    return count


def main():
    source, out = sys.argv[1], sys.argv[2]
    targets = {1: "unshrink_fuzz", 2: "unreduce_fuzz", 3: "unreduce_fuzz",
               4: "unreduce_fuzz", 5: "unreduce_fuzz", 6: "explode_fuzz"}
    library_targets = {"bzip2_fuzz", "lzma_fuzz", "xz_fuzz", "zstd_fuzz", "aes_fuzz"}
    others = {"archive_fuzz", "library_fuzz", "compress_fuzz", "deflate64_fuzz"}
    for name in set(targets.values()) | others | library_targets:
        os.makedirs(os.path.join(out, name), exist_ok=True)
    count = 0
    library_count = 0
    stored = []
    for folder, _, files in sorted(os.walk(source)):
        for file in sorted(files):
            if not file.lower().endswith(".zip"):
                continue
            path = os.path.join(folder, file)
            with open(path, "rb") as f:
                raw = f.read()
            tag = os.path.relpath(path, source).replace(os.sep, "_")
            for whole in ("archive_fuzz", "library_fuzz"):
                with open(os.path.join(out, whole, tag), "wb") as f:
                    f.write(raw)
            try:
                infos = zipfile.ZipFile(path).infolist()
            except (zipfile.BadZipFile, OSError):
                continue
            for i, info in enumerate(infos):
                target = targets.get(info.compress_type)
                data = member_data(raw, info)
                if info.compress_type == 0 and data is not None and 0 < len(data) <= 32768:
                    stored.append(data)
                if info.compress_type == 0 and data is not None and len(data) <= 4096:
                    for selector in range(6):
                        seed = bytes([selector, 255]) + data
                        with open(os.path.join(out, "compress_fuzz", f"{tag}_{i}_{selector}"), "wb") as f:
                            f.write(seed)
                    if data and library_count < LIBRARY_SEEDS:
                        library_seeds(out, f"{tag}_{i}", data)
                        library_count += 1
                if target is None or data is None:
                    continue
                selector = info.compress_type - 2 if target == "unreduce_fuzz" else info.flag_bits & 6
                seed = bytes([selector]) + struct.pack("<I", info.file_size) + data
                with open(os.path.join(out, target, f"{tag}_{i}"), "wb") as f:
                    f.write(seed)
                count += 1
    count += deflate64_seeds(stored, out)
    count += bzip2_block_seeds(out)
    print(f"seeds: {count} members from {source}")


if __name__ == "__main__":
    main()
