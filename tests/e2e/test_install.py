"""sxe as users get it: the install tree with its CMake package, used by a small project that
packs its program at build time; and the Debian package of the install."""

import os
import shutil
import subprocess

import pytest

import sxe

USER_PROJECT = sxe.SOURCE / "tests" / "cmake_user"


def install(prefix):
    subprocess.run(["cmake", "--install", str(sxe.BUILD), "--prefix", str(prefix)], check=True,
                   capture_output=True)


def test_cmake_project_packs_its_program_and_repacks_on_change(tmp_path):
    prefix = tmp_path / "prefix"
    install(prefix)
    project = tmp_path / "project"
    shutil.copytree(USER_PROJECT, project)
    (project / "greeting.txt").write_text("hello from the user's data\n")
    (project / "extra").mkdir()
    (project / "extra" / "more.txt").write_text("more")
    build = tmp_path / "build"
    configure = ["cmake", "-S", str(project), "-B", str(build), f"-DCMAKE_PREFIX_PATH={prefix}"]
    windows = next((f for f in ("win64", "win32") if sxe.runs(f)), None)
    if windows:
        configure += [f"-DWINDOWS_PROGRAM={sxe.Flavour(windows).probe}",
                      f"-DWINDOWS_TARGET={windows}"]
    subprocess.run(configure, check=True, capture_output=True)
    subprocess.run(["cmake", "--build", str(build)], check=True, capture_output=True)

    run_dir = tmp_path / "run"
    run_dir.mkdir()
    shutil.copy(build / "greeter-pkg", run_dir / "greeter-pkg")
    posix = sxe.Flavour("posix")
    result = posix.run(run_dir / "greeter-pkg")
    assert (result.returncode, result.stdout) == (3, b"greeter: hello from the user's data\n")
    assert sxe.tree(run_dir) == ["greeter-pkg"]
    listed = subprocess.run([str(sxe.SXE_PACK), "list", str(build / "greeter-pkg")],
                            capture_output=True, text=True, check=True).stdout
    assert "extra/more.txt" in listed

    # a change to the program packs it again
    source = (project / "greeter.c").read_text()
    (project / "greeter.c").write_text("#define GREETER_EXIT 9\n" + source)
    subprocess.run(["cmake", "--build", str(build)], check=True, capture_output=True)
    shutil.copy(build / "greeter-pkg", run_dir / "greeter-pkg")
    assert posix.run(run_dir / "greeter-pkg").returncode == 9

    if windows:
        flavour = sxe.Flavour(windows)
        shutil.copy(build / "greeter-windows.exe", run_dir / "app.exe")
        report = tmp_path / "report.txt"
        result = flavour.run(run_dir / "app.exe", env={"SXE_PROBE_REPORT": str(report),
                                                       "SXE_PROBE_EXIT": "6"})
        assert result.returncode == 6
        assert "greeting.txt" in sxe.Report(report).files


def test_debian_package_packs_and_runs(tmp_path):
    """cpack -G DEB makes a package of the install; unpacked into a scratch root, its sxe-pack
    packs a program that then runs."""
    if not shutil.which("cpack") or not shutil.which("dpkg"):
        pytest.skip("no cpack or dpkg")
    out = tmp_path / "deb"
    out.mkdir()
    subprocess.run(["cpack", "-G", "DEB", "--config", str(sxe.BUILD / "CPackConfig.cmake"),
                    "-B", str(out)], check=True, capture_output=True)
    (deb,) = out.glob("sxe_*.deb")
    root = tmp_path / "root"
    subprocess.run(["dpkg", "-x", str(deb), str(root)], check=True)
    usr = root / "usr"
    for part in ("bin/sxe-pack", "lib/sxe/posix/sxe-launcher", "lib/sxe/posix/inflate.so",
                 "lib/cmake/sxe/sxeConfig.cmake", "share/man/man1/sxe-pack.1",
                 "share/doc/sxe/README.md"):
        assert (usr / part).exists(), part
    for flavour in sxe.WINDOWS_FLAVOURS:
        if sxe.built(flavour):
            assert (usr / "lib" / "sxe" / flavour / "sxe-launcher.exe").exists(), flavour
    src = tmp_path / "src"
    src.mkdir()
    shutil.copy(sxe.Flavour("posix").probe, src / "probe")
    run_dir = tmp_path / "run"
    run_dir.mkdir()
    subprocess.run([str(usr / "bin" / "sxe-pack"), "create", "--target", "posix", "-C", str(src),
                    "-o", str(run_dir / "app"), "probe"], check=True)
    assert sxe.Flavour("posix").run(run_dir / "app", env={"SXE_PROBE_EXIT": "4"}).returncode == 4
