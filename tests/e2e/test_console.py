"""Windows console programs: create starts their packages from the console launcher, which a
console waits for, and a console package passes the program's output and exit code through,
and tells a failure on standard error."""

import shutil
import struct

import sxe

GUI, CONSOLE = 2, 3


def subsystem(path):
    """The subsystem field of a PE image's optional header."""
    head = path.read_bytes()[:4096]
    pe = struct.unpack_from("<I", head, 0x3C)[0]
    return struct.unpack_from("<H", head, pe + 4 + 20 + 68)[0]


def test_create_picks_the_launcher_by_the_programs_subsystem(windows_image, tmp_path):
    """The probe is a console program, boxclick a GUI one: each package declares its program's
    subsystem, unless --console or --windowed says otherwise."""
    tools = windows_image.build / "tests"
    cases = [("probe.exe", [], CONSOLE), ("boxclick.exe", [], GUI),
             ("probe.exe", ["--windowed"], GUI), ("boxclick.exe", ["--console"], CONSOLE)]
    for k, (program, options, expected) in enumerate(cases):
        out = tmp_path / f"app{k}.exe"
        made = sxe.run_process([sxe.SXE_PACK, "create", "--target", windows_image.name,
                                "--quiet", *options, "-C", tools, "-o", out, program])
        assert made.returncode == 0, (program, options, made.stderr)
        assert subsystem(out) == expected, (program, options)
        if not options:
            assert subsystem(out) == subsystem(tools / program), program


def test_console_package_from_cmd_passes_output_and_exit_code(windows, tmp_path):
    """Started by cmd /c, a console package's program writes to cmd's output and its exit code
    is cmd's; a failed console package says why on standard error, and ends with 125."""
    pkg = tmp_path / "pkg"
    pkg.mkdir()
    shutil.copy(windows.probe, tmp_path / "probe.exe")
    made = sxe.run_process([sxe.SXE_PACK, "create", "--target", windows.name, "--quiet", "-C",
                            tmp_path, "-o", pkg / "app.exe", "probe.exe"])
    assert made.returncode == 0, made.stderr
    result = windows.run("cmd", ["/c", windows.path(pkg / "app.exe")],
                         env={"SXE_PROBE_SAY": "said by the program", "SXE_PROBE_EXIT": "7"})
    assert result.returncode == 7, result.stderr
    assert result.stdout.splitlines() == [b"said by the program"], result
    assert sxe.tree(pkg) == ["app.exe"]

    broken = windows.assemble({sxe.MANIFEST_ITEM: b"broken"}, pkg / "broken.exe",
                              stub=windows.console_stub)
    result = windows.run("cmd", ["/c", windows.path(broken)])
    assert result.returncode == sxe.EXIT_FAILED, result.stderr
    lines = result.stderr.decode(errors="replace").splitlines()
    assert sxe.ERROR_TEXT in lines, lines
    diagnosis = lines[lines.index(sxe.ERROR_TEXT) + 1:]
    assert len(diagnosis) == 1 and diagnosis[0].startswith("sxe: "), lines
    assert sorted(sxe.tree(pkg)) == ["app.exe", "broken.exe"]
