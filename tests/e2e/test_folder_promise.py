"""The folder's promise: whatever the package's folder holds, or the package claims, a run
touches nothing outside what it made, and where it cannot keep its word it fails with the
folder and the outside as they were. Each case compares the whole test folder (the package's
folder and its surroundings) before and after the run, and the exit code."""

import os
import shutil
import struct
import subprocess
import zlib

import pytest

import sxe

DATA = bytes(range(256)) * 256  # 64 KiB that inflate to exactly what was packed


def snapshot(root):
    """Every file, link and directory below root: its kind and, for files, its bytes."""
    seen = {}
    for path in sorted(root.rglob("*")):
        name = str(path.relative_to(root))
        if path.is_symlink():
            seen[name] = ("link", str(path.readlink()))
        elif path.is_dir():
            seen[name] = ("dir",)
        elif path.is_fifo():
            seen[name] = ("fifo",)
        else:
            seen[name] = ("file", path.read_bytes())
    return seen


def packed(flavour, tmp_path, codec):
    """The bytes of a package made by sxe-pack: a program that ends at once, and data/blob."""
    src = tmp_path / "src"
    (src / "data").mkdir(parents=True)
    shutil.copy(flavour.build / "bench" / ("noop" + flavour.exe), src / ("noop" + flavour.exe))
    (src / "data" / "blob").write_bytes(DATA)
    out = tmp_path / ("built" + flavour.exe)
    subprocess.run([str(sxe.SXE_PACK), "create", "--target", flavour.name, "--codec", codec,
                    "-C", str(src), "-o", str(out), "noop" + flavour.exe, "data"], check=True)
    data = bytearray(out.read_bytes())
    shutil.rmtree(src)
    out.unlink()
    return data


def _table(data, records, count, size, expanded, seal_at):
    """A table of count records of size bytes at records, each an item id first and the
    expanded size and CRC-32 at expanded: where each item's two values lie, and how to seal
    the table again (its CRC-32 at seal_at)."""
    fields = {}
    for k in range(count):
        at = records + size * k
        fields[struct.unpack_from("<I", data, at)[0]] = (at + expanded, at + expanded + 4)

    def seal():
        crc = zlib.crc32(data[records:records + size * count]) & 0xFFFFFFFF
        struct.pack_into("<I", data, seal_at, crc)
    return fields, seal


def _posix_records(data):
    """The item table appended to a posix package, sealed in its trailer."""
    table, count, _ = struct.unpack_from("<QII", data, len(data) - 24)
    return _table(data, table, count, 32, 20, len(data) - 12)


def _windows_records(data):
    """The check table in a Windows package's resources: the one copy of its magic that starts
    a sound table of records (the launcher's code holds the magic too, followed by zeros)."""
    at = data.find(b"SXECHK01")
    while at >= 0:
        count, crc = struct.unpack_from("<II", data, at + 8)
        if count > 0 and zlib.crc32(data[at + 16:at + 16 + 20 * count]) & 0xFFFFFFFF == crc:
            return _table(data, at + 16, count, 20, 12, at + 12)
        at = data.find(b"SXECHK01", at + 1)
    raise AssertionError("no check table")


def declare(flavour, data, item, size=None, crc=None):
    """Edits what the package declares of an item's expanded bytes, keeping the check values
    of its stored bytes and of the table itself sound."""
    fields, seal = (_windows_records if flavour.windows else _posix_records)(data)
    size_at, crc_at = fields[item]
    if size is not None:
        struct.pack_into("<I", data, size_at, size)
    if crc is not None:
        struct.pack_into("<I", data, crc_at, crc)
    seal()


BLOB_ITEM = sxe.FIRST_ENTRY_ITEM + 1
TRUE_CRC = zlib.crc32(DATA) & 0xFFFFFFFF

# (case, what the package declares of data/blob, the diagnosis's reason on posix)
LIES = [
    ("crc-lies", dict(crc=TRUE_CRC ^ 1), "differ from what the package declares"),
    ("size-lies-small", dict(size=6), "more bytes than the package declares"),
    ("size-lies-large", dict(size=len(DATA) + 1), "differ from what the package declares"),
]


@pytest.mark.parametrize("codec", ["inflate", "lz"])
def test_expanded_bytes_are_checked_before_an_entry_is_placed(flavour, tmp_path, codec):
    """An entry whose expanded size or CRC-32 is not what the package declares (the table
    edited, its stored check intact) fails the run before it takes its name: 125, the entry
    named, the folder as it was. The true values run."""
    base = packed(flavour, tmp_path, codec)
    failures = []
    for case, lie, reason in [("truth", {}, None)] + LIES:
        folder = tmp_path / case
        folder.mkdir()
        package = folder / ("app" + flavour.exe)
        data = bytearray(base)
        if lie:
            declare(flavour, data, BLOB_ITEM, **lie)
        package.write_bytes(data)
        package.chmod(0o755)
        before = snapshot(tmp_path)
        result = flavour.run(package)
        after = snapshot(tmp_path)
        if reason is None:
            if result.returncode != 0 or after != before:
                failures.append((case, result.returncode, result.stderr))
            continue
        stderr = result.stderr.decode(errors="replace")
        if (flavour.exit_code(result) != sxe.EXIT_FAILED or after != before or
                (not flavour.windows and ("data/blob" not in stderr or reason not in stderr))):
            failures.append((case, result.returncode, stderr, sorted(set(after) ^ set(before))))
    assert not failures, failures


def test_a_backslash_in_the_folder_is_a_byte_of_its_name(posix, tmp_path):
    """posix: the package's folder is named as given, '\\' and all; only the manifest's names
    have their separators written as '/'. The program finds its entries beside it."""
    folder = tmp_path / "a\\b"
    folder.mkdir()
    (tmp_path / "a").mkdir()  # where the folder would lead if '\\' were taken for '/'
    src = tmp_path / "src"
    (src / "d").mkdir(parents=True)
    (src / "prog").write_text('#!/bin/sh\ncmp -s "$(dirname "$0")/d/data" - <<EOF || exit 3\n'
                              'beside\nEOF\nexit 5\n')
    (src / "prog").chmod(0o755)
    (src / "d" / "data").write_text("beside\n")
    package = folder / "app"
    subprocess.run([str(sxe.SXE_PACK), "create", "--target", posix.name, "-C", str(src), "-o",
                    str(package), "prog", "d"], check=True)
    shutil.rmtree(src)
    before = snapshot(tmp_path)
    result = posix.run(package)
    assert (result.returncode, snapshot(tmp_path) == before) == (5, True), result.stderr


def test_what_the_folder_holds_at_an_entry_name_is_never_followed_or_waited_on(posix, tmp_path):
    """posix: a FIFO named like an entry (nobody ever writes to it) and a link named like an
    entry whose target outside holds the entry's very bytes: the run neither blocks nor
    follows nor removes them. It fails (125) and leaves the folder and the outside as they
    were."""
    base = packed(posix, tmp_path, "inflate")
    outside = tmp_path / "outside"
    outside.mkdir()
    (outside / "blob").write_bytes(DATA)
    failures = []
    for case in ("fifo", "link"):
        folder = tmp_path / case
        (folder / "data").mkdir(parents=True)
        if case == "fifo":
            os.mkfifo(folder / "data" / "blob")
        else:
            (folder / "data" / "blob").symlink_to(outside / "blob")
        package = folder / "app"
        package.write_bytes(base)
        package.chmod(0o755)
        before = snapshot(tmp_path)
        result = posix.run(package, timeout=30)
        if posix.exit_code(result) != sxe.EXIT_FAILED or snapshot(tmp_path) != before:
            failures.append((case, result.returncode, result.stderr))
    assert not failures, failures
