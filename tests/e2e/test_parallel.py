"""Entries expanded side by side: every file byte-exact whatever the order the workers take
them in, and faults that strike one worker while another writes (a disk that fills, a damaged
item) leave the folder as it was. Under ThreadSanitizer (posix), a many-entry run and a failed
one show no unordered access."""

import os
import pathlib
import shutil
import struct
import subprocess

import pytest

import sxe

PAGE = 4096


def many_entries(flavour, count=40):
    """The probe, then count files of sizes from a few bytes to a few hundred KiB, in nested
    directories, some of equal size."""
    entries = [("probe" + flavour.exe, flavour.probe.read_bytes())]
    for k in range(count):
        size = (k * 7919) % 300000 if k % 5 else 4096
        data = (os.urandom(size // 3) + bytes(size - size // 3)) if size else b""
        entries.append((f"d{k % 4}\\e{k % 3}\\file{k}.bin", data))
    return entries


def damaged(package, item):
    """Flips the last byte of item's stored bytes in the package file, in place."""
    data = bytearray(package.read_bytes())
    at = data.find(item)
    assert at > 0 and data.find(item, at + 1) < 0
    data[at + len(item) - 1] ^= 0x40
    package.write_bytes(data)


@pytest.mark.parametrize("plugin", [True, False], ids=["inflate", "lz"])
def test_many_entries_expand_byte_exact_and_go_again(flavour, tmp_path, plugin):
    pkg = tmp_path / "pkg"
    pkg.mkdir()
    entries = many_entries(flavour, 40 if plugin else 12)
    package = flavour.assemble(flavour.items(tmp_path, entries, plugin=plugin),
                               pkg / ("app" + flavour.exe))
    report = tmp_path / "report.txt"
    result = flavour.run(package, env={"SXE_PROBE_REPORT": flavour.path(report),
                                       "SXE_PROBE_EXIT": "3"})
    assert result.returncode == 3, result.stderr
    seen = sxe.Report(report)
    for name, data in entries:
        assert seen.files[name.replace("\\", "/")] == sxe.crc_entry(data), name
    assert sxe.tree(pkg) == [package.name]


def test_disk_fills_while_two_workers_write(flavour, tmp_path, tmpfs):
    # two large entries that do not compress, and room for one and a half of them
    half = 3 << 19
    entries = [("probe" + flavour.exe, flavour.probe.read_bytes()),
               ("a.bin", os.urandom(2 * half)), ("b.bin", os.urandom(2 * half))]
    items = flavour.items(tmp_path, entries)
    built = flavour.assemble(items, tmp_path / ("app" + flavour.exe))
    room = (built.stat().st_size + flavour.plugin.stat().st_size + len(entries[0][1]) +
            3 * half) // PAGE + 8
    fs = tmpfs(room * PAGE // 1024)
    package = fs / built.name
    shutil.copy(built, package)
    outside = sorted(os.listdir(tmp_path))
    result = flavour.run(package)
    sxe.assert_failed(flavour, result)
    assert sxe.tree(fs) == [package.name]
    assert sorted(os.listdir(tmp_path)) == outside


def test_damaged_item_found_by_one_worker_while_another_writes(flavour, tmp_path):
    pkg = tmp_path / "pkg"
    pkg.mkdir()
    (pkg / "notes.txt").write_text("the user's")
    # the large entry goes first; the damaged one comes while it is still being written
    entries = [("probe" + flavour.exe, flavour.probe.read_bytes()),
               ("large.bin", os.urandom(8 << 20)), ("sub\\small.txt", b"small " * 3000)]
    items = flavour.items(tmp_path, entries)
    package = flavour.assemble(items, pkg / ("app" + flavour.exe))
    damaged(package, items[sxe.FIRST_ENTRY_ITEM + 2])
    result = flavour.run(package)
    sxe.assert_failed(flavour, result)
    if not flavour.windows:
        assert "sxe: a damaged package item: sub\\small.txt" in result.stderr.decode()
    assert sxe.tree(pkg) == sorted([package.name, "notes.txt"])
    assert (pkg / "notes.txt").read_text() == "the user's"


def tsan_flavour():
    """The posix flavour as built with ThreadSanitizer: its launcher, and the plug-in beside it
    in the same build (a plug-in built with another sanitizer would not load)."""
    launcher = os.environ.get("SXE_TSAN_LAUNCHER")
    if not launcher:
        pytest.skip("SXE_TSAN_LAUNCHER names no launcher built with ThreadSanitizer "
                    "(the test command builds one)")
    flavour = sxe.Flavour("posix")
    flavour.stub = pathlib.Path(launcher)
    flavour.plugin = flavour.stub.parent / "inflate" / "inflate.so"
    return flavour


@pytest.mark.parametrize("plugin", [True, False], ids=["inflate", "lz"])
def test_launcher_under_thread_sanitizer(tmp_path, plugin):
    posix = tsan_flavour()
    env = {"TSAN_OPTIONS": "halt_on_error=1 exitcode=66 report_signal_unsafe=0"}
    entries = many_entries(posix, 40 if plugin else 12)
    items = posix.items(tmp_path, entries, plugin=plugin)
    for sound in (True, False):
        pkg = tmp_path / ("sound" if sound else "damaged")
        pkg.mkdir()
        package = posix.assemble(items, pkg / "app", stub=posix.stub)
        if not sound:
            damaged(package, items[sxe.FIRST_ENTRY_ITEM + 7])
        report = tmp_path / "report.txt"
        result = posix.run(package, env={**env, "SXE_PROBE_REPORT": str(report),
                                         "SXE_PROBE_EXIT": "3"}, timeout=300)
        assert b"ThreadSanitizer" not in result.stderr, result.stderr.decode()[-3000:]
        if sound:
            assert result.returncode == 3, result.stderr
            assert len(sxe.Report(report).files) >= len(entries)
        else:
            sxe.assert_failed(posix, result)
        assert sxe.tree(pkg) == ["app"]


def test_block_run_under_thread_sanitizer(tmp_path):
    """The block layout's workers: entries that span blocks, written piece by piece by several
    workers, and small ones that share a block; sound, and with a block damaged."""
    posix = tsan_flavour()
    env = {"TSAN_OPTIONS": "halt_on_error=1 exitcode=66 report_signal_unsafe=0"}
    src = tmp_path / "src"
    (src / "many").mkdir(parents=True)
    shutil.copy(posix.probe, src / "probe")
    (src / "spans.bin").write_bytes(bytes(range(251)) * 1500)  # six blocks of 64 KiB
    for k in range(60):
        (src / "many" / f"f{k}.txt").write_bytes(b"%d " % k * (k * 97 + 1))
    built = tmp_path / "built"
    made = subprocess.run([str(sxe.SXE_PACK), "create", "--quiet", "--target", "posix", "--codec",
                           "lzma", "--block-size", "64K", "--stub", str(posix.stub), "--plugin",
                           str(posix.stub.parent / "lzma" / "lzma.so"), "-C", str(src), "-o",
                           str(built), "probe", "spans.bin", "many"], capture_output=True)
    assert made.returncode == 0, made.stderr
    for sound in (True, False):
        pkg = tmp_path / ("sound" if sound else "damaged")
        pkg.mkdir()
        data = bytearray(built.read_bytes())
        if not sound:
            # a byte in the middle of the third block's stored bytes (item 5), from the table
            table, count, _ = struct.unpack_from("<QII", data, len(data) - 24)
            for k in range(count):
                item, size, offset = struct.unpack_from("<IIQ", data, table + 8 + 32 * k)
                if item == sxe.FIRST_ENTRY_ITEM + 2:
                    data[offset + size // 2] ^= 0x10
        (pkg / "app").write_bytes(data)
        (pkg / "app").chmod(0o755)
        report = tmp_path / "report.txt"
        result = posix.run(pkg / "app", env={**env, "SXE_PROBE_REPORT": str(report),
                                             "SXE_PROBE_EXIT": "3"}, timeout=300)
        assert b"ThreadSanitizer" not in result.stderr, result.stderr.decode()[-3000:]
        if sound:
            assert result.returncode == 3, result.stderr
            assert len(sxe.Report(report).files) >= 62
        else:
            sxe.assert_failed(posix, result)
        assert sxe.tree(pkg) == ["app"]
