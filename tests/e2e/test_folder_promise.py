"""The folder's promise: whatever the package's folder holds, or the package claims, a run
touches nothing outside what it made, and where it cannot keep its word it fails with the
folder and the outside as they were. Each case compares the whole test folder (the package's
folder and its surroundings) before and after the run, and the exit code."""

import os
import re
import shutil
import signal
import struct
import subprocess
import time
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


def _table(data, records, count, size, expanded, seal_at, sealed_from):
    """A table of count records of size bytes at records, each an item id first and the
    expanded size and CRC-32 at expanded, after the codec and layout at sealed_from: where each
    item's two values lie, and how to seal the table again (its CRC-32, of the bytes from
    sealed_from to the records' end, at seal_at)."""
    fields = {"kind": (sealed_from, sealed_from + 4)}
    for k in range(count):
        at = records + size * k
        fields[struct.unpack_from("<I", data, at)[0]] = (at + expanded, at + expanded + 4)

    def seal():
        crc = zlib.crc32(data[sealed_from:records + size * count]) & 0xFFFFFFFF
        struct.pack_into("<I", data, seal_at, crc)
    return fields, seal


def _posix_records(data):
    """The item table appended to a posix package, sealed in its trailer: its codec and layout,
    then its records."""
    table, count, _ = struct.unpack_from("<QII", data, len(data) - 24)
    return _table(data, table + 8, count, 32, 20, len(data) - 12, table)


def _windows_records(data):
    """The check table in a Windows package's resources: the one copy of its magic that starts
    a sound table (the launcher's code holds the magic too, followed by zeros): its codec and
    layout, then its records."""
    at = data.find(b"SXECHK02")
    while at >= 0:
        count, crc = struct.unpack_from("<II", data, at + 8)
        if count > 0 and zlib.crc32(data[at + 16:at + 24 + 20 * count]) & 0xFFFFFFFF == crc:
            return _table(data, at + 24, count, 20, 12, at + 12, at + 16)
        at = data.find(b"SXECHK02", at + 1)
    raise AssertionError("no check table")


def declare(flavour, data, item, size=None, crc=None):
    """Edits what the package declares of an item's expanded bytes (item "kind": the codec and
    layout that it records), keeping the check values of its stored bytes and of the table
    itself sound."""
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


# (case, the codec and layout that the package records, the diagnosis's reason on posix)
RECORDS = [
    ("newer-layout", (3, 3), "stores its files in a way that this launcher does not read"),
    ("blocks-of-an-unknown-codec", (9, 2),
     "stores its files in a way that this launcher does not read"),
    # the block layout recorded for items: the manifest read as a catalog is no catalog
    ("blocks-recorded-for-items", (2, 2), "the package's catalog"),
    ("lz-without-its-layout", (1, 2), "stores its files in a way that this launcher does not read"),
    ("unknown-codec", (9, 1), "stores its files in a way that this launcher does not read"),
    ("lz-with-a-plug-in", (1, 1), "record of its codec does not match its items"),
]


def test_a_package_recorded_as_stored_otherwise_is_refused(flavour, tmp_path):
    """A package that records a codec or layout that the launcher does not read, or a codec at
    odds with its items, fails the run before anything is made: 125, the reason said, the
    folder as it was; sxe-pack refuses to read it too."""
    base = packed(flavour, tmp_path, "inflate")
    failures = []
    for case, (codec, layout), reason in RECORDS:
        folder = tmp_path / case
        folder.mkdir()
        package = folder / ("app" + flavour.exe)
        data = bytearray(base)
        declare(flavour, data, "kind", size=codec, crc=layout)
        package.write_bytes(data)
        package.chmod(0o755)
        before = snapshot(tmp_path)
        result = flavour.run(package)
        after = snapshot(tmp_path)
        stderr = result.stderr.decode(errors="replace")
        verify = subprocess.run([str(sxe.SXE_PACK), "verify", str(package)], capture_output=True)
        if (flavour.exit_code(result) != sxe.EXIT_FAILED or after != before or
                (not flavour.windows and reason not in stderr) or verify.returncode == 0):
            failures.append((case, result.returncode, stderr, sorted(set(after) ^ set(before)),
                             verify.returncode, verify.stderr))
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


PROGRAM_EXIT = 6
README = b"read me\n" * 50
A_TXT = b"a" * 3000


def _link_data(folder, outside):
    (folder / "data").symlink_to(outside)


def _link_data_identical(folder, outside):
    (outside / "a.txt").write_bytes(A_TXT)
    (folder / "data").symlink_to(outside)


def _link_readme(folder, outside):
    (outside / "readme.txt").write_bytes(README)
    (folder / "readme.txt").symlink_to(outside / "readme.txt")


def _fifo_readme(folder, outside):
    os.mkfifo(folder / "readme.txt")


def _extracted(folder, outside):
    subprocess.run([str(sxe.SXE_PACK), "extract", str(folder / "app.pkg"), str(folder)],
                   check=True, stdout=subprocess.DEVNULL)


def _journal_of_another_user(folder, outside):
    """A journal that another user left, which names the user's file as a killed run's
    temporary (a temporary goes by volume and index alone)."""
    mine = folder / "mine.txt"
    mine.write_bytes(b"the user's own")
    st = mine.stat()
    journal = folder / "app.pkg.sxe-journal"
    journal.write_bytes(b"sxe journal 1\nT %016x %016x %016x mine.txt\n" % (st.st_dev, st.st_ino, 0))
    os.chown(journal, 65534, 65534)


def _journal_name_taken(folder, outside):
    (folder / ("app.pkg.sxe-journal")).write_bytes(b"the user's, named like a journal")


# (case, how the folder is set up, posix only, the probe's environment, whether the run works
# in its private folder, the names the program leaves that stay): every case runs the program
# and leaves the folder and the outside as they were, but for what the program made.
STATES = [
    ("linked-directory", _link_data, False, {}, True, {}),
    ("linked-directory-identical-outside", _link_data_identical, False, {}, True, {}),
    ("link-to-an-identical-file", _link_readme, False, {}, True, {}),
    ("fifo", _fifo_readme, True, {}, True, {}),
    ("extracted-copy-beside", _extracted, False, {}, True, {}),
    ("journal-name-taken", _journal_name_taken, False, {}, True, {}),
    ("journal-of-another-user", _journal_of_another_user, True, {}, True, {}),
    ("program-replaces-an-entry", None, False,
     {"SXE_PROBE_DELETE": "readme.txt", "SXE_PROBE_WRITE": "readme.txt"}, False,
     {"readme.txt": ("file", b"probe")}),
]


def test_a_run_touches_only_what_it_made(flavour, tmp_path):
    """Whatever the package's folder holds at an entry's name or on its way (a link, a FIFO, a
    user's files of the very bytes), the run neither follows, nor waits on, nor removes it: it
    works in its private folder. A file that the program put in an entry's place stays."""
    entries = [("probe" + flavour.exe, flavour.probe.read_bytes()), ("readme.txt", README),
               (f"data{flavour.sep}a.txt", A_TXT)]
    items = flavour.items(tmp_path, entries)
    failures = []
    for case, setup, posix_only, env, private, made in STATES:
        if posix_only and flavour.windows:
            continue
        root = tmp_path / case
        folder, outside = root / "pkg", root / "outside"
        folder.mkdir(parents=True)
        outside.mkdir()
        # named alike on every flavour, so that the journal's name is too
        package = flavour.assemble(items, folder / "app.pkg")
        if setup is not None:
            setup(folder, outside)
        before = snapshot(root)
        report = root / "report.txt"
        result = flavour.run(package, timeout=60,
                             env={"SXE_PROBE_EXIT": str(PROGRAM_EXIT),
                                  "SXE_PROBE_REPORT": str(report), **env})
        report_exists = report.exists()
        after = snapshot(root)
        after.pop("report.txt", None)
        expected = dict(before, **{"pkg/" + n: v for n, v in made.items()})
        seen = sxe.Report(report) if report_exists else None
        elsewhere = seen is not None and bool(re.search(r"[/\\]sxe-[0-9A-Za-z]+$", seen.self))
        if (result.returncode, after == expected, elsewhere) != (PROGRAM_EXIT, True, private):
            failures.append((case, result.returncode, result.stderr, elsewhere,
                             sorted(set(after.items()) ^ set(expected.items()))))
    assert not failures, failures


BIG = bytes(range(256)) * 4096 * 32  # 32 MiB: the workers take these before the small entry


def test_a_directory_swapped_for_a_link_during_the_run_is_not_followed(flavour, tmp_path):
    """The run's own new directory, replaced by a link while the large entries expand (the
    process held still while the test swaps it), is never entered: the run fails, rolls back,
    and the outside stays empty."""
    folder, outside = tmp_path / "pkg", tmp_path / "outside"
    folder.mkdir()
    outside.mkdir()
    entries = [("probe" + flavour.exe, flavour.probe.read_bytes()),
               ("big1.bin", BIG), ("big2.bin", BIG), ("big3.bin", BIG),
               (f"sub{flavour.sep}x.txt", A_TXT)]
    package = flavour.assemble(flavour.items(tmp_path, entries), folder / "app.pkg")
    before = snapshot(tmp_path)
    started = flavour.start(package)
    sub = folder / "sub"
    swapped = False
    deadline = time.monotonic() + 60
    while not swapped and started.process.poll() is None and time.monotonic() < deadline:
        if not sub.is_dir():
            time.sleep(0.0005)
            continue
        os.kill(started.process.pid, signal.SIGSTOP)
        try:
            sub.rmdir()  # empty while the large entries expand
            sub.symlink_to(outside)
            swapped = True
        finally:
            os.kill(started.process.pid, signal.SIGCONT)
    code = started.wait(120)
    assert swapped, ("the run placed sub/x.txt before the test could swap sub", code,
                     started.stderr)
    after = snapshot(tmp_path)
    expected = dict(before, **{"pkg/sub": ("link", str(outside))})
    stderr = started.stderr.decode(errors="replace")
    assert (flavour.exit_code(subprocess.CompletedProcess([], code, b"", started.stderr)),
            after == expected) == (sxe.EXIT_FAILED, True), (
        stderr, sorted(set(after.items()) ^ set(expected.items())))
    if not flavour.windows:
        assert "replaced by a link" in stderr, stderr
