"""Integrity: one bit flipped in every byte of a small package after its stub, in turn. Either
sxe-pack verify names the damage and the run fails cleanly (its exit code, the folder as before,
no crash, no hang), or the byte was one that nothing reads and everything extracts byte-exact."""

import concurrent.futures
import os
import shutil
import subprocess

import pytest

import sxe

PROGRAM_EXIT = 7
DATA = b"".join(b"line %d of the packaged data\n" % i for i in range(12))


def small_package(flavour, tmp_path, codec):
    """A package made by sxe-pack: a program that reports the CRC-32 of its data file, and the
    data file one directory down."""
    src = tmp_path / "src"
    (src / "d").mkdir(parents=True)
    if flavour.windows:
        program = "noop.exe"
        shutil.copy(flavour.build / "bench" / "noop.exe", src / program)
    else:
        program = "prog"
        (src / program).write_text('#!/bin/sh\ncksum < "$(dirname "$0")/d/data.txt" > "$FLIP_REPORT"\n'
                                   f"exit {PROGRAM_EXIT}\n")
        (src / program).chmod(0o755)
    (src / "d" / "data.txt").write_bytes(DATA)
    package = tmp_path / ("built" + flavour.exe)
    subprocess.run([str(sxe.SXE_PACK), "create", "--target", flavour.name, "--codec", codec,
                    "-C", str(src), "-o", str(package), program, "d"], check=True)
    return package.read_bytes()


def package_ranges(flavour, data):
    """The byte ranges that hold the package: everything after the stub (posix); the items and
    the check table inside the resources (Windows), each with a stride (1: every byte)."""
    if not flavour.windows:
        return [(len(flavour.stub.read_bytes()), len(data), 1)]
    pefile = pytest.importorskip("pefile")
    pe = pefile.PE(data=data)
    ranges = []
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if kind.id not in (99, 100):
            continue
        for entry in kind.directory.entries:
            found = entry.directory.entries[0].data.struct
            start = pe.get_offset_from_rva(found.OffsetToData)
            # the plug-in and the program are native code of many KiB, and each run under wine
            # takes a tenth of a second: every 61st byte of those, every byte of the rest
            stride = 61 if found.Size > 2048 else 1
            ranges.append((start, start + found.Size, stride))
    return ranges


def try_position(flavour, data, position, work, reference):
    flipped = bytearray(data)
    flipped[position] ^= 1 << (position % 8)
    folder = work / f"at{position}"
    folder.mkdir()
    package = folder / ("app" + flavour.exe)
    package.write_bytes(bytes(flipped))
    package.chmod(0o755)
    verify = subprocess.run([str(sxe.SXE_PACK), "verify", str(package)], capture_output=True,
                            text=True)
    report = work / f"report{position}"
    try:
        run = flavour.run(package, env={"FLIP_REPORT": str(report)}, timeout=30)
    except subprocess.TimeoutExpired:
        return position, "hang", verify.returncode
    left = sorted(p.name for p in folder.iterdir())
    seen = report.read_text() if report.exists() else None
    shutil.rmtree(folder)
    if report.exists():
        report.unlink()
    clean = left == [package.name]
    if verify.returncode != 0:
        if run.returncode in (sxe.EXIT_FAILED, sxe.EXIT_CANNOT_START) and clean:
            return position, "refused", verify.returncode
        return position, f"verify failed, run ended {run.returncode}, left {left}", 1
    if run.returncode == PROGRAM_EXIT and clean and seen == reference:
        return position, "unread", 0
    return position, f"verify passed, run ended {run.returncode}, saw {seen!r}, left {left}", 0


@pytest.mark.parametrize("codec", ["inflate", "lz"])
def test_every_flipped_byte_is_refused_or_unread(flavour, tmp_path, codec):
    data = small_package(flavour, tmp_path, codec)
    work = tmp_path / "work"
    work.mkdir()
    # what the program reports from an undamaged package
    reference = None
    if not flavour.windows:
        report = tmp_path / "reference"
        good = work / "good"
        good.mkdir()
        (good / "app").write_bytes(data)
        (good / "app").chmod(0o755)
        assert flavour.run(good / "app", env={"FLIP_REPORT": str(report)}).returncode == PROGRAM_EXIT
        reference = report.read_text()
        shutil.rmtree(good)
    positions = [p for start, end, stride in package_ranges(flavour, data)
                 for p in range(start, end, stride)]
    outcomes = {}
    bad = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        for position, outcome, _ in pool.map(
                lambda p: try_position(flavour, data, p, work, reference), positions):
            outcomes[outcome] = outcomes.get(outcome, 0) + 1
            if outcome not in ("refused", "unread"):
                bad.append((position, outcome))
    assert not bad, bad[:10]
    figures = sxe.BUILD / "integrity"
    figures.mkdir(exist_ok=True)
    (figures / f"{flavour.name}-{codec}.txt").write_text(
        f"bit flips, {flavour.name} {codec}: {len(positions)} bytes flipped in turn: "
        f"{outcomes.get('refused', 0)} refused by verify and by the run, "
        f"{outcomes.get('unread', 0)} unread (the run byte-exact)\n")
