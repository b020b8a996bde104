"""sxe-pack as a user meets it: packages for both targets that run, list, verify and extract;
refusals; deterministic output; PE output that other readers accept; SZDD that other programs
expand."""

import os
import pathlib
import re
import shutil
import subprocess
import zlib

import pytest

import sxe


def pack(*args, cwd=None, check=True):
    done = subprocess.run([str(sxe.SXE_PACK), *map(str, args)], capture_output=True,
                          encoding="utf-8", errors="replace", cwd=cwd)
    if check:
        assert done.returncode == 0, done.stderr
    return done


def source_tree(flavour, root):
    """A program with a data directory two levels deep."""
    src = root / "src"
    (src / "data" / "maps").mkdir(parents=True)
    shutil.copy(flavour.probe, src / ("probe" + flavour.exe))
    (src / "data" / "readme.txt").write_bytes(b"read me\r\n" * 100)
    (src / "data" / "table.bin").write_bytes(os.urandom(20000))
    (src / "data" / "maps" / "level1.dat").write_bytes(b"level one " * 3000)
    (src / "data" / "maps" / "level2.dat").write_bytes(b"")
    return src


def files_below(directory):
    return {str(p.relative_to(directory)): p.read_bytes()
            for p in sorted(pathlib.Path(directory).rglob("*")) if p.is_file()}


@pytest.mark.parametrize("codec", ["inflate", "lz"])
def test_packages_run_list_verify_and_extract(flavour, tmp_path, codec):
    src = source_tree(flavour, tmp_path)
    out = tmp_path / "out"
    out.mkdir()
    package = out / ("app" + flavour.exe)
    pack("create", "--target", flavour.name, "--codec", codec, "-C", src, "-o", package,
         "probe" + flavour.exe, "data")
    report = tmp_path / "r.txt"
    result = flavour.run(package, env={"SXE_PROBE_REPORT": str(report), "SXE_PROBE_EXIT": "12"})
    assert result.returncode == 12, result.stderr
    seen = sxe.Report(report)
    expected = files_below(src)
    for name, data in expected.items():
        assert seen.files[name] == sxe.crc_entry(data), name
    assert sxe.tree(out) == [package.name]

    listing = pack("list", package).stdout
    assert f"{flavour.name} package, codec {codec}, 5 entries" in listing
    assert ("data" + flavour.sep + "maps" + flavour.sep + "level1.dat") in listing
    assert "ok, 5 entries" in pack("verify", package).stdout
    pack("extract", package, tmp_path / "x")
    assert files_below(tmp_path / "x") == expected


def test_output_is_deterministic(flavour, tmp_path):
    src = source_tree(flavour, tmp_path)
    a, b = tmp_path / "a", tmp_path / "b"
    for out in (a, b):
        pack("create", "--target", flavour.name, "-C", src, "-o", out, "probe" + flavour.exe,
             "data")
    assert a.read_bytes() == b.read_bytes()


def test_refusals_leave_no_output(tmp_path):
    src = tmp_path / "src"
    src.mkdir()
    for name in ("app", "end", "line\rbreak"):
        (src / name).write_text("content")
    (src / ("n" * 200)).mkdir()
    (src / ("n" * 200) / ("m" * 60)).write_text("long")
    many = []
    for i in range(60):
        (src / f"file-with-a-longish-name-{i}").write_text("x")
        many.append(f"file-with-a-longish-name-{i}")
    # (what the items layout's manifest cannot hold: lz refuses it, the others take the block
    # layout, test_pack_blocks.py)
    cases = [
        (["--codec", "lz", "app", "end"],
         "end: a file named end would read as the manifest's end marker"),
        (["app", "/etc/hostname"], "/etc/hostname: absolute path"),
        (["app", "../src/app"], "../src/app: climbs out of the package directory"),
        (["app", "missing"], "missing: no such file"),
        (["app", "line\rbreak"], "entry names cannot hold line ends"),
        (["--codec", "lz", "app", "n" * 200], "a manifest line holds 255"),
        (["--codec", "lz", "app", *many], "manifest: needs"),
        (["--stub", "/bin/sh", "app"], "/bin/sh: not an sxe launcher"),
        (["--target", "posix", "--console", "app"],
         "--console and --windowed choose a Windows launcher"),
    ]
    # a posix launcher of the other architecture
    if sxe.built("posix-arm64"):
        cases.append((["--stub", sxe.Flavour("posix-arm64").stub, "app"],
                      "not an executable for x86-64 Linux"))
        cases.append((["--target", "posix-arm64", "--stub", sxe.Flavour("posix").stub, "app"],
                      "not an executable for 64-bit ARM (aarch64) Linux"))
    words = {"win32": "not a GUI executable for 32-bit (x86) Windows",
             "win64": "not a GUI executable for 64-bit (x86-64) Windows"}
    for name, other in (("win32", "win64"), ("win64", "win32")):
        if sxe.built(name):
            # a program that is no launcher, and the other Windows flavour's launcher
            cases.append((["--stub", sxe.Flavour(name).probe, "--target", name, "app"],
                          "not an sxe launcher"))
            if sxe.built(other):
                cases.append((["--stub", sxe.Flavour(other).stub, "--target", name, "app"],
                              words[name]))
    for args, message in cases:
        out = tmp_path / "out"
        done = pack("create", "--target", "posix", "-C", src, "-o", out, *args, check=False)
        assert done.returncode == 1, args
        assert message in done.stderr, (args, done.stderr)
        assert len(done.stderr.strip().splitlines()) == 1, done.stderr
        assert not out.exists() and not list(tmp_path.glob("out*")), args


def test_nested_directories_holding_no_file_directly(tmp_path, posix):
    """Eight levels with one file at the bottom: packed without a word, and nothing left after
    the run."""
    src = tmp_path / "src"
    deep = src.joinpath(*"abcdefgh")
    deep.mkdir(parents=True)
    shutil.copy(posix.probe, src / "probe")
    (deep / "x").write_text("bottom")
    (tmp_path / "out").mkdir()
    done = pack("create", "--target", posix.name, "-C", src, "-o", tmp_path / "out" / "app",
                "probe", "a")
    assert done.stderr == ""
    report = tmp_path / "r.txt"
    assert posix.run(tmp_path / "out" / "app", env={"SXE_PROBE_REPORT": str(report)}).returncode == 0
    assert "a/b/c/d/e/f/g/h/x" in sxe.Report(report).files
    assert sxe.tree(tmp_path / "out") == ["app"]


def test_windows_output_satisfies_other_pe_readers(windows_image, tmp_path):
    windows = windows_image
    pefile = pytest.importorskip("pefile")
    src = source_tree(windows, tmp_path)
    package = tmp_path / "app.exe"
    pack("create", "--target", windows.name, "-C", src, "-o", package, "probe.exe", "data")
    pe = pefile.PE(str(package))
    assert pe.OPTIONAL_HEADER.CheckSum == pe.generate_checksum()
    types = {t.id: t for t in pe.DIRECTORY_ENTRY_RESOURCE.entries}
    assert 24 in types, "the stub's application manifest must stay"
    ids = [e.id for e in types[99].directory.entries]
    assert ids == list(range(1, 8))
    for entry in types[99].directory.entries:
        (language,) = entry.directory.entries
        assert language.id == 0
        data = language.data.struct
        by_pefile = pe.get_data(data.OffsetToData, data.Size)
        by_wrestool = subprocess.run(
            ["wrestool", "-x", "--raw", "--type=99", f"--name={entry.id}", "--language=0",
             str(package)], capture_output=True, check=True).stdout
        assert by_wrestool == by_pefile, entry.id
        if entry.id == 1:
            expanded = subprocess.run(["msexpand"], input=by_pefile, capture_output=True,
                                      check=True).stdout
            assert expanded == windows.plugin.read_bytes()
        else:
            assert by_pefile[:2] == b"\x78\xda"
            zlib.decompress(by_pefile)
    assert (src / "probe.exe").read_bytes() == zlib.decompress(
        pe.get_data(types[99].directory.entries[2].directory.entries[0].data.struct.OffsetToData,
                    types[99].directory.entries[2].directory.entries[0].data.struct.Size))


ICON_RC = """
1 ICON "app.ico"
1 VERSIONINFO
FILEVERSION 1,2,3,4
BEGIN
  BLOCK "StringFileInfo"
  BEGIN
    BLOCK "040904b0"
    BEGIN
      VALUE "ProductName", "Iconic"
      VALUE "FileVersion", "1.2.3.4"
    END
  END
  BLOCK "VarFileInfo"
  BEGIN
    VALUE "Translation", 0x409, 1200
  END
END
"""


def tiny_icon():
    """A 16x16 32-bit icon file."""
    size = 16
    pixels = b"\x00\x80\xff\xff" * size * size
    mask = b"\x00" * (4 * size)
    bitmap = (40).to_bytes(4, "little") + size.to_bytes(4, "little") + (2 * size).to_bytes(
        4, "little") + (1).to_bytes(2, "little") + (32).to_bytes(2, "little") + bytes(24)
    image = bitmap + pixels + mask
    header = bytes([0, 0, 1, 0, 1, 0])
    entry = bytes([size, size, 0, 0, 1, 0, 32, 0]) + len(image).to_bytes(4, "little") + (
        22).to_bytes(4, "little")
    return header + entry + image


def test_windows_package_takes_the_programs_icon_and_version(windows, tmp_path):
    pefile = pytest.importorskip("pefile")
    cross = windows.cross
    if not shutil.which(cross + "-windres"):
        pytest.skip("no windres")
    (tmp_path / "app.ico").write_bytes(tiny_icon())
    (tmp_path / "app.rc").write_text(ICON_RC)
    (tmp_path / "main.c").write_text("int main(void) { return 21; }\n")
    subprocess.run([cross + "-windres", "app.rc", "-O", "coff", "-o", "app.res.o"],
                   cwd=tmp_path, check=True)
    subprocess.run([cross + "-gcc", "-o", "iconic.exe", "main.c", "app.res.o"],
                   cwd=tmp_path, check=True)

    def resources(path):
        pe = pefile.PE(str(path))
        return {t.id: {e.id: pe.get_data(e.directory.entries[0].data.struct.OffsetToData,
                                          e.directory.entries[0].data.struct.Size)
                       for e in t.directory.entries}
                for t in pe.DIRECTORY_ENTRY_RESOURCE.entries}

    original = resources(tmp_path / "iconic.exe")
    (tmp_path / "out").mkdir()
    package = tmp_path / "out" / "iconic-pkg.exe"
    pack("create", "--target", windows.name, "-C", tmp_path, "-o", package, "iconic.exe")
    got = resources(package)
    for kind in (3, 14, 16):
        assert got[kind] == original[kind], kind
    assert windows.run(package).returncode == 21
    pack("create", "--target", windows.name, "--no-icon", "-C", tmp_path, "-o", package,
         "iconic.exe")
    assert not {3, 14, 16} & set(resources(package))


SZDD_INPUTS = {
    "one-byte": b"x",
    "fifteen": b"fifteen bytes!!",
    "text": b"".join(b"line %d of some text, repeated words words words\n" % i
                     for i in range(3000)),
    "random": os.urandom(50000),
    "zeros": bytes(70000),
    "ring-edge": (b"abcdefghijklmnop" * 300 + os.urandom(4096)) * 3,
}


def test_szdd_encoder_output_expands_identically_elsewhere(tmp_path):
    tool = sxe.BUILD / "tests" / "szdd_tool"
    mspack = sxe.BUILD / "tests" / "mspack_expand"
    for name, data in SZDD_INPUTS.items():
        raw, packed = tmp_path / name, tmp_path / (name + ".szdd")
        raw.write_bytes(data)
        subprocess.run([str(tool), "compress", str(raw), str(packed)], check=True)
        blob = packed.read_bytes()
        assert subprocess.run(["msexpand"], input=blob, capture_output=True,
                              check=True).stdout == data, name
        subprocess.run([str(mspack), str(packed), str(tmp_path / "m")], check=True)
        assert (tmp_path / "m").read_bytes() == data, name
        test = subprocess.run(["7zz", "t", str(packed)], capture_output=True, text=True)
        assert test.returncode == 0 and "Everything is Ok" in test.stdout, name
        assert subprocess.run(["7zz", "e", "-so", str(packed)], capture_output=True,
                              check=True).stdout == data, name


def test_szdd_decoder_reads_what_mscompress_writes(tmp_path):
    tool = sxe.BUILD / "tests" / "szdd_tool"
    for name, data in SZDD_INPUTS.items():
        if len(data) < 16:
            continue   # mscompress corrupts such short inputs itself
        raw = tmp_path / name
        raw.write_bytes(data)
        subprocess.run(["mscompress", str(raw)], check=True, capture_output=True)
        subprocess.run([str(tool), "expand", str(raw) + "_", str(tmp_path / "e")], check=True)
        assert (tmp_path / "e").read_bytes() == data, name
        ours = tmp_path / "ours"
        subprocess.run([str(tool), "compress", str(raw), str(ours)], check=True)
        assert ours.stat().st_size <= pathlib.Path(str(raw) + "_").stat().st_size, name


def test_sxe_pack_runs_on_windows(windows, tmp_path):
    """The flavour's own sxe-pack.exe packs for its flavour and for posix."""
    src = source_tree(windows, tmp_path)
    out = tmp_path / "out"
    out.mkdir()
    exe = windows.build / "pack" / "sxe-pack.exe"
    shutil.copy(sxe.Flavour("posix").probe, src / "probe")
    for target in (windows.name, "posix"):
        package = out / f"app-{target}"
        program = "probe.exe" if target == windows.name else "probe"
        stub = sxe.Flavour(target).stub
        done = windows.run(exe, ["create", "--target", target, "--stub", sxe.wine_path(stub),
                                 "-C", sxe.wine_path(src), "-o", sxe.wine_path(package), program,
                                 "data"], timeout=120)
        assert done.returncode == 0, done.stderr
        assert "ok, " in pack("verify", package).stdout
    done = windows.run(exe, ["list", sxe.wine_path(out / f"app-{windows.name}")])
    assert f"{windows.name} package, codec inflate, 5 entries" in done.stdout.decode(), done.stderr


def test_signed_stub_loses_its_certificate_with_a_warning(windows, tmp_path):
    pefile = pytest.importorskip("pefile")
    stub = bytearray(windows.stub.read_bytes())
    pe = pefile.PE(data=bytes(stub))
    certificate = (24).to_bytes(4, "little") + (0x0200).to_bytes(2, "little") + \
        (2).to_bytes(2, "little") + b"not a real signature"[:16]
    directory = pe.OPTIONAL_HEADER.DATA_DIRECTORY[4]
    offset = directory.get_file_offset()
    stub[offset:offset + 8] = len(stub).to_bytes(4, "little") + len(certificate).to_bytes(4, "little")
    stub += certificate
    signed = tmp_path / "signed-stub.exe"
    signed.write_bytes(bytes(stub))
    src = source_tree(windows, tmp_path)
    package = tmp_path / "out.exe"
    done = pack("create", "--target", windows.name, "--stub", signed, "--plugin", windows.plugin,
                "-C", src, "-o", package, "probe.exe")
    assert "signature was dropped" in done.stderr
    out = pefile.PE(str(package))
    assert out.OPTIONAL_HEADER.DATA_DIRECTORY[4].Size == 0
    assert out.OPTIONAL_HEADER.CheckSum == out.generate_checksum()
    assert b"not a real" not in package.read_bytes()
    assert windows.run(package, env={"SXE_PROBE_EXIT": "3"}).returncode == 3


def test_warns_when_names_leave_little_room_for_the_install_directory(windows_image, tmp_path):
    src = tmp_path / "src"
    src.mkdir()
    shutil.copy(windows_image.probe, src / "probe.exe")
    # the launcher holds 259 bytes of folder, separator and name: a name of 158 leaves the 100
    # wanted (a folder of 99 bytes, as wine spells it, runs a name of 159, one of 100 does not)
    for length, warning in ((220, "more than 38 characters (the longest is 220 bytes)"),
                            (159, "more than 99 characters"), (158, None)):
        name = "x" * length
        (src / name).write_text("x")
        done = pack("create", "--target", windows_image.name, "-C", src, "-o", tmp_path / "out",
                    "probe.exe", name)
        if warning:
            assert f"fails to run from a directory of {warning}" in done.stderr, length
        else:
            assert "warning" not in done.stderr, done.stderr
        (src / name).unlink()


def test_the_program_must_be_one_the_target_starts_and_chooses_it_unless_given(tmp_path):
    src = tmp_path / "src"
    src.mkdir()
    (src / "notes.txt").write_text("not a program")
    (src / "run.sh").write_text("#!/bin/sh\nexit 7\n")
    (src / "run.sh").chmod(0o755)
    shutil.copy(sxe.Flavour("posix").probe, src / "probe")
    refusal = "which a {} package cannot start"
    cases = [  # program, --target, the target chosen or the refusal
        ("notes.txt", None, "neither a Windows (PE) nor a Linux (ELF) executable nor a script"),
        ("notes.txt", "posix", "neither a Windows (PE) nor a Linux (ELF) executable"),
        ("run.sh", None, "posix"),
        ("probe", None, "posix"),
    ]
    if sxe.built("posix-arm64"):  # its stub is read before the program is checked
        cases.append(("probe", "posix-arm64",
                      "a program for x86-64 Linux, " + refusal.format("posix-arm64")))
    for name in ("win32", "win64", "posix-arm64"):
        if sxe.built(name):
            flavour = sxe.Flavour(name)
            shutil.copy(flavour.probe, src / f"probe-{name}")
            cases.append((f"probe-{name}", None, name))
            if flavour.windows:
                cases.append((f"probe-{name}", "posix", refusal.format("posix")))
                cases.append(("run.sh", name, "a script (#!), " + refusal.format(name)))
                shutil.copy(flavour.plugin, src / f"plugin-{name}.dll")
                cases.append((f"plugin-{name}.dll", name, "a library or object file for"))
    for win, other in (("win32", "win64"), ("win64", "win32")):
        if sxe.built(win) and sxe.built(other):
            cases.append((f"probe-{win}", other, refusal.format(other)))
    out = tmp_path / "out"
    for program, target, answer in cases:
        chosen = [] if target is None else ["--target", target]
        done = pack("create", *chosen, "-C", src, "-o", out, program, check=False)
        if answer in ("win32", "win64", "posix", "posix-arm64"):
            assert done.returncode == 0, (program, done.stderr)
            assert done.stdout == f"{out}: a {answer} package, the target of its program\n"
            assert pack("list", out).stdout.startswith(f"{out}: {answer} package"), program
            quiet = pack("create", "--quiet", *chosen, "-C", src, "-o", out, program)
            assert quiet.stdout == quiet.stderr == ""
        else:
            assert done.returncode == 1 and f"{program}: " in done.stderr, (program, done.stderr)
            assert answer in done.stderr and len(done.stderr.splitlines()) == 1, done.stderr
            assert not out.exists(), program
        if out.exists():
            out.unlink()
    # a script package runs where posix runs
    pack("create", "--quiet", "-C", src, "-o", out, "run.sh")
    assert sxe.Flavour("posix").run(out).returncode == 7


def test_every_command_has_help_and_the_manual_names_every_option(tmp_path):
    manual = (sxe.SOURCE / "pack" / "sxe-pack.1").read_text().replace("\\-", "-")
    usage = pack("--help").stdout
    for command in ("create", "list", "verify", "extract", "assemble"):
        done = pack(command, "--help")
        assert done.stdout.startswith(f"usage: sxe-pack {command}"), done.stdout
        assert f".B {command}" in manual or f"B sxe-pack {command}" in manual, command
    for option in set(re.findall(r"(?<![\w-])--?[a-zA-Z][a-z-]*", usage)):
        assert option in manual, option
    # after -- it is a name like any other
    done = pack("create", "-o", tmp_path / "out", "--", "--help", check=False)
    assert "usage" not in done.stdout and "--help: no such file" in done.stderr, done.stderr


def test_links_are_packed_as_copies_of_what_they_point_to(tmp_path, posix):
    """A library folder of the usual shape, and a link to a file outside the tree: copies under
    the links' own names; list shows nothing special."""
    src = tmp_path / "src"
    (src / "lib").mkdir(parents=True)
    shutil.copy(posix.probe, src / "probe")
    (src / "lib" / "libfoo.so.1.2").write_bytes(b"the library")
    (src / "lib" / "libfoo.so.1").symlink_to("libfoo.so.1.2")
    (tmp_path / "shared.txt").write_bytes(b"kept outside the tree")
    (src / "lib" / "shared.txt").symlink_to(tmp_path / "shared.txt")
    (src / "lib" / "more").symlink_to(tmp_path / "elsewhere")
    (tmp_path / "elsewhere").mkdir()
    (tmp_path / "elsewhere" / "x.dat").write_bytes(b"x")
    (tmp_path / "out").mkdir()
    package = tmp_path / "out" / "app"
    pack("create", "--target", posix.name, "-C", src, "-o", package, "probe", "lib")
    pack("extract", package, tmp_path / "x")
    got = files_below(tmp_path / "x")
    assert got["lib/libfoo.so.1"] == got["lib/libfoo.so.1.2"] == b"the library"
    assert got["lib/shared.txt"] == b"kept outside the tree"
    assert got["lib/more/x.dat"] == b"x"
    assert not any(p.is_symlink() for p in (tmp_path / "x").rglob("*"))


def test_command_line_and_names_refused_in_one_line(tmp_path, posix):
    src = tmp_path / "src"
    src.mkdir()
    shutil.copy(posix.probe, src / "probe")
    (src / "dangling").symlink_to("nowhere")
    (src / "loop" / "inner").mkdir(parents=True)
    (src / "loop" / "inner" / "back").symlink_to("..")
    not_utf8 = os.fsdecode(b"\xe9t\xe9.txt")
    for name in ("CON", "nul.txt", "trail.", "blank ", "UPPER.TXT", "upper.txt", "-dash",
                 not_utf8, "Ä.txt", "ä.txt", "Ωμέγα.txt", "ΩΜΈΓΑ.txt", "日本.txt"):
        (src / name).write_text("x")
    (src / "Dir").mkdir()
    (src / "Dir" / "a").write_text("a")
    (src / "dir").mkdir()
    (src / "dir" / "b").write_text("b")
    out = tmp_path / "out.exe"
    cases = [
        (["posix", "probe", "dangling"], "dangling: a link to nowhere, which does not exist"),
        (["posix", "probe", "loop"], "a link back to a directory that holds it"),
        (["posix", "probe", "-dash"], "unknown option -dash (names beginning with - go after --)"),
        (["win64", "probe", "CON"], "CON: Windows reserves the name CON for a device"),
        (["win32", "probe", "nul.txt"], "nul.txt: Windows reserves the name NUL"),
        (["win64", "probe", "trail."], "trail.: Windows cannot name a file that ends in a dot"),
        (["win64", "probe", "blank "], "Windows cannot name a file that ends in a dot or a blank"),
        (["win64", "probe", "UPPER.TXT", "upper.txt"], "upper.txt: differs from UPPER.TXT only"),
        (["win64", "probe", "Dir", "dir"], "dir: differs from Dir only in letter case"),
        # Windows packages spell their names in UTF-8, and Windows ignores case in any script
        (["win64", "probe", not_utf8], "\\xe9t\\xe9.txt: not UTF-8 text"),
        (["win32", "probe", "Ä.txt", "ä.txt"], "ä.txt: differs from Ä.txt only in letter case"),
        (["win64", "probe", "ΩΜΈΓΑ.txt", "Ωμέγα.txt"], "Ωμέγα.txt: differs from ΩΜΈΓΑ.txt"),
    ]
    for (target, *names), message in cases:
        if target != "posix" and not sxe.built(target):
            continue
        done = pack("create", "--target", target, "-C", src, "-o", out, *names, check=False)
        assert done.returncode in (1, 2) and message in done.stderr, (names, done.stderr)
        assert len(done.stderr.strip().splitlines()) == 1, done.stderr
        assert not out.exists(), names
    # names that only Windows refuses are a posix package's to take; so are names of one case
    # beside others, in every script
    pack("create", "--target", posix.name, "-C", src, "-o", out, "probe", not_utf8, "Ä.txt",
         "ä.txt")
    if sxe.built("win64"):
        shutil.copy(sxe.Flavour("win64").probe, src / "probe.exe")
        pack("create", "--target", "win64", "-C", src, "-o", out, "probe.exe", "Ä.txt",
             "Ωμέγα.txt", "日本.txt")
    # -- ends the options; -o naming an input is refused
    pack("create", "--target", posix.name, "-C", src, "-o", out, "probe", "--", "-dash")
    done = pack("create", "--target", posix.name, "-C", src, "-o", src / "probe", "probe",
                check=False)
    assert done.returncode == 1 and "probe: is the package being written (-o)" in done.stderr
    # the package is left out of a directory it is written into, with a note
    done = pack("create", "--target", posix.name, "-C", tmp_path, "-o", src / "pkg", "src/probe",
                "src", check=False)
    assert done.returncode == 1  # the loop in src is refused first
    (src / "loop" / "inner" / "back").unlink()
    (src / "dangling").unlink()
    (src / "pkg").write_bytes(b"an old package")
    done = pack("create", "--target", posix.name, "-C", tmp_path, "-o", src / "pkg", "src/probe",
                "src")
    assert "src/pkg: left out: it is the package being written" in done.stderr
    # plain one-line errors, the path once; item ids in decimal digits alone
    ids = "item ids are numbers from 1 to 65535, not "
    for args, message in ((["list", tmp_path / "missing"], "missing: cannot be read (No such"),
                          (["verify", src], "src: is a directory, not a file"),
                          (["frobnicate"], "unknown command frobnicate; see sxe-pack --help"),
                          *((["assemble", "-o", out, f"{bad}=f"], ids + bad)
                            for bad in ("x", "5x", "+5", " 5", "0", "65536", "0x10"))):
        done = pack(*args, check=False)
        assert done.returncode != 0 and message in done.stderr, done.stderr
        assert len(done.stderr.strip().splitlines()) == 1, done.stderr
        assert done.stderr.count(str(args[-1])) <= 1, done.stderr


def test_extract_gives_files_their_recorded_permissions(tmp_path, posix):
    src = tmp_path / "src"
    (src / "bin").mkdir(parents=True)
    shutil.copy(posix.probe, src / "probe")
    modes = {"probe": 0o700, "secret.txt": 0o600, "bin/tool.sh": 0o750, "plain.txt": 0o644,
             "shared.txt": 0o664}
    for name, mode in modes.items():
        if name != "probe":
            (src / name).write_text(name)
        (src / name).chmod(mode)
    package = tmp_path / "pkg"
    pack("create", "--target", posix.name, "-C", src, "-o", package, *modes)
    pack("extract", package, tmp_path / "x")
    assert {name: (tmp_path / "x" / name).stat().st_mode & 0o777 for name in modes} == modes


def test_extract_keeps_existing_files_unless_told(tmp_path, posix):
    src = source_tree(posix, tmp_path)
    package = tmp_path / "pkg"
    pack("create", "--target", posix.name, "-C", src, "-o", package, "probe", "data")
    target = tmp_path / "x"
    (target / "data").mkdir(parents=True)
    (target / "data" / "readme.txt").write_bytes(b"mine")
    done = pack("extract", package, target, check=False)
    assert done.returncode == 1 and "readme.txt: exists already (--overwrite" in done.stderr
    assert (target / "data" / "readme.txt").read_bytes() == b"mine"
    assert not (target / "probe").exists()
    pack("extract", "--overwrite", package, target)
    assert files_below(target) == files_below(src)
    done = pack("extract", package, "/proc/no/such", check=False)
    assert "/proc/no/such: cannot be made (" in done.stderr and "filesystem error" not in done.stderr
