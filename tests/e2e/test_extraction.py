"""The launcher expands its package next to itself; every failure ends with its exit code, the
error box, and the folder as it was before the run."""

import os
import pathlib
import re
import shutil
import subprocess

import pytest

import sxe

DATA = [os.urandom(3000) + b"text " * 500, b"", b"0123456789abcdef" * 4096, b"tiny file 16+ b.",
        bytes(range(256)) * 40, b"\r\n" * 5000, os.urandom(70000)]


def shape_entries(flavour):
    """A program at the top level, then seven data files in one subdirectory."""
    entries = [("probe" + flavour.exe, flavour.probe.read_bytes())]
    entries += [(f"data\\file{k + 1}.dat", d) for k, d in enumerate(DATA)]
    return entries


def shape_manifest(entries):
    # every line ends in CR LF; the end marker is followed by one empty line
    return b"".join(n.encode() + b"\r\n" for n, _ in entries) + b"end\r\n\r\n"


def package_dir(tmp_path, name="pkg"):
    d = tmp_path / name
    d.mkdir()
    return d


@pytest.mark.parametrize("plugin", [True, False], ids=["inflate", "lz"])
def test_shape_package_expands_byte_exact(flavour, tmp_path, plugin):
    pkg = package_dir(tmp_path)
    entries = shape_entries(flavour)
    items = flavour.items(tmp_path, entries, plugin=plugin, manifest=shape_manifest(entries))
    items[len(entries) + 3] = b"never read: not even a valid item"
    package = flavour.assemble(items, pkg / ("app" + flavour.exe))
    report = tmp_path / "report.txt"
    result = flavour.run(package, env={"SXE_PROBE_REPORT": str(report), "SXE_PROBE_EXIT": "3"})
    assert result.returncode == 3, result.stderr
    seen = sxe.Report(report)
    for name, data in entries:
        assert seen.files[name.replace("\\", "/")] == sxe.crc_entry(data), name
    # only the manifest file is left of the temporaries: the plug-in file is gone
    assert len(seen.temporaries()) == 1
    assert sxe.tree(pkg) == [package.name]


def failure_cases(flavour, tmp):
    """(name, items, exit code) for every kind of damage a package can have."""
    probe = flavour.probe.read_bytes()
    plugin = sxe.szdd(flavour.plugin.read_bytes(), tmp)
    z = sxe.zlib9
    good_manifest = z(b"probe" + flavour.exe.encode() + b"\r\nd\\x.dat\r\nend\r\n")
    failed, cannot_start = sxe.EXIT_FAILED, sxe.EXIT_CANNOT_START
    cases = [
        ("item 1 is no library", {1: sxe.szdd(os.urandom(4000), tmp), 2: good_manifest}, failed),
        ("item 1 lacks DllInflate",
         {1: sxe.szdd(flavour.no_export.read_bytes(), tmp), 2: good_manifest}, failed),
        ("item 2 missing", {1: plugin, 3: z(probe)}, failed),
        ("manifest does not expand", {1: plugin, 2: b"\x78\xda broken", 3: z(probe)}, failed),
        # mode B: LZ32 writes nothing, the own decoder refuses it
        ("manifest does not expand (lz)",
         {2: b"SZDD\x88\xf0\x27\x33B\x00\x10\x00\x00\x00broken", 3: sxe.szdd(probe, tmp)},
         failed),
        ("entry item missing", {1: plugin, 2: good_manifest, 3: z(probe)}, failed),
        ("entry does not expand", {1: plugin, 2: good_manifest, 3: z(probe), 4: b"\x78\xdajunk"},
         failed),
        ("no end marker", {1: plugin, 2: z(b"probe" + flavour.exe.encode()), 3: z(probe),
                           4: z(b"x")}, failed),
        ("empty line before the end marker",
         {1: plugin, 2: z(b"probe" + flavour.exe.encode() + b"\r\n\r\nend\r\n"), 3: z(probe),
          4: z(b"x")}, failed),
        ("the program is no program", {1: plugin, 2: z(b"a\\b\\x\r\nend\r\n"), 3: z(b"x")},
         cannot_start),
        ("manifest over 1,024 bytes",
         {1: plugin, 2: z(b"probe\r\n" + b"x" * 1020 + b"\r\nend\r\n"), 3: z(probe)}, failed),
        ("line over 255 bytes",
         {1: plugin, 2: z(b"p" * 256 + b"\r\nend\r\n"), 3: z(probe)}, failed),
        ("no package at all", {}, failed),
    ]
    if not flavour.windows:
        # LZ32 copies data without the SZDD signature through unchanged, so only the own
        # decoder can refuse item 1 itself.
        cases.append(("item 1 does not expand", {1: b"not szdd data", 2: good_manifest}, failed))
    return cases


# What the diagnosis line says for some of the cases (posix, where it goes to standard error):
# a look-up tells a missing item from a package without a sound index.
REASONS = {
    "item 2 missing": "looking up the package's item for the manifest: the package has no such item",
    "entry item missing": "the package has no such item",
    "no package at all": "the package's index of its items is missing or damaged",
    "manifest over 1,024 bytes": "larger than the launcher's manifest store",
}


def test_every_failure_leaves_the_folder_as_it_was(flavour, tmp_path):
    for name, items, code in failure_cases(flavour, tmp_path):
        pkg = tmp_path / re.sub(r"\W+", "-", name)
        pkg.mkdir()
        (pkg / "notes.txt").write_text("the user's")
        package = (flavour.assemble(items, pkg / ("app" + flavour.exe)) if items else
                   shutil.copy(flavour.stub, pkg / ("app" + flavour.exe)))
        result = flavour.run(package)
        sxe.assert_failed(flavour, result, name, code)
        if not flavour.windows and name in REASONS:
            assert REASONS[name] in result.stderr.decode(), (name, result.stderr)
        assert sxe.tree(pkg) == sorted([package.name, "notes.txt"]), name




def deep_dir(tmp_path, length):
    """A directory whose full path as the launcher sees it has exactly length characters."""
    base = str(tmp_path)
    prefix = len(sxe.wine_path(base)) - len(base)
    need = length - prefix - len(base) - 1   # one separator before the last component
    parts = []
    while need > 0:
        chunk = min(need - 1, 50) if need > 51 else need - 1
        if chunk <= 0:
            break
        parts.append("d" * chunk)
        need -= chunk + 1
    path = tmp_path.joinpath(*parts) if parts else tmp_path
    path.mkdir(parents=True, exist_ok=True)
    return path


def test_deep_package_directory_works(flavour, tmp_path):
    # 150 characters: beyond what LZ32 opens by name
    pkg = tmp_path / ("p" * 40) / ("q" * 40) / ("r" * 40)
    pkg.mkdir(parents=True)
    entries = [("probe" + flavour.exe, flavour.probe.read_bytes()), ("d\\x.dat", b"y" * 100)]
    for plugin in (True, False):
        package = flavour.assemble(flavour.items(tmp_path, entries, plugin=plugin),
                                   pkg / ("app" + flavour.exe))
        result = flavour.run(package, env={"SXE_PROBE_EXIT": "5"})
        assert result.returncode == 5, result.stderr
        assert sxe.tree(pkg) == [package.name]


def test_path_limits_hold_from_both_sides(windows, tmp_path):
    """Windows: the output path holds 259 characters and the launch target 255 (posix takes
    what the system takes)."""
    flavour = windows
    pkg = package_dir(tmp_path)
    directory = len(flavour.path(pkg)) + 1
    probe = flavour.probe.read_bytes()
    for limit, make in ((259, lambda n: [("probe" + flavour.exe, probe), ("x" * n, b"data")]),
                        (255, lambda n: [("p" * (n - 4) + flavour.exe, probe)])):
        for length, ok in ((limit - directory, True), (limit - directory + 1, False)):
            package = flavour.assemble(flavour.items(tmp_path, make(length)),
                                       pkg / ("app" + flavour.exe))
            result = flavour.run(package, env={"SXE_PROBE_EXIT": "9"})
            assert result.returncode == (9 if ok else sxe.EXIT_FAILED), (limit, length,
                                                                         result.stderr)
            for p in pkg.iterdir():
                if p.name != package.name:
                    p.unlink()


def test_launcher_loads_lz32_only_from_the_system(windows, tmp_path):
    """A planted lz32.dll next to the launcher is never loaded, even when wine is told to
    prefer such files; an ordinary import of LZ32 would load it."""
    pkg = package_dir(tmp_path)
    shutil.copy(windows.build / "tests" / "lz32.dll", pkg / "lz32.dll")
    marker = tmp_path / "planted-loaded"
    env = {"WINEDLLOVERRIDES": "lz32=n,b", "SXE_PLANTED_MARKER": sxe.wine_path(marker)}

    shutil.copy(windows.build / "tests" / "lz32_importer.exe", pkg / "importer.exe")
    windows.run(pkg / "importer.exe", env=env)
    assert marker.exists(), "the planted library should catch an ordinary import"
    marker.unlink()
    (pkg / "importer.exe").unlink()

    entries = [("probe.exe", windows.probe.read_bytes()), ("d\\x.dat", b"z" * 64)]
    package = windows.assemble(windows.items(tmp_path, entries, plugin=False), pkg / "app.exe")
    result = windows.run(package, env={**env, "SXE_PROBE_EXIT": "4"})
    assert result.returncode == 4
    assert not marker.exists()
    assert sorted(sxe.tree(pkg)) == ["app.exe", "lz32.dll"]


def test_error_box_shows_the_message(windows, tmp_path):
    """Under a display the error box appears with its caption and text, the diagnosis line
    beneath it, and OK ends the run."""
    if not shutil.which("xvfb-run"):
        pytest.skip("no xvfb-run")
    prefix = tmp_path / "prefix"
    shutil.copytree(windows.env["WINEPREFIX"], prefix, symlinks=True)
    pkg = package_dir(tmp_path)
    package = windows.assemble({2: b"broken"}, pkg / "app.exe")
    out = tmp_path / "box.txt"
    script = (f'"$WINELOADER" "{package}" & launcher=$!; '
              f'"$WINELOADER" "{windows.build / "tests" / "boxclick.exe"}" "{sxe.wine_path(out)}"; '
              f'clicked=$?; wait $launcher; echo "launcher=$? clicked=$clicked"; '
              f'"$WINESERVER" -k; "$WINESERVER" -w')
    env = dict(os.environ, **dict(windows.env, WINEPREFIX=str(prefix)))
    done = sxe.run_process(["xvfb-run", "-a", "bash", "-c", script], env=env, timeout=120)
    assert b"launcher=125 clicked=0" in done.stdout, done.stdout + done.stderr
    # the box keeps its text, and shows the diagnosis line beneath it
    head, _, text = out.read_text().partition("text=")
    box = dict(line.split("=", 1) for line in head.splitlines())
    assert box == {"class": "#32770", "caption": "Error"}
    shown, _, reason = text.rstrip("\n").partition("\n\n")
    assert shown == sxe.ERROR_TEXT and reason.startswith("sxe: "), text


def test_package_made_without_sxe_pack(windows, tmp_path):
    """mscompress-made items in resources linked in by windres: the launcher runs it, and
    sxe-pack reads it as the launcher does."""
    built = windows.build / "tests" / "windres_fixture.exe"
    if not built.exists():
        pytest.skip("no windres fixture (mscompress missing at build time)")
    pkg = package_dir(tmp_path)
    package = pathlib.Path(shutil.copy(built, pkg / "app.exe"))
    report = tmp_path / "r.txt"
    result = windows.run(package, env={"SXE_PROBE_REPORT": str(report), "SXE_PROBE_EXIT": "13"})
    assert result.returncode == 13
    seen = sxe.Report(report)
    fixture = windows.build / "tests" / "windres-fixture"
    names = (fixture / "expected.txt").read_text().split()
    for k, name in enumerate(names):
        assert seen.files[name.replace("\\", "/")] == sxe.crc_entry(
            (fixture / f"item{k}.bin").read_bytes()), name
    assert sxe.tree(pkg) == [package.name]
    listing = subprocess.run([str(sxe.SXE_PACK), "verify", str(package)], capture_output=True,
                             text=True)
    assert listing.returncode == 0 and "ok, 8 entries" in listing.stdout, listing.stderr


def test_windows_failure_reason_goes_to_the_debugger(windows, tmp_path):
    """Beside the box, the reason of a failure goes to OutputDebugStringA: the step, the path
    and the reason."""
    pkg = package_dir(tmp_path)
    items = windows.items(tmp_path, [("probe.exe", windows.probe.read_bytes())])
    items[sxe.FIRST_ENTRY_ITEM] = b"\x78\xda not a stream"
    package = windows.assemble(items, pkg / "app.exe")
    result = windows.run(package, env={"WINEDEBUG": "-all,+debugstr"})
    assert result.returncode == sxe.EXIT_FAILED
    said = result.stderr.decode(errors="replace")
    assert re.search(r"sxe: expanding [^\n]*probe\.exe: the package's data for it is damaged",
                     said), said
    assert sxe.tree(pkg) == [package.name]
