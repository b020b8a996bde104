"""Every system call of a run failed in turn, in a test build of the launcher. After a failure
that ends the run, the folder holds exactly what it held before; after one the run lives
through, the program ran with its own exit code and the folder is clean afterwards. When every
call from one on fails (the clean-up's too), the run still ends in bounded time, with a failure
code or the program's, and leaves nothing but its own names. A package in a read-only folder
works in a private folder in the user's temporary folder: there the same holds, and the
package's folder stays as it was."""

import re
import shutil
import subprocess

import pytest

import sxe

PROGRAM_EXIT = 7
# Calls whose failure a run outlives by design: they release, clean up, or ask for something
# the run can do without. The clean-up ones may leave the one thing they were to remove. (A
# close that failed can still fail the start later: a program file open for writing cannot
# be started.)
OUTLIVED = {"SysCloseFile", "SysDeleteFile", "SysFreeLibrary", "SysSleep",
            "SysRemoveDirectory", "SysCloseProcess", "SysLzClose",
            "SysLockFolder", "SysUnlockFolder", "SysHoldStopRequests", "SysStopRequested",
            "SysRemoveIfSame", "SysWriteDiagnosis", "SysShowErrorBox",
            # a wait that failed cleans up while the program still runs: what it holds stays
            "SysWaitProcess"}
# ... and the look-up of item 1 in a package without the plug-in, which finds nothing either
# way, the making of a directory that is there already, and a look at a name that could not
# be had, which sends the run to its private folder
LOOKUPS = {"SysMapOwnImage", "SysFindResource", "SysCreateDirectory", "SysLookAtName"}


def fault_stub(flavour):
    stub = flavour.build / ("sxe-launcher-faults" + flavour.exe)
    if not stub.exists():
        pytest.skip("no fault build")
    return stub


def build(flavour, tmp_path, codec):
    entries = [("probe" + flavour.exe, flavour.probe.read_bytes()), ("top.txt", b"t" * 50),
               ("d\\x.dat", b"x" * 3000), ("d\\e\\y.dat", b"y" * 40), ("d\\z.dat", b"z" * 99)]
    out = tmp_path / ("fault-package" + flavour.exe)
    if codec == "lzma":
        # the block layout: d/x.dat spans two blocks of 64 KiB, the others share one
        entries[2] = ("d\\x.dat", bytes(range(251)) * 400)
        src = tmp_path / "src"
        for name, data in entries:
            (src / name.replace("\\", "/")).parent.mkdir(parents=True, exist_ok=True)
            (src / name.replace("\\", "/")).write_bytes(data)
        lib = sxe.STAGE / "lib" / "sxe" / flavour.name
        made = subprocess.run(
            [str(sxe.SXE_PACK), "create", "--quiet", "--target", flavour.name, "--codec", "lzma",
             "--block-size", "64K", "--stub", str(fault_stub(flavour)), "--plugin",
             str(lib / ("lzma.dll" if flavour.windows else "lzma.so")), "-C", str(src), "-o",
             str(out), entries[0][0], "top.txt", "d"], capture_output=True)
        assert made.returncode == 0, made.stderr
        shutil.rmtree(src)
        return out, [n for n, _ in entries]
    items = flavour.items(tmp_path, entries, plugin=codec == "inflate")
    package = flavour.assemble(items, out, stub=fault_stub(flavour))
    return package, [n for n, _ in entries]


def temp_folder(flavour, tmp_path):
    """The user's temporary folder, where a run makes its private folder, and the environment
    that points the run there."""
    if flavour.windows:
        users = sxe.BUILD / "wine" / flavour.name / "drive_c" / "users"
        temp = next(users.glob("*/Temp"))
        for stale in temp.glob("sxe-*"):  # private folders that a killed test run left
            shutil.rmtree(stale)
        return temp, {}
    temp = tmp_path / "tmp"
    temp.mkdir(exist_ok=True)
    return temp, {"TMPDIR": str(temp)}


def snapshot(where):
    """Every name below where, with the run's private folder as "private/" and its temporary
    files (and a codec's scratch file beside one, named for it) as "sxe*.tmp"."""
    return sorted(re.sub(r"(^|/)sxe[0-9A-F]{16}\.tmp~?$", r"\1sxe*.tmp",
                         re.sub(r"^sxe-[^/]+/", "private/", n)) for n in sxe.tree(where))


def clear(where, keep):
    """Removes what is below where but for the names in keep."""
    for p in where.iterdir():
        if p.name not in keep:
            shutil.rmtree(p) if p.is_dir() else p.unlink()


def run(flavour, package, run_dir, tmp_path, env):
    clear(run_dir, (package.name, "notes.txt"))   # a fresh package directory for every run
    report = tmp_path / "report.txt"
    if report.exists():
        report.unlink()
    return flavour.run(run_dir / package.name, timeout=60,
                       env={"SXE_PROBE_EXIT": str(PROGRAM_EXIT), "SXE_PROBE_REPORT": str(report),
                            **env})


@pytest.mark.parametrize("codec, read_only", [("inflate", False), ("lz", False),
                                              ("inflate", True), ("lzma", False)],
                         ids=["inflate", "lz", "inflate-read-only", "lzma-blocks"])
def test_every_call_failed_in_turn(flavour, tmp_path, tmpfs, codec, read_only):
    if codec == "lzma" and flavour.name not in ("posix", "win64"):
        pytest.skip("the block layout's matrix runs on one flavour of each system")
    package, names = build(flavour, tmp_path, codec)
    temp, temp_env = temp_folder(flavour, tmp_path)
    run_dir = tmpfs(4096) if read_only else tmp_path / "run"
    run_dir.mkdir(exist_ok=True)
    shutil.copy(package, run_dir / package.name)
    (run_dir / "notes.txt").write_text("the user's")
    if read_only:
        subprocess.run(["mount", "-o", "remount,ro", str(run_dir)], check=True)
    # where the run works, and so what it may leave: the package's folder, or the temporary one
    watched = temp if read_only else run_dir
    package_folder = sxe.tree(run_dir)
    before = snapshot(watched)
    temp_before = {p.name for p in temp.iterdir()}

    trace_file = tmp_path / "trace.txt"
    result = run(flavour, package, run_dir, tmp_path,
                 {"SXE_FAIL_TRACE": flavour.path(trace_file), **temp_env})
    assert result.returncode == PROGRAM_EXIT, result.stderr
    assert snapshot(watched) == before
    calls = trace_file.read_text().split()
    start = calls.index("SysStartProcess") + 1
    waited = calls.index("SysWaitProcess") + 1
    exit_read = calls.index("SysGetExitCode") + 1

    ours = ({n.replace("\\", "/") for n in names} | {"d/", "d/e/", "sxe*.tmp"} |
            {package.name, "notes.txt", package.name + ".sxe-journal"})
    if read_only:
        ours = {"private/"} | {"private/" + n for n in ours}
    failures = (sxe.EXIT_FAILED, sxe.EXIT_CANNOT_START)
    checked = 0
    for mode in ("one", "after"):
        for n in range(1, len(calls) + 1):
            env = {"SXE_FAIL_CALL": str(n), **temp_env}
            if mode == "after":
                env["SXE_FAIL_MODE"] = "after"
            clear(temp, temp_before)
            result = run(flavour, package, run_dir, tmp_path, env)
            failed = calls[n - 1]
            where = (f"{mode} call {n} ({failed}): ended {result.returncode}, "
                     f"said {result.stderr[-300:]!r}")
            code = flavour.exit_code(result)
            ran = (tmp_path / "report.txt").exists()
            after = snapshot(watched)
            left = [x for x in after if x not in before]
            assert sxe.tree(run_dir) == package_folder or not read_only, where
            assert sorted(p.name for p in tmp_path.iterdir() if not p.name.startswith(".")) == \
                sorted({"run", "report.txt", "trace.txt", package.name, "tmp", "fs0"} & {
                    p.name for p in tmp_path.iterdir()}), where
            assert (run_dir / "notes.txt").read_text() == "the user's", where
            # the program ran, but its exit code could not be read (or its end not waited
            # for, on posix): a failure with a diagnosis
            unread = ran and (failed in ("SysGetExitCode", "SysWaitProcess") or
                              (mode == "after" and start < n <= exit_read))
            if code in failures:
                assert not ran or (unread and code == sxe.EXIT_FAILED), where
            elif failed == "SysWaitProcess" or (mode == "after" and start < n <= waited):
                # the wait itself failed: the exit code cannot be known. (Under emulation the
                # program may not even have started: the C library's vfork-like clone runs as a
                # fork there, so the launcher goes on, and removes the program, before its exec.)
                assert (ran or flavour.emulated) and code not in (0, PROGRAM_EXIT), (where, code)
            else:
                assert ran and code == PROGRAM_EXIT, (where, code)
            if mode == "one":
                if code in failures:
                    # rolled back: the folder as it was; but a file whose handle a failed
                    # close left open cannot be deleted on Windows while the run lives
                    closes = ("SysCloseFile", "SysLzClose")
                    kept = ["sxe*.tmp"] if failed in closes and flavour.windows else []
                    if read_only and kept:
                        kept = ["private/", "private/sxe*.tmp"]
                    assert left in ([], kept), (where, left)
                    # (a program that the emulator could not start says nothing)
                    if not flavour.windows and code == result.returncode:
                        sxe.assert_failed(flavour, result, where, code)
                        # and the test build's diagnosis names the call that failed
                        assert f"[fault point: {failed}]" in result.stderr.decode(), where
                else:
                    assert n > start or failed in OUTLIVED | LOOKUPS, where
                    # at most the one thing a failed clean-up call was to remove stays, with
                    # the directories that hold it
                    assert all(left[-1].startswith(x) for x in left), (where, left)
                    assert not left or failed in OUTLIVED, (where, left)
            else:
                assert set(left) <= ours, (where, left)
            checked += 1
    clear(temp, temp_before)
    # the figures of the matrix, for the test command to print after the run
    figures = sxe.BUILD / "fault-matrix"
    figures.mkdir(exist_ok=True)
    package_kind = (f"{flavour.name} {codec}{' blocks' if codec == 'lzma' else ''}"
                    f"{', read-only folder' if read_only else ''}")
    (figures / (package_kind.replace(" ", "-") + ".txt")).write_text(
        f"fault matrix, {package_kind}: {len(calls)} calls failed in turn, in both modes: "
        f"{checked} runs checked\n")


def test_release_build_has_no_fault_hook(flavour, tmp_path):
    data = flavour.stub.read_bytes()
    assert b"SXE_FAIL" not in data
    pkg = tmp_path / "pkg"
    pkg.mkdir()
    package = flavour.assemble(flavour.items(tmp_path, [("probe" + flavour.exe,
                                                         flavour.probe.read_bytes())]),
                               pkg / ("app" + flavour.exe))
    result = flavour.run(package, env={"SXE_FAIL_CALL": "1", "SXE_FAIL_MODE": "after",
                                       "SXE_PROBE_EXIT": "4"})
    assert result.returncode == 4
