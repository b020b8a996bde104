"""Names, arguments and command lines as a user's machine has them: folders and entries in any
script, arguments from a program that speaks UTF-16, command lines as long as Windows takes
them, the manifest each Windows image carries, and names in a package from elsewhere that lead
outside its folder."""

import pathlib
import re
import shutil
import subprocess

import pytest

import sxe
from test_launch import wait_started

# Folders, entries and arguments in scripts beyond the ANSI code page.
FOLDER = "Загрузки 下载 Ωμέγα"
ENTRIES = {"café.txt": b"caf\xc3\xa9 " * 50, "日本語/データ.bin": bytes(range(256)) * 8,
           "Ωμέγα.txt": b"omega\r\n" * 30}
ARGUMENTS = ["Привет", "日本語のファイル.txt", "Ωμέγα", "naïve"]


def unicode_source(windows, root):
    src = root / "src"
    for name, data in ENTRIES.items():
        (src / name).parent.mkdir(parents=True, exist_ok=True)
        (src / name).write_bytes(data)
    shutil.copy(windows.probe, src / "probe.exe")
    return src


def run_wide(windows, package, tail, cwd, env=None):
    """Starts package from a parent that speaks UTF-16, with the argument tail; the probe
    reports in UTF-8 what it read through the UTF-16 calls. The exit code and the report."""
    report = cwd / "report.txt"
    if report.exists():
        report.unlink()
    code = windows.run_literal(f'"{sxe.wine_path(package)}"{tail}', cwd=cwd, wide=True,
                               env={"SXE_PROBE_REPORT": str(report), "SXE_PROBE_WIDE": "1",
                                    **(env or {})})
    return code, (sxe.Report(report) if report.exists() else None)


@pytest.mark.parametrize("packer", ["sxe-pack", "sxe-pack.exe"])
def test_names_and_arguments_in_any_script_reach_the_program_exact(windows, tmp_path, packer):
    src = unicode_source(windows, tmp_path)
    folder = tmp_path / FOLDER
    folder.mkdir()
    package = folder / "app.exe"
    names = ["probe.exe", "café.txt", "日本語", "Ωμέγα.txt"]
    if packer == "sxe-pack":
        subprocess.run([str(sxe.SXE_PACK), "create", "--quiet", "--target", windows.name, "-C",
                        str(src), "-o", str(package), *names], check=True)
    else:
        # sxe-pack.exe takes its names from the system, and they reach it in UTF-8 too
        done = windows.run(windows.build / "pack" / "sxe-pack.exe",
                           ["create", "--quiet", "--target", windows.name, "--stub",
                            sxe.wine_path(windows.stub), "--plugin",
                            sxe.wine_path(windows.plugin), "-C", sxe.wine_path(src), "-o",
                            sxe.wine_path(package), *names], env={"LANG": "C.UTF-8"},
                           timeout=120)
        assert done.returncode == 0, done.stderr
    listed = subprocess.run([str(sxe.SXE_PACK), "list", str(package)], capture_output=True,
                            check=True).stdout.decode()
    assert "日本語\\データ.bin" in listed and "café.txt" in listed, listed

    tail = " " + " ".join(ARGUMENTS)
    code, seen = run_wide(windows, package, tail, tmp_path)
    assert code == 0 and seen is not None, code
    me = sxe.wine_path(folder)
    assert seen.self == me
    assert seen.cmdline.decode() == f'"{me}\\probe.exe" {tail}'
    for name, data in ENTRIES.items():
        assert seen.files[name] == sxe.crc_entry(data), (name, seen.lines)
    assert sxe.tree(folder) == ["app.exe"]


def test_runs_side_by_side_whatever_spelling_of_the_folder(windows, tmp_path):
    """Two runs in one folder, the second naming it in other letter case, outside ASCII too:
    the second finds the first under way whatever the spelling and works in its private
    folder while the first runs; both see their files, and the folder is clean afterwards."""
    folder = tmp_path / "ωμέγα"
    folder.mkdir()
    src = unicode_source(windows, tmp_path)
    package = folder / "app.exe"
    subprocess.run([str(sxe.SXE_PACK), "create", "--quiet", "--target", windows.name, "-C",
                    str(src), "-o", str(package), "probe.exe", "Ωμέγα.txt"], check=True)
    runs = []
    for k, spelling in enumerate([sxe.wine_path(package),
                                  sxe.wine_path(tmp_path / "ΩΜΈΓΑ" / "APP.EXE")]):
        lines = tmp_path / f"line{k}"
        lines.write_bytes(f'"{spelling}"'.encode())
        report = tmp_path / f"r{k}.txt"
        runs.append((windows.start(windows.build / "tests" / "parent.exe",
                                   ["--wide", lines, tmp_path / f"code{k}"],
                                   env={"SXE_PROBE_REPORT": str(report), "SXE_PROBE_WIDE": "1",
                                        "SXE_PROBE_SLEEP_MS": "8000" if k == 0 else "0"}),
                     report))
        if k == 0:
            wait_started(report, runs[0][0])
    assert [r.wait() for r, _ in runs] == [0, 0], [r.stderr for r, _ in runs]
    assert [(tmp_path / f"code{k}").read_text().strip() for k in range(2)] == ["00000000"] * 2
    reports = [sxe.Report(r) for _, r in runs]
    for seen in reports:
        assert seen.lines[-1] == "end", seen.lines
        assert seen.files["Ωμέγα.txt"] == sxe.crc_entry(ENTRIES["Ωμέγα.txt"]), seen.lines
    private = [bool(re.search(r"\\sxe-[0-9A-Za-z]+$", seen.self)) for seen in reports]
    assert private == [False, True], [seen.self for seen in reports]
    assert sxe.tree(folder) == ["app.exe"]


def test_command_lines_as_long_as_windows_takes(windows, tmp_path):
    """The program gets command lines up to Windows' own limit, 32,767 characters with the
    terminator (counted in UTF-16 units, whatever their UTF-8 bytes); one more fails cleanly."""
    folder = tmp_path / "pkg"
    folder.mkdir()
    package = windows.assemble(windows.items(tmp_path, [("probe.exe", windows.probe.read_bytes())]),
                               folder / "app.exe")
    target = f'"{sxe.wine_path(folder / "probe.exe")}" '
    thirty = "".join(f" C:\\Users\\Anna\\Documents\\report-{k:02}.docx" for k in range(30))
    for tail in (thirty, " " + "Ж" * (32766 - len(target) - 1),
                 " " + "x" * (32766 - len(target) - 1)):
        code, seen = run_wide(windows, package, tail, tmp_path)
        assert code == 0 and seen is not None, (len(tail), code)
        assert seen.cmdline.decode() == target + tail
        assert len(seen.cmdline.decode()) <= 32766
    code, seen = run_wide(windows, package, " " + "Ж" * (32767 - len(target) - 1), tmp_path)
    assert (code, seen) == (sxe.EXIT_CANNOT_START, None)
    assert sxe.tree(folder) == ["app.exe"]


def test_names_outside_ascii_need_a_utf8_code_page(windows, tmp_path):
    """A Windows that does not grant the UTF-8 code page (before 10 1903; here: a stub whose
    manifest asks for none) runs a package of ASCII names as ever, and refuses one of other
    names before it writes any, rather than make them under other names."""
    stub = tmp_path / "stub.exe"
    image = windows.stub.read_bytes()
    asked = b">UTF-8</activeCodePage>"
    assert image.count(asked) == 1
    stub.write_bytes(image.replace(asked, b">xxxxx</activeCodePage>"))
    src = unicode_source(windows, tmp_path)
    (src / "plain.txt").write_bytes(b"plain")
    for names, expected in ((["probe.exe", "plain.txt"], 0),
                            (["probe.exe", "plain.txt", "café.txt"], sxe.EXIT_FAILED)):
        folder = tmp_path / f"run{expected}"
        folder.mkdir()
        package = folder / "app.exe"
        subprocess.run([str(sxe.SXE_PACK), "create", "--quiet", "--target", windows.name,
                        "--stub", str(stub), "--plugin", str(windows.plugin), "-C", str(src),
                        "-o", str(package), *names], check=True)
        result = windows.run(package, env={"SXE_PROBE_REPORT": str(tmp_path / "r.txt")})
        assert result.returncode == expected, (names, result.stderr)
        assert sxe.tree(folder) == ["app.exe"]


# Names a crafted package may hold that lead outside its folder: on every flavour, and on
# Windows also drives, streams and devices.
ESCAPING = ["../escaped.txt", "..\\escaped.txt", "a\\..\\..\\escaped.txt", "a/../../escaped.txt",
            "/tmp/escaped.txt", "\\escaped.txt", "./../escaped.txt"]
ESCAPING_ON_WINDOWS = ["Z:\\tmp\\escaped.txt", "Z:escaped.txt", "probe.exe:stream",
                       "nul.txt", "a\\CON", ".. \\escaped.txt", "a\\..."]


def test_names_leading_outside_the_folder_are_refused(flavour, tmp_path):
    outer = tmp_path / "outer"
    folder = outer / "pkg"
    folder.mkdir(parents=True)
    for k, name in enumerate(ESCAPING + (ESCAPING_ON_WINDOWS if flavour.windows else [])):
        entries = [("probe" + flavour.exe, flavour.probe.read_bytes()),
                   ("fine.txt", b"fine"), (name, b"escaped")]
        package = flavour.assemble(flavour.items(tmp_path, entries),
                                   folder / f"app{k}{flavour.exe}")
        result = flavour.run(package, env={"SXE_PROBE_REPORT": str(tmp_path / "r.txt")})
        sxe.assert_failed(flavour, result, name)
        if not flavour.windows:
            assert "leads outside the package's folder" in result.stderr.decode(), name
        assert sxe.tree(outer) == ["pkg/", f"pkg/{package.name}"], name
        assert not (tmp_path / "r.txt").exists(), name
        for command in ("list", "verify"):
            done = subprocess.run([str(sxe.SXE_PACK), command, str(package)],
                                  capture_output=True)
            assert done.returncode != 0, (name, command)
            assert b"leads outside the package's folder" in done.stderr, (name, done.stderr)
        package.unlink()
    assert not pathlib.Path("/tmp/escaped.txt").exists()


def manifest_of(image):
    """The application manifest (resource type 24, id 1) of a PE image, as text."""
    pefile = pytest.importorskip("pefile")
    pe = pefile.PE(str(image))
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if kind.id == 24:
            data = kind.directory.entries[0].directory.entries[0].data.struct
            return pe.get_data(data.OffsetToData, data.Size).decode()
    raise AssertionError(f"{image}: no application manifest")


def test_each_image_carries_a_manifest_for_its_architecture(windows_image, tmp_path):
    architecture = {"win32": "x86", "win64": "amd64"}[windows_image.name]
    package = tmp_path / "app.exe"
    subprocess.run([str(sxe.SXE_PACK), "create", "--quiet", "--target", windows_image.name,
                    "-C", str(windows_image.probe.parent), "-o", str(package), "probe.exe"],
                   check=True)
    for image in (windows_image.stub, package, windows_image.build / "pack" / "sxe-pack.exe"):
        text = manifest_of(image)
        assert re.search(r'processorArchitecture="([^"]*)"', text)[1] == architecture, image
        assert 'level="asInvoker"' in text, image
        assert re.search(r"<activeCodePage[^>]*>UTF-8</activeCodePage>", text), image
