"""What a run promises the folder it runs in: the user's files stay as they are, a failed run
leaves the folder as it found it and says so with its exit code, runs in one folder take
turns, a stopped run rolls back, and the clean-up waits for every process the program
started."""

import fcntl
import os
import re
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


# Folder states before a run: (id, files already there, whether the run must work in its private
# folder). Every row: the program runs and sees every entry with its packed bytes, and the
# folder afterwards is exactly as before, whatever its files' bytes or names.
FOLDER_STATES = [
    ("user-file-differs", {"readme.txt": b"the user's own notes"}, True),
    ("user-file-in-user-dir", {"data/a.txt": b"the user's data"}, True),
    ("users-identical-file", {"readme.txt": b"read me\n" * 50}, True),
    ("users-identical-file-in-dir", {"data/a.txt": b"a" * 3000}, True),
    ("user-dir-kept", {"data/mine.txt": b"mine"}, False),
    ("directory-in-the-way", {"readme.txt/x": b"a directory of that name"}, True),
    ("file-where-a-directory-goes", {"data": b"a file named like a directory level"}, True),
    ("temporary-names-shape", {"sxe1A2B.tmp": b"mine", "SXE1.TMP": b"mine too"}, False),
]


@pytest.mark.parametrize("state", FOLDER_STATES, ids=[s[0] for s in FOLDER_STATES])
def test_the_users_files_stay(flavour, tmp_path, state):
    _, existing, private = state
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
    assert result.returncode == PROGRAM_EXIT, result.stderr
    seen = sxe.Report(report)
    for name, data in entries:
        assert seen.files[name.replace("\\", "/")] == sxe.crc_entry(data), name
    # a private folder is named sxe-XXXXXX (see test_private_folder.py)
    assert bool(re.search(r"[/\\]sxe-[0-9A-Za-z]+$", seen.self)) == private, seen.self
    assert snapshot(pkg) == before


def test_an_entry_named_like_the_package_runs_elsewhere(flavour, tmp_path):
    """An entry that would take the package's own name: the run works in its private folder
    and the package stays as it is."""
    pkg = tmp_path / "pkg"
    pkg.mkdir()
    entries = [("probe" + flavour.exe, flavour.probe.read_bytes()),
               ("app" + flavour.exe, b"not the package")]
    package = flavour.assemble(flavour.items(tmp_path, entries), pkg / ("app" + flavour.exe))
    before = snapshot(pkg)
    result = flavour.run(package, env={"SXE_PROBE_EXIT": str(PROGRAM_EXIT)})
    assert result.returncode == PROGRAM_EXIT, result.stderr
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


def test_two_packages_in_one_folder_run_side_by_side(flavour, tmp_path):
    """Two packages with a common entry run at once: the second finds the first's entry in
    place and works in its private folder, so neither waits for the other nor removes what
    the other uses."""
    common = ("d.txt", b"shared " * 500)
    first = package_in(flavour, tmp_path, [("probe" + flavour.exe, flavour.probe.read_bytes()),
                                           common], name="first")
    second = package_in(flavour, tmp_path, [("probe" + flavour.exe, flavour.probe.read_bytes()),
                                            common], name="second")
    reports = [tmp_path / "first.txt", tmp_path / "second.txt"]
    runs = [flavour.start(first, env={"SXE_PROBE_SLEEP_MS": "3000",
                                      "SXE_PROBE_REPORT": str(reports[0])})]
    deadline = time.monotonic() + 30
    while not reports[0].exists() and time.monotonic() < deadline:
        time.sleep(0.02)
    runs.append(flavour.start(second, env={"SXE_PROBE_REPORT": str(reports[1])}))
    # (had the second waited for the first's turn to end, it would have found the names free
    # and worked in the folder)
    assert [r.wait(timeout=60) for r in runs] == [0, 0], [r.stderr for r in runs]
    for report, private in zip(reports, (False, True)):
        seen = sxe.Report(report)
        assert seen.files["d.txt"] == sxe.crc_entry(common[1])
        assert bool(re.search(r"[/\\]sxe-[0-9A-Za-z]+$", seen.self)) == private, seen.self
    assert sxe.tree(first.parent) == sorted([first.name, second.name])


def test_a_package_that_starts_itself_again(flavour, tmp_path):
    """The self-restart: the program starts its own package and waits for it. The inner run
    finds the outer one's journal held and works in its private folder; neither waits for the
    other's turn, and the folder is as before afterwards."""
    if flavour.emulated:
        pytest.skip("the emulated program cannot start another emulated one")
    package = package_in(flavour, tmp_path, [("probe" + flavour.exe, flavour.probe.read_bytes()),
                                             ("d.txt", b"d" * 3000)])
    result = flavour.run(package, env={"SXE_PROBE_AGAIN": flavour.path(package),
                                       "SXE_PROBE_EXIT": str(PROGRAM_EXIT)})
    assert result.returncode == PROGRAM_EXIT + 1, result.stderr
    assert sxe.tree(package.parent) == [package.name]


NESTED = """#!/bin/sh
# what the program does, as RUN says: meet the other runs, or start a package and wait
case "$RUN" in
meet)
    touch "$MEET/$$"
    for _ in $(seq 400); do
        [ "$(ls "$MEET" | wc -l)" -ge 3 ] && exit 0
        sleep 0.05
    done
    exit 9 ;;
again)
    RUN=inner "$AGAIN"
    exit $(($? + 1)) ;;
*)
    exit 4 ;;
esac
"""


def test_runs_side_by_side_and_nested(posix, tmp_path):
    """Three runs of one package at once each get on (their programs meet while all run), and
    a program that starts its own package again, or another packaged tool in the same folder,
    gets that run's exit code; the folder is as before afterwards."""
    pkg = tmp_path / "bin"
    tools = [posix.assemble(posix.items(tmp_path, [("run.sh", NESTED.encode()),
                                                   ("data/x.txt", b"x" * 2000)]),
                            pkg.mkdir(exist_ok=True) or pkg / name) for name in ("tool", "other")]
    meet = tmp_path / "meet"
    meet.mkdir()
    runs = [posix.start(tools[0], env={"RUN": "meet", "MEET": str(meet)}) for _ in range(3)]
    codes = [r.wait(timeout=60) for r in runs]
    assert codes == [0, 0, 0], [r.stderr for r in runs]
    for target in tools:
        result = posix.run(tools[0], env={"RUN": "again", "AGAIN": str(target)}, timeout=60)
        assert result.returncode == 5, (target.name, result.stderr)
    assert sxe.tree(pkg) == sorted(t.name for t in tools)


def big_package(flavour, tmp_path, size):
    """A package whose extraction takes a while: the probe and eight entries of size bytes in
    big/."""
    big = zlib.compress(bytes(size), 1)
    program = "probe" + flavour.exe
    items = flavour.items(tmp_path, [(program, flavour.probe.read_bytes())])
    for k in range(8):
        items[4 + k] = big
    manifest = (program.encode() + b"\r\n" +
                b"".join(b"big%s%d.bin\r\n" % (flavour.sep.encode(), k) for k in range(8)) +
                b"end\r\n")
    items[2] = zlib.compress(manifest, 9)
    pkg = tmp_path / "pkg"
    pkg.mkdir()
    return flavour.assemble(items, pkg / ("app" + flavour.exe))


def await_big(package, run):
    """Waits until the run's first big entry is under way."""
    deadline = time.monotonic() + 60
    while not (package.parent / "big").exists() and time.monotonic() < deadline:
        time.sleep(0.005)
    assert (package.parent / "big").exists(), "the extraction did not get going"


def long_extraction(posix, tmp_path):
    """A package of eight entries of 256 MiB, started; returns the package and the running
    launcher once its first big entry is under way."""
    package = big_package(posix, tmp_path, 256 << 20)
    run = subprocess.Popen([str(package)],
                           env=dict(os.environ, SXE_PROBE_REPORT=str(tmp_path / "report.txt")),
                           stdin=subprocess.DEVNULL, stderr=subprocess.PIPE)
    await_big(package, run)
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


TURN_PROGRAM = """#!/bin/sh
# says that it runs, then ends with 7 once the test lets it
touch "$FLAGS/started"
while [ ! -e "$FLAGS/go" ]; do sleep 0.02; done
exit 7
"""


def test_a_stop_ends_the_wait_for_the_folders_turn(posix, tmp_path):
    """Whatever holds the folder's lock when the program has ended, a request to stop ends the
    run's wait for its turn to clean up: it removes what it made all the same and passes on
    the program's exit code."""
    flags = tmp_path / "flags"
    flags.mkdir()
    package = package_in(posix, tmp_path, [("run.sh", TURN_PROGRAM.encode()),
                                           ("data/x.txt", b"x" * 2000)])
    run = posix.start(package, env={"FLAGS": str(flags)})
    deadline = time.monotonic() + 60
    while not (flags / "started").exists() and time.monotonic() < deadline:
        time.sleep(0.01)
    assert (flags / "started").exists(), run.stderr
    folder = os.open(package.parent, os.O_RDONLY | os.O_DIRECTORY)
    try:
        fcntl.flock(folder, fcntl.LOCK_EX)
        (flags / "go").touch()
        time.sleep(0.5)  # the program ends; the run waits for the turn
        run.process.send_signal(signal.SIGTERM)
        code = run.wait(timeout=20)
    finally:
        os.close(folder)
    assert code == 7, run.stderr
    assert sxe.tree(package.parent) == [package.name]


def test_the_next_run_clears_what_a_killed_run_left(flavour, tmp_path):
    """A run killed outright (SIGKILL cannot be caught; on Windows its process simply ends):
    what it made (its temporaries, entries and directory) stays, listed in its journal, which
    no process holds any more, until the next run in the folder removes exactly that, and then
    runs there itself. A user's file put there meanwhile stays."""
    package = big_package(flavour, tmp_path, (64 if flavour.windows else 256) << 20)
    pkg = package.parent
    run = flavour.start(package)
    await_big(package, run)
    time.sleep(0.3)
    run.kill()
    assert (pkg / (package.name + ".sxe-journal")).exists(), sxe.tree(pkg)
    assert len(sxe.tree(pkg)) > 3, "the killed run left nothing to clear"
    (pkg / "big" / "mine.txt").write_bytes(b"the user's")
    result = flavour.run(package, timeout=120)
    assert result.returncode == 0, result.stderr
    assert sxe.tree(pkg) == sorted([package.name, "big/", "big/mine.txt"])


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
