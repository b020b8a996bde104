"""What a run promises the folder it runs in: the user's files stay as they are, a failed run
leaves the folder as it found it and says so with its exit code, runs in one folder take
turns, a stopped run rolls back, and the clean-up waits for every process the program
started."""

import os
import signal
import subprocess
import time
import zlib

import pytest

import sxe

PROGRAM_EXIT = 5


def package_in(flavour, tmp_path, entries, plugin=True, folder="pkg", name="app"):
    pkg = tmp_path / folder
    pkg.mkdir(parents=True, exist_ok=True)
    return flavour.assemble(flavour.items(tmp_path, entries, plugin=plugin),
                            pkg / (name + flavour.exe))


def snapshot(folder):
    return {name: ((folder / name).read_bytes() if not name.endswith("/") else None)
            for name in sxe.tree(folder)}


# Folder states before a run: (id, files already there, exit code, files the program sees
# changed from the package's). Every row: the folder afterwards is exactly as before.
FOLDER_STATES = [
    ("user-file-differs", {"readme.txt": b"the user's own notes"}, sxe.EXIT_FAILED),
    ("user-file-in-user-dir", {"data/a.txt": b"the user's data"}, sxe.EXIT_FAILED),
    ("identical-leftover", {"readme.txt": b"read me\n" * 50}, PROGRAM_EXIT),
    ("identical-leftover-in-dir", {"data/a.txt": b"a" * 3000}, PROGRAM_EXIT),
    ("user-dir-kept", {"data/mine.txt": b"mine"}, PROGRAM_EXIT),
    ("directory-in-the-way", {"readme.txt/x": b"a directory of that name"}, sxe.EXIT_FAILED),
]


@pytest.mark.parametrize("state", FOLDER_STATES, ids=[s[0] for s in FOLDER_STATES])
def test_the_users_files_stay(flavour, tmp_path, state):
    _, existing, code = state
    entries = [("probe" + flavour.exe, flavour.probe.read_bytes()),
               ("readme.txt", b"read me\n" * 50), (f"data{flavour.sep}a.txt", b"a" * 3000)]
    package = package_in(flavour, tmp_path, entries)
    pkg = package.parent
    for name, data in existing.items():
        (pkg / name).parent.mkdir(parents=True, exist_ok=True)
        (pkg / name).write_bytes(data)
    report = tmp_path / "report.txt"
    before = snapshot(pkg)
    result = flavour.run(package, env={"SXE_PROBE_REPORT": str(report),
                                       "SXE_PROBE_EXIT": str(PROGRAM_EXIT)})
    if code == PROGRAM_EXIT:
        assert result.returncode == code, result.stderr
        seen = sxe.Report(report)
        for name, data in entries:
            assert seen.files[name.replace("\\", "/")] == sxe.crc_entry(data), name
        # a leftover of identical content is taken over, and goes with the run
        before = {n: d for n, d in before.items() if n not in ("readme.txt", "data/a.txt")}
    else:
        sxe.assert_failed(flavour, result, state[0], code)
        assert not report.exists()
    assert snapshot(pkg) == before


def test_an_entry_never_overwrites_the_package(flavour, tmp_path):
    pkg = tmp_path / "pkg"
    pkg.mkdir()
    entries = [("probe" + flavour.exe, flavour.probe.read_bytes()),
               ("app" + flavour.exe, b"not the package")]
    package = flavour.assemble(flavour.items(tmp_path, entries), pkg / ("app" + flavour.exe))
    before = snapshot(pkg)
    sxe.assert_failed(flavour, flavour.run(package))
    assert snapshot(pkg) == before


def test_truncated_package_fails_and_rolls_back(posix, tmp_path):
    """(A Windows image cut short does not load at all: the system refuses it before the
    launcher runs.)"""
    entries = [("probe", posix.probe.read_bytes()), ("d.txt", b"d" * 5000)]
    package = package_in(posix, tmp_path, entries)
    data = package.read_bytes()
    # cut in the package behind the launcher, never in the launcher's own image (which the
    # system would load half and crash)
    stub = len(posix.stub.read_bytes())
    for cut in (len(data) - 100, stub + (len(data) - stub) * 3 // 4, stub + 10):
        package.write_bytes(data[:cut])
        sxe.assert_failed(posix, posix.run(package), cut)
        assert sxe.tree(package.parent) == [package.name], cut


def test_a_killed_runs_leftovers_are_taken_over(flavour, tmp_path):
    """What a run killed outright left (entries, temporaries) goes with the next run."""
    entries = [("probe" + flavour.exe, flavour.probe.read_bytes()), ("d.txt", b"d" * 5000)]
    package = package_in(flavour, tmp_path, entries)
    pkg = package.parent
    for name, data in entries:
        (pkg / name).write_bytes(data)
    (pkg / "sxe1A2B.tmp").write_bytes(b"a killed run's manifest")
    (pkg / "sxe-notes.tmp").write_bytes(b"not a name of ours")
    result = flavour.run(package, env={"SXE_PROBE_EXIT": str(PROGRAM_EXIT)})
    assert result.returncode == PROGRAM_EXIT
    assert sxe.tree(pkg) == sorted([package.name, "sxe-notes.tmp"])


def test_the_package_waits_for_what_the_program_started(flavour, tmp_path):
    """The program starts a helper and ends at once; the helper reads a packaged file a second
    later. The package ends after the helper, with the program's exit code."""
    if not flavour.waits_for_orphans:
        pytest.skip("the emulator refuses PR_SET_CHILD_SUBREAPER")
    entries = [("probe" + flavour.exe, flavour.probe.read_bytes()),
               (f"data{flavour.sep}payload.txt", b"payload " * 100)]
    package = package_in(flavour, tmp_path, entries)
    seen = tmp_path / "helper.txt"
    start = time.monotonic()
    result = flavour.run(package, env={"SXE_PROBE_EXIT": str(PROGRAM_EXIT),
                                       "SXE_PROBE_REPORT": str(tmp_path / "report.txt"),
                                       "SXE_PROBE_HELPER": f"data{flavour.sep}payload.txt",
                                       "SXE_PROBE_HELPER_OUT": str(seen)})
    assert result.returncode == PROGRAM_EXIT
    assert time.monotonic() - start >= 1.0
    size, crc = sxe.crc_entry(b"payload " * 100)
    assert seen.read_text() == f"file=helper {size} {crc:08x}\n"
    assert sxe.tree(package.parent) == [package.name]


def test_two_packages_in_one_folder_take_turns(flavour, tmp_path):
    """Two packages with a common entry run at once: the second starts extracting only once
    the first has ended and cleaned up, so neither removes what the other uses."""
    common = ("d.txt", b"shared " * 500)
    first = package_in(flavour, tmp_path, [("probe" + flavour.exe, flavour.probe.read_bytes()),
                                           common], name="first")
    second = package_in(flavour, tmp_path, [("probe" + flavour.exe, flavour.probe.read_bytes()),
                                            common], name="second")
    reports = [tmp_path / "first.txt", tmp_path / "second.txt"]
    runs = []
    for package, report in zip((first, second), reports):
        runs.append(flavour.start(package, env={"SXE_PROBE_SLEEP_MS": "1500",
                                                "SXE_PROBE_REPORT": str(report)}))
        time.sleep(0.3)
    assert [r.wait(timeout=60) for r in runs] == [0, 0], [r.stderr for r in runs]
    for report in reports:
        seen = sxe.Report(report)
        assert seen.files["d.txt"] == sxe.crc_entry(common[1])
        assert seen.lines[-3:] == ["started", "slept", "end"]
    # one ran while the other had not begun: their reports do not overlap in time
    a, b = (r.stat().st_mtime for r in reports)
    assert abs(a - b) >= 1.4
    assert sxe.tree(first.parent) == sorted([first.name, second.name])


def long_extraction(posix, tmp_path):
    """A package whose extraction takes a while (eight entries of 256 MiB), started; returns
    the package and the running launcher once its first big entry is under way."""
    big = zlib.compress(bytes(256 << 20), 1)
    items = posix.items(tmp_path, [("probe", posix.probe.read_bytes())])
    for k in range(8):
        items[4 + k] = big
    manifest = b"probe\r\n" + b"".join(b"big/%d.bin\r\n" % k for k in range(8)) + b"end\r\n"
    items[2] = zlib.compress(manifest, 9)
    pkg = tmp_path / "pkg"
    pkg.mkdir()
    package = posix.assemble(items, pkg / "app")
    run = subprocess.Popen([str(package)],
                           env=dict(os.environ, SXE_PROBE_REPORT=str(tmp_path / "report.txt")),
                           stdin=subprocess.DEVNULL, stderr=subprocess.PIPE)
    deadline = time.monotonic() + 30
    while not (pkg / "big").exists() and time.monotonic() < deadline:
        time.sleep(0.005)
    assert (pkg / "big").exists(), "the extraction did not get going"
    return package, run


@pytest.mark.parametrize("stop", [signal.SIGTERM, signal.SIGINT, signal.SIGHUP],
                         ids=["SIGTERM", "SIGINT", "SIGHUP"])
def test_a_signal_during_extraction_rolls_back(posix, tmp_path, stop):
    """A long extraction stopped by a signal: the run undoes what it made and ends with
    128 + N; the program never starts."""
    package, run = long_extraction(posix, tmp_path)
    run.send_signal(stop)
    assert run.wait(timeout=20) == 128 + stop
    assert not (tmp_path / "report.txt").exists()
    assert sxe.tree(package.parent) == [package.name]


def test_the_next_run_clears_what_a_killed_run_left(posix, tmp_path):
    """SIGKILL cannot be caught: what the killed run made stays until the next run in the
    folder takes its entries over, removes its temporaries, and cleans up; only the directory
    it created stays, as nobody can tell it from the user's."""
    package, run = long_extraction(posix, tmp_path)
    time.sleep(0.3)
    run.kill()
    run.wait(timeout=20)
    assert len(sxe.tree(package.parent)) > 2, "the killed run left nothing to clear"
    result = posix.run(package, timeout=120)
    assert result.returncode == 0, result.stderr
    assert sxe.tree(package.parent) == sorted([package.name, "big/"])


def test_a_folder_path_of_300_characters(posix, tmp_path):
    """posix path stores hold PATH_MAX bytes: a deep folder works."""
    folder = "pkg"
    while len(str(tmp_path / folder)) < 300:
        folder += "/" + "d" * 50
    package = package_in(posix, tmp_path, [("probe", posix.probe.read_bytes()),
                                           ("sub/x.txt", b"x" * 100)], folder=folder)
    assert len(str(package.parent)) > 300
    result = posix.run(package, env={"SXE_PROBE_EXIT": str(PROGRAM_EXIT)})
    assert result.returncode == PROGRAM_EXIT, result.stderr
    assert sxe.tree(package.parent) == [package.name]


def test_posix_entries_keep_their_permissions(posix, tmp_path):
    """A program that runs a packed helper and a file only its owner may read: modes travel in
    the package (never set-id or sticky bits)."""
    src = tmp_path / "src"
    (src / "bin").mkdir(parents=True)
    (src / "prog").write_text('#!/bin/sh\nd=$(dirname "$0")\n"$d/bin/helper" || exit 20\n'
                              'stat -c %a "$d/secret.txt" "$d/bin/helper" "$d/plain.txt" '
                              '> "$MODES_REPORT"\nexit 5\n')
    (src / "bin" / "helper").write_text("#!/bin/sh\nexit 0\n")
    (src / "secret.txt").write_text("for the owner alone")
    (src / "plain.txt").write_text("for all")
    for name, mode in (("prog", 0o755), ("bin/helper", 0o4750), ("secret.txt", 0o600),
                       ("plain.txt", 0o644)):
        (src / name).chmod(mode)
    (tmp_path / "out").mkdir()
    package = tmp_path / "out" / "app"
    subprocess.run([str(sxe.SXE_PACK), "create", "--target", posix.name, "-C", str(src), "-o",
                    str(package), "prog", "bin", "secret.txt", "plain.txt"], check=True)
    report = tmp_path / "modes.txt"
    result = posix.run(package, env={"MODES_REPORT": str(report)})
    assert result.returncode == 5, result.stderr
    assert report.read_text().split() == ["600", "750", "644"]
    assert sxe.tree(package.parent) == ["app"]
