"""sxe-pack on inputs larger than it may hold in memory: every command stays within 128 MiB
and the packages still run, list and extract; long work shows its progress on a terminal, and
only there."""

import hashlib
import os
import pty
import shutil
import subprocess
import time
import zlib

import pytest

import sxe

MEMORY_LIMIT_MIB = 128
SANITIZED = bool(os.environ.get("SXE_SANITIZED"))
# More than the limit, so that holding one copy of it fails. The sanitizers keep freed memory
# aside, so that the limit says nothing there, and run the encoders some ten times slower: there
# a size that still spans many of the packer's chunks.
BIG = (40 if SANITIZED else 300) << 20


def big_file(path, size=BIG, seed=1):
    """Zeros with a different 64 KiB block of noise every 8 MiB: quick to compress, and no two
    chunks alike."""
    noise = hashlib.shake_256(str(seed).encode()).digest(64 << 10)
    with open(path, "wb") as f:
        f.truncate(size)
        for at in range(0, size - len(noise), 8 << 20):
            f.seek(at)
            f.write(noise[at % 4096:] + noise[:at % 4096])
    return path


def digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        while block := f.read(1 << 20):
            h.update(block)
    return h.hexdigest()


def crc_of(path):
    crc = 0
    with open(path, "rb") as f:
        while block := f.read(1 << 20):
            crc = zlib.crc32(block, crc)
    return (os.path.getsize(path), crc & 0xFFFFFFFF)


@pytest.mark.parametrize("codec", ["inflate", "lz"])
def test_large_entries_pass_through_bounded_memory_and_run(flavour, tmp_path, codec):
    src = tmp_path / "src"
    src.mkdir()
    shutil.copy(flavour.probe, src / ("probe" + flavour.exe))
    big_file(src / "big.bin")
    (src / "small.txt").write_bytes(b"small\n")
    out = tmp_path / "out"
    out.mkdir()
    package = out / ("app" + flavour.exe)
    create = ["create", "--target", flavour.name, "--codec", codec, "-C", src, "-o", package,
              "probe" + flavour.exe, "big.bin", "small.txt"]
    for args in (create, ["list", package], ["verify", package],
                 ["extract", package, tmp_path / "x"]):
        code, err, _, mib = sxe.peak_run([sxe.SXE_PACK, *args])
        assert code == 0, err
        # (the sanitizers keep freed memory aside, which says nothing of sxe-pack's own)
        assert mib < MEMORY_LIMIT_MIB or SANITIZED, f"{args[0]}: {mib:.0f} MiB"
        assert "\r" not in err  # no progress line where no one watches
    assert digest(tmp_path / "x" / "big.bin") == digest(src / "big.bin")

    report = tmp_path / "r.txt"
    result = flavour.run(package, env={"SXE_PROBE_REPORT": str(report)}, timeout=300)
    assert result.returncode == 0, result.stderr
    assert sxe.Report(report).files["big.bin"] == crc_of(src / "big.bin")
    assert sxe.tree(out) == [package.name]


def test_a_file_that_changes_while_it_is_packed_is_refused(tmp_path):
    """The size is taken before packing; a file that then grows would pack as something
    that matches neither."""
    src = tmp_path / "src"
    src.mkdir()
    shutil.copy(sxe.Flavour("posix").probe, src / "probe")
    big_file(src / "big.bin", size=BIG)
    process = subprocess.Popen([str(sxe.SXE_PACK), "create", "--target", "posix", "--codec",
                                "lz", "-C", src, "-o", tmp_path / "p", "probe", "big.bin"],
                               stderr=subprocess.PIPE, text=True)
    # once the package is being written, the sizes have been taken
    while not (tmp_path / "p.sxe-part").exists() and process.poll() is None:
        time.sleep(0.01)
    with open(src / "big.bin", "ab") as f:
        f.write(b"more")
    err = process.communicate()[1]
    if process.returncode == 0:
        pytest.skip("the packer was done before the file grew")
    assert process.returncode == 1
    assert err.strip() == f"sxe-pack: {src / 'big.bin'}: changed while it was packed"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["src"]


def on_terminal(args):
    """Runs sxe-pack with standard error on a terminal; what it wrote there."""
    pid, fd = pty.fork()
    if pid == 0:
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, 1)
        os.execv(str(sxe.SXE_PACK), [str(sxe.SXE_PACK), *map(str, args)])
    seen = b""
    while True:
        try:
            block = os.read(fd, 4096)
        except OSError:
            break
        if not block:
            break
        seen += block
    _, status = os.waitpid(pid, 0)
    assert os.waitstatus_to_exitcode(status) == 0, seen
    return seen.decode(errors="replace")


def test_progress_shows_on_a_terminal_unless_quiet(tmp_path):
    # SZDD packing of 512 MiB lasts several seconds: long enough to be shown (with the
    # sanitizers, 64 MiB lasts as long)
    src = tmp_path / "src"
    src.mkdir()
    shutil.copy(sxe.Flavour("posix").probe, src / "probe")
    big_file(src / "big.bin", size=(64 if SANITIZED else 512) << 20)
    create = ["create", "--target", "posix", "--codec", "lz", "-C", src, "probe", "big.bin"]
    shown = on_terminal([*create, "-o", tmp_path / "p1"])
    lines = shown.replace("\r\n", "\n").split("\n")
    assert lines[-1] == "", "the line ends when the work does"
    updates = [u for u in lines[0].split("\r") if u.strip()]
    assert updates, shown
    # the total is every input's bytes (the probe's size differs between builds)
    total = f"{sum(p.stat().st_size for p in src.iterdir()) / (1 << 20):.1f} MiB"
    for update in updates:
        assert update.startswith("sxe-pack: packing "), update
        assert f" of {total} (" in update and update.rstrip().endswith("/s"), update
    assert f"{total} of {total} (100%)" in updates[-1]
    assert on_terminal([*create, "--quiet", "-o", tmp_path / "p2"]) == ""
