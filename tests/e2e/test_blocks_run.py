"""Packages in the block layout, run: every entry comes out byte-exact whether it shares a block
with others, spans several or has no bytes; more entries than the items layout's manifest holds;
a damaged catalog or block fails the run with 125 and the folder as it was, nothing of the
block written; a stop while blocks are written rolls back, and what a killed run left goes with
the next run."""

import os
import random
import shutil
import signal
import struct
import subprocess
import time
import zlib

import pytest

import sxe

BLOCK = 65536


def codecs(flavour):
    """The block codecs that packages for flavour can have."""
    return ["inflate", "lzma"] + ([] if flavour.windows else ["zstd"])


def plugin_of(flavour, codec):
    name = {"inflate": "inflate", "lzma": "lzma", "zstd": "zstd"}[codec]
    return sxe.STAGE / "lib" / "sxe" / flavour.name / (name + (".dll" if flavour.windows else ".so"))


def create(flavour, src, out, codec, names, block=BLOCK, stub=None):
    """A package of names below src in the block layout (a block size asks for it, inflate
    too), made by sxe-pack."""
    command = [str(sxe.SXE_PACK), "create", "--quiet", "--target", flavour.name, "--codec", codec,
               "--block-size", str(block), "-C", str(src), "-o", str(out)]
    if stub is not None:
        command += ["--stub", str(stub), "--plugin", str(plugin_of(flavour, codec))]
    made = subprocess.run(command + names, capture_output=True)
    assert made.returncode == 0, made.stderr
    return out


def shaped_source(flavour, src):
    """The probe program and data files of every shape: one spanning five blocks, one of no
    bytes, small ones that share a block, names in directories and outside ASCII. Returns
    {name: bytes}."""
    rng = random.Random(29)
    files = {
        "probe" + flavour.exe: flavour.probe.read_bytes(),
        "big/spans.bin": bytes(rng.getrandbits(8) for _ in range(5 * BLOCK - 77)),
        "empty.txt": b"",
        "d/e/deep.txt": b"deep " * 300,
        "donn\u00e9es/caf\u00e9.txt": "cr\u00e8me br\u00fbl\u00e9e\n".encode() * 40,
    }
    for k in range(40):
        files[f"small/s{k:02}.txt"] = f"small file {k}\n".encode() * (k + 1)
    for name, data in files.items():
        path = src / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
    (src / ("probe" + flavour.exe)).chmod(0o755)
    return files


def run_probe(flavour, package, tmp_path, exit_code=5):
    report = tmp_path / "report.txt"
    if report.exists():
        report.unlink()
    # Windows: the probe reads the names through the UTF-16 calls and reports them in UTF-8
    env = {"SXE_PROBE_REPORT": str(report), "SXE_PROBE_EXIT": str(exit_code),
           **({"SXE_PROBE_WIDE": "1"} if flavour.windows else {})}
    result = flavour.run(package, env=env, timeout=120)
    return result, (sxe.Report(report) if report.exists() else None)


def test_block_packages_expand_byte_exact(flavour, tmp_path):
    """Every codec of the flavour: the program runs with every entry in place, byte-exact, and
    afterwards the folder holds the package alone."""
    src = tmp_path / "src"
    files = shaped_source(flavour, src)
    names = sorted(p.name for p in src.iterdir())
    names.remove("probe" + flavour.exe)
    failures = []
    for codec in codecs(flavour):
        folder = tmp_path / codec
        folder.mkdir()
        package = create(flavour, src, folder / ("app" + flavour.exe), codec,
                         ["probe" + flavour.exe] + names)
        result, seen = run_probe(flavour, package, tmp_path)
        if result.returncode != 5 or seen is None:
            failures.append((codec, result.returncode, result.stderr[-600:]))
            continue
        for name, data in files.items():
            if seen.files.get(name) != sxe.crc_entry(data):
                failures.append((codec, name, seen.files.get(name), sxe.crc_entry(data)))
        if sxe.tree(folder) != [package.name]:
            failures.append((codec, "left", sxe.tree(folder)))
    assert not failures, failures


def test_more_entries_than_a_manifest_holds(flavour, tmp_path):
    """Three thousand files in a hundred directories (the items layout's manifest holds some
    sixty): all are there for the program, and all go again."""
    src = tmp_path / "src"
    src.mkdir()
    (src / ("probe" + flavour.exe)).write_bytes(flavour.probe.read_bytes())
    (src / ("probe" + flavour.exe)).chmod(0o755)
    for d in range(100):
        (src / f"dir{d:03}").mkdir()
        for f in range(30):
            (src / f"dir{d:03}" / f"file{f:02}.txt").write_bytes(f"{d}/{f}\n".encode() * (f + 1))
    folder = tmp_path / "pkg"
    folder.mkdir()
    names = ["probe" + flavour.exe] + sorted(p.name for p in src.iterdir()
                                             if p.name != "probe" + flavour.exe)
    package = create(flavour, src, folder / ("app" + flavour.exe), "lzma", names,
                     block=1 << 20)
    result, seen = run_probe(flavour, package, tmp_path)
    assert result.returncode == 5, result.stderr[-600:]
    data_files = [n for n in seen.files if n.startswith("dir")]
    assert len(data_files) == 3000
    assert seen.files["dir042/file07.txt"] == sxe.crc_entry(b"42/7\n" * 8)
    assert sxe.tree(folder) == [package.name]


# --- Damage --------------------------------------------------------------------------------------

def _posix_table(data):
    """{item id: offset of its record} of a posix package, and how to seal the table again."""
    table, count, _ = struct.unpack_from("<QII", data, len(data) - 24)
    records = {struct.unpack_from("<I", data, table + 8 + 32 * k)[0]: table + 8 + 32 * k
               for k in range(count)}

    def seal():
        crc = zlib.crc32(data[table:table + 8 + 32 * count]) & 0xFFFFFFFF
        struct.pack_into("<I", data, len(data) - 12, crc)
    return records, seal


def _windows_table(data):
    at = data.find(b"SXECHK02")
    while at >= 0:
        count, crc = struct.unpack_from("<II", data, at + 8)
        if count > 0 and zlib.crc32(data[at + 16:at + 24 + 20 * count]) & 0xFFFFFFFF == crc:
            records = {struct.unpack_from("<I", data, at + 24 + 20 * k)[0]: at + 24 + 20 * k
                       for k in range(count)}

            def seal():
                struct.pack_into("<I", data, at + 12,
                                 zlib.crc32(data[at + 16:at + 24 + 20 * count]) & 0xFFFFFFFF)
            return records, seal
        at = data.find(b"SXECHK02", at + 1)
    raise AssertionError("no check table")


def _flip_stored(flavour, data, item):
    """Flips a byte in the middle of item's stored bytes; its check values stay."""
    if flavour.windows:
        pefile = pytest.importorskip("pefile")
        pe = pefile.PE(data=bytes(data))
        for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
            if kind.id != 99:
                continue
            for entry in kind.directory.entries:
                if entry.id == item:
                    found = entry.directory.entries[0].data.struct
                    at = pe.get_offset_from_rva(found.OffsetToData) + found.Size // 2
                    data[at] ^= 0x40
                    return
        raise AssertionError("no such item")
    records, _ = _posix_table(data)
    size, offset = struct.unpack_from("<IQ", data, records[item] + 4)
    data[offset + size // 2] ^= 0x40


def _resealed(fn):
    """posix: a change to item's stored bytes (or stored size) with their check values made
    to match, so that only the codec or the expanded check can tell."""
    def change(flavour, data, item):
        if flavour.windows:
            pytest.skip("resealing stored bytes is done on the posix table")
        records, seal = _posix_table(data)
        size, offset = struct.unpack_from("<IQ", data, records[item] + 4)
        size = fn(data, offset, size)
        struct.pack_into("<I", data, records[item] + 4, size)
        struct.pack_into("<I", data, records[item] + 16,
                         zlib.crc32(data[offset:offset + size]) & 0xFFFFFFFF)
        seal()
    return change


def _declare(field, delta):
    """Changes what the check values declare of item's expanded bytes (field 0: size, 1: CRC)."""
    def change(flavour, data, item):
        records, seal = (_windows_table if flavour.windows else _posix_table)(data)
        at = records[item] + (12 if flavour.windows else 20) + 4 * field
        struct.pack_into("<I", data, at, struct.unpack_from("<I", data, at)[0] ^ delta)
        seal()
    return change


def _garble(data, offset, size):
    for k in range(size // 3, size // 3 + 8):
        data[offset + k] ^= 0x5A
    return size


DAMAGE = [
    ("catalog-stored-bytes", 2, _flip_stored),
    ("block-stored-bytes", 4, _flip_stored),
    ("block-expanded-size-lies", 4, _declare(0, 1)),
    ("block-expanded-crc-lies", 4, _declare(1, 1)),
    ("catalog-expanded-crc-lies", 2, _declare(1, 1)),
    ("block-expanded-bytes", 4, _resealed(_garble)),
    ("block-cut-short", 4, _resealed(lambda data, offset, size: size - 9)),
]


@pytest.mark.parametrize("case, item, damage", DAMAGE, ids=[c for c, _, _ in DAMAGE])
def test_a_damaged_block_fails_the_run_before_it_is_written(flavour, tmp_path, case, item,
                                                            damage):
    src = tmp_path / "src"
    files = shaped_source(flavour, src)
    out = create(flavour, src, tmp_path / ("built" + flavour.exe), "lzma",
                 ["probe" + flavour.exe] + sorted(n for n in files if n != "probe" + flavour.exe
                                                  and "/" not in n) + ["big", "d", "small",
                                                                       "donn\u00e9es"])
    data = bytearray(out.read_bytes())
    damage(flavour, data, item)
    folder = tmp_path / "pkg"
    folder.mkdir()
    package = folder / ("app" + flavour.exe)
    package.write_bytes(data)
    package.chmod(0o755)
    (folder / "user.txt").write_text("the user's")
    before = sxe.tree(tmp_path)
    result, seen = run_probe(flavour, package, tmp_path)
    assert seen is None, case
    sxe.assert_failed(flavour, result, case)
    assert sxe.tree(tmp_path) == before, case
    if not flavour.windows:
        said = result.stderr.decode(errors="replace")
        assert ("block" in said or "catalog" in said), said


# --- Stops and kills -----------------------------------------------------------------------------

def long_block_package(posix, tmp_path):
    """A zstd package whose run takes a while: the probe and 768 MiB of zeros in big/ (a sparse
    source, so packing reads it fast), in blocks that the workers write piece by piece."""
    src = tmp_path / "src"
    (src / "big").mkdir(parents=True)
    shutil.copy(posix.probe, src / "probe")
    with open(src / "big" / "zeros.bin", "wb") as f:
        f.truncate(768 << 20)
    folder = tmp_path / "pkg"
    folder.mkdir()
    package = create(posix, src, folder / "app", "zstd", ["probe", "big"], block=32 << 20)
    shutil.rmtree(src)
    return package


def size(path):
    """The size of a file that may have taken its name, or gone, since it was listed."""
    try:
        return path.stat().st_size
    except FileNotFoundError:
        return 0


def start_and_await_writing(package):
    """Starts the package and returns once a worker has written a MiB of an entry (more than
    the plug-in's temporary file, written before the plan, ever holds)."""
    run = subprocess.Popen([str(package)], stdin=subprocess.DEVNULL, stderr=subprocess.PIPE)
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        if any(size(p) > (1 << 20) for p in package.parent.glob("sxe*.tmp")):
            return run
        time.sleep(0.002)
    run.kill()
    raise AssertionError(f"the expansion did not get going: {run.stderr.read()!r}")


@pytest.mark.parametrize("stop", [signal.SIGTERM, signal.SIGINT], ids=["SIGTERM", "SIGINT"])
def test_a_stop_while_blocks_are_written_rolls_back(posix, tmp_path, stop):
    package = long_block_package(posix, tmp_path)
    run = start_and_await_writing(package)
    run.send_signal(stop)
    _, err = run.communicate(timeout=60)
    assert run.returncode == 128 + stop, err
    assert sxe.tree(package.parent) == [package.name]


def test_the_next_run_clears_what_a_killed_block_run_left(posix, tmp_path):
    """SIGKILL while the workers write: the directory, the temporaries of the entries that
    span blocks and the journal stay, until the next run removes exactly those; a user's file
    put there meanwhile stays."""
    package = long_block_package(posix, tmp_path)
    run = start_and_await_writing(package)
    run.kill()
    run.wait(timeout=60)
    folder = package.parent
    assert (folder / (package.name + ".sxe-journal")).exists(), sxe.tree(folder)
    assert any(n.startswith("sxe") for n in sxe.tree(folder)), sxe.tree(folder)
    (folder / "big" / "mine.txt").write_bytes(b"the user's")
    result = posix.run(package, timeout=120)
    assert result.returncode == 0, result.stderr
    assert sxe.tree(folder) == sorted([package.name, "big/", "big/mine.txt"])


@pytest.mark.skipif(bool(os.environ.get("SXE_SANITIZED")), reason="the native run says it")
def test_a_hundred_thousand_entries_run_and_go(posix, tmp_path):
    """100,000 small files in a thousand directories: every one there for the program, and
    gone again; planning and look-ups that grew with the square of the count would not end in
    the time allowed."""
    src = tmp_path / "src"
    for d in range(1000):
        (src / "d" / f"dir{d:03}").mkdir(parents=True)
        for f in range(100):
            (src / "d" / f"dir{d:03}" / f"f{f:02}.txt").write_bytes(b"%d %d\n" % (d, f))
    (src / "count.sh").write_text('#!/bin/sh\nfind "$(dirname "$0")/d" -type f | wc -l '
                                  '> "$COUNT_REPORT"\nexit 6\n')
    (src / "count.sh").chmod(0o755)
    folder = tmp_path / "pkg"
    folder.mkdir()
    package = create(posix, src, folder / "app", "lzma", ["count.sh", "d"], block=32 << 20)
    shutil.rmtree(src)
    report = tmp_path / "count.txt"
    result = posix.run(package, env={"COUNT_REPORT": str(report)}, timeout=240)
    assert result.returncode == 6, result.stderr
    assert report.read_text().strip() == "100000"
    assert sxe.tree(folder) == [package.name]
