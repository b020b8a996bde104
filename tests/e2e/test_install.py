"""sxe as users get it: the install tree with its CMake package, used by a small project that
packs its program at build time; and the Debian package of the install."""

import os
import re
import shutil
import subprocess

import pytest

import sxe

USER_PROJECT = sxe.SOURCE / "tests" / "cmake_user"
VERSION = re.search(r"project\(sxe VERSION (\S+)", (sxe.SOURCE / "CMakeLists.txt").read_text())[1]


def install(prefix):
    subprocess.run(["cmake", "--install", str(sxe.BUILD), "--prefix", str(prefix)], check=True,
                   capture_output=True)


def build(directory):
    """Builds the project; whether it packed anything."""
    done = subprocess.run(["cmake", "--build", str(directory)], capture_output=True, text=True)
    assert done.returncode == 0, done.stdout + done.stderr
    return "Packing" in done.stdout


@pytest.mark.parametrize("generator", ["Unix Makefiles", "Ninja"])
def test_cmake_project_packs_its_program_and_repacks_only_on_change(tmp_path, generator):
    """sxe_add_package with either generator: the program, a library by generator expression and
    one by target name go into the package; a second build packs nothing; a changed data file
    or program is packed again; the install rule installs the package."""
    if not shutil.which("ninja" if generator == "Ninja" else "make"):
        pytest.skip(f"no {generator}")
    prefix = tmp_path / "prefix"
    install(prefix)
    project = tmp_path / "project"
    shutil.copytree(USER_PROJECT, project)
    (project / "greeting.txt").write_text("hello from the user's data\n")
    (project / "extra").mkdir()
    (project / "extra" / "more.txt").write_text("more")
    build_dir = tmp_path / "build"
    configure = ["cmake", "-G", generator, "-S", str(project), "-B", str(build_dir),
                 f"-DCMAKE_PREFIX_PATH={prefix}"]
    windows = next((f for f in ("win64", "win32") if sxe.runs(f)), None)
    if windows and generator == "Ninja":
        configure += [f"-DWINDOWS_PROGRAM={sxe.Flavour(windows).probe}",
                      f"-DWINDOWS_TARGET={windows}"]
    subprocess.run(configure, check=True, capture_output=True)
    package = build_dir / "sxe" / "greeter-pkg"
    assert build(build_dir)
    made = package.stat().st_mtime_ns
    assert not build(build_dir) and package.stat().st_mtime_ns == made

    run_dir = tmp_path / "run"
    run_dir.mkdir()
    shutil.copy(package, run_dir / "greeter-pkg")
    posix = sxe.Flavour("posix")
    result = posix.run(run_dir / "greeter-pkg")
    assert (result.returncode, result.stdout) == (3, b"greeter: hello from the user's data\n")
    assert sxe.tree(run_dir) == ["greeter-pkg"]
    listed = subprocess.run([str(sxe.SXE_PACK), "list", str(package)],
                            capture_output=True, text=True, check=True).stdout
    for entry in ("extra/more.txt", "libgreet.so", "libaddon.so"):
        assert entry in listed, listed
    listed = subprocess.run([str(sxe.SXE_PACK), "list", str(build_dir / "sxe" / "greeter-lzma")],
                            capture_output=True, text=True, check=True).stdout
    assert "codec lzma, 2 entries, layout blocks" in listed, listed

    # a changed data file, then a changed program, is packed again
    (project / "greeting.txt").write_text("changed\n")
    assert build(build_dir)
    shutil.copy(package, run_dir / "greeter-pkg")
    assert posix.run(run_dir / "greeter-pkg").stdout == b"greeter: changed\n"
    source = (project / "greeter.c").read_text()
    (project / "greeter.c").write_text("#define GREETER_EXIT 9\n" + source)
    assert build(build_dir)
    shutil.copy(package, run_dir / "greeter-pkg")
    assert posix.run(run_dir / "greeter-pkg").returncode == 9

    installed = tmp_path / "installed"
    subprocess.run(["cmake", "--install", str(build_dir), "--prefix", str(installed)],
                   check=True, capture_output=True)
    assert (installed / "bin" / "greeter-pkg").read_bytes() == package.read_bytes()

    if windows and generator == "Ninja":
        flavour = sxe.Flavour(windows)
        shutil.copy(build_dir / "sxe" / "greeter-windows.exe", run_dir / "app.exe")
        report = tmp_path / "report.txt"
        result = flavour.run(run_dir / "app.exe", env={"SXE_PROBE_REPORT": str(report),
                                                       "SXE_PROBE_EXIT": "6"})
        assert result.returncode == 6
        assert "greeting.txt" in sxe.Report(report).files


# Each Debian package: the build that makes it, and the posix flavour its sxe-pack runs as.
DEBIAN_PACKAGES = {"amd64": (sxe.BUILD, "posix"), "arm64": (sxe.BUILD / "posix-arm64", "posix-arm64")}


@pytest.mark.parametrize("arch", DEBIAN_PACKAGES)
def test_debian_package_installs_cleanly_and_packs_for_every_flavour(tmp_path, arch):
    """cpack -G DEB makes a package of the install for each architecture: its dependencies are
    sxe-pack's, lintian finds no error in it, and it carries every flavour's stubs. Unpacked
    into a scratch root, its sxe-pack names its version and packs a program for each posix
    flavour this host runs, which then runs."""
    build, own = DEBIAN_PACKAGES[arch]
    if not shutil.which("cpack") or not shutil.which("dpkg"):
        pytest.skip("no cpack or dpkg")
    if not (build / "CPackConfig.cmake").exists():
        pytest.skip(f"{own} not built")
    out = tmp_path / "deb"
    out.mkdir()
    made = subprocess.run(["cpack", "-G", "DEB", "--config", str(build / "CPackConfig.cmake"),
                           "-B", str(out)], capture_output=True, text=True)
    assert made.returncode == 0, made.stdout + made.stderr
    (deb,) = out.glob(f"sxe_*_{arch}.deb")
    fields = subprocess.run(["dpkg-deb", "-f", str(deb), "Architecture", "Depends", "Maintainer"],
                            capture_output=True, text=True, check=True).stdout
    assert f"Architecture: {arch}" in fields
    # (sxe-pack reads and writes zstd blocks through the system's libzstd)
    assert all(f"{lib} (>=" in fields for lib in ("libc6", "libstdc++6", "zlib1g", "libzstd1")), \
        fields
    assert "localhost" not in fields, fields
    # (the sanitizers' build makes no package for users)
    if shutil.which("lintian") and not os.environ.get("SXE_SANITIZED"):
        checked = subprocess.run(["lintian", "--tag-display-limit", "0", str(deb)],
                                 capture_output=True, text=True)
        errors = [line for line in checked.stdout.splitlines() if line.startswith("E:")]
        assert not errors and checked.returncode == 0, checked.stdout + checked.stderr

    root = tmp_path / "root"
    subprocess.run(["dpkg", "-x", str(deb), str(root)], check=True)
    usr = root / "usr"
    for part in ("bin/sxe-pack", "lib/cmake/sxe/sxeConfig.cmake", "share/man/man1/sxe-pack.1.gz",
                 "share/doc/sxe/README.md", "share/doc/sxe/copyright",
                 "share/doc/sxe/changelog.gz"):
        assert (usr / part).exists(), part
    for flavour in (*sxe.POSIX_FLAVOURS, *sxe.WINDOWS_FLAVOURS):
        if sxe.built(flavour):
            f = sxe.Flavour(flavour)
            # a plug-in for each codec that the flavour's launcher has
            plugins = [f.stub.parent / (codec + f.plugin.suffix)
                       for codec in ("inflate", "lzma", *(() if f.windows else ("zstd",)))]
            for stub in (*filter(None, (f.stub, f.console_stub)), *plugins):
                assert (usr / "lib" / "sxe" / flavour / stub.name).read_bytes() == \
                    stub.read_bytes(), (flavour, stub.name)
    if not sxe.runs(own):
        return
    pack = str(usr / "bin" / "sxe-pack")
    for option in ("--version", "-V"):
        version = sxe.run_process([pack, option])
        assert version.stdout.decode() == f"sxe-pack {VERSION}\n", version
    for target in filter(sxe.runs, sxe.POSIX_FLAVOURS):
        src, run_dir = tmp_path / f"src-{target}", tmp_path / f"run-{target}"
        src.mkdir()
        run_dir.mkdir()
        shutil.copy(sxe.Flavour(target).probe, src / "probe")
        made = sxe.run_process([pack, "create", "--target", target, "-C", src, "-o",
                                run_dir / "app", "probe"])
        assert made.returncode == 0, made.stderr
        result = sxe.Flavour(target).run(run_dir / "app", env={"SXE_PROBE_EXIT": "4"})
        assert result.returncode == 4, (target, result.stderr)
