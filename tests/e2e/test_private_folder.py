"""A package whose folder cannot be written (read-only media, a folder of another user) runs
all the same: it expands into a private folder in the user's temporary folder, starts its
program from there, and leaves nothing behind, there or beside itself."""

import os
import pathlib
import re
import shutil
import signal
import subprocess
import tempfile
import time
import zlib

import pytest

import sxe
from test_faults import temp_folder

PROGRAM_EXIT = 5
ENTRIES = [("top.txt", b"top " * 300), ("d\\x.dat", os.urandom(5000)),
           ("d\\e\\y.dat", b"y" * 40)]


def read_only_package(flavour, tmp_path, tmpfs, items):
    """The package of items on a read-only file system, and that file system."""
    built = flavour.assemble(items, tmp_path / ("app" + flavour.exe))
    fs = tmpfs(built.stat().st_size // 1024 + 1024)
    shutil.copy(built, fs / built.name)
    subprocess.run(["mount", "-o", "remount,ro", str(fs)], check=True)
    return fs / built.name


def check_report(flavour, seen, entries, temp):
    """The probe ran in a private folder in temp and saw every entry byte-exact."""
    # wine names the user's temporary folder on its drive C:
    shown = f"C:\\users\\{temp.parent.name}\\Temp" if flavour.windows else str(temp)
    assert re.fullmatch(re.escape(shown + flavour.sep) + "sxe-[0-9A-Za-z]+", seen.self), (
        seen.self, shown)
    for name, data in entries:
        assert seen.files[name.replace("\\", "/")] == sxe.crc_entry(data), name


def test_read_only_folder_runs_in_a_private_folder(flavour, tmp_path, tmpfs):
    """The program sees its files and arguments, a helper it leaves running still finds its
    file, the exit code is passed on, and neither folder holds anything new afterwards."""
    temp, temp_env = temp_folder(flavour, tmp_path)
    entries = [("probe" + flavour.exe, flavour.probe.read_bytes()), *ENTRIES]
    package = read_only_package(flavour, tmp_path, tmpfs, flavour.items(tmp_path, entries))
    temp_before = sxe.tree(temp)
    report, helper = tmp_path / "report.txt", tmp_path / "helper.txt"
    result = flavour.run(package, ["one", "two words"], cwd=tmp_path, env={
        **temp_env, "SXE_PROBE_EXIT": str(PROGRAM_EXIT), "SXE_PROBE_REPORT": str(report),
        "SXE_PROBE_HELPER": f"d{flavour.sep}x.dat", "SXE_PROBE_HELPER_OUT": str(helper)})
    assert result.returncode == PROGRAM_EXIT, result.stderr
    seen = sxe.Report(report)
    check_report(flavour, seen, entries, temp)
    assert seen.cwd == flavour.path(tmp_path)
    if flavour.windows:
        assert seen.cmdline.endswith(b" one \"two words\""), seen.cmdline
    else:
        assert seen.args[1:] == [b"one", b"two words"]
        assert seen.args[0] == f"{seen.self}/probe".encode()
    if flavour.waits_for_orphans:
        assert helper.read_text() == "file=helper %d %08x\n" % sxe.crc_entry(ENTRIES[1][1])
    assert sxe.tree(temp) == temp_before
    assert sxe.tree(package.parent) == [package.name]


def test_read_only_folder_failures_roll_back_there_too(flavour, tmp_path, tmpfs):
    """A damaged entry in a package on read-only media: 125, and the private folder goes."""
    temp, temp_env = temp_folder(flavour, tmp_path)
    entries = [("probe" + flavour.exe, flavour.probe.read_bytes()), *ENTRIES]
    items = flavour.items(tmp_path, entries)
    items[sxe.FIRST_ENTRY_ITEM + 2] = items[sxe.FIRST_ENTRY_ITEM + 2][:-8]  # cut short
    package = read_only_package(flavour, tmp_path, tmpfs, items)
    temp_before = sxe.tree(temp)
    result = flavour.run(package, env={**temp_env, "SXE_PROBE_REPORT": str(tmp_path / "r")})
    sxe.assert_failed(flavour, result)
    if not flavour.windows:
        assert "(in the private folder " in result.stderr.decode(), result.stderr
    assert not (tmp_path / "r").exists()
    assert sxe.tree(temp) == temp_before
    assert sxe.tree(package.parent) == [package.name]


def test_a_missing_temporary_folder_is_named_as_the_cause(posix, tmp_path, tmpfs):
    """A read-only folder and a $TMPDIR that does not exist: 125, and the diagnosis names the
    temporary folder, not the package's."""
    entries = [("probe", posix.probe.read_bytes()), *ENTRIES]
    package = read_only_package(posix, tmp_path, tmpfs, posix.items(tmp_path, entries))
    missing = tmp_path / "no-such-temp"
    result = posix.run(package, env={"TMPDIR": str(missing)})
    sxe.assert_failed(posix, result)
    assert f"the temporary folder {missing}/: No such file or directory" in (
        result.stderr.decode()), result.stderr
    assert not missing.exists()


def test_folder_of_another_user(posix, tmp_path):
    """A package in a folder of root's, started by a user who may not write there."""
    if os.geteuid() != 0 or not shutil.which("setpriv"):
        pytest.skip("needs root and setpriv")
    base = pathlib.Path(tempfile.mkdtemp(prefix="sxe-users-"))
    try:
        base.chmod(0o755)
        folder, temp, out = base / "bin", base / "tmp", base / "out"
        for d in (folder, temp, out):
            d.mkdir(mode=0o755)
        os.chown(temp, 65534, 65534)
        os.chown(out, 65534, 65534)
        entries = [("probe", posix.probe.read_bytes()), *ENTRIES]
        package = posix.assemble(posix.items(tmp_path, entries), folder / "app")
        package.chmod(0o755)
        report = out / "report.txt"
        result = posix.run("setpriv", ["--reuid=65534", "--regid=65534", "--clear-groups",
                                       str(package), "arg"],
                           env={"TMPDIR": str(temp), "SXE_PROBE_REPORT": str(report),
                                "SXE_PROBE_EXIT": str(PROGRAM_EXIT)}, cwd=out)
        assert result.returncode == PROGRAM_EXIT, result.stderr
        seen = sxe.Report(report)
        check_report(posix, seen, entries, temp)
        assert seen.args[1:] == [b"arg"]
        assert sxe.tree(temp) == [] and sxe.tree(folder) == ["app"]
    finally:
        shutil.rmtree(base)


def test_a_signal_during_extraction_in_a_private_folder(posix, tmp_path, tmpfs):
    """SIGTERM while a package on read-only media expands: 128 + 15, nothing left anywhere."""
    temp, temp_env = temp_folder(posix, tmp_path)
    big = zlib.compress(bytes(256 << 20), 1)
    items = posix.items(tmp_path, [("probe", posix.probe.read_bytes())])
    for k in range(8):
        items[sxe.FIRST_ENTRY_ITEM + 1 + k] = big
    manifest = b"probe\r\n" + b"".join(b"big/%d.bin\r\n" % k for k in range(8)) + b"end\r\n"
    items[sxe.MANIFEST_ITEM] = zlib.compress(manifest, 9)
    package = read_only_package(posix, tmp_path, tmpfs, items)
    run = posix.start(package, env={**temp_env, "SXE_PROBE_REPORT": str(tmp_path / "r")})
    deadline = time.monotonic() + 30
    while not list(temp.glob("sxe-*/big")) and time.monotonic() < deadline:
        time.sleep(0.005)
    assert list(temp.glob("sxe-*/big")), ("the extraction did not get going", run.stderr)
    run.process.send_signal(signal.SIGTERM)
    assert run.wait(timeout=20) == 128 + signal.SIGTERM, run.stderr
    assert not (tmp_path / "r").exists()
    assert sxe.tree(temp) == []
    assert sxe.tree(package.parent) == [package.name]


@pytest.mark.parametrize("plugin", [False, True], ids=["lz", "inflate"])
def test_a_temporary_folder_that_runs_nothing(posix, tmp_path, tmpfs, plugin):
    """A temporary folder mounted noexec: the program cannot start there (126, the system's
    reason); an inflate package's plug-in cannot even load, which fails its extraction (125).
    Either way nothing is left."""
    if posix.emulated:
        pytest.skip("the emulator maps the plug-in's code as data, which noexec allows")
    temp = tmpfs(8192, "noexec")
    entries = [("probe", posix.probe.read_bytes()), *ENTRIES]
    package = read_only_package(posix, tmp_path, tmpfs,
                                posix.items(tmp_path, entries, plugin=plugin))
    result = posix.run(package, env={"TMPDIR": str(temp)})
    if plugin:
        sxe.assert_failed(posix, result, "inflate", sxe.EXIT_FAILED)
        assert "loading the plug-in" in result.stderr.decode()
    else:
        sxe.assert_failed(posix, result, "lz", sxe.EXIT_CANNOT_START)
        assert "Permission denied" in result.stderr.decode() or posix.emulated
    assert sxe.tree(temp) == []
